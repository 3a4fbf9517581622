// The canvas descriptor and the pixel model: set-up, rotation, mirror, clipping, colours,
// whole-plane fills, windows and bitmap copies.
#include <gtest/gtest.h>

#include <cstring>

#include "canvas.h"
#include "epd_gui.h"

namespace {

using gui_test::NewCanvas;
using gui_test::Planes;
using gui_test::Snapshot;

// The bytes that differ between two snapshots of one plane.
std::vector<std::pair<std::size_t, uint8_t>> Changes(
    const std::array<uint8_t, kEpdFrameBytes>& before,
    const std::array<uint8_t, kEpdFrameBytes>& after) {
    // Each entry pairs a byte's index with its new value, in rising index order, so a test can
    // compare the result with a literal list. Equal snapshots give an empty vector.
    std::vector<std::pair<std::size_t, uint8_t>> changed;
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        if (before[i] != after[i]) {
            changed.emplace_back(i, after[i]);
        }
    }
    return changed;
}

// The expected byte and mask follow from the stored position: byte = row * 25 + column / 8, mask =
// 0x80 >> (column % 8). Unrotated (10, 20) gives 20 * 25 + 1 = 501 and 0x80 >> 2 = 0x20. MIRROR_X
// turns column 10 into 199 - 10 = 189, hence byte 500 + 23 = 523 and mask 0x80 >> 5 = 0x04.
struct MappingCase {
    uint16_t rotation;
    uint8_t mirror;
    uint16_t x;
    uint16_t y;
    std::size_t byte;
    uint8_t mask;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing case; without
// it the struct would be printed as raw bytes. The unary plus promotes the 8-bit mirror code to
// int, which would otherwise be streamed as a character.
void PrintTo(const MappingCase& c, std::ostream* os) {
    *os << "rotation " << c.rotation << " mirror " << +c.mirror << " (" << c.x << ", " << c.y
        << ")";
}

class PixelMapping : public testing::TestWithParam<MappingCase> {};

TEST_P(PixelMapping, BlackPixelClearsOneBitOfItsStoredByte) {
    const MappingCase& c = GetParam();
    NewCanvas(200, 200, c.rotation);
    // The mirror is set after the canvas is made because Image_Init puts the mode back to
    // MIRROR_NONE.
    Gui_SetMirror(c.mirror);
    const Planes before = Snapshot();
    Gui_SetPixel(c.x, c.y, COLOR_BLACK);
    const Planes after = Snapshot();
    using Change = std::pair<std::size_t, uint8_t>;
    // The byte starts as 0xFF, so mask 0x20 must leave 0xDF. Comparing the whole list also fails
    // the test if a second byte changed anywhere in the plane.
    EXPECT_EQ(Changes(before.bw, after.bw),
              (std::vector<Change>{{c.byte, static_cast<uint8_t>(0xFF & ~c.mask)}}));
    EXPECT_TRUE(Changes(before.rw, after.rw).empty());
}

// The showcase's 200 x 200 canvas; mirror codes act on the stored coordinates.
INSTANTIATE_TEST_SUITE_P(
    EveryRotationAndMirror, PixelMapping,
    testing::Values(
        MappingCase{0, MIRROR_NONE, 0, 0, 0, 0x80}, MappingCase{0, MIRROR_NONE, 10, 20, 501, 0x20},
        MappingCase{0, MIRROR_NONE, 199, 0, 24, 0x01}, MappingCase{0, MIRROR_X, 0, 0, 24, 0x01},
        MappingCase{0, MIRROR_X, 10, 20, 523, 0x04}, MappingCase{0, MIRROR_X, 199, 0, 0, 0x80},
        MappingCase{0, MIRROR_Y, 0, 0, 4975, 0x80}, MappingCase{0, MIRROR_Y, 10, 20, 4476, 0x20},
        MappingCase{0, MIRROR_Y, 199, 0, 4999, 0x01}, MappingCase{0, MIRROR_XY, 0, 0, 4999, 0x01},
        MappingCase{0, MIRROR_XY, 10, 20, 4498, 0x04},
        MappingCase{0, MIRROR_XY, 199, 0, 4975, 0x80}, MappingCase{90, MIRROR_NONE, 0, 0, 24, 0x01},
        MappingCase{90, MIRROR_NONE, 10, 20, 272, 0x10},
        MappingCase{90, MIRROR_NONE, 199, 0, 4999, 0x01}, MappingCase{90, MIRROR_X, 0, 0, 0, 0x80},
        MappingCase{90, MIRROR_X, 10, 20, 252, 0x08}, MappingCase{90, MIRROR_X, 199, 0, 4975, 0x80},
        MappingCase{90, MIRROR_Y, 0, 0, 4999, 0x01}, MappingCase{90, MIRROR_Y, 10, 20, 4747, 0x10},
        MappingCase{90, MIRROR_Y, 199, 0, 24, 0x01}, MappingCase{90, MIRROR_XY, 0, 0, 4975, 0x80},
        MappingCase{90, MIRROR_XY, 10, 20, 4727, 0x08}, MappingCase{90, MIRROR_XY, 199, 0, 0, 0x80},
        MappingCase{180, MIRROR_NONE, 0, 0, 4999, 0x01},
        MappingCase{180, MIRROR_NONE, 10, 20, 4498, 0x04},
        MappingCase{180, MIRROR_NONE, 199, 0, 4975, 0x80},
        MappingCase{180, MIRROR_X, 0, 0, 4975, 0x80},
        MappingCase{180, MIRROR_X, 10, 20, 4476, 0x20},
        MappingCase{180, MIRROR_X, 199, 0, 4999, 0x01}, MappingCase{180, MIRROR_Y, 0, 0, 24, 0x01},
        MappingCase{180, MIRROR_Y, 10, 20, 523, 0x04}, MappingCase{180, MIRROR_Y, 199, 0, 0, 0x80},
        MappingCase{180, MIRROR_XY, 0, 0, 0, 0x80}, MappingCase{180, MIRROR_XY, 10, 20, 501, 0x20},
        MappingCase{180, MIRROR_XY, 199, 0, 24, 0x01},
        MappingCase{270, MIRROR_NONE, 0, 0, 4975, 0x80},
        MappingCase{270, MIRROR_NONE, 10, 20, 4727, 0x08},
        MappingCase{270, MIRROR_NONE, 199, 0, 0, 0x80},
        MappingCase{270, MIRROR_X, 0, 0, 4999, 0x01},
        MappingCase{270, MIRROR_X, 10, 20, 4747, 0x10},
        MappingCase{270, MIRROR_X, 199, 0, 24, 0x01}, MappingCase{270, MIRROR_Y, 0, 0, 0, 0x80},
        MappingCase{270, MIRROR_Y, 10, 20, 252, 0x08},
        MappingCase{270, MIRROR_Y, 199, 0, 4975, 0x80}, MappingCase{270, MIRROR_XY, 0, 0, 24, 0x01},
        MappingCase{270, MIRROR_XY, 10, 20, 272, 0x10},
        MappingCase{270, MIRROR_XY, 199, 0, 4999, 0x01}));

TEST(ImageInit, RowBytesRoundUpToWholeBytes) {
    // The expected value is (width + 7) / 8: 8 columns fit one byte, 9 need two, and 201 need 26.
    // Width 0 gives rows of no bytes, yet the row count is still kept as 1.
    const std::vector<std::pair<uint16_t, uint16_t>> cases{{0, 0}, {1, 1},    {7, 1},    {8, 1},
                                                           {9, 2}, {199, 25}, {200, 25}, {201, 26}};
    for (const auto& [width, row_bytes] : cases) {
        Image_Init(BWimage, width, 1, 0, COLOR_WHITE);
        EXPECT_EQ(Image.row_bytes, row_bytes) << "width " << width;
        EXPECT_EQ(Image.row_count, 1) << "width " << width;
    }
}

struct ViewCase {
    uint16_t rotate;
    uint16_t view_width;
    uint16_t view_height;
};

TEST(ImageInit, SetsEveryFieldAndSwapsTheViewForQuarterTurnsAndUnknownRotations) {
    // The plane is deliberately not square, so that a swapped view can be told from an unswapped
    // one. Rotation 45 stands for any code other than the four quarter turns.
    const ViewCase cases[] = {
        {0, 16, 200}, {90, 200, 16}, {180, 16, 200}, {270, 200, 16}, {45, 200, 16}};
    for (const ViewCase& c : cases) {
        // A mode other than the default is set first, so that finding MIRROR_NONE below proves
        // that Image_Init resets it.
        Gui_SetMirror(MIRROR_XY);
        Image_Init(RWimage, 16, 200, c.rotate, 0x1234);
        EXPECT_EQ(Image.buffer, RWimage);
        EXPECT_EQ(Image.view_width, c.view_width) << "rotate " << c.rotate;
        EXPECT_EQ(Image.view_height, c.view_height) << "rotate " << c.rotate;
        EXPECT_EQ(Image.plane_width, 16);
        EXPECT_EQ(Image.plane_height, 200);
        EXPECT_EQ(Image.init_color, 0x1234);
        EXPECT_EQ(Image.rotation, c.rotate);
        EXPECT_EQ(Image.mirror_mode, MIRROR_NONE);
        // Row bytes and row count come from the stored plane, 16 / 8 = 2 by 200, so they stay the
        // same when the view is swapped.
        EXPECT_EQ(Image.row_bytes, 2);
        EXPECT_EQ(Image.row_count, 200);
    }
}

TEST(ImageInit, UnknownRotationDrawsNoPixelButStillClears) {
    NewCanvas(200, 200, 45);
    const Planes before = Snapshot();
    Gui_ClearWindows(0, 0, 200, 200, COLOR_BLACK);
    // Both inks are tried because black clears bits in one plane and red in the other.
    Gui_ClearWindows(0, 0, 200, 200, COLOR_RED);
    EXPECT_TRUE(Snapshot() == before);
    // Gui_Clear fills bytes by the plane's geometry and needs no mapping from logical to stored
    // coordinates, so an unknown rotation does not stop it.
    Gui_Clear(0x00);
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        ASSERT_EQ(BWimage[i], 0x00);
        ASSERT_EQ(RWimage[i], 0x00);
    }
}

