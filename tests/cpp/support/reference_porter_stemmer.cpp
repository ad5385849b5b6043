#include "support/reference_porter_stemmer.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace korvanta::testing {
namespace {

using Index = std::ptrdiff_t;

// The working word is word_[0..k_]; j_ is the last index of the stem in front of the ending
// most recently matched by ends() (-1 when the ending is the whole word). Endings are never
// shorter than their replacements, and the e appended in step 1b goes where at least two
// removed bytes were, so the word never grows past the input's length and its own buffer
// suffices.
class PorterStemmer {
public:
    // Works on the caller's buffer and shortens it to the stem at the end.
    explicit PorterStemmer(std::string& word)
        : word_(word), k_(static_cast<Index>(word.size()) - 1) {}

    void run() && {
        step_1a();
        step_1b();
        // Nothing from here on can change a word of one byte.
        if (k_ > 0) {
            step_1c();
            step_2();
            step_3();
            step_4();
            step_5a();
            step_5b();
        }
        word_.resize(static_cast<std::size_t>(k_ + 1));
    }

private:
    char at(Index i) const { return word_[static_cast<std::size_t>(i)]; }

    static bool is_plain_vowel(char c) {
        return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
    }

    // Class of a byte given the class of the byte before it: y is the opposite of its
    // predecessor, and a consonant at index 0.
    static bool is_consonant_after(char c, bool previous_is_consonant, Index i) {
        if (is_plain_vowel(c)) return false;
        if (c == 'y') return i == 0 || !previous_is_consonant;
        return true;
    }

    // Walks back over a run of y only (not recursively), so long runs cost no stack.
    bool is_consonant(Index i) const {
        if (is_plain_vowel(at(i))) return false;
        if (at(i) != 'y') return true;
        Index run_start = i;
        while (run_start > 0 && at(run_start - 1) == 'y') --run_start;
        bool consonant = run_start == 0 || !is_consonant(run_start - 1);
        if ((i - run_start) % 2 != 0) consonant = !consonant;
        return consonant;
    }

    // Number of vowel-run-to-consonant-run changes in word_[0..j_], which is m.
    long measure() const {
        long m = 0;
        bool previous_is_consonant = true;
        for (Index i = 0; i <= j_; ++i) {
            const bool consonant = is_consonant_after(at(i), previous_is_consonant, i);
            if (consonant && i > 0 && !previous_is_consonant) ++m;
            previous_is_consonant = consonant;
        }
        return m;
    }

    bool stem_has_vowel() const {
        bool previous_is_consonant = true;
        for (Index i = 0; i <= j_; ++i) {
            previous_is_consonant = is_consonant_after(at(i), previous_is_consonant, i);
            if (!previous_is_consonant) return true;
        }
        return false;
    }

    bool is_double_consonant(Index i) const {
        return i >= 1 && at(i) == at(i - 1) && is_consonant(i);
    }

    bool is_consonant_vowel_consonant(Index i) const {
        if (i < 2 || !is_consonant(i) || is_consonant(i - 1) || !is_consonant(i - 2)) return false;
        const char c = at(i);
        return c != 'w' && c != 'x' && c != 'y';
    }

    // On a match, sets j_ to the end of the stem in front of the ending. Endings are a few
    // bytes, and most tests fail on the last byte, so that is compared first, inline.
    bool ends(std::string_view ending) {
        const auto length = static_cast<Index>(ending.size());
        if (length > k_ + 1) return false;
        const char* tail = word_.data() + (k_ + 1 - length);
        if (tail[length - 1] != ending[static_cast<std::size_t>(length - 1)]) return false;
        for (Index i = 0; i + 1 < length; ++i) {
            if (tail[i] != ending[static_cast<std::size_t>(i)]) return false;
        }
        j_ = k_ - length;
        return true;
    }

    // Writes the replacement over the ending that ends() matched last.
    void set_to(std::string_view replacement) {
        std::copy(replacement.begin(), replacement.end(), word_.begin() + (j_ + 1));
        k_ = j_ + static_cast<Index>(replacement.size());
    }

    void replace_if_measure_positive(std::string_view replacement) {
        if (measure() > 0) set_to(replacement);
    }

    void step_1a() {
        if (at(k_) != 's') return;
        if (ends("sses")) {
            k_ -= 2;
        } else if (ends("ies")) {
            set_to("i");
        } else if (at(k_ - 1) != 's') {
            --k_;
        }
    }

