// The query parser on arbitrary bytes, against a plain reference of its rules: the query's
// text is the input; clauses are cut at whitespace, take one leading "+" or "-" (whitespace
// may follow it), and a clause that begins with a double quote runs to the next one. Every
// clause text is non-empty, an unquoted one holds no whitespace, a quoted one no quote; and
// writing the clauses back out parses to the same clauses.
#include "fuzz_checks.hpp"

#include <korvanta/query/query_parser.hpp>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using korvanta::fuzz::check;
using korvanta::query::ClauseOccur;
using korvanta::query::ParsedClause;

bool is_space(char byte) { return std::isspace(static_cast<unsigned char>(byte)) != 0; }

std::vector<ParsedClause> reference_clauses(std::string_view text) {
    std::vector<ParsedClause> clauses;
    std::size_t i = 0;
    const auto skip_space = [&] {
        while (i < text.size() && is_space(text[i])) ++i;
    };
    while (true) {
        skip_space();
        if (i == text.size()) break;
        ClauseOccur occur = ClauseOccur::SHOULD;
        if (text[i] == '+' || text[i] == '-') {
            occur = text[i] == '+' ? ClauseOccur::MUST : ClauseOccur::MUST_NOT;
            ++i;
        }
        skip_space();
        if (i == text.size()) break;
        ParsedClause clause{occur, {}, text[i] == '"'};
        if (clause.quoted) {
            const std::size_t close = text.find('"', i + 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            clause.text = std::string(text.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? text.size() : close + 1;
        } else {
            const std::size_t start = i;
            while (i < text.size() && !is_space(text[i])) ++i;
            clause.text = std::string(text.substr(start, i - start));
        }
        if (!clause.text.empty()) clauses.push_back(std::move(clause));
    }
    return clauses;
}

std::string written_out(const std::vector<ParsedClause>& clauses) {
    std::string out;
    for (const ParsedClause& clause : clauses) {
        if (!out.empty()) out += ' ';
        if (clause.occur == ClauseOccur::MUST) out += '+';
        if (clause.occur == ClauseOccur::MUST_NOT) out += '-';
        out += clause.quoted ? '"' + clause.text + '"' : clause.text;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const korvanta::query::QueryParser parser;
    const korvanta::query::ParsedQuery parsed = parser.parse(text);
    check(parsed.text == text);
    check(parsed.clauses == reference_clauses(text));
    for (const ParsedClause& clause : parsed.clauses) {
        check(!clause.text.empty());
        if (clause.quoted) {
            check(clause.text.find('"') == std::string::npos);
        } else {
            for (const char byte : clause.text) check(!is_space(byte));
        }
    }
    // Written back with single spaces, markers and quotes, the clauses parse to themselves:
    // an unquoted text never begins with a quote, nor a SHOULD text with a marker.
    const std::string again = written_out(parsed.clauses);
    check(parser.parse(again).clauses == parsed.clauses);
    return 0;
}
