// Before any Image_Init the canvas is all zero: nothing can be drawn, cleared or copied.
// A program of its own, so that no other test has set up a canvas first.
#include <gtest/gtest.h>

#include <array>

#include "canvas.h"
#include "epd_gui.h"

namespace {

TEST(BeforeImageInit, DescriptorAndPlanesAreZero) {
    EXPECT_EQ(Image.buffer, nullptr);
    EXPECT_EQ(Image.view_width, 0);
    EXPECT_EQ(Image.view_height, 0);
    EXPECT_EQ(Image.row_bytes, 0);
    EXPECT_EQ(Image.row_count, 0);
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        ASSERT_EQ(BWimage[i], 0) << i;
        ASSERT_EQ(RWimage[i], 0) << i;
    }
}

TEST(BeforeImageInit, NothingIsDrawnClearedOrCopied) {
    const gui_test::TestFont font(5, 8);
    std::array<uint8_t, kEpdFrameBytes> bitmap;
    bitmap.fill(0xFF);
    const ClockTime time{2024, 6, 1, 12, 34, 56};
    Gui_SetPixel(0, 0, COLOR_WHITE);
    Gui_Clear(0xFF);
    Gui_ClearWindows(0, 0, 200, 200, COLOR_WHITE);
    Gui_DrawBitMap(bitmap.data());
    Gui_Draw_Point(0, 0, COLOR_WHITE, 5, DOT_CENTERED);
    Gui_Draw_Line(0, 0, 100, 100, COLOR_WHITE, 5, LINE_SOLID);
    Gui_Draw_Rectangle(0, 0, 0, 0, COLOR_WHITE, FILL_SOLID, 5);
    Gui_Draw_Circle(0, 0, 50, COLOR_WHITE, FILL_SOLID, 5);
    Gui_Draw_Char(0, 0, 'A', font.get(), COLOR_WHITE, COLOR_WHITE);
    Gui_Draw_Str(0, 0, "AB", font.get(), COLOR_WHITE, COLOR_WHITE);
    Gui_Draw_Num(0, 0, 12, font.get(), COLOR_WHITE, COLOR_WHITE);
    Gui_draw_time(0, 0, &time, font.get(), COLOR_WHITE, COLOR_WHITE);
    for (std::size_t i = 0; i < kEpdFrameBytes; ++i) {
        ASSERT_EQ(BWimage[i], 0) << i;
        ASSERT_EQ(RWimage[i], 0) << i;
    }
}

}  // namespace
