// The FTS5 tokenizer "korvanta": documents are analyzed by an EnglishAnalyzer built from the
// tokenizer's arguments, and every term is reported with the byte offsets of its token.
// Query strings that start with the verbatim marker (as korvanta_match writes them) are one
// term each, passed through unchanged; other query strings are analyzed like documents.

#include "match_expression.hpp"
#include "registration.hpp"
#include "tokenizer_arguments.hpp"
#include "utf8_offsets.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/term_visitor.hpp>

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta::sqlite {

// The reason the latest refused tokenizer construction on this thread was refused, for
// korvanta_tokenizer_error() without arguments (FTS5 reports only that the constructor failed).
thread_local std::string last_tokenizer_refusal;

namespace {

struct Tokenizer {
    EnglishAnalyzer analyzer;
};

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

int create(void*, const char** argv, int argc, Fts5Tokenizer** out) {
    try {
        std::vector<std::string> arguments(argv, argv + argc);
        auto* tokenizer = new Tokenizer{EnglishAnalyzer(analyzer_options_from_arguments(arguments))};
        *out = reinterpret_cast<Fts5Tokenizer*>(tokenizer);
        return SQLITE_OK;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception& error) {
        last_tokenizer_refusal = error.what();
        return SQLITE_ERROR;
    }
}

void destroy(Fts5Tokenizer* tokenizer) { delete reinterpret_cast<Tokenizer*>(tokenizer); }

int tokenize(Fts5Tokenizer* handle, void* context, int flags, const char* text, int size, TokenCallback token) {
    const auto& tokenizer = *reinterpret_cast<const Tokenizer*>(handle);
    const std::string_view input(text == nullptr ? "" : text, size < 0 ? 0 : static_cast<std::size_t>(size));
    if ((flags & FTS5_TOKENIZE_QUERY) && input.starts_with(verbatim_marker)) {
        const std::string_view term = input.substr(verbatim_marker.size());
        if (term.empty()) return SQLITE_OK;
        return token(context, 0, term.data(), static_cast<int>(term.size()), 0, size);
    }
    try {
        // Reused across calls on this thread to save the allocations per document.
        thread_local Utf8Document document;
        document.reset(input);
        int rc = SQLITE_OK;
        bool first = true;
        tokenizer.analyzer.for_each_term(document.text(), [&](const TermView& term) {
            if (rc != SQLITE_OK) return;
            // FTS5 positions have no gaps; a term stacked on the one before shares its position.
            const int token_flags = (!first && term.position_increment == 0) ? FTS5_TOKEN_COLOCATED : 0;
            first = false;
            const auto start = static_cast<int>(document.byte_offset(term.start_offset));
            const auto end = static_cast<int>(document.byte_offset(term.end_offset));
            rc = token(context, token_flags, term.text.data(), static_cast<int>(term.text.size()), start,
                       end < start ? start : end);
        });
        return rc;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception&) {
        return SQLITE_ERROR;
    }
}

// FTS5's API object, found through its SQL function. When the lookup itself cannot run (the
// file behind the connection is not a database, say), `failure` gets SQLite's reason, so the
// caller does not blame a missing FTS5.
fts5_api* fts5_of(sqlite3* db, std::string& failure) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        rc = sqlite3_step(statement);
    }
    // "no such function" at prepare means FTS5 is missing, which the caller reports itself.
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE &&
        std::string_view(sqlite3_errmsg(db)).find("no such function") == std::string_view::npos) {
        failure = sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    return api;
}

}  // namespace

int register_tokenizer(sqlite3* db, char** error) {
    std::string failure;
    fts5_api* api = fts5_of(db, failure);
    if (!failure.empty()) {
        if (error != nullptr) *error = sqlite3_mprintf("korvanta: cannot reach FTS5: %s", failure.c_str());
        return SQLITE_ERROR;
    }
    if (api == nullptr || api->iVersion < 2) {
        if (error != nullptr) *error = sqlite3_mprintf("korvanta: this SQLite has no FTS5");
        return SQLITE_ERROR;
    }
    static fts5_tokenizer methods{create, destroy, tokenize};
    return api->xCreateTokenizer(api, "korvanta", nullptr, &methods, nullptr);
}

}  // namespace korvanta::sqlite