struct OversizeCase {
    uint16_t width;
    uint16_t height;
    bool fits;
};

// A plane of row_bytes * row_count bytes must fit the 5000-byte planes; otherwise the canvas
// is empty and nothing can be drawn, cleared or copied.
TEST(ImageInit, GeometryLargerThanThePlanesLeavesAnEmptyCanvas) {
    // The limit applies to whole bytes, not pixels. 201 x 200 needs 26 * 200 = 5200 bytes and 200
    // x 201 needs 25 * 201 = 5025, both too many. 40000 x 1 and 8 x 5000 need exactly 5000 and
    // fit, while one more column or row makes 5001.
    const OversizeCase cases[] = {{200, 200, true}, {201, 200, false},    {200, 201, false},
                                  {40000, 1, true}, {40001, 1, false},    {8, 5000, true},
                                  {8, 5001, false}, {65535, 65535, false}};
    std::array<uint8_t, kEpdFrameBytes> source{};
    for (const OversizeCase& c : cases) {
        NewCanvas(c.width, c.height, 0);
        // No case here has width 0, so a non-zero row size can stand for a geometry that was
        // accepted.
        EXPECT_EQ(Image.row_bytes != 0, c.fits) << c.width << " x " << c.height;
        if (c.fits) {
            continue;
        }
        EXPECT_EQ(Image.view_width, 0);
        EXPECT_EQ(Image.view_height, 0);
        EXPECT_EQ(Image.plane_width, 0);
        EXPECT_EQ(Image.plane_height, 0);
        EXPECT_EQ(Image.row_count, 0);
        // The chosen plane is still recorded although the geometry is zeroed.
        EXPECT_EQ(Image.buffer, BWimage);
        const Planes before = Snapshot();
        Gui_Clear(0x00);
        Gui_DrawBitMap(source.data());
        Gui_SetPixel(0, 0, COLOR_BLACK);
        Gui_Draw_Point(1, 1, COLOR_BLACK, 1, DOT_CENTERED);
        // A start test of the form x > view_width, as the reference walks have it, lets (0, 0)
        // through even when the view is 0 wide. The dots of width 100 must then be dropped pixel
        // by pixel.
        Gui_Draw_Rectangle(0, 0, 0, 0, COLOR_BLACK, FILL_OUTLINE, 100);
        EXPECT_TRUE(Snapshot() == before) << c.width << " x " << c.height;
    }
}

