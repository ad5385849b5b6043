#pragma once

// The output lines of `korvanta terms`, written by the native code so that no Python object is
// made per document or per term: each document's terms separated by spaces, or as a JSON
// object whose text equals what Python's json.dumps(..., ensure_ascii=False) writes for it
// (", " and ": " as separators), so that both ways give the same bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace korvanta::batch {

// Appends the text as a JSON string, escaped as json.dumps(ensure_ascii=False) escapes it: the
// quote, the backslash and the C0 controls (\b \f \n \r \t by name, the others as \u00xx with
// lower-case digits); every other character, U+007F and beyond included, is copied as it is.
// The text must be UTF-8 (json.dumps would refuse a lone surrogate; UTF-8 holds none).
inline void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        out.append(text, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xF];
        }
    }
    out.append(text, plain_from, text.size() - plain_from);
    out += '"';
}

// How a document's line is written: head, then (when numbered) the document's line number and
// ", ", then its terms: separated by spaces, or as `"terms": [...]}` in JSON. For example the
// head `{"file": "a.txt", "line": ` numbered gives `{"file": "a.txt", "line": 7, "terms": ["a"]}`,
// and the head `a.txt\t` unnumbered and plain gives `a.txt\ta`.
struct LineFormat {
    bool json = false;
    std::string head;
    bool numbered = false;
};

// Writes one document's line, term by term: start(), term() for each term, end().
class LineWriter {
public:
    explicit LineWriter(const LineFormat& format) : format_(format) {}

    void start(std::string& out, std::uint64_t line) {
        first_term_ = true;
        out += format_.head;
        if (format_.numbered) {
            out += std::to_string(line);
            out += ", ";
        }
        if (format_.json) out += "\"terms\": [";
    }
    void term(std::string& out, std::string_view text) {
        if (!first_term_) out += format_.json ? ", " : " ";
        first_term_ = false;
        if (format_.json) {
            append_json_string(out, text);
        } else {
            out += text;
        }
    }
    void end(std::string& out) const { out += format_.json ? "]}\n" : "\n"; }

private:
    const LineFormat& format_;
    bool first_term_ = true;
};

}  // namespace korvanta::batch
