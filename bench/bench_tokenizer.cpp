// Tokenizer throughput with the ASCII segmentation path against the same tokenizer with ICU
// alone, and against a bare ICU loop (UTF-16 conversion and a walk of the word iterator with
// its rule status, building nothing). Texts are cut into documents of about 2 KB, each
// tokenized on its own, as an indexer would. Rounds interleave the contenders; the table
// shows the median CPU time of each and its ratio to the bare loop, and an output hash per
// contender shows that both tokenizer paths produced the same tokens.
#include "analysis/standard_tokenization.hpp"
#include <korvanta/standard_tokenizer.hpp>

#include "bench_support.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// CPU time of the whole process, so time spent descheduled is left out; only the difference of two
// calls means anything.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The same words, size and seed give the same documents on each run: the generator's sequence is
// fixed by the standard, and the plain modulo avoids distributions, whose results vary between
// libraries. The word list must not be empty, because its size is the divisor.
std::vector<std::string> make_documents(const std::vector<std::string>& words, std::size_t total_bytes,
                                        unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> documents;
    std::size_t size = 0;
    while (size < total_bytes) {
        std::string document;
        // The size is tested before a word is added, so a document ends at 2048 bytes or slightly
        // past it, never inside a word.
        for (int i = 0; document.size() < 2048; ++i) {
            document += words[random() % words.size()];
            // The sentence end is tested first and wins when both match: i = 6 gives a comma, i =
            // 12 a full stop, and i = 90, which satisfies both, a full stop.
            document += i % 13 == 12 ? ".\n" : (i % 7 == 6 ? ", " : " ");
        }
        // Must come before the move below, which leaves the document's size unspecified.
        size += document.size();
        documents.push_back(std::move(document));
    }
    return documents;
}

// One competitor in the table, with one entry in seconds per round.
struct Contender {
    const char* name;
    std::function<std::uint64_t(const std::string&)> run;  // returns a hash of its output
    std::vector<double> seconds;
    std::uint64_t hash = 0;
};

std::uint64_t bare_icu_loop(const std::string& text) {
    // Built once per thread and reused, so the cost of creating the iterator is not paid again for
    // each document.
    thread_local std::unique_ptr<icu::BreakIterator> words = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    }();
    // Must stay alive during the walk, since the iterator reads this string instead of keeping its
    // own copy of the characters.
    const icu::UnicodeString utf16 =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    words->setText(utf16);
    std::uint64_t sum = 0;
    words->first();
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
        // Using both the boundary and its status keeps the work from being optimized away: a
        // boundary at 3 with status 200 adds 3 * 31 + 200 = 293.
        sum += static_cast<std::uint64_t>(end) * 31 + static_cast<std::uint64_t>(words->getRuleStatus());
    }
    return sum;
}

std::uint64_t hash_tokens(const std::vector<korvanta::Token>& tokens) {
    korvanta::bench::OutputHash hash;
    for (const korvanta::Token& token : tokens) {
        hash.add(token.text);
        // Start and end occupy separate halves of the word, so tokens with equal text but
        // different offsets still change the hash.
        hash.value = (hash.value ^ (token.start_offset << 32 ^ token.end_offset)) * 1099511628211ULL;
    }
    return hash.value;
}

