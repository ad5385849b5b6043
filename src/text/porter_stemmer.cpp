#include <korvanta/detail/porter_stemmer.hpp>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace korvanta::detail {
namespace {

using Index = std::ptrdiff_t;

// Byte classes: a plain vowel, y (whose class depends on the byte before it), or anything
// else, which is a consonant.
enum ByteClass : unsigned char { kVowel = 0, kConsonant = 1, kY = 2 };

struct ByteClasses {
    unsigned char of[256];
    constexpr ByteClasses() : of() {
        for (int c = 0; c < 256; ++c) of[c] = kConsonant;
        for (const char vowel : {'a', 'e', 'i', 'o', 'u'}) of[static_cast<unsigned char>(vowel)] = kVowel;
        of[static_cast<unsigned char>('y')] = kY;
    }
};

constexpr ByteClasses kClasses;

inline unsigned char class_of(char c) { return kClasses.of[static_cast<unsigned char>(c)]; }

// The endings of steps 2, 3 and 4 (step 4's ion stands for sion and tion).
constexpr std::string_view kStep2Endings[] = {
    "ational", "tional", "enci", "anci", "izer", "logi", "bli", "alli", "entli", "eli", "ousli",
    "ization", "ation", "ator", "alism", "iveness", "fulness", "ousness", "aliti", "iviti", "biliti"};
constexpr std::string_view kStep3Endings[] = {"icate", "ative", "alize", "iciti", "ical", "ful", "ness"};
constexpr std::string_view kStep4Endings[] = {
    "al", "ance", "ence", "er", "ic", "able", "ible", "ant", "ement", "ment", "ent", "ion", "ou",
    "ism", "ate", "iti", "ous", "ive", "ize"};

enum StepBits : unsigned char { kStep2 = 1, kStep3 = 2, kStep4 = 4, kAnyStep = 8 };

// For each pair of last two bytes, the steps among 2, 3 and 4 with an ending that ends so,
// and kAnyStep when some rule at all can change a word that ends so (also those of steps 1
// and 5, which look at a last s, d, g, y, e or l). Every ending is lowercase letters, so
// other bytes share one "not a letter" row and column. Most words end in a pair no ending of
// steps 2 to 4 has and skip them after one lookup.
struct EndingPairs {
    static constexpr int kOther = 26;
    unsigned char steps[27][27];

    static constexpr int letter(char c) { return c >= 'a' && c <= 'z' ? c - 'a' : kOther; }

    template <std::size_t N>
    constexpr void mark(const std::string_view (&endings)[N], unsigned char bit) {
        for (const std::string_view ending : endings) {
            steps[letter(ending[ending.size() - 2])][letter(ending[ending.size() - 1])] |= bit;
        }
    }

    constexpr EndingPairs() : steps() {
        mark(kStep2Endings, kStep2);
        mark(kStep3Endings, kStep3);
        mark(kStep4Endings, kStep4);
        for (auto& row : steps) {
            for (const char last : {'s', 'd', 'g', 'y', 'e', 'l'}) row[letter(last)] |= kAnyStep;
            for (unsigned char& pair : row) {
                if (pair != 0) pair |= kAnyStep;
            }
        }
    }
};

constexpr EndingPairs kEndingPairs;

// The working word is w_[0..k_]; j_ is the last index of the stem in front of the ending
// most recently matched by ends() (-1 when the ending is the whole word). Endings are never
// shorter than their replacements, and the e appended in step 1b goes where at least two
// removed bytes were, so the word never grows past the input's length and works in the
// caller's buffer. Each step first dispatches on the last byte or two, so a word meets only
// the endings it could have, and a word no rule can touch is let go after one table lookup.
class PorterStemmer {
public:
    PorterStemmer(char* word, std::size_t size) : w_(word), k_(static_cast<Index>(size) - 1) {}

    // The stem's length.
    std::size_t run() && {
        if ((steps_for_last_pair() & kAnyStep) == 0) return static_cast<std::size_t>(k_ + 1);
        step_1a();
        step_1b();
        // Nothing from here on can change a word of one byte.
        if (k_ > 0) {
            step_1c();
            steps_2_to_4();
            step_5a();
            step_5b();
        }
        return static_cast<std::size_t>(k_ + 1);
    }

private:
    // Walks back over a run of y only: a y is the opposite of the byte before it, and a
    // consonant at index 0.
    bool is_consonant(Index i) const {
        const unsigned char c = class_of(w_[i]);
        if (c != kY) return c == kConsonant;
        Index run_start = i;
        while (run_start > 0 && w_[run_start - 1] == 'y') --run_start;
        bool consonant = run_start == 0 || class_of(w_[run_start - 1]) == kVowel;
        if ((i - run_start) % 2 != 0) consonant = !consonant;
        return consonant;
    }