    void step_1b() {
        if (ends("eed")) {
            if (measure() > 0) --k_;
            return;
        }
        if (!((ends("ed") || ends("ing")) && stem_has_vowel())) return;
        k_ = j_;
        if (ends("at")) {
            set_to("ate");
        } else if (ends("bl")) {
            set_to("ble");
        } else if (ends("iz")) {
            set_to("ize");
        } else if (is_double_consonant(k_)) {
            // Bytes of 0x80 and above belong to multi-byte characters (U+1820 ends A0 A0);
            // dropping one would cut the character, so they stay doubled like l, s and z.
            const char last = at(k_);
            const bool keep = last == 'l' || last == 's' || last == 'z' ||
                              static_cast<unsigned char>(last) >= 0x80;
            if (!keep) --k_;
        } else {
            j_ = k_;
            if (measure() == 1 && is_consonant_vowel_consonant(k_)) set_to("e");
        }
    }

    void step_1c() {
        if (ends("y") && stem_has_vowel()) word_[static_cast<std::size_t>(k_)] = 'i';
    }

    void step_2() {
        switch (at(k_ - 1)) {
        case 'a':
            if (ends("ational")) return replace_if_measure_positive("ate");
            if (ends("tional")) return replace_if_measure_positive("tion");
            return;
        case 'c':
            if (ends("enci")) return replace_if_measure_positive("ence");
            if (ends("anci")) return replace_if_measure_positive("ance");
            return;
        case 'e':
            if (ends("izer")) return replace_if_measure_positive("ize");
            return;
        case 'g':
            if (ends("logi")) return replace_if_measure_positive("log");
            return;
        case 'l':
            if (ends("bli")) return replace_if_measure_positive("ble");
            if (ends("alli")) return replace_if_measure_positive("al");
            if (ends("entli")) return replace_if_measure_positive("ent");
            if (ends("eli")) return replace_if_measure_positive("e");
            if (ends("ousli")) return replace_if_measure_positive("ous");
            return;
        case 'o':
            if (ends("ization")) return replace_if_measure_positive("ize");
            if (ends("ation")) return replace_if_measure_positive("ate");
            if (ends("ator")) return replace_if_measure_positive("ate");
            return;
        case 's':
            if (ends("alism")) return replace_if_measure_positive("al");
            if (ends("iveness")) return replace_if_measure_positive("ive");
            if (ends("fulness")) return replace_if_measure_positive("ful");
            if (ends("ousness")) return replace_if_measure_positive("ous");
            return;
        case 't':
            if (ends("aliti")) return replace_if_measure_positive("al");
            if (ends("iviti")) return replace_if_measure_positive("ive");
            if (ends("biliti")) return replace_if_measure_positive("ble");
            return;
        default:
            return;
        }
    }

    void step_3() {
        switch (at(k_)) {
        case 'e':
            if (ends("icate")) return replace_if_measure_positive("ic");
            if (ends("ative")) return replace_if_measure_positive("");
            if (ends("alize")) return replace_if_measure_positive("al");
            return;
        case 'i':
            if (ends("iciti")) return replace_if_measure_positive("ic");
            return;
        case 'l':
            if (ends("ical")) return replace_if_measure_positive("ic");
            if (ends("ful")) return replace_if_measure_positive("");
            return;
        case 's':
            if (ends("ness")) return replace_if_measure_positive("");
            return;
        default:
            return;
        }
    }

    bool ends_with_step_4_suffix() {
        switch (at(k_ - 1)) {
        case 'a':
            return ends("al");
        case 'c':
            return ends("ance") || ends("ence");
        case 'e':
            return ends("er");
        case 'i':
            return ends("ic");
        case 'l':
            return ends("able") || ends("ible");
        case 'n':
            return ends("ant") || ends("ement") || ends("ment") || ends("ent");
        case 'o':
            if (ends("ion") && j_ >= 0 && (at(j_) == 's' || at(j_) == 't')) return true;
            return ends("ou");
        case 's':
            return ends("ism");
        case 't':
            return ends("ate") || ends("iti");
        case 'u':
            return ends("ous");
        case 'v':
            return ends("ive");
        case 'z':
            return ends("ize");
        default:
            return false;
        }
    }

    void step_4() {
        if (ends_with_step_4_suffix() && measure() > 1) k_ = j_;
    }

    // The final e is a vowel at the end, so measuring with it gives the measure without it.
    void step_5a() {
        if (at(k_) != 'e') return;
        j_ = k_;
        const long m = measure();
        if (m > 1 || (m == 1 && !is_consonant_vowel_consonant(k_ - 1))) --k_;
    }

    void step_5b() {
        j_ = k_;
        if (at(k_) == 'l' && is_double_consonant(k_) && measure() > 1) --k_;
    }

    std::string& word_;
    Index k_;
    Index j_ = 0;
};

}  // namespace

std::string reference_porter_stem(std::string_view word) {
    // Words of one or two bytes are left alone; that also keeps every step's look-behind in range.
    std::string stem(word);
    if (stem.size() > 2) PorterStemmer(stem).run();
    return stem;
}

void reference_porter_stem_in_place(std::string& word) {
    if (word.size() > 2) PorterStemmer(word).run();
}

}  // namespace korvanta::testing
