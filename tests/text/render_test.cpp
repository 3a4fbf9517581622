// Drawing: each glyph lands where the layout says, pixel for pixel as FreeType renders it,
// in every placement of the canvas; fallback faces, the box for what no face has, invalid
// UTF-8, bitmap strikes, backgrounds, kerning, and a cache that changes nothing but the cost.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "canvas.h"
#include "epd_gui.h"
#include "epd_text.h"
#include "text_support.h"

namespace {

using epd_text::Align;
using epd_text::Box;
using epd_text::Fonts;
using epd_text::Layout;
using epd_text::Style;
using gui_test::NewCanvas;
using gui_test::Planes;
using gui_test::Restore;
using gui_test::Snapshot;
using text_test::FreeTypeReference;
using text_test::Recorder;

const char* const kMixed = "Grüße ΔΩ Ж €5 AVATAR Tokyo, 21 °C; Ящик «Жёлтый» — Ωμέγα";

// Draws text with the layer from the planes `start`, and the same layout with the reference;
// both must leave the same planes.
void ExpectLikeFreeType(const std::vector<std::string>& files, const std::string& text,
                        const Box& box, const Style& style, int reference_size = 0) {
    Fonts fonts;
    for (const std::string& f : files) {
        fonts.Add(f);
    }
    const Planes start = Snapshot();
    Recorder placed;
    fonts.Lay(text, box, style, &placed);
    ASSERT_FALSE(placed.glyphs.empty());
    fonts.Draw(text, box, style);
    const Planes drawn = Snapshot();
    Restore(start);
    FreeTypeReference reference(files);
    reference.Blit(placed.glyphs, reference_size != 0 ? reference_size : style.size, style.color);
    EXPECT_TRUE(drawn == Snapshot()) << text << " at " << style.size;
    Restore(drawn);
}

Style StyleOf(int size, uint16_t color = COLOR_BLACK, Align align = Align::kLeft) {
    Style style;
    style.size = size;
    style.color = color;
    style.align = align;
    return style;
}

TEST(LikeFreeType, OutlinesAtSeveralSizes) {
    for (const int size : {10, 16, 24, 41}) {
        for (const Align align : {Align::kLeft, Align::kCentre, Align::kRight}) {
            NewCanvas();
            ExpectLikeFreeType({text_test::DejaVuSans()}, kMixed, {3, 2, 190, 196},
                               StyleOf(size, COLOR_BLACK, align));
        }
    }
}

TEST(LikeFreeType, FallbackFacesDrawWhatTheFirstLacks) {
    NewCanvas();
    const std::vector<std::string> chain{text_test::DejaVuSans(), text_test::Unifont()};
    ExpectLikeFreeType(chain, "温度 21 °C ☀ 東京", {0, 0, 200, 200}, StyleOf(16, COLOR_RED));
    Fonts fonts;
    fonts.Add(chain[0]);
    fonts.Add(chain[1]);
    Recorder placed;
    fonts.Lay("A温", {0, 0, 200, 200}, StyleOf(16), &placed);
    ASSERT_EQ(placed.glyphs.size(), 2u);
    EXPECT_EQ(placed.glyphs[0].face, 0);  // Unifont has an A too, but DejaVu Sans comes first
    EXPECT_EQ(placed.glyphs[1].face, 1);
}

// Bitmap fonts: an OTB's strike at its own size, and a PCF of the same design, which draws
// the same pixels.
TEST(LikeFreeType, BitmapStrikes) {
    NewCanvas();
    ExpectLikeFreeType({text_test::TerminusOtb()}, kMixed, {0, 0, 200, 200}, StyleOf(16));
    ExpectLikeFreeType({text_test::TerminusOtb()}, "Grüße ΔΩ Ж", {0, 100, 200, 100},
                       StyleOf(32, COLOR_RED));
    NewCanvas();
    ExpectLikeFreeType({text_test::TerminusPcf16()}, kMixed, {0, 0, 200, 200}, StyleOf(16));
    const Planes pcf = Snapshot();
    NewCanvas();
    Fonts otb;
    otb.Add(text_test::TerminusOtb());
    otb.Draw(kMixed, {0, 0, 200, 200}, StyleOf(16));
    EXPECT_TRUE(pcf == Snapshot());
}

// A size between strikes draws the largest strike below it; one below every strike, the
// smallest.
TEST(LikeFreeType, BitmapFaceBetweenStrikesUsesTheNearestBelow) {
    NewCanvas();
    ExpectLikeFreeType({text_test::TerminusOtb()}, "Strike 14", {0, 0, 200, 200}, StyleOf(15), 14);
    NewCanvas();
    ExpectLikeFreeType({text_test::TerminusOtb()}, "Strike 12", {0, 0, 200, 200}, StyleOf(5), 12);
}

// Glyphs beyond every edge of the view are clipped, not wrapped round to the other side.
TEST(LikeFreeType, ClippedAtTheEdgesOfTheView) {
    for (const Box& box :
         {Box{-7, -9, 120, 300}, Box{150, 185, 300, 100}, Box{-70000, 0, 300, 90}}) {
        NewCanvas();
        ExpectLikeFreeType({text_test::DejaVuSans()}, "Wrapped text, clipped at the edges", box,
                           StyleOf(24));
    }
}

// The layer writes runs and whole bytes; it must still land on exactly the pixels that
// Gui_SetPixel would set, in every rotation and mirror, and where the view outgrows the
// plane after a turn.
struct PlacementCase {
    uint16_t width, height, rotate, turn_to;
    uint8_t mirror;
};

TEST(LikeFreeType, EveryPlacementOfTheCanvas) {
    std::vector<PlacementCase> cases;
    for (uint16_t quarter = 0; quarter < 4; ++quarter) {
        for (uint8_t mirror = MIRROR_NONE; mirror <= MIRROR_XY; ++mirror) {
            const auto rotate = static_cast<uint16_t>(quarter * 90);
            cases.push_back({200, 120, rotate, rotate, mirror});
        }
    }
    cases.push_back({64, 200, 0, 90, MIRROR_NONE});
    cases.push_back({64, 200, 90, 180, MIRROR_Y});
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rotation " << c.rotate << " then " << c.turn_to
                                        << ", mirror " << int{c.mirror});
        NewCanvas(c.width, c.height, c.rotate, 0x5A);  // a pattern, so every ink changes bits
        Gui_SetRotate(c.turn_to);
        Gui_SetMirror(c.mirror);
        for (const uint16_t color : {COLOR_BLACK, COLOR_RED, COLOR_WHITE}) {
            ExpectLikeFreeType({text_test::DejaVuSans()}, kMixed, {-3, -4, 210, 210},
                               StyleOf(17, color));
        }
    }
}

