// Text: characters from the glyph tables, backgrounds, the start check, line and page wrap
// with full sums, decimal numbers and clock times. Fixture fonts stand in for the real ones.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "canvas.h"
#include "epd_gui.h"

namespace {

using gui_test::Art;
using gui_test::CountInked;
using gui_test::NewCanvas;
using gui_test::Picture;
using gui_test::Planes;
using gui_test::Snapshot;
using gui_test::TestFont;

// Fixture fonts of the real cell sizes; their glyphs are patterns of the character code.
const TestFont& Cell5x8() {
    // The font is built once, on the first call, and lives until the program ends, so pointers
    // taken with get() stay valid in every test. Only 'A' gets a drawn shape, since the background
    // tests compare it with pictures; its six rows leave the last two of the cell blank.
    static const TestFont font(5, 8,
                               {{'A',
                                 {"..#..",  //
                                  ".#.#.",  //
                                  "#...#",  //
                                  "#####",  //
                                  "#...#",  //
                                  "#...#"}}});
    return font;
}
const TestFont& Cell7x12() {
    // No shape is given, so all glyphs are the generated patterns. The layout tests need only
    // that, as they compare planes with planes and not with a picture.
    static const TestFont font(7, 12);
    return font;
}
const TestFont& Cell11x16() {
    static const TestFont font(11, 16);
    return font;
}
const TestFont& Cell14x20() {
    static const TestFont font(14, 20);
    return font;
}
const TestFont& Cell17x24() {
    static const TestFont font(17, 24);
    return font;
}

// A character and the top left pixel of its cell. Positions may lie off the canvas, as (204, 0)
// does in a wrap case: the entry then records where the cursor went and adds no ink.
struct Placed {
    uint8_t ch;
    uint16_t x, y;
};

// The planes after drawing the characters one by one at the given places, on a fresh canvas
// of the current geometry; leaves a fresh canvas behind.
Planes CharsAt(const std::vector<Placed>& chars, const BitmapFont* font, uint16_t bg = 0xFF,
               uint16_t fg = COLOR_BLACK) {
    // A copy of the renderer's global state, kept so that both resets use the geometry the caller
    // had set up. Set the canvas with NewCanvas before calling this.
    const GuiImage canvas = Image;
    NewCanvas(canvas.plane_width, canvas.plane_height, canvas.rotation);
    // Order matters with an opaque background, because a later cell paints over an earlier one
    // where they overlap. The list must follow the order in which the call under test draws.
    for (const Placed& p : chars) {
        Gui_Draw_Char(p.x, p.y, p.ch, font, bg, fg);
    }
    const Planes planes = Snapshot();
    NewCanvas(canvas.plane_width, canvas.plane_height, canvas.rotation);
    return planes;
}

struct BackgroundCase {
    const char* name;
    // Full 16-bit codes. One case passes 0x01FF to show that the high byte takes part in the test
    // for transparency.
    uint16_t bg, fg;
    // Ten rows of seven marks: '.' for white, '#' for black, 'R' for red and '*' for a pixel with
    // both black and red set.
    std::vector<const char*> picture;
};

void PrintTo(const BackgroundCase& c, std::ostream* os) {
    *os << c.name;
}

class CharBackground : public testing::TestWithParam<BackgroundCase> {};

// A black stripe across rows 3 and 4 lies under the cell of "A" at (1, 1).
TEST_P(CharBackground, PaintsInkAndBackgroundAsItsCodesSay) {
    const BackgroundCase& c = GetParam();
    NewCanvas();
    // The end of the window is exclusive, so this inks columns 0 to 6 and rows 3 and 4. The cell
    // spans columns 1 to 5, which leaves one stripe pixel on each side to show that nothing
    // outside the cell is repainted.
    Gui_ClearWindows(0, 3, 7, 5, COLOR_BLACK);
    Gui_Draw_Char(1, 1, 'A', Cell5x8().get(), c.bg, c.fg);
    // Built by hand in the format that Picture returns, where each row ends with a newline.
    std::string expected;
    for (const char* row : c.picture) {
        expected += std::string(row) + "\n";
    }
    EXPECT_EQ(Picture(0, 0, 7, 10), expected);
}

// Glyph row 2, "#...#", falls on stripe row 3 and tells the cases apart. Transparent leaves the
// three clear bits black, giving "#######"; white repaints them, giving "##...##"; white ink on
// black gives "#.###.#". Red ink adds to the stripe instead of replacing it, so its two pixels
// show as '*'.
INSTANTIATE_TEST_SUITE_P(Backgrounds, CharBackground,
                         testing::Values(BackgroundCase{"TransparentKeepsWhatIsUnderClearBits",
                                                        BG_TRANSPARENT,
                                                        COLOR_BLACK,
                                                        {".......",  //
                                                         "...#...",  //
                                                         "..#.#..",  //
                                                         "#######",  //
                                                         "#######",  //
                                                         ".#...#.",  //
                                                         ".#...#.",  //
                                                         ".......",  //
                                                         ".......",  //
                                                         "......."}},
                                         BackgroundCase{"OpaqueWhiteRepaintsTheWholeCell",
                                                        COLOR_WHITE,
                                                        COLOR_BLACK,
                                                        {".......",  //
                                                         "...#...",  //
                                                         "..#.#..",  //
                                                         "##...##",  //
                                                         "#######",  //
                                                         ".#...#.",  //
                                                         ".#...#.",  //
                                                         ".......",  //
                                                         ".......",  //
                                                         "......."}},
                                         BackgroundCase{"HighByteMakesRedCodeAnOpaqueWhite",
                                                        0x01FF,
                                                        COLOR_BLACK,
                                                        {".......",  //
                                                         "...#...",  //
                                                         "..#.#..",  //
                                                         "##...##",  //
                                                         "#######",  //
                                                         ".#...#.",  //
                                                         ".#...#.",  //
                                                         ".......",  //
                                                         ".......",  //
                                                         "......."}},
                                         BackgroundCase{"BlackBackgroundPaintsClearBitsBlack",
                                                        COLOR_BLACK,
                                                        COLOR_WHITE,
                                                        {".......",  //
                                                         ".##.##.",  //
                                                         ".#.#.#.",  //
                                                         "#.###.#",  //
                                                         "#.....#",  //
                                                         "..###..",  //
                                                         "..###..",  //
                                                         ".#####.",  //
                                                         ".#####.",  //
                                                         "......."}},
                                         BackgroundCase{"RedInkOverTheStripeKeepsItsBlack",
                                                        BG_TRANSPARENT,
                                                        COLOR_RED,
                                                        {".......",  //
                                                         "...R...",  //
                                                         "..R.R..",  //
                                                         "#*###*#",  //
                                                         "#*****#",  //
                                                         ".R...R.",  //
                                                         ".R...R.",  //
                                                         ".......",  //
                                                         ".......",  //
                                                         "......."}}),
                         [](const testing::TestParamInfo<BackgroundCase>& param) {
                             // Names each test after its case instead of a running number.
                             return param.param.name;
                         });

// An 11-wide glyph takes two bytes per row: columns 0 to 7 from the first, 8 to 10 from the
// high bits of the second; the five padding bits are never read.
TEST(DrawChar, ElevenWideGlyphReadsTwoBytesPerRow) {
    std::vector<uint8_t> table(FontTableBytes(11, 16), 0);
    // The table holds whole glyphs in code order from kFontFirstChar. An 11 x 16 glyph takes 2 *
    // 16 = 32 bytes, so the distance of the code from the first one, times 32, is the byte offset.
    uint8_t* glyph = &table[('!' - kFontFirstChar) * FontGlyphBytes(11, 16)];
    const uint8_t rows[][2] = {{0x80, 0x00}, {0x00, 0x80}, {0x00, 0x40}, {0x00, 0x20},
                               {0xFE, 0x1F}, {0x01, 0xFF}, {0xAA, 0xBF}};
    // Fills the first seven glyph rows, first byte then second. The others stay zero, so the
    // eighth row of the picture must be blank.
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        glyph[2 * r] = rows[r][0];
        glyph[2 * r + 1] = rows[r][1];
    }
    // Byte 31 is the last of the glyph. Row 15 lies below the picture, so only the ink count at
    // the end can notice if these bits were drawn.
    glyph[2 * 15 + 1] = 0x1F;  // padding of the last row
    const BitmapFont font{table.data(), 11, 16};
    NewCanvas();
    Gui_Draw_Char(1, 0, '!', &font, BG_TRANSPARENT, COLOR_BLACK);
    EXPECT_EQ(Picture(0, 0, 13, 8), Art({".#...........",  //
                                         ".........#...",  //
                                         "..........#..",  //
                                         "...........#.",  //
                                         ".#######.....",  //
                                         "........####.",  //
                                         ".#.#.#.#.#.#.",  //
                                         "............."}));
    // One term for each of the seven rows, 21 in all. Being a count of the whole canvas, it also
    // covers glyph rows 8 to 15, which the picture does not reach.
    EXPECT_EQ(CountInked(), 1 + 1 + 1 + 1 + 7 + 4 + 6);
}

