#include "tokenizer_arguments.hpp"

#include "sql_text.hpp"

#include <korvanta/option_table.hpp>

#include <stdexcept>

namespace korvanta::sqlite {

EnglishAnalyzerOptions analyzer_options_from_arguments(const std::vector<std::string>& arguments) {
    EnglishAnalyzerOptions options;
    for (const std::string& argument : arguments) {
        // FTS5 hands the tokenizer C strings, so no table could be made with such an argument;
        // and a reason quoting it would end at the NUL.
        if (argument.find('\0') != std::string::npos) {
            throw std::invalid_argument("tokenizer argument '" + utf8_with_escapes(argument) + "' holds a NUL byte");
        }
    }
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        // An unknown name is refused as such even without a value.
        if (find_english_analyzer_option(name) == nullptr || i + 1 < arguments.size()) {
            set_english_analyzer_option(options, name, i + 1 < arguments.size() ? arguments[i + 1] : "");
        } else {
            throw std::invalid_argument("option " + name + " needs a value");
        }
    }
    return options;
}

std::vector<std::string> split_tokenizer_arguments(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (true) {
        while (i < text.size() && space(text[i])) ++i;
        if (i == text.size()) break;
        std::string word;
        const char open = text[i];
        if (open == '\'' || open == '"' || open == '`' || open == '[') {
            const char close = open == '[' ? ']' : open;
            ++i;
            while (true) {
                if (i == text.size()) throw std::invalid_argument("unterminated quote in tokenizer arguments");
                if (text[i] == close) {
                    if (i + 1 < text.size() && text[i + 1] == close) {
                        word += close;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                word += text[i++];
            }
        } else {
            // A single quote ends a bareword as it does for FTS5 ("stemming'0'" is two words).
            while (i < text.size() && !space(text[i]) && text[i] != '\'') word += text[i++];
        }
        words.push_back(std::move(word));
    }
    if (!words.empty() && words.front() == "korvanta") words.erase(words.begin());
    return words;
}

}  // namespace korvanta::sqlite
