// The five glyph tables: their sizes and format, the two glyphs whose bytes are fixed, and the
// vertical layout every font keeps (capitals, x-height, descenders, the underscore).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fonts.h"

namespace {

// Checks five bitmap fonts by decoding their packed glyph bytes directly, without any drawing
// code. Each row of kFonts pairs a font record with its table and independently written
// expectations, and the parameterised tests run once per row. The small helpers build on each
// other: row size gives glyph size, that gives a glyph's address, then a single pixel, a row, and
// finally the span of inked rows that the layout tests compare. The last two tests pin exact bytes
// of single glyphs, which the span checks would not notice changing.
struct Rows {
    int first;
    int last;
};

// EXPECT_EQ on two spans needs this operator; PrintTo below makes a failure readable as row
// numbers.
bool operator==(const Rows& a, const Rows& b) {
    return a.first == b.first && a.last == b.last;
}

void PrintTo(const Rows& rows, std::ostream* os) {
    *os << "rows " << rows.first << " to " << rows.last;
}

// kFonts fills this struct by position, so the order of the members must match the order of the
// values there.
struct FontCase {
    const char* name;
    const BitmapFont* font;
    const uint8_t* table;
    std::size_t table_size;  // sizeof the table as compiled
    uint16_t width;
    uint16_t height;
    // Written out as a literal, so a table that gains or loses bytes cannot shift its own
    // expectation.
    std::size_t expected_size;
    Rows capital;     // "H"
    Rows x_height;    // "x"
    Rows descender;   // "g"
    Rows underscore;  // "_"
};

void PrintTo(const FontCase& c, std::ostream* os) {
    *os << c.name;
}

// The cell and table size of each font, then the first and last inked rows of "H", "x", "g"
// and "_": the capitals, the x-height, the descender and the lowest row in use.
// clang-format off
const FontCase kFonts[] = {
    {"Font8",  &Font8,  Font8_Table,  sizeof Font8_Table,   5,  8,  760,
     {0, 5},  {2, 5},  {2, 7},  {7, 7}},
    {"Font12", &Font12, Font12_Table, sizeof Font12_Table,  7, 12, 1140,
     {1, 8},  {3, 8},  {3, 10}, {11, 11}},
    {"Font16", &Font16, Font16_Table, sizeof Font16_Table, 11, 16, 3040,
     {2, 10}, {4, 10}, {4, 13}, {15, 15}},
    {"Font20", &Font20, Font20_Table, sizeof Font20_Table, 14, 20, 3800,
     {2, 13}, {5, 13}, {5, 17}, {19, 19}},
    {"Font24", &Font24, Font24_Table, sizeof Font24_Table, 17, 24, 6840,
     {3, 16}, {6, 16}, {6, 21}, {22, 23}},
};
// clang-format on

std::size_t RowBytes(const BitmapFont& f) {
    // Rounds up to whole bytes, as each row starts on a new byte: a width of 7 takes 1 byte, 11
    // takes 2 and 17 takes 3.
    return (f.glyph_width + 7u) / 8u;
}
std::size_t GlyphBytes(const BitmapFont& f) {
    return RowBytes(f) * f.glyph_height;
}

const uint8_t* GlyphOf(const BitmapFont& f, char c) {
    // Glyphs lie in character order from the space, 0x20. In Font12, '0' is 0x30, so it starts at
    // 16 * 12 = 192. There is no range check: c must lie in 0x20 to 0x7E, or the pointer leaves
    // the table.
    return f.glyphs + (static_cast<unsigned char>(c) - 0x20u) * GlyphBytes(f);
}

bool Ink(const BitmapFont& f, char c, int col, int row) {
    // The leftmost pixel is the top bit. Column 10 of a row is in its second byte under mask 0x80
    // >> 2 = 0x20.
    const uint8_t byte = GlyphOf(f, c)[row * RowBytes(f) + col / 8];
    return (byte & (0x80u >> (col % 8))) != 0;
}

bool RowHasInk(const BitmapFont& f, char c, int row) {
    for (int col = 0; col < f.glyph_width; ++col) {
        if (Ink(f, c, col, row)) {
            return true;
        }
    }
    return false;
}

// The first and last rows with ink; {-1, -1} for a blank glyph.
Rows InkRows(const BitmapFont& f, char c) {
    Rows rows{-1, -1};
    for (int row = 0; row < f.glyph_height; ++row) {
        if (RowHasInk(f, c, row)) {
            // -1 marks that no ink has been found yet, so first is set once while last moves down
            // with each inked row. Blank rows inside a glyph do not split the span.
            rows.first = rows.first < 0 ? row : rows.first;
            rows.last = row;
        }
    }
    return rows;
}

std::vector<uint8_t> Bytes(const uint8_t* at, std::size_t count) {
    return std::vector<uint8_t>(at, at + count);
}

class FontTable : public ::testing::TestWithParam<FontCase> {};

TEST_P(FontTable, RecordPointsAtItsTableWithTheCellSize) {
    const FontCase& c = GetParam();
    EXPECT_EQ(c.font->glyphs, c.table);
    EXPECT_EQ(c.font->glyph_width, c.width);
    EXPECT_EQ(c.font->glyph_height, c.height);
}

TEST_P(FontTable, HoldsNinetyFiveGlyphsOfTheCellSize) {
    const FontCase& c = GetParam();
    EXPECT_EQ(c.table_size, c.expected_size);
    // For Font24 this is 95 * (3 * 24) = 6840. It ties the record's cell size to the table's
    // length.
    EXPECT_EQ(95 * GlyphBytes(*c.font), c.expected_size);
}

TEST_P(FontTable, SpaceIsAllZero) {
    const FontCase& c = GetParam();
    EXPECT_EQ(Bytes(GlyphOf(*c.font, ' '), GlyphBytes(*c.font)),
              std::vector<uint8_t>(GlyphBytes(*c.font), 0));
}

TEST_P(FontTable, TildeIsTheLastGlyphAndEndsTheTable) {
    const FontCase& c = GetParam();
    const uint8_t* tilde = GlyphOf(*c.font, '~');
    // '~' is glyph 94, so its end is 95 glyphs from the start; a table with extra or missing bytes
    // fails here.
    EXPECT_EQ(tilde + GlyphBytes(*c.font), c.table + c.table_size);
    EXPECT_NE(InkRows(*c.font, '~').first, -1) << "the last glyph is blank";
}

TEST_P(FontTable, PaddingBitsRightOfTheCellAreZero) {
    const FontCase& c = GetParam();
    const std::size_t row_bytes = RowBytes(*c.font);
    const unsigned padding = static_cast<unsigned>(row_bytes * 8 - c.width);
    // Keeps the low bits that the cell does not use. Font24 has 3 * 8 - 17 = 7 of them, mask 0x7F;
    // Font12 has 8 - 7 = 1, mask 0x01.
    const uint8_t mask = static_cast<uint8_t>((1u << padding) - 1u);
    for (int code = 0x20; code <= 0x7E; ++code) {
        const uint8_t* glyph = GlyphOf(*c.font, static_cast<char>(code));
        for (int row = 0; row < c.height; ++row) {
            EXPECT_EQ(glyph[row * row_bytes + row_bytes - 1] & mask, 0)
                << "glyph 0x" << std::hex << code << std::dec << " row " << row;
        }
    }
}

TEST_P(FontTable, LayoutLettersInkTheirZoneRows) {
    const FontCase& c = GetParam();
    EXPECT_EQ(InkRows(*c.font, 'H'), c.capital) << "capitals";
    EXPECT_EQ(InkRows(*c.font, 'x'), c.x_height) << "x-height";
    EXPECT_EQ(InkRows(*c.font, 'g'), c.descender) << "descender";
    EXPECT_EQ(InkRows(*c.font, '_'), c.underscore) << "underscore";
}

TEST_P(FontTable, EveryGlyphButTheSpaceHasInk) {
    const FontCase& c = GetParam();
    // Starts after the space, which must stay blank.
    for (int code = 0x21; code <= 0x7E; ++code) {
        EXPECT_NE(InkRows(*c.font, static_cast<char>(code)).first, -1)
            << "glyph '" << static_cast<char>(code) << "' is blank";
    }
}

INSTANTIATE_TEST_SUITE_P(AllFonts, FontTable, ::testing::ValuesIn(kFonts),
                         [](const ::testing::TestParamInfo<FontCase>& param_info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(param_info.param.name);
                         });

// Font8 uses its last row for descenders; the serifed fonts keep it for the underscore.
class SerifFontTable : public FontTable {};

TEST_P(SerifFontTable, OnlyTheUnderscoreReachesTheLastRow) {
    const FontCase& c = GetParam();
    for (int code = 0x20; code <= 0x7E; ++code) {
        // Checks both directions: '_' must ink the last row, and every other glyph, the space
        // included, must leave it blank.
        EXPECT_EQ(RowHasInk(*c.font, static_cast<char>(code), c.height - 1), code == '_')
            << "glyph '" << static_cast<char>(code) << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(Font12To24, SerifFontTable,
                         ::testing::ValuesIn(std::begin(kFonts) + 1, std::end(kFonts)),
                         [](const ::testing::TestParamInfo<FontCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(FontGlyphs, Font12ZeroIsThePlainOvalAtByte192) {
    const std::vector<uint8_t> zero = {0x00, 0x38, 0x44, 0x44, 0x44, 0x44,
                                       0x44, 0x44, 0x38, 0x00, 0x00, 0x00};
    EXPECT_EQ(GlyphOf(Font12, '0'), Font12_Table + 192);
    EXPECT_EQ(Bytes(Font12_Table + 192, zero.size()), zero);
}

TEST(FontGlyphs, Font16ColonIsTwoDotsTwoPixelsWide) {
    const std::array<uint16_t, 16> rows = {0x0000, 0x0000, 0x0000, 0x0000, 0x0C00, 0x0C00,
                                           0x0000, 0x0000, 0x0000, 0x0C00, 0x0C00, 0x0000,
                                           0x0000, 0x0000, 0x0000, 0x0000};
    std::vector<uint8_t> colon;
    for (uint16_t row : rows) {
        // Each 16-bit row is stored high byte first. 0x0C00 gives 0x0C, 0x00, which inks columns 4
        // and 5; the dots fill rows 4 to 5 and 9 to 10.
        colon.push_back(static_cast<uint8_t>(row >> 8));
        colon.push_back(static_cast<uint8_t>(row & 0xFF));
    }
    EXPECT_EQ(Bytes(GlyphOf(Font16, ':'), colon.size()), colon);
}

}  // namespace