// Only x > view width stops a character; at x = view width every pixel still goes to
// Gui_SetPixel, which the 16-bit wrap of a 65535-wide glyph brings back onto the canvas.
TEST(DrawChar, StartCheckStopsOnlyPastTheViewWidth) {
    // One row of 65535 bits takes 8192 bytes, and with a height of 1 that is a complete glyph. The
    // table is cut short after it, so no character but ' ' may be drawn with this font.
    std::vector<uint8_t> space(FontRowBytes(65535), 0xFF);  // only the first glyph is read
    const BitmapFont wide{space.data(), 65535, 1};
    NewCanvas();
    Gui_Draw_Char(201, 5, ' ', &wide, BG_TRANSPARENT, COLOR_BLACK);
    EXPECT_EQ(CountInked(), 0);
    // Columns 0 to 65335 of the glyph fall at x = 200 to 65535, off the canvas. Column 65336 wraps
    // to x = 0 and the last one, 65534, ends at x = 198.
    Gui_Draw_Char(200, 5, ' ', &wide, BG_TRANSPARENT, COLOR_BLACK);
    EXPECT_EQ(CountInked(), 199);  // columns 200 + 65336 - 65536 = 0 to 198 of row 5
    // Column 199 stays white because the glyph is one column short of a full turn of 65536.
    EXPECT_EQ(Picture(197, 5, 3, 1), "##.\n");

    NewCanvas();
    // The same check downwards: a start at 201 is past the view height. Ink and background are
    // both black, so any pixel drawn would be counted.
    Gui_Draw_Char(0, 201, 'A', Cell5x8().get(), COLOR_BLACK, COLOR_BLACK);
    EXPECT_EQ(CountInked(), 0);
}

