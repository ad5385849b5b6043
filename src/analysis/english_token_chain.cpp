#include "english_token_chain.hpp"

#include "english_term_cache.hpp"
#include "position_carry.hpp"
#include "token_assembler.hpp"

#include "analysis/standard_tokenization.hpp"
#include "text/fast_paths.hpp"
#include "text/unified_ideographs.hpp"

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

}  // namespace

EnglishTokenChain::EnglishTokenChain(EnglishStepList steps)
    : steps_(std::move(steps)),
      ideographs_pass_(steps_.keeps_ideographs()),
      cache_id_(EnglishTermCache::new_chain_id()) {}

bool EnglishTokenChain::run_uncached_steps(std::string& text, bool& keyword) const {
    const ByteClasses classes = classify(text);
    if (!classes.ascii) return steps_.run_token(text, keyword);
    AsciiToken token{text.data(), text.size(), classes.has_upper, keyword};
    if (!steps_.run_ascii(token)) return false;
    text.resize(token.size);
    keyword = token.keyword;
    return true;
}

// The runner over tokens that arrive one at a time. The thread's term cache is looked up once
// for the whole text.
class EnglishTokenChain::StreamedSteps final : public TokenSink {
public:
    StreamedSteps(const EnglishTokenChain& chain, TermVisitor visit)
        : chain_(chain),
          visit_(visit),
          cache_(EnglishTermCache::for_this_thread()),
          cache_on_(fast_path_on(FastPath::term_cache)),
          // Results made with other fast paths off are the same by design; but a fault in one
          // fast path must not reach, through the cache, a run meant to check another, so
          // the entries of each set of fast paths are apart. Chain ids stay far below 2^48.
          cache_tag_(chain.cache_id_ << 16 | fast_paths_off()) {}

    void take(std::string& text, std::uint64_t start_offset, std::uint64_t end_offset) override {
        if (take_through_cache(text, start_offset, end_offset)) return;
        take_uncached(text, start_offset, end_offset);
    }

    // A token handed over as a view into the text: copied into a buffer only when it is too
    // long for the cache, which handles short tokens from the view.
    void take_view(std::string_view token, std::uint64_t start_offset, std::uint64_t end_offset) {
        if (take_through_cache(token, start_offset, end_offset)) return;
        scratch_.assign(token);
        take_uncached(scratch_, start_offset, end_offset);
    }

private:
    // A short token (true) takes its result from the thread's term cache, or runs the steps
    // on a copy of its bytes, which the cache then remembers. False for longer tokens, which
    // the caller runs through the steps itself.
    bool take_through_cache(std::string_view token, std::uint64_t start_offset, std::uint64_t end_offset) {
        if (token.size() > EnglishTermCache::max_length) return false;
        if (chain_.ideographs_pass_ && is_unified_ideograph_run(token)) {
            visit_kept(token, start_offset, end_offset, false);
            return true;
        }
        if (!cache_on_) return false;
        const EnglishTermCache::Key key(token);
        std::string_view term;
        bool keyword = false;
        if (const EnglishTermCache::Entry* hit = cache_.find(cache_tag_, key)) {
            if (!hit->kept) {
                positions_.drop(1);
                return true;
            }
            // Copied out of the slot: the visitor may analyze other text on this thread,
            // which can overwrite the slot while the visitor still reads the term.
            term_ = hit->term;
            term = std::string_view(term_.data(), hit->term_length);
            keyword = hit->keyword;
        } else {
            bool kept;
            if (key.ascii) {
                key.copy_bytes_to(term_.data());
                AsciiToken ascii{term_.data(), token.size()};
                kept = chain_.steps_.run_ascii(ascii);
                term = std::string_view(term_.data(), ascii.size);
                keyword = ascii.keyword;
            } else {
                // Words of other languages repeat as English ones do; their steps work on a
                // string, and a term that outgrows the slot is simply not remembered.
                scratch_.assign(token);
                kept = chain_.steps_.run_token(scratch_, keyword);
                term = scratch_;
            }
            cache_.store(cache_tag_, key, kept, keyword, kept ? term : std::string_view());
            if (!kept) {
                positions_.drop(1);
                return true;
            }
        }
        visit_kept(term, start_offset, end_offset, keyword);
        return true;
    }

    void take_uncached(std::string& text, std::uint64_t start_offset, std::uint64_t end_offset) {
        bool keyword = false;
        if (!chain_.run_uncached_steps(text, keyword)) {
            positions_.drop(1);
            return;
        }
        visit_kept(text, start_offset, end_offset, keyword);
    }

    // Every token comes from the tokenizer with increment 1.
    void visit_kept(std::string_view term, std::uint64_t start_offset, std::uint64_t end_offset, bool keyword) {
        const PositionCarry::Kept kept = positions_.keep(1);
        visit_(TermView{term, start_offset, end_offset, kept.position, kept.increment, keyword});
    }

    const EnglishTokenChain& chain_;
    TermVisitor visit_;
    EnglishTermCache& cache_;
    const bool cache_on_;
    const std::uint64_t cache_tag_;
    std::array<char, EnglishTermCache::max_length> term_{};
    std::string scratch_;
    PositionCarry positions_;
};

void EnglishTokenChain::visit_text(std::string_view text, std::uint64_t max_token_length,
                                   TermVisitor visit) const {
    StreamedSteps steps(*this, visit);
    stream_tokens(text, max_token_length, {}, steps);
}

}  // namespace korvanta::detail
