// The SQL functions of the extension:
//   korvanta_match(query_text [, rule_file [, analyzer_arguments]]) -> the FTS5 MATCH
//     expression for the query analyzed with the rule file's rules (match_expression.hpp).
//     The rule file is loaded once per path and connection (the connection keeps the last
//     prepared_kept rule file and argument pairs it used); only the application chooses it
//     (the function is direct-only, so no view or trigger of a database file can call it).
//     Rule files load as every korvanta tool loads them (rule_file_loader.hpp): a file that
//     is not UTF-8 is refused at its first bad byte, one load has a bound on the files and
//     statements it reads, and sqlite3_interrupt() stops a load.
//   korvanta_rules_warning(rule_file [, analyzer_arguments]) -> the warning the korvanta tools
//     give for rules with validation errors ("the rules have 1 validation error"), or NULL.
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
#include <korvanta/query/rewrite_validator.hpp>
#include <korvanta/query/rule_file_loader.hpp>
#include <korvanta/query/rule_warnings.hpp>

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

// Whether sqlite3_interrupt() was called on the connection. SQLite before 3.41 has no
// sqlite3_is_interrupted(), but a statement stepped on an interrupted connection fails with
// SQLITE_INTERRUPT until the outermost statement ends, so a trivial one serves as the probe.
class InterruptProbe {
public:
    explicit InterruptProbe(sqlite3* db) : db_(db) {}
    InterruptProbe(const InterruptProbe&) = delete;
    InterruptProbe& operator=(const InterruptProbe&) = delete;
    ~InterruptProbe() { sqlite3_finalize(statement_); }

    bool operator()() {
        if (statement_ == nullptr && sqlite3_prepare_v2(db_, "SELECT 1", -1, &statement_, nullptr) != SQLITE_OK) {
            return sqlite3_errcode(db_) == SQLITE_INTERRUPT;
        }
        const int rc = sqlite3_step(statement_);
        sqlite3_reset(statement_);
        return rc == SQLITE_INTERRUPT;
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};

query::RuleFileSet load_rules(sqlite3* db, const std::string& rule_file) {
    InterruptProbe interrupted(db);
    return query::RuleFileLoader(query::RuleLoadLimits{}, [&] { return interrupted(); }).load(rule_file);
}

// An error whose message may carry the caller's bytes (a rule path with a NUL byte, a
// Latin-1 file name): shown whole and as UTF-8.
void result_error(sqlite3_context* context, const std::string& message) {
    const std::string shown = utf8_with_escapes(message);
    sqlite3_result_error(context, shown.c_str(), -1);
}

std::shared_ptr<const PreparedQueries> prepare(sqlite3* db, ConnectionCache& cache, const std::string& rule_file,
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
        for (query::LocatedRewrite& rule : load_rules(db, rule_file).rules) {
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
        const auto prepared = prepare(sqlite3_context_db_handle(context), cache, rule_file, arguments);
        const std::string expression = match_expression(prepared->queries->analyze(text_of(argv[0])));
        sqlite3_result_text64(context, expression.data(), expression.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const query::RuleLoadInterrupted&) {
        sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    } catch (const std::exception& error) {
        const std::string message = "korvanta_match: " + query::describe_load_error(error);
        result_error(context, message);
    }
}

void korvanta_rules_warning(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    try {
        const EnglishAnalyzer analyzer(
            analyzer_options_from_arguments(split_tokenizer_arguments(argc > 1 ? text_of(argv[1]) : std::string())));
        query::QueryAnalysisOptions options;
        for (query::LocatedRewrite& rule : load_rules(sqlite3_context_db_handle(context), text_of(argv[0])).rules) {
            options.rewrites.push_back(std::move(rule.definition));
        }
        const std::string warning =
            query::validation_error_warning(query::RewriteValidator(analyzer).validate(options));
        if (warning.empty()) {
            sqlite3_result_null(context);
        } else {
            sqlite3_result_text64(context, warning.data(), warning.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    } catch (const query::RuleLoadInterrupted&) {
        sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    } catch (const std::exception& error) {
        const std::string message = "korvanta_rules_warning: " + query::describe_load_error(error);
        result_error(context, message);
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
    for (int arity = 1; rc == SQLITE_OK && arity <= 2; ++arity) {
        rc = sqlite3_create_function_v2(db, "korvanta_rules_warning", arity, match_flags, nullptr,
                                        korvanta_rules_warning, nullptr, nullptr, nullptr);
    }
    for (int arity = 0; rc == SQLITE_OK && arity <= 1; ++arity) {
        rc = sqlite3_create_function_v2(db, "korvanta_tokenizer_error", arity,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC * arity, nullptr,
                                        korvanta_tokenizer_error, nullptr, nullptr, nullptr);
    }
    return rc;
}

}  // namespace korvanta::sqlite