    // The measure m of w_[0..j], the number of vowel-run-to-consonant-run changes. Counted
    // without branches on the bytes, whose classes no predictor could guess.
    int measure(Index j) const {
        if (j < 0) return 0;
        // Index 0 starts a run whatever it is; a y there is a consonant.
        unsigned previous_is_consonant = class_of(w_[0]) != kVowel;
        int m = 0;
        for (Index i = 1; i <= j; ++i) {
            const unsigned c = class_of(w_[i]);
            const unsigned previous_is_vowel = previous_is_consonant ^ 1U;
            const unsigned consonant = (c & kConsonant) | ((c >> 1) & previous_is_vowel);
            m += static_cast<int>(consonant & previous_is_vowel);
            previous_is_consonant = consonant;
        }
        return m;
    }

    bool measure_positive() const { return measure(j_) > 0; }

    bool stem_has_vowel() const {
        if (j_ < 0) return false;
        if (class_of(w_[0]) == kVowel) return true;
        // A vowel exists exactly when some byte is a plain vowel or a y after a consonant;
        // the first y after index 0 always follows a consonant or a vowel, both of which end
        // the search.
        for (Index i = 1; i <= j_; ++i) {
            if (class_of(w_[i]) != kConsonant) return true;
        }
        return false;
    }

    bool is_double_consonant(Index i) const {
        return i >= 1 && w_[i] == w_[i - 1] && is_consonant(i);
    }

    bool is_consonant_vowel_consonant(Index i) const {
        if (i < 2 || !is_consonant(i) || is_consonant(i - 1) || !is_consonant(i - 2)) return false;
        const char c = w_[i];
        return c != 'w' && c != 'x' && c != 'y';
    }

    // On a match, sets j_ to the end of the stem in front of the ending. The length is a
    // constant, so the loop unrolls into byte comparisons, from the last byte, where words
    // differ most, with no library call.
    template <std::size_t N>
    bool ends(const char (&ending)[N]) {
        constexpr Index length = N - 1;
        if (length > k_ + 1) return false;
        const char* tail = w_ + (k_ + 1 - length);
        for (Index i = length - 1; i >= 0; --i) {
            if (tail[i] != ending[i]) return false;
        }
        j_ = k_ - length;
        return true;
    }

    // Writes the replacement over the ending that ends() matched last.
    template <std::size_t N>
    void set_to(const char (&replacement)[N]) {
        std::memcpy(w_ + (j_ + 1), replacement, N - 1);
        k_ = j_ + static_cast<Index>(N - 1);
    }

    template <std::size_t N>
    void replace_if_measure_positive(const char (&replacement)[N]) {
        if (measure_positive()) set_to(replacement);
    }

    void step_1a() {
        if (w_[k_] != 's') return;
        if (ends("sses")) {
            k_ -= 2;
        } else if (ends("ies")) {
            set_to("i");
        } else if (w_[k_ - 1] != 's') {
            --k_;
        }
    }

    void step_1b() {
        switch (w_[k_]) {
        case 'd':
            if (ends("eed")) {
                if (measure_positive()) --k_;
                return;
            }
            if (!ends("ed")) return;
            break;
        case 'g':
            if (!ends("ing")) return;
            break;
        default:
            return;
        }
        if (!stem_has_vowel()) return;
        k_ = j_;
        // at, bl and iz get their e back; the rest of step 1b follows.
        if (k_ >= 1) {
            const char before = w_[k_ - 1];
            const char last = w_[k_];
            if ((before == 'a' && last == 't') || (before == 'b' && last == 'l') ||
                (before == 'i' && last == 'z')) {
                w_[++k_] = 'e';
                return;
            }
        }
        if (is_double_consonant(k_)) {
            // Bytes of 0x80 and above belong to multi-byte characters (U+1820 ends A0 A0);
            // dropping one would cut the character, so they stay doubled like l, s and z.
            const char last = w_[k_];
            const bool keep = last == 'l' || last == 's' || last == 'z' ||
                              static_cast<unsigned char>(last) >= 0x80;
            if (!keep) --k_;
        } else if (measure(k_) == 1 && is_consonant_vowel_consonant(k_)) {
            w_[++k_] = 'e';
        }
    }

