// fontgen: the committed font units are what the committed pixel art makes, and the art
// reader refuses malformed art rather than guessing.
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "glyph_art.h"

namespace {

// Checks the font generator in two ways. The parameterised suite rebuilds each font unit from its
// art under EPD_SOURCE_DIR and compares the text with the .cpp on disk, which ReadFile loads
// whole. The remaining tests feed short in-memory art to ParseArt and examine the glyph rows,
// packed bytes, re-formatted text, merged layers or error message that come out.
std::string ReadFile(const std::string& path) {
    // Binary mode keeps line endings as stored, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class FontUnit : public ::testing::TestWithParam<const char*> {};

TEST_P(FontUnit, IsWhatItsArtMakes) {
    const std::string stem = GetParam();
    std::string source;
    std::string error;
    ASSERT_TRUE(fontgen::BuildFontUnit(EPD_SOURCE_DIR, stem, source, error)) << error;
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole sources. A file that
    // cannot be opened reads as an empty string and so shows up as a difference.
    EXPECT_TRUE(source == ReadFile(std::string(EPD_SOURCE_DIR) + "/fonts/" + stem + ".cpp"))
        << "fonts/" << stem << ".cpp differs from its art: run fontgen (target fonts_regen)";
}

INSTANTIATE_TEST_SUITE_P(AllFonts, FontUnit,
                         ::testing::Values("font8", "font12", "font16", "font20", "font24"),
                         [](const ::testing::TestParamInfo<const char*>& param_info) {
                             return std::string(param_info.param);
                         });

constexpr const char* kTwoByThree = "font Tiny 2 3\nglyph 0x41 A\n#.\n.#\n##\n";

TEST(GlyphArt, ReadsGlyphRowsAndPacksThemMsbFirst) {
    fontgen::FontArt art;
    std::string error;
    ASSERT_TRUE(fontgen::ParseArt(kTwoByThree, "tiny", art, error)) << error;
    ASSERT_EQ(art.glyphs.count('A'), 1u);
    EXPECT_EQ(art.glyphs['A'], (fontgen::GlyphRows{"#.", ".#", "##"}));
    // Each row starts a new byte with its leftmost pixel in bit 7: "#." is 0x80, ".#" is 0x40 and
    // "##" is 0xC0.
    EXPECT_EQ(fontgen::PackGlyphs(art), (std::vector<uint8_t>{0x80, 0x40, 0xC0}));
}

TEST(GlyphArt, WritesWhatItReads) {
    fontgen::FontArt art;
    fontgen::FontArt again;
    std::string error;
    ASSERT_TRUE(fontgen::ParseArt(kTwoByThree, "tiny", art, error)) << error;
    art.notices = {"made for a test"};
    // The origin "again" differs from the font's name, so equal names below show that the name
    // comes from the font line.
    ASSERT_TRUE(fontgen::ParseArt(fontgen::FormatArt(art, {"a comment"}), "again", again, error))
        << error;
    EXPECT_EQ(again.name, art.name);
    EXPECT_EQ(again.notices, art.notices);
    EXPECT_EQ(again.glyphs, art.glyphs);
}

struct BadArt {
    const char* what;
    const char* text;
    const char* error;  // the start of the message, after the origin
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of BadArt.
void PrintTo(const BadArt& c, std::ostream* os) {
    *os << c.what;
}

class GlyphArtRefuses : public ::testing::TestWithParam<BadArt> {};

TEST_P(GlyphArtRefuses, MalformedArtWithTheLineAndTheReason) {
    fontgen::FontArt art;
    std::string error;
    EXPECT_FALSE(fontgen::ParseArt(GetParam().text, "bad", art, error));
    // Searching backwards from position 0 can match only there, which makes this a starts-with
    // test.
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

const BadArt kBadArt[] = {
    {"ShortRow", "font T 2 2\nglyph 0x41 A\n#.\n#\n", "bad:4: glyph 0x41 needs 2 rows of 2"},
    {"MissingRow", "font T 2 2\nglyph 0x41 A\n#.\n", "bad:4: glyph 0x41 needs 2 rows of 2"},
    {"StrayCharacter", "font T 2 1\nglyph 0x41 A\n#x\n", "bad:3: glyph 0x41 needs 1 rows"},
    {"CodeOutsidePrintable", "font T 1 1\nglyph 0x7F\n#\n", "bad:2: expected: glyph 0x20..0x7E"},
    {"GlyphTwice", "font T 1 1\nglyph 0x41\n#\nglyph 0x41\n.\n", "bad:4: glyph 0x41 given twice"},
    {"NoFontLine", "glyph 0x41\n#\n", "bad:1: the file must start with a font line"},
    {"BadCellSize", "font T 0 8\n", "bad:1: expected: font <name> <width> <height>"},
    {"UnknownLine", "font T 1 1\nglyf 0x41\n", "bad:2: unknown line"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GlyphArtRefuses, ::testing::ValuesIn(kBadArt),
                         [](const ::testing::TestParamInfo<BadArt>& param_info) {
                             // GoogleTest needs these names to be unique and free of spaces and
                             // punctuation.
                             return std::string(param_info.param.what);
                         });

TEST(GlyphArt, UpperLayerReplacesGlyphsOfTheLowerAndMustMatchItsCell) {
    fontgen::FontArt base;
    fontgen::FontArt top;
    fontgen::FontArt merged;
    std::string error;
    ASSERT_TRUE(fontgen::ParseArt("font T 1 1\nglyph 0x41\n#\nglyph 0x42\n#\n", "b", base, error));
    ASSERT_TRUE(fontgen::ParseArt("font T 1 1\nglyph 0x42\n.\n", "t", top, error));
    ASSERT_TRUE(fontgen::OverlayArt(base, top, merged, error)) << error;
    EXPECT_EQ(merged.glyphs['A'], fontgen::GlyphRows{"#"});
    EXPECT_EQ(merged.glyphs['B'], fontgen::GlyphRows{"."});

    fontgen::FontArt wider;
    // This layer has no glyphs, so only its cell width of 2 against 1 can cause the refusal.
    ASSERT_TRUE(fontgen::ParseArt("font T 2 1\n", "w", wider, error));
    EXPECT_FALSE(fontgen::OverlayArt(base, wider, merged, error));
}

TEST(GlyphArt, AFontWithAGapIsIncomplete) {
    fontgen::FontArt art;
    std::string error;
    ASSERT_TRUE(fontgen::ParseArt("font T 1 1\nglyph 0x20\n.\n", "gap", art, error));
    EXPECT_FALSE(fontgen::IsComplete(art, error));
    // With 0x20 present, the first gap is 0x21, and the message names it by code and character.
    EXPECT_EQ(error, "T has no glyph 0x21 !");
}

}  // namespace