TEST(Fallback, ACodePointNoFaceHasIsABox) {
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    NewCanvas();
    const Layout done = fonts.Draw("温", {0, 0, 200, 200}, StyleOf(16));
    EXPECT_EQ(done.missing, 1);
    EXPECT_TRUE(done.fitted);
    // An outline: its top and bottom rows and its side columns are ink, the inside is not.
    const std::string picture = gui_test::Picture(0, 0, 12, 16);
    EXPECT_EQ(picture, gui_test::Art({"............",  //
                                      "............",  //
                                      "............",  //
                                      "............",  //
                                      ".########...",  //
                                      ".#......#...",  //
                                      ".#......#...",  //
                                      ".#......#...",  //
                                      ".#......#...",  //
                                      ".#......#...",  //
                                      ".#......#...",  //
                                      ".#......#...",  //
                                      ".#......#...",  //
                                      ".#......#...",  //
                                      ".########...",  //
                                      "............"}))
        << picture;
}

// Ill-formed UTF-8 draws U+FFFD once per maximal ill-formed part, like the text with the
// replacement character written out.
TEST(Fallback, InvalidUtf8DrawsTheReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\xE2\x82"
         "b",
         fffd + "b"},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"end\xF0\x9F\x98", "end" + fffd}};
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    for (const auto& [invalid, written] : cases) {
        NewCanvas();
        const Layout done = fonts.Draw(invalid, {0, 0, 200, 200}, StyleOf(20));
        EXPECT_EQ(done.missing, 0);
        EXPECT_EQ(done.placed, invalid.size());
        const Planes drawn = Snapshot();
        NewCanvas();
        fonts.Draw(written, {0, 0, 200, 200}, StyleOf(20));
        EXPECT_TRUE(drawn == Snapshot()) << written;
    }
}

TEST(Kerning, PullsAPairTogether) {
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    Recorder placed;
    fonts.Lay("AV", {0, 0, 200, 200}, StyleOf(32), &placed);
    ASSERT_EQ(placed.glyphs.size(), 2u);
    EXPECT_LT(placed.glyphs[1].x, fonts.Advance(U'A', 32));
    EXPECT_EQ(placed.glyphs[1].x, placed.glyphs[0].advance);
    EXPECT_EQ(fonts.Measure("AV", 32), placed.glyphs[1].x + placed.glyphs[1].advance);
    EXPECT_LT(fonts.Measure("AV", 32), fonts.Advance(U'A', 32) + fonts.Advance(U'V', 32));
}

// DrawAt puts the pen's first position on the point; a background covers the pen's advance
// from the ascent to the descent and nothing else.
TEST(DrawAt, BaselinePointAndBackground) {
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    const Style ink = StyleOf(20, COLOR_RED);
    NewCanvas(200, 200, 0, 0x00);  // black and red everywhere: white shows what is painted
    const Planes start = Snapshot();
    Style opaque = ink;
    opaque.background = COLOR_WHITE;
    const int advance = fonts.DrawAt(30, 60, "Mg", opaque);
    EXPECT_EQ(advance, fonts.Measure("Mg", 20));
    const epd_text::Metrics m = fonts.MetricsAt(20);
    const Planes drawn = Snapshot();
    // The same ink drawn over the background painted by hand.
    Restore(start);
    Gui_ClearWindows(30, static_cast<uint16_t>(60 - m.ascent), static_cast<uint16_t>(30 + advance),
                     static_cast<uint16_t>(60 + m.descent), COLOR_WHITE);
    Recorder placed;
    fonts.Lay("Mg", {30, 60 - m.ascent, 200, 100}, ink, &placed);
    ASSERT_EQ(placed.glyphs.front().baseline, 60);
    FreeTypeReference reference({text_test::DejaVuSans()});
    reference.Blit(placed.glyphs, 20, COLOR_RED);
    EXPECT_TRUE(drawn == Snapshot());
}

