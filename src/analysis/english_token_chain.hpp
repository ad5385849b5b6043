#pragma once

// The English analyzer's token steps run token by token in one pass: per-token
// normalization, stop words, keyword marking, stemming and folding. It gives exactly what
// running each step over the whole list in turn gives, because every step but the stop
// words maps one token to one token looking at nothing else, and the stop words drop a
// token by its own text and pass its increment on to the next kept token, which is the
// same whether the later steps ran on the tokens in between or not.
//
// An ASCII token stays ASCII through every step, so it is worked on in its own buffer
// without ICU: the possessive is cut and the letters lowered in place (NFKC would change
// nothing), the stop words and keywords are looked up by the bytes, the stem is written over
// the word, and folding, which leaves ASCII unchanged, is skipped. Other tokens go through
// the text primitives as the steps describe.

#include <korvanta/detail/word_lookup.hpp>
#include <korvanta/stop_filter.hpp>
#include <korvanta/term_visitor.hpp>
#include <korvanta/token.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::detail {

class EnglishTermCache;

struct EnglishTokenSteps {
    bool unicode_normalization = true;
    bool lowercase = true;
    bool english_possessive = true;
    bool stemming = true;
    bool ascii_folding = false;
};

class EnglishTokenChain {
public:
    // The words are the normalized stop and exclusion sets.
    EnglishTokenChain(EnglishTokenSteps steps, const StringSet& stop_words,
                      const StringSet& exclusions);

    // Tokenizes the text by the standard tokenizer's rules and runs the steps on each token as
    // it is made, visiting each kept one with the fields that the stop filter and
    // recompute_positions would give it, without a token list.
    void visit_text(std::string_view text, std::uint64_t max_token_length, TermVisitor visit) const;

private:
    class StreamedSteps;

    // Rewrites one token's text and keyword flag; false when it is a stop word.
    bool run_uncached_steps(std::string& text, bool& keyword) const;

    // The same steps for an ASCII token in word[0, size), written over it: the term's size, or
    // `dropped` for a stop word. has_upper false says the token has no uppercase letter.
    static constexpr std::size_t dropped = static_cast<std::size_t>(-1);
    std::size_t run_ascii_steps(char* word, std::size_t size, bool has_upper, bool& keyword) const;

    EnglishTokenSteps steps_;
    WordLookup stop_words_;
    WordLookup exclusions_;
    std::uint64_t cache_id_;  // whose entries in EnglishTermCache are this chain's results
};

}  // namespace korvanta::detail