TEST(DrawChar, CellPastTheCanvasIsClipped) {
    NewCanvas();
    Gui_Draw_Char(197, 195, 'A', Cell5x8().get(), COLOR_BLACK, COLOR_BLACK);
    // From (197, 195) only columns 197 to 199 and rows 195 to 199 of the 5 x 8 cell are on the
    // canvas. With ink and background both black, the count does not depend on the glyph's shape.
    EXPECT_EQ(CountInked(), 3 * 5);
}

// Codes without a glyph read nothing: the table sits between guards of solid ink.
TEST(DrawChar, CodeWithoutGlyphIsABlankCell) {
    const std::size_t glyph_bytes = FontGlyphBytes(5, 8);
    // Layout: one guard glyph, the table, one guard glyph. Only the table in the middle is then
    // zeroed, so a read up to one glyph before or after it would turn up as ink.
    std::vector<uint8_t> guarded(glyph_bytes + FontTableBytes(5, 8) + glyph_bytes, 0xF8);
    std::fill_n(guarded.begin() + glyph_bytes, FontTableBytes(5, 8), 0x00);
    // The font starts after the front guard. Code 0x1F is one below the space, so without a range
    // check it would index that guard.
    const BitmapFont font{guarded.data() + glyph_bytes, 5, 8};
    // The three draws for a code share one canvas. This works because the first two must leave no
    // ink, so the count after the third belongs to the black background alone.
    for (const uint8_t code : {0x00, 0x0A, 0x1F, 0x7F, 0x80, 0xFF}) {
        NewCanvas();
        Gui_Draw_Char(10, 10, code, &font, BG_TRANSPARENT, COLOR_BLACK);
        // The unary plus turns the byte into an int; otherwise the stream would print it as a
        // character.
        EXPECT_EQ(CountInked(), 0) << "code " << +code;
        Gui_Draw_Char(10, 10, code, &font, COLOR_RED, COLOR_BLACK);
        EXPECT_EQ(CountInked(), 0) << "code " << +code;
        Gui_Draw_Char(10, 10, code, &font, COLOR_BLACK, COLOR_WHITE);
        // A code without a glyph still has a cell: all its 40 pixels take the background colour.
        // The two pictures below check that the cell begins at row 10 and column 10 and ends at
        // column 14.
        EXPECT_EQ(CountInked(), 5 * 8) << "code " << +code;
        EXPECT_EQ(Picture(9, 9, 7, 1), ".......\n");
        EXPECT_EQ(Picture(9, 10, 7, 1), ".#####.\n");
    }
}

