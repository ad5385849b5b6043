// Hints on a rule file's own text. The loader drops comments and cuts statements at ';' without
// looking back, so what it read can differ from what the file seems to say; these checks look at
// the raw text, line by line and statement by statement, as the loader cuts it.
//
// The text is worked on as code points: a word before '#' is a run of Unicode letters, digits
// and '_', and a quoted rule escapes what would not print, so the messages are the same whatever
// script the rules are written in.

#include <korvanta/query/rule_warnings.hpp>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>

namespace korvanta::query {
namespace {

using Text = std::u32string;
using TextView = std::u32string_view;

Text decoded(std::string_view bytes) {
    Text out;
    out.reserve(bytes.size());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t at = 0; at < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes.data(), at, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::string encoded(TextView text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        char bytes[U8_MAX_LENGTH];
        std::int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
        out.append(bytes, static_cast<std::size_t>(length));
    }
    return out;
}

// The statement separators of the loader: ASCII whitespace only.
bool separator_space(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r';
}

// Unicode whitespace: the characters of category Zs and the bidirectional classes B, S and WS.
bool unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// A letter (category L) or a character with a numeric value, or '_'.
bool word_character(char32_t c) {
    const auto point = static_cast<UChar32>(c);
    return c == U'_' || u_isalpha(point) != 0 ||
           u_getIntPropertyValue(point, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool printable(char32_t c) {
    if (c == U' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

// The text in single quotes (double quotes when it holds a single quote and no double one), with
// backslash escapes for the quote, the backslash, tab, newline, carriage return and every
// character that would not print, so that a rule running over lines shows on one.
std::string quoted_text(TextView text) {
    const bool double_quotes = text.find(U'\'') != TextView::npos && text.find(U'"') == TextView::npos;
    const char32_t quote = double_quotes ? U'"' : U'\'';
    std::string out(1, static_cast<char>(quote));
    const auto hex = [&out](char32_t c, int digits) {
        static constexpr char numerals[] = "0123456789abcdef";
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += numerals[(c >> shift) & 0xF];
    };
    for (const char32_t c : text) {
        if (c == quote || c == U'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            hex(c, 2);
        } else if (c < 0x7F || printable(c)) {
            out += encoded(TextView(&c, 1));
        } else if (c <= 0xFF) {
            out += "\\x";
            hex(c, 2);
        } else if (c <= 0xFFFF) {
            out += "\\u";
            hex(c, 4);
        } else {
            out += "\\U";
            hex(c, 8);
        }
    }
    out += static_cast<char>(quote);
    return out;
}

std::vector<TextView> split(TextView text, char32_t at) {
    std::vector<TextView> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(at, start);
        pieces.push_back(text.substr(start, end == TextView::npos ? TextView::npos : end - start));
        if (end == TextView::npos) return pieces;
        start = end + 1;
    }
}

template <typename Space>
TextView trimmed(TextView text, Space space) {
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::size_t newlines(TextView text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), U'\n'));
}

bool has_operator(TextView text) {
    return text.find(U"=>") != TextView::npos || text.find(U"~>") != TextView::npos ||
           text.find(U"->") != TextView::npos;
}

bool starts_with_operator(TextView text) {
    return text.starts_with(U"=>") || text.starts_with(U"~>") || text.starts_with(U"->");
}

struct Statement {
    std::size_t line;
    TextView text;  // trimmed of the loader's whitespace; lines joined by '\n'
};

// The statements of comment-free text, as the loader cuts them, at the line each starts on.
std::vector<Statement> statements(TextView without_comments) {
    std::vector<Statement> out;
    std::size_t line = 1;
    for (const TextView piece : split(without_comments, U';')) {
        const TextView text = trimmed(piece, separator_space);
        if (!text.empty()) {
            const auto leading = static_cast<std::size_t>(text.data() - piece.data());
            out.push_back({line + newlines(piece.substr(0, leading)), text});
        }
        line += newlines(piece);
    }
    return out;
}

// A statement line whose comment holds the ';' that was meant to end it ("c# => csharp;"): the
// statement goes on, and a later line with an operator joins it. A comment after a complete
// statement is after its ';' and belongs to no statement.
std::optional<RuleHint> semicolon_in_comment(const std::string& file, const std::vector<TextView>& lines,
                                             const Statement& statement) {
    const std::vector<TextView> pieces = split(statement.text, U'\n');
    for (std::size_t offset = 0; offset + 1 < pieces.size(); ++offset) {
        const TextView line = lines[statement.line + offset - 1];
        const std::size_t hash = line.find(U'#');
        const TextView comment = hash == TextView::npos ? TextView() : line.substr(hash + 1);
        if (trimmed(pieces[offset], unicode_space).empty() || comment.find(U';') == TextView::npos) continue;
        const auto later = std::find_if(pieces.begin() + static_cast<std::ptrdiff_t>(offset) + 1, pieces.end(),
                                        has_operator);
        if (later == pieces.end()) continue;
        const std::size_t joined = statement.line + static_cast<std::size_t>(later - pieces.begin());
        Text rule;
        for (const TextView piece : pieces) {
            const TextView part = trimmed(piece, unicode_space);
            if (part.empty()) continue;
            if (!rule.empty()) rule += U' ';
            rule += part;
        }
        return RuleHint{"semicolon-in-comment", file, statement.line + offset,
                        "the ';' on this line is inside the comment that '#' starts, so the statement does not end "
                        "here: line " +
                            std::to_string(joined) + " joined it, and " + quoted_text(rule) + " is read as one rule"};
    }
    return std::nullopt;
}

bool include_path_start(char32_t c) { return separator_space(c) || c == U'"'; }

}  // namespace

std::vector<RuleHint> file_hints(const std::string& file, std::string_view content) {
    std::vector<RuleHint> hints;
    if (content.starts_with("\xEF\xBB\xBF")) {
        hints.push_back({"byte-order-mark", file, 1,
                         "the file starts with a UTF-8 byte-order mark, which the loader keeps as part of the first "
                         "statement; save the file without it"});
    }
    const Text text = decoded(content);
    const std::vector<TextView> lines = split(text, U'\n');
    Text without_comments;
    without_comments.reserve(text.size());
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const TextView line = lines[index];
        const std::size_t hash = line.find(U'#');
        if (index > 0) without_comments += U'\n';
        without_comments += line.substr(0, hash);
        if (hash == TextView::npos || hash == 0 || !word_character(line[hash - 1])) continue;
        std::size_t start = hash;
        while (start > 0 && word_character(line[start - 1])) --start;
        const std::string word = encoded(line.substr(start, hash - start));
        hints.push_back({"comment-cuts-word", file, index + 1,
                         "'#' right after '" + word + "' starts a comment that drops the rest of the line (a rule such "
                         "as '" + word + "#' cannot be written)"});
    }
    for (const Statement& statement : statements(without_comments)) {
        if (auto hint = semicolon_in_comment(file, lines, statement)) hints.push_back(std::move(*hint));
        const TextView text = statement.text;
        if (!text.starts_with(U"include")) continue;
        const TextView rest = text.substr(7);
        const std::size_t newline = text.find(U'\n');
        if ((rest.empty() || include_path_start(rest.front())) && newline != TextView::npos &&
            has_operator(text.substr(newline + 1))) {
            hints.push_back({"missing-semicolon", file, statement.line,
                             "the include statement runs on to a later line that holds a rule: probably a missing "
                             "';' (the path takes in that line)"});
        }
        if (!rest.empty() && include_path_start(rest.front())) {
            TextView after = rest.substr(1);
            while (!after.empty() && unicode_space(after.front())) after.remove_prefix(1);
            if (starts_with_operator(after)) {
                hints.push_back({"include-as-rule", file, statement.line,
                                 quoted_text(text) + " is read as an include statement, not as a rule for the word "
                                 "'include'; write 'include=>' without a space for the rule"});
            }
        }
    }
    return hints;
}

std::vector<RuleHint> rule_file_hints(const std::vector<std::string>& files) {
    std::vector<RuleHint> hints;
    for (const std::string& file : files) {
        const std::filesystem::path path(file);
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        std::ifstream stream(path, std::ios::binary);
        if (!stream) continue;
        std::ostringstream content;
        content << stream.rdbuf();
        if (stream.bad()) continue;
        std::vector<RuleHint> found = file_hints(file, content.str());
        std::move(found.begin(), found.end(), std::back_inserter(hints));
    }
    return hints;
}

}  // namespace korvanta::query