TEST(ImageInit, LargestSingleRowPlaneReachesTheLastByte) {
    NewCanvas(40000, 1, 0);
    // Column 39999 is byte 39999 / 8 = 4999 with remainder 7, so mask 0x01 is cleared and 0xFF
    // becomes 0xFE. The coordinate is also beyond what a signed 16-bit value could hold.
    Gui_SetPixel(39999, 0, COLOR_BLACK);
    EXPECT_EQ(BWimage[kEpdFrameBytes - 1], 0xFE);
}

TEST(CanvasSetters, IgnoreUnknownRotationAndMirrorCodes) {
    NewCanvas(16, 200, 90);
    Gui_SetMirror(MIRROR_Y);
    GuiImage before = Image;
    Gui_SetRotate(45);
    // 4 is the first code past MIRROR_XY, and 255 is the largest the 8-bit field can hold.
    Gui_SetMirror(4);
    Gui_SetMirror(255);
    EXPECT_EQ(std::memcmp(&before, &Image, sizeof Image), 0);

    Gui_SetRotate(180);
    Gui_SetMirror(MIRROR_X);
    EXPECT_EQ(Image.rotation, 180);
    EXPECT_EQ(Image.mirror_mode, MIRROR_X);
    // The old copy is edited by hand in just these two fields, so the comparison shows that view
    // sizes, row size and buffer survive the setters.
    before.rotation = 180;
    before.mirror_mode = MIRROR_X;
    EXPECT_EQ(std::memcmp(&before, &Image, sizeof Image), 0) << "nothing else changes";
}

