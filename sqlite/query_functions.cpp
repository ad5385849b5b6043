// The SQL functions of the extension:
//   korvanta_match(query_text [, rule_file [, analyzer_arguments]]) -> the FTS5 MATCH
//     expression for the query analyzed with the rule file's rules (match_expression.hpp).
//     The rule file is loaded once per path and connection (the connection keeps the last
//     prepared_kept rule file and argument pairs it used); only the application chooses it
//     (the function is direct-only, so no view or trigger of a database file can call it).
//   korvanta_tokenizer_error([arguments]) -> why the tokenizer refuses the argument list, or
//     NULL when it accepts it; without arguments, why it last refused one on this thread.

#include "match_expression.hpp"
#include "recent_cache.hpp"
#include "registration.hpp"
#include "sql_text.hpp"
#include "tokenizer_arguments.hpp"

#include <korvanta/english_analyzer.hpp>
#include <korvanta/query/query_analyzer.hpp>
#include <korvanta/query/rewrite_load_error.hpp>
#include <korvanta/query/rewrite_loader.hpp>

#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3

#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

namespace korvanta::sqlite {

extern thread_local std::string last_tokenizer_refusal;

namespace {

// An analyzer with the query analyzer that borrows it.
struct PreparedQueries {
    std::unique_ptr<EnglishAnalyzer> analyzer;
    std::unique_ptr<query::QueryAnalyzer> queries;
};

// How many rule file and analyzer argument pairs a connection keeps prepared. Applications use
// a few; the bound keeps a caller that passes ever new arguments from growing the connection
// without end (each pair holds an analyzer and its rule set).
constexpr std::size_t prepared_kept = 16;

// One per connection: the query analyzers used most recently, by rule file and analyzer
// arguments.
struct ConnectionCache {
    std::mutex mutex;
    RecentCache<PreparedQueries> prepared{prepared_kept};
};

std::string text_of(sqlite3_value* value) {
    const auto* bytes = sqlite3_value_text(value);
    if (bytes == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

// "FILE:LINE: message"; a file that could not be opened at all has no line, and its message
// names it already.
std::string located(const std::string& message, const query::RewriteSource& where) {
    if (where.line == 0 && message.find(where.file) != std::string::npos) return message;
    std::string out = where.file;
    if (where.line != 0) out += ":" + std::to_string(where.line);
    return out + ": " + message;
}

// An error whose message may carry the caller's bytes (a rule path with a NUL byte, a
// Latin-1 file name): shown whole and as UTF-8.
void result_error(sqlite3_context* context, const std::string& message) {
    const std::string shown = utf8_with_escapes(message);
    sqlite3_result_error(context, shown.c_str(), -1);
}

std::shared_ptr<const PreparedQueries> prepare(ConnectionCache& cache, const std::string& rule_file,
                                               const std::string& arguments) {
    std::string key = rule_file;
    key += '\0';
    key += arguments;
    std::lock_guard lock(cache.mutex);
    if (auto found = cache.prepared.find(key)) return found;
    auto prepared = std::make_shared<PreparedQueries>();
    prepared->analyzer = std::make_unique<EnglishAnalyzer>(
        analyzer_options_from_arguments(split_tokenizer_arguments(arguments)));
    query::QueryAnalysisOptions options;
    if (!rule_file.empty()) {
        for (query::LocatedRewrite& rule : query::RewriteLoader().load_file_with_sources(rule_file)) {
            options.rewrites.push_back(std::move(rule.definition));
        }
    }
    prepared->queries = std::make_unique<query::QueryAnalyzer>(*prepared->analyzer, std::move(options));
    cache.prepared.insert(std::move(key), prepared);
    return prepared;
}

void korvanta_match(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    try {
        auto& cache = *static_cast<ConnectionCache*>(sqlite3_user_data(context));
        const std::string rule_file = argc > 1 ? text_of(argv[1]) : std::string();
        const std::string arguments = argc > 2 ? text_of(argv[2]) : std::string();
        const auto prepared = prepare(cache, rule_file, arguments);
        const std::string expression = match_expression(prepared->queries->analyze(text_of(argv[0])));
        sqlite3_result_text64(context, expression.data(), expression.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const query::InvalidRewriteError& error) {
        result_error(context, "korvanta_match: " + located(error.what(), error.where()));
    } catch (const query::RewriteFileError& error) {
        result_error(context, "korvanta_match: " + located(error.what(), error.where()));
    } catch (const std::exception& error) {
        result_error(context, std::string("korvanta_match: ") + error.what());
    }
}

void korvanta_tokenizer_error(sqlite3_context* context, int argc, sqlite3_value** argv) {
    std::string reason;
    if (argc == 0) {
        reason = last_tokenizer_refusal;
    } else {
        try {
            analyzer_options_from_arguments(split_tokenizer_arguments(text_of(argv[0])));
        } catch (const std::bad_alloc&) {
            sqlite3_result_error_nomem(context);
            return;
        } catch (const std::exception& error) {
            reason = error.what();
        }
    }
    if (reason.empty()) {
        sqlite3_result_null(context);
    } else {
        // The reason quotes the argument, which may be any bytes (a blob).
        const std::string shown = utf8_with_escapes(reason);
        sqlite3_result_text64(context, shown.data(), shown.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
}

void destroy_cache(void* cache) { delete static_cast<ConnectionCache*>(cache); }

}  // namespace

int register_query_functions(sqlite3* db, char**) {
    // The rule file argument opens files, so schema code (views, triggers) may not call it.
    const int match_flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    // One cache serves the three arities. The three-argument form owns it and is registered
    // first, since SQLite frees it through destroy_cache also when that registration fails.
    auto* cache = new ConnectionCache;
    int rc = sqlite3_create_function_v2(db, "korvanta_match", 3, match_flags, cache, korvanta_match, nullptr,
                                        nullptr, destroy_cache);
    for (int arity = 1; rc == SQLITE_OK && arity <= 2; ++arity) {
        rc = sqlite3_create_function_v2(db, "korvanta_match", arity, match_flags, cache, korvanta_match, nullptr,
                                        nullptr, nullptr);
    }
    for (int arity = 0; rc == SQLITE_OK && arity <= 1; ++arity) {
        rc = sqlite3_create_function_v2(db, "korvanta_tokenizer_error", arity,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC * arity, nullptr,
                                        korvanta_tokenizer_error, nullptr, nullptr, nullptr);
    }
    return rc;
}

}  // namespace korvanta::sqlite
