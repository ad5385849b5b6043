// Texts just too long for ICU are refused with the length guard's error at every entry point,
// and a string ICU leaves bogus is never taken for an empty text.

#include <korvanta/detail/icu_utf16.hpp>
#include <korvanta/detail/utf8_text.hpp>
#include <korvanta/english_analyzer.hpp>

#include <gtest/gtest.h>

#include "support/text_files.hpp"

#include <sys/mman.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvanta {
namespace {

using korvanta::testing::available_memory_bytes;

constexpr const char* too_long_message = "text of 2147483637 bytes or more cannot be processed";
constexpr const char* grown_message = "text grows too long to be processed";

template <typename Error>
std::string thrown_message(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("other exception: ") + error.what();
    }
    return "no exception";
}

TEST(TextLengthLimits, BogusIcuStringsAreErrorsNotEmptyTexts) {
    icu::UnicodeString bogus(u"abc");
    bogus.setToBogus();
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { detail::check_icu_result(bogus); }),
              grown_message);
    std::string out = "kept";
    EXPECT_EQ(thrown_message<std::invalid_argument>([&] { detail::append_icu_as_utf8(bogus, out); }),
              grown_message);
    EXPECT_EQ(out, "kept");

    detail::append_icu_as_utf8(icu::UnicodeString(u"\u00E9"), out);
    detail::append_icu_as_utf8(icu::UnicodeString(), out);
    EXPECT_EQ(out, "kept\xC3\xA9");
    EXPECT_EQ(detail::decode_utf8_for_icu("caf\xC3\xA9"), icu::UnicodeString(u"caf\u00E9"));
}

// One byte past the guard, in untouched pages of an anonymous mapping, so it costs nothing.
// Before the guard sat at ICU's real limit such a text was analyzed as if it were empty.
// The analyzer copies the text once before tokenizing it, so this test needs 2 GiB of memory.
// (normalize makes more copies before its first ICU step, so it is left to the text
// primitives' own test of the same limit.)
TEST(TextLengthLimits, EveryServiceRefusesTextOneBytePastTheLimit) {
    const std::size_t size = detail::max_icu_input_bytes + 1;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) GTEST_SKIP() << "cannot reserve 2 GiB of address space";
    if (available_memory_bytes() < (std::size_t{4} << 30)) {
        munmap(memory, size);
        GTEST_SKIP() << "needs about 2 GiB of free memory";
    }
    char* bytes = static_cast<char*>(memory);
    bytes[0] = 'h';
    bytes[1] = '\xC3';
    bytes[2] = '\xA9';
    const std::string_view text(bytes, size);

    const EnglishAnalyzer analyzer;
    const std::vector<std::function<void()>> calls = {
        [&] { analyzer.analyze_terms(text); },
        [&] { detail::decode_utf8_for_icu(text); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(thrown_message<std::invalid_argument>(calls[i]), too_long_message) << i;
    }
    munmap(memory, size);
}

}  // namespace
}  // namespace korvanta