TEST(DrawChar, NullFontDrawsNothing) {
    NewCanvas();
    Gui_Draw_Char(10, 10, 'A', nullptr, COLOR_BLACK, COLOR_BLACK);
    // The other kind of missing font: the descriptor exists and has a size, but its glyph pointer
    // is null.
    const BitmapFont no_glyphs{nullptr, 5, 8};
    Gui_Draw_Char(10, 10, 'A', &no_glyphs, COLOR_BLACK, COLOR_BLACK);
    // Null text, a null font for text and for numbers, and a null time must all return without
    // drawing. The calls share one canvas, and black on black makes any painted cell show up in
    // the single count at the end.
    Gui_Draw_Str(10, 10, nullptr, Cell5x8().get(), COLOR_BLACK, COLOR_BLACK);
    Gui_Draw_Str(10, 10, "A", nullptr, COLOR_BLACK, COLOR_BLACK);
    Gui_Draw_Num(10, 10, 5, nullptr, COLOR_BLACK, COLOR_BLACK);
    Gui_draw_time(10, 10, nullptr, Cell5x8().get(), COLOR_BLACK, COLOR_BLACK);
    EXPECT_EQ(CountInked(), 0);
}

TEST(DrawStr, EmptyStringDrawsNothing) {
    NewCanvas();
    // Black on black would turn even a blank cell into 14 * 20 = 280 inked pixels, so the count
    // proves that no cell is painted for the end of the string.
    Gui_Draw_Str(10, 10, "", Cell14x20().get(), COLOR_BLACK, COLOR_BLACK);
    EXPECT_EQ(CountInked(), 0);
}

struct StrCase {
    const char* name;
    // Size of the canvas that the test sets up without rotation; the wrap tests compare against
    // it.
    uint16_t view_width, view_height;
    uint16_t x, y;
    const char* text;
    std::vector<Placed> placed;  // where each character lands, in order
};

void PrintTo(const StrCase& c, std::ostream* os) {
    *os << c.name;
}

class StrLayout : public testing::TestWithParam<StrCase> {};

