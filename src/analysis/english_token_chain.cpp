#include "english_token_chain.hpp"

#include "english_term_cache.hpp"
#include "token_assembler.hpp"

#include <korvanta/detail/porter_stemmer.hpp>
#include <korvanta/detail/standard_tokenization.hpp>
#include <korvanta/detail/utf8_text.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace korvanta::detail {
namespace {

struct ByteClasses {
    bool ascii = true;
    bool has_upper = false;
};

// One pass over the bytes, without branches on them: English tokens are mostly ASCII and
// mostly lowercase already, so most need no second pass.
ByteClasses classify(const std::string& text) {
    unsigned high = 0;
    unsigned upper = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        high |= byte;
        upper |= static_cast<unsigned>(static_cast<unsigned char>(byte - 'A') < 26);
    }
    return {(high & 0x80) == 0, upper != 0};
}

// normalize_english_token_utf8's ASCII path, on the token's own buffer.
void normalize_ascii_in_place(std::string& text, bool possessive, bool lowercase) {
    const std::size_t size = text.size();
    if (possessive && size >= 2 && (text[size - 1] == 's' || text[size - 1] == 'S') &&
        text[size - 2] == '\'') {
        text.resize(size - 2);
    }
    if (lowercase) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        }
    }
}

}  // namespace

EnglishTokenChain::EnglishTokenChain(EnglishTokenSteps steps, const StringSet& stop_words,
                                     const StringSet& exclusions)
    : steps_(steps),
      stop_words_(stop_words),
      exclusions_(exclusions),
      cache_id_(EnglishTermCache::new_chain_id()) {}

bool EnglishTokenChain::run_steps(EnglishTermCache& cache, std::string& text, bool& keyword) const {
    return run_through_term_cache(cache, cache_id_, text, keyword, [this](std::string& token, bool& flag) {
        return run_uncached_steps(token, flag);
    });
}

bool EnglishTokenChain::run_uncached_steps(std::string& text, bool& keyword) const {
    const ByteClasses classes = classify(text);
    const bool ascii = classes.ascii;
    if (ascii) {
        normalize_ascii_in_place(text, steps_.english_possessive, steps_.lowercase && classes.has_upper);
    } else {
        normalize_english_token_utf8_in_place(text, steps_.unicode_normalization,
                                              steps_.english_possessive, steps_.lowercase);
    }
    if (stop_words_.contains(text)) return false;
    if (exclusions_.contains(text)) keyword = true;
    if (steps_.stemming && !keyword) porter_stem_in_place(text);
    // Normalizing and stemming ASCII give ASCII, which folding leaves as it is; a non-ASCII
    // token may have become ASCII, which folding would also leave.
    if (steps_.ascii_folding && !ascii) ascii_fold_utf8_in_place(text);
    return true;
}

// The stop filter's bookkeeping for tokens that arrive one at a time, each with increment 1.
// The thread's term cache is looked up once for the whole text.
class EnglishTokenChain::StreamedSteps final : public TokenSink {
public:
    StreamedSteps(const EnglishTokenChain& chain, TermVisitor visit)
        : chain_(chain), visit_(visit), cache_(EnglishTermCache::for_this_thread()) {}

    void take(std::string& text, std::uint64_t start_offset, std::uint64_t end_offset) override {
        ++pending_increment_;
        bool keyword = false;
        if (!chain_.run_steps(cache_, text, keyword)) return;
        visit_kept(text, start_offset, end_offset, keyword);
    }

    // A token handed over as a view into the text: what run_steps does, without copying the
    // token into a buffer when the cache has its term.
    void take_view(std::string_view token, std::uint64_t start_offset, std::uint64_t end_offset) {
        if (token.size() <= EnglishTermCache::max_length) {
            const EnglishTermCache::Key key(token);
            if (key.ascii) {
                ++pending_increment_;
                if (const EnglishTermCache::Entry* hit = cache_.find(chain_.cache_id_, key)) {
                    if (!hit->kept) return;
                    // Copied out of the slot: the visitor may analyze other text on this
                    // thread, which can overwrite the slot while the visitor still reads the term.
                    term_ = hit->term;
                    visit_kept(std::string_view(term_.data(), hit->term_length), start_offset, end_offset,
                               hit->keyword);
                    return;
                }
                scratch_.assign(token);
                bool keyword = false;
                const bool kept = chain_.run_uncached_steps(scratch_, keyword);
                cache_.store(chain_.cache_id_, key, kept, keyword, scratch_);
                if (kept) visit_kept(scratch_, start_offset, end_offset, keyword);
                return;
            }
        }
        scratch_.assign(token);
        take(scratch_, start_offset, end_offset);
    }

private:
    void visit_kept(std::string_view term, std::uint64_t start_offset, std::uint64_t end_offset, bool keyword) {
        // Without stop words every increment stays 1, as pending_increment_ then is.
        const std::uint64_t increment = pending_increment_;
        pending_increment_ = 0;
        running_position_ += static_cast<std::int64_t>(increment);
        visit_(TermView{term, start_offset, end_offset,
                        running_position_ > 0 ? static_cast<std::uint64_t>(running_position_) : 0, increment,
                        keyword});
    }

    const EnglishTokenChain& chain_;
    TermVisitor visit_;
    EnglishTermCache& cache_;
    std::array<char, EnglishTermCache::max_length> term_{};
    std::string scratch_;
    std::uint64_t pending_increment_ = 0;
    std::int64_t running_position_ = -1;
};

void EnglishTokenChain::visit_text(std::string_view text, std::uint64_t max_token_length,
                                   TermVisitor visit) const {
    StreamedSteps steps(*this, visit);
    stream_tokens(text, max_token_length, {}, steps);
}

}  // namespace korvanta::detail