TEST(CanvasSetters, SelectImageChangesOnlyTheBuffer) {
    NewCanvas(200, 200, 270);
    GuiImage expected = Image;
    Gui_SelectImage(RWimage);
    expected.buffer = RWimage;
    EXPECT_EQ(std::memcmp(&expected, &Image, sizeof Image), 0);
}

// The view keeps the sizes Image_Init gave it: after a quarter turn a logical y of 16 or more
// wraps below stored column 0 and is dropped.
TEST(CanvasSetters, RotateKeepsTheViewAndDropsPointsPastThePlane) {
    NewCanvas(16, 200, 0);
    Gui_SetRotate(90);
    EXPECT_EQ(Image.view_width, 16);
    EXPECT_EQ(Image.view_height, 200);
    const Planes before = Snapshot();
    // At rotation 90 the stored row is x and the stored column is plane_width - 1 - y. Here y = 16
    // gives 15 - 16 = -1, while y = 15 below gives column 0.
    Gui_SetPixel(3, 16, COLOR_BLACK);
    Gui_SetPixel(3, 199, COLOR_BLACK);
    EXPECT_TRUE(Snapshot() == before);
    Gui_SetPixel(3, 15, COLOR_BLACK);  // stored column 0, row 3
    EXPECT_EQ(BWimage[3 * 2], 0x7F);
}

TEST(SetPixel, CoordinatesOfTheViewSizeDrawNothingInAnyRotationOrMirror) {
    for (const uint16_t rotate : {0, 90, 180, 270}) {
        for (uint8_t mirror = MIRROR_NONE; mirror <= MIRROR_XY; ++mirror) {
            NewCanvas(200, 200, rotate);
            Gui_SetMirror(mirror);
            const Planes before = Snapshot();
            // The partner coordinate also takes valid values such as 0 and 199, so one axis out of
            // range must be enough to drop the pixel. 200 is the first coordinate outside the
            // view.
            for (const uint16_t other : {0, 100, 199, 200, 65535}) {
                Gui_SetPixel(200, other, COLOR_BLACK);
                Gui_SetPixel(other, 200, COLOR_RED);
                Gui_SetPixel(65535, other, COLOR_BLACK);
                Gui_SetPixel(other, 65535, COLOR_RED);
            }
            EXPECT_TRUE(Snapshot() == before) << "rotate " << rotate << " mirror " << +mirror;
        }
    }
}