// Before each character the line test comes first: if x + 14 passes the view width, x returns to
// the start and y grows by 20. Then the page test: if y + 20 passes the view height, y returns to
// the start and x grows by 14. After drawing, x grows by 14. In the 48 x 48 case 'G' finds x = 44,
// so the line test gives (2, 42); 62 passes 48, so the page test gives (16, 2).
TEST_P(StrLayout, PlacesEachCharacterAfterTheWrapTests) {
    const StrCase& c = GetParam();
    // Must come before CharsAt, which takes its geometry from the current canvas and leaves a
    // fresh one of the same size for the string.
    NewCanvas(c.view_width, c.view_height, 0);
    const BitmapFont* font = Cell14x20().get();
    const Planes expected = CharsAt(c.placed, font);
    // The transparent background keeps the ink of all overlapping cells, so cells that return to
    // the top row do not hide what was drawn there before.
    Gui_Draw_Str(c.x, c.y, c.text, font, BG_TRANSPARENT, COLOR_BLACK);
    EXPECT_TRUE(Snapshot() == expected) << Picture(0, 0, c.view_width, 8);
}

// Font20's cell, 14 x 20.
INSTANTIATE_TEST_SUITE_P(
    Wrapping, StrLayout,
    testing::Values(
        StrCase{"ThirteenCellsOnALineTheFourteenthWraps",
                200,
                200,
                10,
                30,
                "ABCDEFGHIJKLMN",
                {{'A', 10, 30},
                 {'B', 24, 30},
                 {'C', 38, 30},
                 {'D', 52, 30},
                 {'E', 66, 30},
                 {'F', 80, 30},
                 {'G', 94, 30},
                 {'H', 108, 30},
                 {'I', 122, 30},
                 {'J', 136, 30},
                 {'K', 150, 30},
                 {'L', 164, 30},
                 {'M', 178, 30},
                 {'N', 10, 50}}},
        StrCase{"CellEndingOnTheViewWidthStays",
                200,
                200,
                172,
                0,
                "AB",
                {{'A', 172, 0}, {'B', 186, 0}}},
        StrCase{"CellEndingOnTheViewHeightStays", 200, 200, 0, 180, "A", {{'A', 0, 180}}},
        StrCase{
            "FirstCellBelowTheViewMovesRightOnTheSameRow", 200, 200, 0, 181, "A", {{'A', 14, 181}}},
        StrCase{"FirstCellThatDoesNotFitGoesDownOneCharacterPerLine",
                200,
                200,
                190,
                0,
                "ABCDEFGHIJKL",
                {{'A', 190, 20},
                 {'B', 190, 40},
                 {'C', 190, 60},
                 {'D', 190, 80},
                 {'E', 190, 100},
                 {'F', 190, 120},
                 {'G', 190, 140},
                 {'H', 190, 160},
                 {'I', 190, 180},
                 {'J', 204, 0},  // page wrap: starting row, one cell right, off the canvas
                 {'K', 190, 20},
                 {'L', 190, 40}}},
        StrCase{"PastTheBottomContinuesOnTheStartingRowOneCellRight",
                48,
                48,
                2,
                2,
                "ABCDEFGHI",
                {{'A', 2, 2},
                 {'B', 16, 2},
                 {'C', 30, 2},
                 {'D', 2, 22},
                 {'E', 16, 22},
                 {'F', 30, 22},
                 {'G', 16, 2},
                 {'H', 30, 2},
                 {'I', 2, 22}}},
        // 65530 + 14 passes the view width, though its 16-bit remainder 8 would not.
        StrCase{"LineWrapComparesTheFullSum",
                200,
                200,
                65530,
                0,
                "AB",
                {{'A', 65530, 20}, {'B', 8, 20}}},
        // From row 65530 each cell passes the view height, until a line wrap takes the
        // cursor round to row 14; a 16-bit page test would not move the cursor right.
        StrCase{"PageWrapComparesTheFullSum",
                200,
                200,
                100,
                65530,
                "ABCDEFGH",
                {{'A', 114, 65530},
                 {'B', 142, 65530},
                 {'C', 170, 65530},
                 {'D', 198, 65530},
                 {'E', 100, 14},
                 {'F', 114, 14},
                 {'G', 128, 14},
                 {'H', 142, 14}}},
        StrCase{"ControlCodesAreBlankCells",
                200,
                200,
                0,
                0,
                "A\nB\tC",
                {{'A', 0, 0}, {'B', 28, 0}, {'C', 56, 0}}}),
    [](const testing::TestParamInfo<StrCase>& param) { return param.param.name; });