// Takes a copy, so sorting leaves the caller's round order alone. Needs at least one value; seven
// values give the fourth smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const std::vector<std::string> ascii_words = {
        "The", "search", "engines", "index", "running", "documents", "and", "queries", "of",
        "relational", "databases", "hopefulness", "John's", "connections", "a", "to", "in",
        "generalization", "ponies", "caresses", "foo:bar", "2024", "3.14", "happily", "is", "the",
        "e-mail", "user@example.com", "__init__", "(see", "below)", "\"quoted\"", "U.S.A."};
    // "Stra\xC3\x9F" "e" is split because a hex escape would otherwise take the "e" as another
    // digit.
    const std::vector<std::string> other_words = {
        "Caf\xC3\xA9", "na\xC3\xAFve", "Stra\xC3\x9F" "e", "\xD0\xB9\xD0\xBE\xD0\xB3\xD0\xB0",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xEF\xAC\x81nal", "John\xE2\x80\x99s",
        "r\xC3\xA9sum\xC3\xA9s", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"};
    // Mostly ASCII with a non-ASCII word now and then, like most English text that is not
    // pure ASCII.
    std::vector<std::string> mostly_ascii_words;
    // Twelve copies of the 33 ASCII words plus the 9 others make 405 entries, so about one draw in
    // 45 is non-ASCII.
    for (int i = 0; i < 12; ++i) {
        mostly_ascii_words.insert(mostly_ascii_words.end(), ascii_words.begin(), ascii_words.end());
    }
    mostly_ascii_words.insert(mostly_ascii_words.end(), other_words.begin(), other_words.end());

    const std::size_t total_bytes = 4u << 20;
    const struct {
        const char* name;
        std::vector<std::string> documents;
    } corpora[] = {
        {"ascii", make_documents(ascii_words, total_bytes, 1)},
        {"mostly-ascii", make_documents(mostly_ascii_words, total_bytes, 2)},
        {"non-ascii", make_documents(other_words, total_bytes, 3)},
    };

    const korvanta::StandardTokenizer tokenizer;
    const korvanta::detail::WordSegmentationOptions icu_only{false, 0};
    const int rounds = 7;
    std::printf("%-13s %-22s %10s %9s %10s %18s\n", "text", "contender", "median ms", "MB/s",
                "vs ICU loop", "output hash");
    bool same = true;
    for (const auto& corpus : corpora) {
        std::size_t bytes = 0;
        for (const std::string& document : corpus.documents) bytes += document.size();
        // The order matters: the code below uses index 0 as the baseline and compares indexes 1
        // and 2.
        std::vector<Contender> contenders = {
            {"bare ICU loop", bare_icu_loop, {}, 0},
            {"tokenize, ICU alone",
             [&](const std::string& text) {
                 return hash_tokens(korvanta::detail::standard_tokenize(text, 255, icu_only));
             },
             {}, 0},
            {"tokenize", [&](const std::string& text) { return hash_tokens(tokenizer.tokenize(text)); },
             {}, 0},
        };
        for (int round = 0; round < rounds; ++round) {
            for (Contender& contender : contenders) {
                // Starts afresh each round, so keeping only the last round's value is enough.
                korvanta::bench::OutputHash hash;
                const double start = cpu_seconds();
                for (const std::string& document : corpus.documents) {
                    // Hashing the decimal text is timed too, but every contender pays for it.
                    hash.add(std::to_string(contender.run(document)));
                }
                contender.seconds.push_back(cpu_seconds() - start);
                contender.hash = hash.value;
            }
        }
        const double icu_loop = median(contenders[0].seconds);
        for (const Contender& contender : contenders) {
            const double seconds = median(contender.seconds);
            // The bare loop's hash covers boundaries, not tokens, so it is not expected to match
            // the other two. A ratio below 1 means faster than that loop.
            std::printf("%-13s %-22s %10.2f %9.1f %9.2fx %18llx\n", corpus.name, contender.name,
                        seconds * 1e3, static_cast<double>(bytes) / 1e6 / seconds, seconds / icu_loop,
                        static_cast<unsigned long long>(contender.hash));
        }
        const double speedup = median(contenders[1].seconds) / median(contenders[2].seconds);
        std::printf("%-13s tokenize is %.2fx as fast as with ICU alone (same tokens: %s)\n\n",
                    corpus.name, speedup, contenders[1].hash == contenders[2].hash ? "yes" : "NO");
        // One mismatch keeps this false, yet the remaining texts are still measured before the
        // exit status reports it.
        same = same && contenders[1].hash == contenders[2].hash;
    }
    return same ? 0 : 1;
}
