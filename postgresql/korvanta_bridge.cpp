// The library side of korvanta_bridge.h: every entry point catches everything and turns it into
// a KvError, since a C++ exception must never unwind into PostgreSQL's C code.

#include "korvanta_bridge.h"

#include "tsquery_expression.hpp"

#include "tokenizer_arguments.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_loader.hpp>
#include <korvanta/standard_tokenizer.hpp>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/utf8.h>

struct KvAnalyzer {
    korvanta::EnglishAnalyzer analyzer;
    // The options it was made from, as the key of the query analyzers prepared with it.
    std::string key;
};

namespace {

void fail(KvError* error, KvErrorKind kind, std::string_view message) {
    error->kind = kind;
    const std::size_t length = std::min(message.size(), sizeof(error->message) - 1);
    std::memcpy(error->message, message.data(), length);
    error->message[length] = '\0';
}

// Option text refused while rules are being prepared: a bad parameter, not bad rules.
class RefusedOptions : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `body`, turning whatever it throws into `error`; `refused` is the kind for
// std::invalid_argument (the library's way of refusing what it was given).
template <class Body>
bool guarded(KvError* error, KvErrorKind refused, Body&& body) noexcept {
    error->kind = KV_OK;
    error->message[0] = '\0';
    try {
        body();
        return true;
    } catch (const std::bad_alloc&) {
        fail(error, KV_OUT_OF_MEMORY, "out of memory");
    } catch (const RefusedOptions& refusal) {
        fail(error, KV_INVALID_PARAMETER, refusal.what());
    } catch (const std::invalid_argument& refusal) {
        fail(error, refused, refusal.what());
    } catch (const std::exception& failure) {
        fail(error, KV_INTERNAL, failure.what());
    } catch (...) {
        fail(error, KV_INTERNAL, "unknown failure");
    }
    return false;
}

// The tokenizer the parser cuts texts with: the analyzer's own, with its default maximum (the
// option table has no entry for it, so every analyzer uses that one).
const korvanta::StandardTokenizer& tokenizer() {
    static const korvanta::StandardTokenizer instance;
    return instance;
}

// For each UTF-16 unit of valid UTF-8 text, the byte where its character starts, and the
// text's size after the last unit. PostgreSQL has checked the encoding of every text it hands
// over, so no byte sequence here is ill-formed.
std::vector<std::uint32_t> byte_at_unit(std::string_view text) {
    std::vector<std::uint32_t> bytes;
    bytes.reserve(text.size() + 1);
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT_OR_FFFD(data, i, length, c);
        bytes.push_back(static_cast<std::uint32_t>(start));
        if (U16_LENGTH(c) == 2) bytes.push_back(static_cast<std::uint32_t>(start));
    }
    bytes.push_back(static_cast<std::uint32_t>(length));
    return bytes;
}

bool is_ascii(std::string_view text) noexcept {
    unsigned char any = 0;
    for (char c : text) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// A query analyzer with the analyzer it borrows, prepared for one rule text and one analyzer.
struct PreparedQueries {
    std::string rules;
    std::string options;  // the analyzer's options: "text:" and the option text, or "pairs:" and a KvAnalyzer's key
    std::unique_ptr<korvanta::EnglishAnalyzer> analyzer;
    std::unique_ptr<korvanta::query::QueryAnalyzer> queries;
};

// The key of name/value pairs: every byte but NUL can be in a name or value.
std::string pairs_key(const std::vector<std::string>& arguments) {
    std::string key = "pairs:";
    for (const std::string& argument : arguments) {
        key += argument;
        key += '\0';
    }
    return key;
}

// The latest rule and option texts this backend prepared, most recent first: a query names its
// rules by their text, so a session that repeats it skips the preparation.
constexpr std::size_t prepared_kept = 8;
thread_local std::list<PreparedQueries> prepared_queries;

// The prepared query analyzer for the rules and the analyzer that `make_analyzer` makes (only
// called when none is kept for `options`, the analyzer's key).
template <class MakeAnalyzer>
const PreparedQueries& prepare(std::string_view rules, std::string_view options, MakeAnalyzer&& make_analyzer) {
    for (auto it = prepared_queries.begin(); it != prepared_queries.end(); ++it) {
        if (it->rules == rules && it->options == options) {
            prepared_queries.splice(prepared_queries.begin(), prepared_queries, it);
            return prepared_queries.front();
        }
    }
    PreparedQueries prepared{std::string(rules), std::string(options), nullptr, nullptr};
    prepared.analyzer = make_analyzer();
    korvanta::query::QueryAnalysisOptions analysis;
    analysis.rewrites = korvanta::query::RewriteLoader().parse(rules);
    prepared.queries = std::make_unique<korvanta::query::QueryAnalyzer>(*prepared.analyzer, std::move(analysis));
    prepared_queries.push_front(std::move(prepared));
    if (prepared_queries.size() > prepared_kept) prepared_queries.pop_back();
    return prepared_queries.front();
}

}  // namespace

