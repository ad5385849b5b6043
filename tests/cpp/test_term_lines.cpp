// The lines `korvanta terms` writes natively: a term as a JSON string is the text Python's
// json.dumps(term, ensure_ascii=False) gives (the expected column was made by it), and a
// document's line has the head, number and separators of json.dumps's objects.
#include "batch/term_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvanta::batch {
namespace {

TEST(TermLines, JsonStringsAreWhatJsonDumpsWrites) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {std::string("", 0), "\"\""},
        {std::string("cat", 3), "\"cat\""},
        {std::string("say \"hi\"", 8), "\"say \\\"hi\\\"\""},
        {std::string("back\\slash", 10), "\"back\\\\slash\""},
        {std::string("a\x08""b\x0c""c\x0a""d\x0d""e\x09""f", 11), "\"a\\bb\\fc\\nd\\re\\tf\""},
        {std::string("\x00""\x01""\x1f""", 3), "\"\\u0000\\u0001\\u001f\""},
        {std::string("\x7f""", 1), "\"\x7f""\""},
        {std::string("caf\u00e9", 5), "\"caf\u00e9\""},
        {std::string("\u2028\u2029", 6), "\"\u2028\u2029\""},
        {std::string("\u6771\u4eac\U0001f642", 10), "\"\u6771\u4eac\U0001f642\""},
        {std::string("\"\\\"", 3), "\"\\\"\\\\\\\"\""},
    };
    for (const auto& [text, expected] : cases) {
        std::string out = "x";  // appended to, never replaced
        append_json_string(out, text);
        EXPECT_EQ(out, "x" + expected) << text;
    }
}

std::string document(const LineFormat& format, std::uint64_t line, const std::vector<std::string>& terms) {
    std::string out;
    LineWriter writer(format);
    writer.start(out, line);
    for (const std::string& term : terms) writer.term(out, term);
    writer.end(out);
    return out;
}

TEST(TermLines, DocumentLinesInEachFormat) {
    const LineFormat json_lines{true, R"({"file": "a.txt", "line": )", true};
    EXPECT_EQ(document(json_lines, 7, {"cat", "say \"hi\""}),
              R"({"file": "a.txt", "line": 7, "terms": ["cat", "say \"hi\""]})" "\n");
    EXPECT_EQ(document(json_lines, 8, {}), R"({"file": "a.txt", "line": 8, "terms": []})" "\n");
    const LineFormat json_files{true, R"({"file": "a.txt", )", false};
    EXPECT_EQ(document(json_files, 0, {"cat"}), R"({"file": "a.txt", "terms": ["cat"]})" "\n");
    EXPECT_EQ(document(LineFormat{}, 3, {"cat", "run"}), "cat run\n");
    EXPECT_EQ(document(LineFormat{}, 3, {}), "\n");
    EXPECT_EQ(document(LineFormat{false, "a.txt\t", false}, 0, {"cat", "run"}), "a.txt\tcat run\n");
}

}  // namespace
}  // namespace korvanta::batch