    void step_1c() {
        if (w_[k_] == 'y') {
            j_ = k_ - 1;
            if (stem_has_vowel()) w_[k_] = 'i';
        }
    }

    unsigned char steps_for_last_pair() const {
        return kEndingPairs.steps[EndingPairs::letter(w_[k_ - 1])][EndingPairs::letter(w_[k_])];
    }

    // Each step may leave a new ending for the next, so the pair is looked up again.
    void steps_2_to_4() {
        unsigned char steps = steps_for_last_pair();
        if (steps == 0) return;
        if (steps & kStep2) {
            step_2();
            steps = steps_for_last_pair();
        }
        if (steps & kStep3) {
            step_3();
            steps = steps_for_last_pair();
        }
        if (steps & kStep4) step_4();
    }

    void step_2() {
        switch (w_[k_ - 1]) {
        case 'a':
            if (w_[k_] != 'l') return;
            if (ends("ational")) return replace_if_measure_positive("ate");
            if (ends("tional")) return replace_if_measure_positive("tion");
            return;
        case 'c':
            if (w_[k_] != 'i') return;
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
            if (w_[k_] != 'i') return;
            if (ends("bli")) return replace_if_measure_positive("ble");
            if (ends("alli")) return replace_if_measure_positive("al");
            if (ends("entli")) return replace_if_measure_positive("ent");
            if (ends("eli")) return replace_if_measure_positive("e");
            if (ends("ousli")) return replace_if_measure_positive("ous");
            return;
        case 'o':
            if (w_[k_] == 'n') {
                if (ends("ization")) return replace_if_measure_positive("ize");
                if (ends("ation")) return replace_if_measure_positive("ate");
            } else if (ends("ator")) {
                return replace_if_measure_positive("ate");
            }
            return;
        case 's':
            if (w_[k_] == 'm') {
                if (ends("alism")) return replace_if_measure_positive("al");
            } else if (w_[k_] == 's') {
                if (ends("iveness")) return replace_if_measure_positive("ive");
                if (ends("fulness")) return replace_if_measure_positive("ful");
                if (ends("ousness")) return replace_if_measure_positive("ous");
            }
            return;
        case 't':
            if (w_[k_] != 'i') return;
            if (ends("aliti")) return replace_if_measure_positive("al");
            if (ends("iviti")) return replace_if_measure_positive("ive");
            if (ends("biliti")) return replace_if_measure_positive("ble");
            return;
        default:
            return;
        }
    }

    void step_3() {
        switch (w_[k_]) {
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
        switch (w_[k_ - 1]) {
        case 'a':
            return ends("al");
        case 'c':
            return w_[k_] == 'e' && (ends("ance") || ends("ence"));
        case 'e':
            return ends("er");
        case 'i':
            return ends("ic");
        case 'l':
            return w_[k_] == 'e' && (ends("able") || ends("ible"));
        case 'n':
            return w_[k_] == 't' && (ends("ant") || ends("ement") || ends("ment") || ends("ent"));
        case 'o':
            if (ends("ion") && j_ >= 0 && (w_[j_] == 's' || w_[j_] == 't')) return true;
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
        if (ends_with_step_4_suffix() && measure(j_) > 1) k_ = j_;
    }

    // The final e is a vowel at the end, so measuring with it gives the measure without it.
    void step_5a() {
        if (w_[k_] != 'e') return;
        const int m = measure(k_);
        if (m > 1 || (m == 1 && !is_consonant_vowel_consonant(k_ - 1))) --k_;
    }

    void step_5b() {
        if (w_[k_] == 'l' && w_[k_ - 1] == 'l' && measure(k_) > 1) --k_;
    }

    char* w_;
    Index k_;
    Index j_ = 0;
};

}  // namespace

std::size_t porter_stem_in_place(char* word, std::size_t size) {
    // Words of one or two bytes are left alone; that also keeps every step's look-behind in range.
    if (size <= 2) return size;
    return PorterStemmer(word, size).run();
}

std::string porter_stem(std::string_view word) {
    std::string stem(word);
    stem.resize(porter_stem_in_place(stem.data(), stem.size()));
    return stem;
}

void porter_stem_in_place(std::string& word) {
    if (word.size() > 2) word.resize(porter_stem_in_place(word.data(), word.size()));
}

}  // namespace korvanta::detail
