// The UTF-8 decoder: every form of a well-formed sequence at the edges of its range, one
// U+FFFD per maximal ill-formed part, and no read past the end of the text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "epd_text.h"

namespace {

std::vector<char32_t> Decode(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t before = pos;
        out.push_back(epd_text::DecodeUtf8(text, pos));
        EXPECT_GT(pos, before);
        EXPECT_LE(pos, text.size());
    }
    return out;
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> codes;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr char32_t R = epd_text::kReplacement;

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesTheCodePoints) {
    EXPECT_EQ(Decode(GetParam().bytes), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(
    WellFormed, Utf8Decoding,
    testing::Values(Utf8Case{"Ascii", "A~\x7F", {U'A', U'~', 0x7F}},
                    Utf8Case{"Nul", std::string("a\0b", 3), {U'a', 0, U'b'}},
                    Utf8Case{"TwoBytes", "\xC2\x80\xC3\xBC\xDF\xBF", {0x80, 0xFC, 0x7FF}},
                    Utf8Case{"ThreeBytes",
                             "\xE0\xA0\x80\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
                             {0x800, 0x20AC, 0xD7FF, 0xE000, 0xFFFF}},
                    Utf8Case{"FourBytes",
                             "\xF0\x90\x80\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
                             {0x10000, 0x1F600, 0x10FFFF}},
                    Utf8Case{"Mixed",
                             "Grüße ΔΩ Ж €5 温度",
                             {U'G', U'r', 0xFC, 0xDF, U'e', U' ', 0x394, 0x3A9, U' ', 0x416, U' ',
                              0x20AC, U'5', U' ', 0x6E29, 0x5EA6}}),
    [](const testing::TestParamInfo<Utf8Case>& param) { return std::string(param.param.name); });

// Each maximal part of an ill-formed sequence is one U+FFFD; the byte that breaks a sequence
// starts what follows.
INSTANTIATE_TEST_SUITE_P(
    IllFormed, Utf8Decoding,
    testing::Values(Utf8Case{"StrayContinuation",
                             "a\x80\xBF"
                             "b",
                             {U'a', R, R, U'b'}},
                    Utf8Case{"NeverALead", "\xC0\xC1\xF5\xFF", {R, R, R, R}},
                    Utf8Case{"OverlongTwo", "\xC0\xAF", {R, R}},
                    Utf8Case{"OverlongThree", "\xE0\x80\xAF", {R, R, R}},
                    Utf8Case{"OverlongFour", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
                    Utf8Case{"Surrogate", "\xED\xA0\x80\xED\xBF\xBF", {R, R, R, R, R, R}},
                    Utf8Case{"AboveUnicode", "\xF4\x90\x80\x80", {R, R, R, R}},
                    Utf8Case{"CutByAscii",
                             "\xE2\x82"
                             "A\xF0\x9F\x98"
                             "B",
                             {R, U'A', R, U'B'}},
                    Utf8Case{"CutByALead", "\xC3\xE2\x82\xAC", {R, 0x20AC}},
                    Utf8Case{"CutAtTheEndTwo", "x\xC3", {U'x', R}},
                    Utf8Case{"CutAtTheEndThree", "x\xE2\x82", {U'x', R}},
                    Utf8Case{"CutAtTheEndFour", "x\xF0\x9F\x98", {U'x', R}}),
    [](const testing::TestParamInfo<Utf8Case>& param) { return std::string(param.param.name); });

// The view ends inside a sequence whose next byte would complete it: the decoder must stop at
// the end of the view, and a sequence in a buffer of exactly its size is read to its end only
// (AddressSanitizer stops a read past an allocation).
TEST(Utf8Bounds, NothingPastTheEndIsRead) {
    const std::string euro = "\xE2\x82\xAC";
    EXPECT_EQ(Decode(std::string_view(euro).substr(0, 2)), std::vector<char32_t>{R});
    EXPECT_EQ(Decode(std::string_view(euro).substr(0, 1)), std::vector<char32_t>{R});
    for (const std::string& bytes : {std::string("\xF0\x9F\x98"), std::string("\xE2\x82"),
                                     std::string("\xC3"), std::string("\xF0\x9F\x98\x80")}) {
        const auto exact = std::make_unique<char[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), exact.get());
        const std::vector<char32_t> codes = Decode({exact.get(), bytes.size()});
        EXPECT_EQ(codes.size(), 1u);
    }
}

}  // namespace
