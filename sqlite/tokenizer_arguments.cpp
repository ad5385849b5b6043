#include "tokenizer_arguments.hpp"

#include <algorithm>
#include <stdexcept>

namespace korvanta::sqlite {

namespace {

struct Switch {
    std::string_view name;
    bool EnglishAnalyzerOptions::*field;
};

constexpr Switch switches[] = {
    {"unicode_normalization", &EnglishAnalyzerOptions::unicode_normalization},
    {"lowercase", &EnglishAnalyzerOptions::lowercase},
    {"english_possessive", &EnglishAnalyzerOptions::english_possessive},
    {"stop_filter", &EnglishAnalyzerOptions::stop_filter},
    {"stemming", &EnglishAnalyzerOptions::stemming},
    {"ascii_folding", &EnglishAnalyzerOptions::ascii_folding},
    {"use_default_stop_words", &EnglishAnalyzerOptions::use_default_stop_words},
};

struct WordSet {
    std::string_view name;
    StringSet EnglishAnalyzerOptions::*field;
};

constexpr WordSet word_sets[] = {
    {"stop_words", &EnglishAnalyzerOptions::stop_words},
    {"stem_exclusion_set", &EnglishAnalyzerOptions::stem_exclusion_set},
};

bool parse_bool(const std::string& name, const std::string& value) {
    if (value == "1" || value == "true" || value == "on") return true;
    if (value == "0" || value == "false" || value == "off") return false;
    throw std::invalid_argument("option '" + name + "' takes 1 or 0, not '" + value + "'");
}

StringSet parse_words(const std::string& value) {
    StringSet words;
    std::size_t begin = 0;
    while (begin <= value.size()) {
        std::size_t end = value.find(',', begin);
        if (end == std::string::npos) end = value.size();
        std::string_view word(value.data() + begin, end - begin);
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        if (!word.empty()) words.insert(std::string(word));
        begin = end + 1;
    }
    return words;
}

}  // namespace

EnglishAnalyzerOptions analyzer_options_from_arguments(const std::vector<std::string>& arguments) {
    EnglishAnalyzerOptions options;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        const auto is_switch = std::find_if(std::begin(switches), std::end(switches),
                                            [&](const Switch& s) { return s.name == name; });
        const auto is_set = std::find_if(std::begin(word_sets), std::end(word_sets),
                                         [&](const WordSet& s) { return s.name == name; });
        if (is_switch == std::end(switches) && is_set == std::end(word_sets)) {
            throw std::invalid_argument("unknown option '" + name + "'");
        }
        if (i + 1 == arguments.size()) throw std::invalid_argument("option '" + name + "' needs a value");
        const std::string& value = arguments[i + 1];
        if (is_switch != std::end(switches)) {
            options.*(is_switch->field) = parse_bool(name, value);
        } else {
            options.*(is_set->field) = parse_words(value);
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
            while (i < text.size() && !space(text[i])) word += text[i++];
        }
        words.push_back(std::move(word));
    }
    if (!words.empty() && words.front() == "korvanta") words.erase(words.begin());
    return words;
}

}  // namespace korvanta::sqlite