// On this 48 x 48 canvas the seventh character comes back to (16, 2), the cell of 'B'. With an
// opaque white background it must wipe out the red ink of 'B', so the result depends on the order
// of drawing; transparent cells would not show that.
TEST(DrawStr, OpaqueLaterCellsPaintOverEarlierOnes) {
    NewCanvas(48, 48, 0);
    const BitmapFont* font = Cell14x20().get();
    const Planes expected = CharsAt({{'A', 2, 2},
                                     {'B', 16, 2},
                                     {'C', 30, 2},
                                     {'D', 2, 22},
                                     {'E', 16, 22},
                                     {'F', 30, 22},
                                     {'G', 16, 2}},
                                    font, COLOR_WHITE, COLOR_RED);
    Gui_Draw_Str(2, 2, "ABCDEFG", font, COLOR_WHITE, COLOR_RED);
    EXPECT_TRUE(Snapshot() == expected);
}

// A number and the exact text that it must appear as, sign included.
struct NumCase {
    int32_t number;
    const char* text;
};

TEST(DrawNum, DrawsTheDecimalTextAsDrawStrWould) {
    // INT_MIN is the hard case: its magnitude, 2147483648, does not fit in an int32_t, so it
    // cannot simply be negated in that type. Zero must still give one digit.
    const NumCase cases[] = {{12345, "12345"},
                             {0, "0"},
                             {7, "7"},
                             {-7, "-7"},
                             {INT_MAX, "2147483647"},
                             {-42, "-42"},
                             {INT_MIN, "-2147483648"}};
    const BitmapFont* font = Cell14x20().get();
    for (const NumCase& c : cases) {
        NewCanvas();
        // The string routine supplies the reference, so both calls need the same start, font and
        // colours. The longest text has 11 characters and ends at 5 + 11 * 14 = 159, so no case
        // wraps.
        Gui_Draw_Str(5, 7, c.text, font, COLOR_WHITE, COLOR_BLACK);
        const Planes expected = Snapshot();
        NewCanvas();
        Gui_Draw_Num(5, 7, c.number, font, COLOR_WHITE, COLOR_BLACK);
        EXPECT_TRUE(Snapshot() == expected) << c.number;
        // Two blank canvases would compare equal; this makes sure that something was drawn.
        EXPECT_GT(CountInked(), 0);
    }
}

TEST(DrawNum, StartPastTheViewDrawsNothing) {
    NewCanvas();
    // By the string rules the digit wraps from (201, 0) to (201, 20), which is still past the view
    // width. In the next call it moves from (0, 201) to (14, 201), still past the view height.
    // Neither wrap may bring it back onto the canvas.
    Gui_Draw_Num(201, 0, 5, Cell14x20().get(), COLOR_BLACK, COLOR_BLACK);
    Gui_Draw_Num(0, 201, 5, Cell14x20().get(), COLOR_BLACK, COLOR_BLACK);
    EXPECT_EQ(CountInked(), 0);
}

struct TimeCase {
    const char* name;
    // A pointer to the accessor and not to a font, so the font is built when the test first calls
    // it, not while the case list is set up.
    const TestFont& (*font)();
    // Distances in pixels from the start x to the eight characters of "HH:MM:SS", in order.
    std::array<uint16_t, 8> offsets;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
    *os << c.name;
}