struct ColourCase {
    uint16_t color;
    char pixel;  // as gui_test::Picture shows it
};

TEST(SetPixel, ColourCodesAreComparedInAllSixteenBits) {
    // Several codes share a low byte with an ink: 0x0100 would turn black and 0x01FF or 0xFFFF red
    // if just eight bits were compared. Anything but the exact black and red codes draws white.
    const ColourCase cases[] = {{0x0000, '#'}, {0x00FF, 'R'}, {0x0001, '.'}, {0x00FE, '.'},
                                {0x0100, '.'}, {0xFF00, '.'}, {0x01FF, '.'}, {0xFFFF, '.'}};
    for (const ColourCase& c : cases) {
        // White shows only on a canvas that is not white already.
        NewCanvas(200, 200, 0, c.pixel == '.' ? 0x00 : 0xFF);
        Gui_SetPixel(0, 0, c.color);
        EXPECT_EQ(gui_test::Picture(0, 0, 1, 1), std::string{c.pixel} + "\n")
            << "colour 0x" << std::hex << c.color;
    }
}

TEST(SetPixel, ChangesOnlyItsOwnBitInBothPlanes) {
    NewCanvas(200, 200, 0);
    // Mixed bit patterns reveal a write that disturbs neighbouring bits. The steps build on each
    // other: black takes 0xA5 to 0x85, red takes 0x3C to 0x1C and leaves the black bit cleared,
    // and white sets the bit in both planes, restoring 0xA5 and 0x3C.
    BWimage[1] = 0xA5;
    RWimage[1] = 0x3C;
    const uint16_t x = 8 + 2;  // byte 1, mask 0x20
    Gui_SetPixel(x, 0, COLOR_BLACK);
    EXPECT_EQ(BWimage[1], 0x85);
    EXPECT_EQ(RWimage[1], 0x3C);
    Gui_SetPixel(x, 0, COLOR_RED);
    EXPECT_EQ(BWimage[1], 0x85);
    EXPECT_EQ(RWimage[1], 0x1C);
    Gui_SetPixel(x, 0, COLOR_WHITE);
    EXPECT_EQ(BWimage[1], 0xA5);
    EXPECT_EQ(RWimage[1], 0x3C);
    EXPECT_EQ(BWimage[0], 0xFF);
    EXPECT_EQ(BWimage[2], 0xFF);
}

TEST(Clear, StoresTheLowByteInEveryByteOfBothPlanes) {
    NewCanvas(200, 200, 270);
    Gui_Clear(0x1234);
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        // ASSERT ends the test at the first wrong byte, which avoids thousands of failure
        // messages.
        ASSERT_EQ(BWimage[i], 0x34) << i;
        ASSERT_EQ(RWimage[i], 0x34) << i;
    }
}

TEST(Clear, FillsOnlyTheBytesOfTheCanvasGeometry) {
    NewCanvas(16, 16, 90, 0x00);
    Gui_Clear(0xFF);
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        // A 16 x 16 plane has 2 bytes in each of 16 rows, so the first 32 bytes are filled and the
        // rest keep the starting 0x00.
        const uint8_t expected = i < 2 * 16 ? 0xFF : 0x00;
        ASSERT_EQ(BWimage[i], expected) << i;
        ASSERT_EQ(RWimage[i], expected) << i;
    }
}

