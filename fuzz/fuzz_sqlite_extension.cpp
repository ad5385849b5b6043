// The SQLite extension inside a real in-memory database: an FTS5 table made with the korvanta
// tokenizer and arguments taken from the input, a document of any bytes, the FTS5 integrity
// check, korvanta_match on a query of any bytes, and every indexed term found again by the
// quoted verbatim form korvanta_match writes.
//
// Input: a settings byte, a line of tokenizer arguments (one of a fixed list, or the line itself
// when bit 0 is set), a line of document, and the rest as the query text.
#include "fuzz_checks.hpp"
#include "fuzz_input.hpp"
#include "match_expression.hpp"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int sqlite3_korvantasqlite_init(sqlite3* db, char** error, const sqlite3_api_routines* api);

using korvanta::fuzz::check;
using korvanta::fuzz::FuzzInput;

namespace {

constexpr std::array<std::string_view, 6> kArguments = {
    "",
    "stemming 0",
    "ascii_folding 1 stop_filter 0",
    "lowercase 0 english_possessive 0 unicode_normalization 0",
    "use_default_stop_words 0 stop_words 'cats,the'",
    "stem_exclusion_set 'running' stemming 1",
};

std::string sql_string(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

sqlite3* database() {
    static sqlite3* const db = [] {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(sqlite3_korvantasqlite_init));
        sqlite3* opened = nullptr;
        check(sqlite3_open(":memory:", &opened) == SQLITE_OK);
        return opened;
    }();
    return db;
}

void execute(sqlite3* db, const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK); }

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql) {
        check(sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) == SQLITE_OK);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::string_view text) {
        check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
              SQLITE_OK);
        return *this;
    }
    int step() { return sqlite3_step(statement_); }
    std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string_view text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return bytes == nullptr ? std::string_view() : std::string_view(bytes, sqlite3_column_bytes(statement_, column));
    }
    bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sqlite3* const db = database();
    FuzzInput input(data, size);
    const std::uint8_t settings = input.byte();
    const std::string_view argument_line = input.line();
    const std::string_view arguments =
        FuzzInput::flag(settings, 0) ? argument_line : kArguments[(settings >> 1) % kArguments.size()];
    const std::string_view document = input.line();
    const std::string_view query = input.rest();

    execute(db, "DROP TABLE IF EXISTS terms; DROP TABLE IF EXISTS documents");
    const std::string create =
        "CREATE VIRTUAL TABLE documents USING fts5(body, tokenize = " + sql_string("korvanta " + std::string(arguments)) + ")";
    const bool created = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!FuzzInput::flag(settings, 0)) {
        // The fixed argument lists are all valid, and korvanta_tokenizer_error says so.
        check(created);
        Statement why(db, "SELECT korvanta_tokenizer_error(?1)");
        check(why.bind(1, arguments).step() == SQLITE_ROW && why.is_null(0));
    }
    if (!created) return 0;

    // Any bytes index, and the offsets the tokenizer reports keep FTS5's index consistent.
    check(Statement(db, "INSERT INTO documents(body) VALUES (?1)").bind(1, document).step() == SQLITE_DONE);
    execute(db, "INSERT INTO documents(documents, rank) VALUES ('integrity-check', 1)");

    // Any query text gives a MATCH expression FTS5 accepts, analyzed as the index was.
    {
        Statement search(db, "SELECT count(*) FROM documents WHERE documents MATCH korvanta_match(?1, NULL, ?2)");
        check(search.bind(1, query).bind(2, arguments).step() == SQLITE_ROW);
        check(search.integer(0) <= 1);
    }

    // Every indexed term, quoted as korvanta_match quotes it, finds the document.
    execute(db, "CREATE VIRTUAL TABLE terms USING fts5vocab(documents, 'row')");
    Statement terms(db, "SELECT term FROM terms LIMIT 64");
    while (terms.step() == SQLITE_ROW) {
        Statement found(db, "SELECT count(*) FROM documents WHERE documents MATCH ?1");
        check(found.bind(1, korvanta::sqlite::quoted_term(terms.text(0))).step() == SQLITE_ROW);
        check(found.integer(0) == 1);
    }
    return 0;
}