class DrawTime : public testing::TestWithParam<TimeCase> {};

TEST_P(DrawTime, PlacesTheEightCharactersAtTheirOffsets) {
    const TimeCase& c = GetParam();
    const BitmapFont* font = c.font().get();
    const char text[] = "07:05:09";
    // Year, month, day, hour, minute, second. The one-digit values must be drawn with a leading
    // zero, as in the text above.
    const ClockTime time{2024, 6, 1, 7, 5, 9};
    // The transparent pass shows the ink of all eight glyphs. The opaque pass also fixes the order
    // of drawing, since neighbouring cells around the colons overlap and the later one wins.
    for (const uint16_t bg : {BG_TRANSPARENT, COLOR_WHITE}) {
        NewCanvas();
        std::vector<Placed> placed;
        for (std::size_t i = 0; i < 8; ++i) {
            // The sum is computed as an int, so it needs the cast: braces do not allow a narrowing
            // conversion to uint16_t.
            placed.push_back(
                {static_cast<uint8_t>(text[i]), static_cast<uint16_t>(3 + c.offsets[i]), 4});
        }
        const Planes expected = CharsAt(placed, font, bg, COLOR_BLACK);
        Gui_draw_time(3, 4, &time, font, bg, COLOR_BLACK);
        EXPECT_TRUE(Snapshot() == expected) << "bg " << bg;
    }
}

// The two digits of a field stand a full cell apart, while a colon and the digit after it are
// pulled closer. With the 14-wide cell the hours are at 0 and 14, the colon at 24, not 28, and the
// minutes at 35 and 49. The offsets are therefore listed for each font and are not multiples of
// its width.
INSTANTIATE_TEST_SUITE_P(
    FontCells, DrawTime,
    testing::Values(TimeCase{"Font8", Cell5x8, {0, 5, 8, 12, 17, 21, 25, 30}},
                    TimeCase{"Font12", Cell7x12, {0, 7, 11, 17, 24, 30, 35, 42}},
                    TimeCase{"Font16", Cell11x16, {0, 11, 18, 27, 38, 47, 55, 66}},
                    TimeCase{"Font20", Cell14x20, {0, 14, 24, 35, 49, 60, 70, 84}},
                    TimeCase{"Font24", Cell17x24, {0, 17, 29, 42, 59, 72, 85, 102}}),
    [](const testing::TestParamInfo<TimeCase>& param) { return param.param.name; });

TEST(DrawTimeFields, AboveNinetyNineShowTheirLastTwoDigits) {
    const BitmapFont* font = Cell14x20().get();
    const ClockTime shown{0, 0, 0, 23, 55, 0};
    // Reduced to two digits, 123 gives 23, 255 gives 55 and 100 gives 00, the same picture as
    // 23:55:00.
    const ClockTime large{0, 0, 0, 123, 255, 100};
    NewCanvas();
    Gui_draw_time(0, 0, &shown, font, COLOR_WHITE, COLOR_BLACK);
    const Planes expected = Snapshot();
    NewCanvas();
    Gui_draw_time(0, 0, &large, font, COLOR_WHITE, COLOR_BLACK);
    EXPECT_TRUE(Snapshot() == expected);
}

TEST(DrawTimeFields, DateFieldsAreNotDrawn) {
    const BitmapFont* font = Cell14x20().get();
    // The two values differ in year, month and day but share 12:34:56, so any trace of the date
    // would make the planes differ.
    const ClockTime one{2024, 1, 2, 12, 34, 56};
    const ClockTime other{1999, 12, 31, 12, 34, 56};
    NewCanvas();
    Gui_draw_time(0, 0, &one, font, COLOR_WHITE, COLOR_BLACK);
    const Planes expected = Snapshot();
    NewCanvas();
    Gui_draw_time(0, 0, &other, font, COLOR_WHITE, COLOR_BLACK);
    EXPECT_TRUE(Snapshot() == expected);
}

}  // namespace