TEST(ClearWindows, EmptyWindowDrawsNothing) {
    NewCanvas();
    const Planes before = Snapshot();
    // The three windows have no width, no height, and a start beyond the end in x.
    Gui_ClearWindows(10, 10, 10, 20, COLOR_BLACK);
    Gui_ClearWindows(10, 10, 20, 10, COLOR_BLACK);
    Gui_ClearWindows(20, 20, 10, 30, COLOR_BLACK);
    EXPECT_TRUE(Snapshot() == before);
}

TEST(ClearWindows, EndsAreExclusiveAndCoordinatesLogical) {
    NewCanvas(200, 200, 270);
    const Planes before = Snapshot();
    Gui_ClearWindows(0, 0, 2, 1, COLOR_BLACK);
    const Planes after = Snapshot();
    // Logical (0, 0) is stored (0, 199), logical (1, 0) stored (0, 198).
    using Change = std::pair<std::size_t, uint8_t>;
    // Rows 198 and 199 begin at bytes 198 * 25 = 4950 and 199 * 25 = 4975. Logical (1, 0) comes
    // first because the list is ordered by byte index, not by drawing order.
    EXPECT_EQ(Changes(before.bw, after.bw), (std::vector<Change>{{4950, 0x7F}, {4975, 0x7F}}));
    EXPECT_TRUE(Changes(before.rw, after.rw).empty());
}

TEST(ClearWindows, WindowPastTheViewIsClipped) {
    NewCanvas();
    Gui_ClearWindows(195, 197, 65535, 65535, COLOR_BLACK);
    // Columns 195 to 199 and rows 197 to 199 remain after clipping. The picture starts one column
    // and one row earlier to show that the window does not spill over its start.
    EXPECT_EQ(gui_test::CountInked(), 5 * 3);
    EXPECT_EQ(gui_test::Picture(194, 196, 6, 4), gui_test::Art({"......",  //
                                                                ".#####",  //
                                                                ".#####",  //
                                                                ".#####"}));
}

TEST(DrawBitMap, CopiesIntoTheSelectedPlaneOnly) {
    std::array<uint8_t, kEpdFrameBytes> source{};
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        // Multiplying by 7 makes neighbouring bytes differ, so a shifted copy is noticed. The
        // first and last values are 0x00 and 0xB1, which lets the 0xFF checks below detect a copy
        // into the wrong plane.
        source[i] = static_cast<uint8_t>(i * 7);
    }
    NewCanvas();
    Image_Init(RWimage, 200, 200, 270, 255);  // the showcase's second set-up
    Gui_DrawBitMap(source.data());
    EXPECT_EQ(std::memcmp(RWimage, source.data(), kEpdFrameBytes), 0);
    EXPECT_EQ(BWimage[0], 0xFF);
    EXPECT_EQ(BWimage[kEpdFrameBytes - 1], 0xFF);

    // The planes start white again, which removes the bitmap just copied into RWimage. This time
    // the target is chosen by Gui_SelectImage instead of by Image_Init.
    NewCanvas();
    Gui_SelectImage(BWimage);
    Gui_DrawBitMap(source.data());
    EXPECT_EQ(std::memcmp(BWimage, source.data(), kEpdFrameBytes), 0);
    EXPECT_EQ(RWimage[0], 0xFF);
    EXPECT_EQ(RWimage[kEpdFrameBytes - 1], 0xFF);
}

TEST(DrawBitMap, CopiesTheCanvasBytesOnlyAndIgnoresNullPointers) {
    std::array<uint8_t, kEpdFrameBytes> source{};
    NewCanvas(16, 16, 0);
    Gui_DrawBitMap(source.data());
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        // The source is all zeros on a white canvas, so the copied length is visible: 2 * 16 = 32
        // bytes.
        ASSERT_EQ(BWimage[i], i < 2 * 16 ? 0x00 : 0xFF) << i;
    }
    NewCanvas();
    const Planes before = Snapshot();
    Gui_DrawBitMap(nullptr);
    // The null source and the null target are tried separately, each with the other pointer valid.
    // The descriptor keeps the null buffer when the test ends, so a later test must set up its own
    // canvas.
    Gui_SelectImage(nullptr);
    Gui_DrawBitMap(source.data());
    EXPECT_TRUE(Snapshot() == before);
}

}  // namespace
