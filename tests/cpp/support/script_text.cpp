#include "support/script_text.hpp"

#include "support/code_point_text.hpp"

namespace korvanta::testing {
namespace {

// One of count consecutive code points from first.
char32_t one_of(std::mt19937_64& random, char32_t first, unsigned count) {
    return first + static_cast<char32_t>(random() % count);
}

bool one_in(std::mt19937_64& random, unsigned n) { return random() % n == 0; }

}  // namespace

const std::vector<ScriptRun>& script_runs() {
    static const std::vector<ScriptRun> runs = {
        {"hangul",
         [](std::string& out, std::mt19937_64& random) { out += utf8_of(one_of(random, 0xAC00, 11172)); }},
        {"arabic+marks",
         [](std::string& out, std::mt19937_64& random) {
             out += utf8_of(one_of(random, 0x0628, 19));  // beh to ghain
             if (!one_in(random, 4)) out += utf8_of(one_of(random, 0x064B, 8));  // fathatan to sukun
         }},
        {"devanagari",
         [](std::string& out, std::mt19937_64& random) {
             out += utf8_of(one_of(random, 0x0915, 37));  // ka to ha
             switch (random() % 6) {
                 case 0: out += utf8_of(0x093F); break;                     // vowel sign i
                 case 1: out += utf8_of(one_of(random, 0x0941, 4)); break;  // u, uu, vocalic r, rr
                 case 2: out += utf8_of(0x094D); break;                     // virama
                 case 3: out += utf8_of(0x0902); break;                     // anusvara
                 default: break;
             }
         }},
        {"thai",
         [](std::string& out, std::mt19937_64& random) {
             out += utf8_of(one_of(random, 0x0E01, 46));  // ko kai to ho nokhuk
             if (one_in(random, 3)) out += utf8_of(one_of(random, 0x0E34, 4));  // vowels i to uee
             if (one_in(random, 4)) out += utf8_of(one_of(random, 0x0E48, 4));  // tone marks
             if (one_in(random, 8)) out += utf8_of(0x0E33);                      // sara am
         }},
        {"cyrillic+stress",
         [](std::string& out, std::mt19937_64& random) {
             out += utf8_of(one_of(random, 0x0430, 32));
             if (one_in(random, 8)) out += utf8_of(0x0301);  // stress accent
             if (one_in(random, 16)) out += utf8_of(0x0439);
         }},
        {"marks",
         [](std::string& out, std::mt19937_64& random) {
             // Marks of seven combining classes in random order with no base letter, as in
             // text decorated with stacks of marks: canonical ordering moves most of them.
             // The two musical marks are spacing, so folding keeps them, in their order.
             static const char32_t marks[] = {0x0301, 0x0316, 0x0334, 0x0345, 0x05B0, 0x1D165, 0x1D16D};
             out += utf8_of(marks[random() % 7]);
         }},
    };
    return runs;
}

std::string script_run_text(const ScriptRun& script, std::size_t bytes) {
    std::mt19937_64 random(7);
    std::string text;
    text.reserve(bytes + 16);
    while (text.size() < bytes) script.append_syllable(text, random);
    return text;
}

}  // namespace korvanta::testing
