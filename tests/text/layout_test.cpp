// Box layout: where lines break (spaces, long words, newlines), how they align, which lines
// fit below one another, and the largest size that fits. A fixed-pitch bitmap font (Terminus,
// 8 pixels a glyph at 16) keeps the widths of the tables plain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epd_gui.h"
#include "epd_text.h"
#include "text_support.h"

namespace {

using epd_text::Align;
using epd_text::Box;
using epd_text::Fonts;
using epd_text::Layout;
using epd_text::Style;
using text_test::Recorder;

constexpr int kPitch = 8;  // Terminus at 16 pixels

Fonts& Terminus() {
    static Fonts fonts;
    if (fonts.size() == 0) {
        fonts.Add(text_test::TerminusOtb());
    }
    return fonts;
}

Style AtSixteen(Align align = Align::kLeft) {
    Style style;
    style.size = 16;
    style.align = align;
    return style;
}

struct WrapCase {
    const char* name;
    std::string text;
    int width;  // of the box, in pixels
    std::vector<std::string> lines;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

class Wrapping : public testing::TestWithParam<WrapCase> {};

TEST_P(Wrapping, BreaksLinesWhereTheyMust) {
    const WrapCase& c = GetParam();
    Recorder placed;
    const Layout done = Terminus().Lay(c.text, {0, 0, c.width, 1000}, AtSixteen(), &placed);
    EXPECT_EQ(placed.Lines(), c.lines);
    EXPECT_EQ(done.lines, static_cast<int>(c.lines.size()));
    EXPECT_TRUE(done.fitted);
    EXPECT_EQ(done.placed, c.text.size());
}

INSTANTIATE_TEST_SUITE_P(
    Box, Wrapping,
    testing::Values(
        WrapCase{"OneLine", "aaa bbb", 7 * kPitch, {"aaa bbb"}},
        WrapCase{"AtTheLastSpace", "aaa bbb ccc", 7 * kPitch, {"aaa bbb", "ccc"}},
        WrapCase{"OnePixelShort", "aaa bbb", 7 * kPitch - 1, {"aaa", "bbb"}},
        WrapCase{"SpacesAtABreakAreDropped", "aaa     bbb", 6 * kPitch, {"aaa", "bbb"}},
        WrapCase{"TrailingSpacesTakeNoRoom", "ab    ", 2 * kPitch, {"ab"}},
        WrapCase{"LongWordBetweenGlyphs", "abcdefghij", 4 * kPitch, {"abcd", "efgh", "ij"}},
        WrapCase{"LongWordAfterAShortOne", "ab cdefghij", 4 * kPitch, {"ab", "cdef", "ghij"}},
        WrapCase{"Newlines", "a\nb\r\nc\rd", 10 * kPitch, {"a", "b", "c", "d"}},
        WrapCase{"OtherMandatoryBreaks",
                 "a\vb\fc\u0085d\u2028e\u2029f",
                 10 * kPitch,
                 {"a", "b", "c", "d", "e", "f"}},
        WrapCase{"EmptyLineBetween", "a\n\nb", 10 * kPitch, {"a", "", "b"}},
        WrapCase{"FinalNewlineEndsTheLastLine", "a b\n", 10 * kPitch, {"a b"}},
        WrapCase{"IndentKeptAfterANewline", "x\n  ab", 10 * kPitch, {"x", "  ab"}},
        WrapCase{"TabIsASpace", "aa\tbb", 2 * kPitch, {"aa", "bb"}},
        WrapCase{"NoBreakAtANoBreakSpace", "aa\u00A0bb cc", 5 * kPitch, {"aa\u00A0bb", "cc"}},
        WrapCase{"ControlCodesTakeNoRoom",
                 "a\x01\x1B"
                 "b",
                 2 * kPitch,
                 {"ab"}},
        WrapCase{"NonLatin", "Грюсс Ωμέγα", 6 * kPitch, {"Грюсс", "Ωμέγα"}}),
    [](const testing::TestParamInfo<WrapCase>& param) { return std::string(param.param.name); });

TEST(Wrapping, EmptyTextPlacesNothing) {
    Recorder placed;
    const Layout done = Terminus().Lay("", {0, 0, 100, 100}, AtSixteen(), &placed);
    EXPECT_TRUE(done.fitted);
    EXPECT_EQ(done.lines, 0);
    EXPECT_TRUE(placed.glyphs.empty());
}

// A glyph wider than the box stands alone on its line, and the layout says it did not fit.
TEST(Wrapping, GlyphWiderThanTheBoxTakesALineOfItsOwn) {
    Recorder placed;
    const Layout done = Terminus().Lay("abc", {0, 0, kPitch / 2, 1000}, AtSixteen(), &placed);
    EXPECT_EQ(placed.Lines(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(done.fitted);
    EXPECT_EQ(done.placed, 3u);
    EXPECT_EQ(done.width, kPitch);
}

struct AlignCase {
    Align align;
    std::vector<int> first_x;  // of each line's first glyph
};

// Lines "ab" and "abcd" in a box 64 pixels wide from x = 10; trailing spaces are not part of
// a line's width.
TEST(Alignment, PutsEachLineInItsPlace) {
    const std::vector<AlignCase> cases{{Align::kLeft, {10, 10}},
                                       {Align::kCentre, {10 + 24, 10 + 16}},
                                       {Align::kRight, {10 + 48, 10 + 32}}};
    for (const AlignCase& c : cases) {
        Recorder placed;
        Terminus().Lay("ab  \nabcd", {10, 0, 64, 100}, AtSixteen(c.align), &placed);
        std::vector<int> first_x;
        int line = -1;
        for (const auto& g : placed.glyphs) {
            if (g.line != line) {
                first_x.push_back(g.x);
                line = g.line;
            }
        }
        EXPECT_EQ(first_x, c.first_x) << static_cast<int>(c.align);
    }
}

TEST(Alignment, ALineWiderThanTheBoxCentresOnIt) {
    Recorder placed;
    Terminus().Lay("abcd", {20, 0, 2 * kPitch, 100}, AtSixteen(Align::kCentre), &placed);
    ASSERT_EQ(placed.Lines(), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_EQ(placed.glyphs.front().x, 20);
}

// Lines go down by the line height (times the spacing) from one ascent below the box's top;
// a line that would reach below the box is not placed, and the layout says where the text
// that did not fit starts.
TEST(VerticalFit, PlacesTheLinesThatFitAndReportsTheRest) {
    const epd_text::Metrics m = Terminus().MetricsAt(16);
    ASSERT_GT(m.ascent, 0);
    ASSERT_GE(m.line_height, m.ascent + m.descent);
    const std::string text = "one\ntwo\nsix";
    const int two_lines = m.line_height + m.ascent + m.descent;
    for (const int height : {two_lines, two_lines + m.line_height - 1}) {
        Recorder placed;
        const Layout done = Terminus().Lay(text, {0, 5, 100, height}, AtSixteen(), &placed);
        EXPECT_FALSE(done.fitted);
        EXPECT_EQ(done.lines, 2);
        EXPECT_EQ(done.placed, 8u);  // "six" starts there
        EXPECT_EQ(text.substr(done.placed), "six");
        EXPECT_EQ(done.height, two_lines);
        EXPECT_EQ(placed.glyphs.front().baseline, 5 + m.ascent);
        EXPECT_EQ(placed.glyphs.back().baseline, 5 + m.ascent + m.line_height);
    }
    const Layout all = Terminus().Lay(text, {0, 5, 100, two_lines + m.line_height}, AtSixteen());
    EXPECT_TRUE(all.fitted);
    EXPECT_EQ(all.lines, 3);
    const Layout none = Terminus().Lay(text, {0, 5, 100, m.ascent + m.descent - 1}, AtSixteen());
    EXPECT_FALSE(none.fitted);
    EXPECT_EQ(none.lines, 0);
    EXPECT_EQ(none.placed, 0u);
}

TEST(VerticalFit, LineSpacingScalesTheLineAdvance) {
    const epd_text::Metrics m = Terminus().MetricsAt(16);
    Style style = AtSixteen();
    style.line_spacing = 1.5;
    Recorder placed;
    Terminus().Lay("a\nb", {0, 0, 100, 200}, style, &placed);
    ASSERT_EQ(placed.glyphs.size(), 2u);
    EXPECT_EQ(placed.glyphs[1].baseline - placed.glyphs[0].baseline, (m.line_height * 3 + 1) / 2);
}

// The largest size that fits: it fits, one pixel more does not.
TEST(LargestFit, FindsTheSizeAtWhichTheTextJustFits) {
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    const Box box{0, 0, 200, 60};
    Style style;
    for (const std::string text : {"21 °C", "Grüße aus Köln, wo es heute regnet", "W"}) {
        const int size = fonts.LargestFit(text, box, style, 4, 300);
        ASSERT_GT(size, 4) << text;
        ASSERT_LT(size, 300) << text;
        style.size = size;
        EXPECT_TRUE(fonts.Lay(text, box, style).fitted) << text;
        style.size = size + 1;
        EXPECT_FALSE(fonts.Lay(text, box, style).fitted) << text;
    }
    EXPECT_EQ(fonts.LargestFit("too much text for a tiny box", {0, 0, 10, 10}, style, 4, 300), 0);
}

TEST(Measure, AddsAdvancesAndCountsNewlinesAsSpaces) {
    EXPECT_EQ(Terminus().Measure("abc", 16), 3 * kPitch);
    EXPECT_EQ(Terminus().Measure("a\nb", 16), 3 * kPitch);
    EXPECT_EQ(Terminus().Measure("", 16), 0);
    EXPECT_EQ(Terminus().Advance(U'Ж', 16), kPitch);
}

}  // namespace