extern "C" {

KvAnalyzer* kv_analyzer_create(const char* const* names, const char* const* values, int count, KvError* error) {
    KvAnalyzer* created = nullptr;
    guarded(error, KV_INVALID_PARAMETER, [&] {
        std::vector<std::string> arguments;
        for (int i = 0; i < count; ++i) {
            arguments.emplace_back(names[i]);
            arguments.emplace_back(values[i]);
        }
        created = new KvAnalyzer{korvanta::EnglishAnalyzer(korvanta::sqlite::analyzer_options_from_arguments(arguments)),
                                 pairs_key(arguments)};
    });
    return created;
}

void kv_analyzer_destroy(KvAnalyzer* analyzer) { delete analyzer; }

KvSpan* kv_tokenize(const char* text, size_t length, size_t* count, KvError* error) {
    KvSpan* spans = nullptr;
    *count = 0;
    const bool done = guarded(error, KV_INVALID_PARAMETER, [&] {
        const std::string_view input(text, length);
        const std::vector<korvanta::Token> tokens = tokenizer().tokenize(input);
        if (tokens.empty()) return;
        spans = static_cast<KvSpan*>(std::malloc(tokens.size() * sizeof(KvSpan)));
        if (spans == nullptr) throw std::bad_alloc();
        // ASCII bytes are UTF-16 units one for one, so offsets need no map.
        const bool ascii = is_ascii(input);
        const std::vector<std::uint32_t> bytes = ascii ? std::vector<std::uint32_t>() : byte_at_unit(input);
        const auto byte = [&](std::uint64_t unit) -> std::uint32_t {
            if (ascii) return static_cast<std::uint32_t>(std::min<std::uint64_t>(unit, length));
            return unit < bytes.size() ? bytes[unit] : static_cast<std::uint32_t>(length);
        };
        for (const korvanta::Token& token : tokens) {
            spans[*count] = KvSpan{byte(token.start_offset), byte(token.end_offset)};
            ++*count;
        }
    });
    if (!done) {
        std::free(spans);
        *count = 0;
        return nullptr;
    }
    return spans;
}

int kv_lexize(const KvAnalyzer* analyzer, const char* token, size_t length, const char** term, size_t* term_length,
              KvError* error) {
    thread_local std::vector<korvanta::Token> tokens;
    int result = -1;
    guarded(error, KV_INTERNAL, [&] {
        // The analyzer's steps map one token to one token looking at nothing else, except the
        // stop words, which drop a token; so running them on each token alone gives each token
        // what analyzing the whole text gives it.
        tokens.clear();
        tokens.push_back(korvanta::Token{std::string(token, length), 0, 0, 0, 1, false});
        korvanta::apply_token_steps(analyzer->analyzer.steps(), tokens);
        if (tokens.empty()) {
            result = 0;
            return;
        }
        *term = tokens.front().text.data();
        *term_length = tokens.front().text.size();
        result = 1;
    });
    return result;
}

const char* kv_tsquery_text(const char* query, size_t query_length, const char* rules, size_t rules_length,
                            const char* options, size_t options_length, size_t* result_length, KvError* error) {
    thread_local std::string result;
    const std::string_view option_text(options, options_length);
    const bool analyzed = guarded(error, KV_INVALID_RULES, [&] {
        const auto make_analyzer = [&] {
            try {
                return std::make_unique<korvanta::EnglishAnalyzer>(korvanta::sqlite::analyzer_options_from_arguments(
                    korvanta::sqlite::split_tokenizer_arguments(option_text)));
            } catch (const std::invalid_argument& refusal) {
                throw RefusedOptions(refusal.what());
            }
        };
        const PreparedQueries& queries =
            prepare(std::string_view(rules, rules_length), "text:" + std::string(option_text), make_analyzer);
        result = korvanta::postgresql::tsquery_expression(
            queries.queries->analyze(std::string_view(query, query_length)), *queries.analyzer);
    });
    if (!analyzed) return nullptr;
    *result_length = result.size();
    return result.data();
}

const char* kv_tsquery_text_with(const char* query, size_t query_length, const char* rules, size_t rules_length,
                                 const KvAnalyzer* analyzer, size_t* result_length, KvError* error) {
    thread_local std::string result;
    const bool analyzed = guarded(error, KV_INVALID_RULES, [&] {
        // A copy (analyzers share their immutable steps), since the dictionary's own may be freed
        // while the prepared query analyzer is still kept.
        const PreparedQueries& queries = prepare(std::string_view(rules, rules_length), analyzer->key, [&] {
            return std::make_unique<korvanta::EnglishAnalyzer>(analyzer->analyzer);
        });
        result = korvanta::postgresql::tsquery_expression(
            queries.queries->analyze(std::string_view(query, query_length)), *queries.analyzer);
    });
    if (!analyzed) return nullptr;
    *result_length = result.size();
    return result.data();
}

}  // extern "C"
