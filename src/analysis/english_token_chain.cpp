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

// normalize_english_token_utf8's ASCII path, over word[0, size); returns the new size.
std::size_t normalize_ascii_in_place(char* word, std::size_t size, bool possessive, bool lowercase) {
    if (possessive && size >= 2 && (word[size - 1] == 's' || word[size - 1] == 'S') && word[size - 2] == '\'') {
        size -= 2;
    }
    if (lowercase) {
        for (std::size_t i = 0; i < size; ++i) {
            if (word[i] >= 'A' && word[i] <= 'Z') word[i] = static_cast<char>(word[i] + ('a' - 'A'));
        }
    }
    return size;
}

}  // namespace

EnglishTokenChain::EnglishTokenChain(EnglishTokenSteps steps, const StringSet& stop_words,
                                     const StringSet& exclusions)
    : steps_(steps),
      stop_words_(stop_words),
      exclusions_(exclusions),
      cache_id_(EnglishTermCache::new_chain_id()) {}

bool EnglishTokenChain::run_uncached_steps(std::string& text, bool& keyword) const {
    const ByteClasses classes = classify(text);
    const bool ascii = classes.ascii;
    if (ascii) {
        const std::size_t size = run_ascii_steps(text.data(), text.size(), classes.has_upper, keyword);
        if (size == dropped) return false;
        text.resize(size);
        return true;
    }
    normalize_english_token_utf8_in_place(text, steps_.unicode_normalization, steps_.english_possessive,
                                          steps_.lowercase);
    if (stop_words_.contains(text)) return false;
    if (exclusions_.contains(text)) keyword = true;
    if (steps_.stemming && !keyword) porter_stem_in_place(text);
    // A non-ASCII token may have become ASCII, which folding leaves as it is.
    if (steps_.ascii_folding) ascii_fold_utf8_in_place(text);
    return true;
}

std::size_t EnglishTokenChain::run_ascii_steps(char* word, std::size_t size, bool has_upper, bool& keyword) const {
    size = normalize_ascii_in_place(word, size, steps_.english_possessive, steps_.lowercase && has_upper);
    const std::string_view normalized(word, size);
    if (stop_words_.contains(normalized)) return dropped;
    if (exclusions_.contains(normalized)) keyword = true;
    if (steps_.stemming && !keyword) size = porter_stem_in_place(word, size);
    // Normalizing and stemming ASCII give ASCII, which folding leaves as it is.
    return size;
}

// The stop filter's bookkeeping for tokens that arrive one at a time, each with increment 1.
// The thread's term cache is looked up once for the whole text.
class EnglishTokenChain::StreamedSteps final : public TokenSink {
public:
    StreamedSteps(const EnglishTokenChain& chain, TermVisitor visit)
        : chain_(chain), visit_(visit), cache_(EnglishTermCache::for_this_thread()) {}

    void take(std::string& text, std::uint64_t start_offset, std::uint64_t end_offset) override {
        if (take_through_cache(text, start_offset, end_offset)) return;
        take_uncached(text, start_offset, end_offset);
    }

    // A token handed over as a view into the text: copied into a buffer only when it is not
    // a short ASCII token, which the cache handles from the view.
    void take_view(std::string_view token, std::uint64_t start_offset, std::uint64_t end_offset) {
        if (take_through_cache(token, start_offset, end_offset)) return;
        scratch_.assign(token);
        take_uncached(scratch_, start_offset, end_offset);
    }

private:
    // A short ASCII token (true) takes its result from the thread's term cache, or runs the
    // steps on a copy of its bytes, which the cache then remembers. False for other tokens,
    // which the caller runs through the steps itself.
    bool take_through_cache(std::string_view token, std::uint64_t start_offset, std::uint64_t end_offset) {
        if (token.size() > EnglishTermCache::max_length) return false;
        const EnglishTermCache::Key key(token);
        if (!key.ascii) return false;
        ++pending_increment_;
        std::size_t size = 0;
        bool keyword = false;
        if (const EnglishTermCache::Entry* hit = cache_.find(chain_.cache_id_, key)) {
            if (!hit->kept) return true;
            // Copied out of the slot: the visitor may analyze other text on this thread,
            // which can overwrite the slot while the visitor still reads the term.
            term_ = hit->term;
            size = hit->term_length;
            keyword = hit->keyword;
        } else {
            key.copy_bytes_to(term_.data());
            size = chain_.run_ascii_steps(term_.data(), token.size(), true, keyword);
            const bool kept = size != dropped;
            cache_.store(chain_.cache_id_, key, kept, keyword, std::string_view(term_.data(), kept ? size : 0));
            if (!kept) return true;
        }
        visit_kept(std::string_view(term_.data(), size), start_offset, end_offset, keyword);
        return true;
    }

    void take_uncached(std::string& text, std::uint64_t start_offset, std::uint64_t end_offset) {
        ++pending_increment_;
        bool keyword = false;
        if (!chain_.run_uncached_steps(text, keyword)) return;
        visit_kept(text, start_offset, end_offset, keyword);
    }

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
