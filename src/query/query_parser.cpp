#include <korvanta/query/query_parser.hpp>

#include <cctype>
#include <cstddef>
#include <string>
#include <utility>

namespace korvanta::query {

namespace {

// The C library's classification, byte by byte; the cast keeps bytes of 0x80 and above
// from turning into negative arguments, which isspace does not accept.
bool is_space(char byte) {
    return std::isspace(static_cast<unsigned char>(byte)) != 0;
}

}  // namespace

ParsedQuery QueryParser::parse(std::string_view text) const {
    ParsedQuery result;
    result.text = std::string(text);

    const std::size_t size = text.size();
    std::size_t i = 0;
    while (true) {
        while (i < size && is_space(text[i])) ++i;
        if (i == size) break;

        // Only one marker byte counts; "++a" is a required clause "+a".
        ClauseOccur occur = ClauseOccur::SHOULD;
        if (text[i] == '+') {
            occur = ClauseOccur::MUST;
            ++i;
        } else if (text[i] == '-') {
            occur = ClauseOccur::MUST_NOT;
            ++i;
        }

        // A marker may stand apart from its clause: "+ foo" requires "foo".
        while (i < size && is_space(text[i])) ++i;
        if (i == size) break;

        ParsedClause clause;
        clause.occur = occur;
        if (text[i] == '"') {
            clause.quoted = true;
            const std::size_t open = i + 1;
            const std::size_t close = text.find('"', open);
            // An unterminated phrase runs to the end of the input.
            const std::size_t end = close == std::string_view::npos ? size : close;
            clause.text = std::string(text.substr(open, end - open));
            i = close == std::string_view::npos ? size : close + 1;
        } else {
            const std::size_t start = i;
            while (i < size && !is_space(text[i])) ++i;
            clause.text = std::string(text.substr(start, i - start));
        }

        // An empty phrase yields nothing, and its marker goes with it.
        if (!clause.text.empty()) result.clauses.push_back(std::move(clause));
    }
    return result;
}

}  // namespace korvanta::query