// A box's background covers each line from its first pen position to its width.
TEST(Background, CoversEachLine) {
    Fonts fonts;
    fonts.Add(text_test::TerminusOtb());
    NewCanvas(200, 200, 0, 0x00);
    Style style = StyleOf(16, COLOR_BLACK, Align::kRight);
    style.background = COLOR_WHITE;
    fonts.Draw("ab\nabcd", {0, 0, 40, 100}, style);
    const epd_text::Metrics m = fonts.MetricsAt(16);
    // Row 0 of line 1 (above any ink): white over "ab" (x 24 to 39) only.
    EXPECT_EQ(gui_test::Picture(20, 0, 20, 1), "****................\n");
    EXPECT_EQ(gui_test::Picture(4, m.line_height, 36, 1), "****................................\n");
}

// The cache: a warm text costs no FreeType call, and any limit, however small, draws the
// same pixels (glyphs evicted, bitmaps too big to keep rendered each time).
TEST(Cache, WarmTextCostsNoFreeTypeCall) {
    Fonts fonts;
    fonts.Add(text_test::DejaVuSans());
    fonts.Add(text_test::Unifont());
    NewCanvas();
    fonts.Draw(kMixed, Box::Canvas(4), StyleOf(16));
    const uint64_t calls = fonts.stats().freetype_calls;
    const uint64_t misses = fonts.stats().misses;
    fonts.Draw(kMixed, Box::Canvas(4), StyleOf(16));
    fonts.Lay(kMixed, Box::Canvas(4), StyleOf(16));
    fonts.Measure(kMixed, 16);
    EXPECT_EQ(fonts.stats().freetype_calls, calls);
    EXPECT_EQ(fonts.stats().misses, misses);
    EXPECT_GT(fonts.stats().hits, 0u);
}

TEST(Cache, LimitsChangeNothingDrawn) {
    const std::string text = std::string(kMixed) + " 温度 ☀";
    const std::vector<int> sizes{12, 16, 90};
    std::vector<Planes> expected;
    Fonts roomy;
    roomy.Add(text_test::DejaVuSans());
    roomy.Add(text_test::Unifont());
    for (const int size : sizes) {
        NewCanvas();
        roomy.Draw(text, Box::Canvas(0), StyleOf(size));
        expected.push_back(Snapshot());
    }
    for (const epd_text::CacheLimits limits :
         {epd_text::CacheLimits{1, 1, 1, 1}, epd_text::CacheLimits{7, 600, 3, 40},
          epd_text::CacheLimits{64, 4096, 16, 300}}) {
        Fonts tight(limits);
        tight.Add(text_test::DejaVuSans());
        tight.Add(text_test::Unifont());
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < sizes.size(); ++i) {
                NewCanvas();
                tight.Draw(text, Box::Canvas(0), StyleOf(sizes[i]));
                EXPECT_TRUE(expected[i] == Snapshot())
                    << "limits " << limits.glyphs << "/" << limits.bytes << ", size " << sizes[i];
            }
        }
        EXPECT_GT(tight.stats().flushes, 0u);
    }
}

TEST(Fonts, ByNameAndByPath) {
    Fonts fonts;
    fonts.Add("DejaVu Sans:bold");
    fonts.Add(text_test::Unifont());
    EXPECT_EQ(fonts.size(), 2);
    EXPECT_NE(fonts.Describe(0).find("DejaVu Sans Bold"), std::string::npos) << fonts.Describe(0);
    EXPECT_NE(fonts.Describe(1).find(text_test::Unifont()), std::string::npos);
    Fonts generic;
    generic.Add("monospace");
    EXPECT_EQ(generic.size(), 1);
}

TEST(Fonts, WhatCannotBeFoundIsAnErrorThatSaysSo) {
    Fonts fonts;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Nonexistent Sans Display", "\"Nonexistent Sans Display\""},
        {"/no/such/folder/font.ttf", "/no/such/folder/font.ttf"},
        {"missing.otf", "missing.otf"}};
    for (const auto& [name, said] : cases) {
        try {
            fonts.Add(name);
            ADD_FAILURE() << name << " was added";
        } catch (const epd_text::Error& e) {
            EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(fonts.size(), 0);
}

// Without any face every glyph is a box, and nothing fails.
TEST(Fonts, AnEmptyChainDrawsBoxes) {
    Fonts fonts;
    NewCanvas();
    const Layout done = fonts.Draw("ab", {0, 0, 200, 200}, StyleOf(16));
    EXPECT_EQ(done.missing, 2);
    EXPECT_GT(gui_test::CountInked(), 0);
}

}  // namespace
