/*
 * Renders tokens as compact text, such as foo[0,3)+1@0, with a final * for a keyword.
 */
#include <korvanta/token.hpp>

namespace korvanta {

std::string to_string(const Token& token) {
    std::string out = token.text;
    out += '[';
    out += std::to_string(token.start_offset);
    out += ',';
    out += std::to_string(token.end_offset);
    out += ")+";
    out += std::to_string(token.position_increment);
    out += '@';
    out += std::to_string(token.position);
    if (token.keyword) out += '*';
    return out;
}

std::string to_string(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& token : tokens) {
        // A rendered token is never empty, so an empty string here means the first token.
        if (!out.empty()) out += ' ';
        out += to_string(token);
    }
    return out;
}

}  // namespace korvanta
