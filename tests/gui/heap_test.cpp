// No drawing call allocates: every allocation of this test program is counted, through a
// replaced global operator new and linker-wrapped malloc, calloc and realloc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "allocation_count.h"
#include "canvas.h"
#include "epd_gui.h"

namespace {

using allocation_count::During;

// The pointers go through volatile variables so that the compiler keeps the allocations.
TEST(Heap, CountingSeesAnAllocation) {
    EXPECT_EQ(During([] {
                  int* volatile p = new int(1);
                  delete p;
              }),
              1);
    EXPECT_EQ(During([] {
                  void* volatile p = std::malloc(8);
                  std::free(p);
              }),
              1);
}

TEST(Heap, NoDrawingCallAllocates) {
    const gui_test::TestFont font(14, 20);
    const ClockTime time{2024, 6, 1, 12, 34, 56};
    std::array<uint8_t, kEpdFrameBytes> bitmap{};
    constexpr uint32_t kHuge = std::numeric_limits<uint32_t>::max();
    // The circle's error line is printed once first, so that the C library sets up the
    // buffer of standard output outside the count.
    Gui_Draw_Circle(201, 0, 1, COLOR_BLACK, FILL_OUTLINE, 1);
    const int count = During([&] {
        Image_Init(BWimage, 200, 200, 270, 255);
        Image_Init(RWimage, 200, 200, 270, 255);
        Image_Init(RWimage, 201, 200, 0, 255);
        Image_Init(RWimage, 200, 200, 270, 255);
        Gui_SelectImage(BWimage);
        Gui_SetRotate(90);
        Gui_SetMirror(MIRROR_XY);
        Gui_Clear(0xFF);
        Gui_ClearWindows(0, 0, 65535, 65535, COLOR_RED);
        Gui_DrawBitMap(bitmap.data());
        for (const uint32_t size : {0u, 1u, 3u, 16384u, kHuge}) {
            Gui_SetPixel(10, 10, COLOR_BLACK);
            Gui_Draw_Point(100, 100, COLOR_BLACK, size, DOT_CENTERED);
            Gui_Draw_Point(100, 100, COLOR_BLACK, size, 0);
            Gui_Draw_Line(0, 0, 65535, 200, COLOR_BLACK, size, LINE_SOLID);
            Gui_Draw_Line(0, 0, 65535, 200, COLOR_BLACK, size, LINE_DOTTED);
            Gui_Draw_Rectangle(10, 10, 190, 190, COLOR_RED, FILL_OUTLINE, size);
            Gui_Draw_Rectangle(10, 10, 190, 190, COLOR_RED, FILL_SOLID, size);
            Gui_Draw_Circle(100, 100, 65535, COLOR_WHITE, FILL_OUTLINE, size);
            Gui_Draw_Circle(100, 100, 65535, COLOR_WHITE, FILL_SOLID, size);
            Gui_Draw_Circle(201, 100, 5, COLOR_WHITE, FILL_SOLID, size);
        }
        Gui_Draw_Char(10, 10, 'A', font.get(), COLOR_WHITE, COLOR_BLACK);
        Gui_Draw_Char(10, 10, 0x7F, font.get(), COLOR_WHITE, COLOR_BLACK);
        Gui_Draw_Str(10, 10, "Hello, e-paper: wrapped over many lines and pages", font.get(),
                     BG_TRANSPARENT, COLOR_RED);
        Gui_Draw_Num(10, 10, std::numeric_limits<int32_t>::min(), font.get(), COLOR_WHITE,
                     COLOR_BLACK);
        Gui_draw_time(10, 10, &time, font.get(), COLOR_WHITE, COLOR_BLACK);
    });
    EXPECT_EQ(count, 0);
}

}  // namespace
