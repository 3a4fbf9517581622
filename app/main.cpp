// The demo program: blanks the panel, shows the drawing showcase between white screens and
// leaves the panel white and asleep. One source for every board library; what differs
// between the programs is in each library's variant, variants/<lib>/demo_variant.h.
#include <cstdint>
#include <cstdio>

#include "1in54_epd.h"
#include "epd_gui.h"
#include "fonts.h"
#include "pictures.h"

#include "pictures/gImage_0.inc"
#include "pictures/gImage_1.inc"

#include "demo_variant.h"

#include "pictures/gImage_basemap.inc"

namespace {

constexpr uint32_t kShowcasePauseMs = 3000;
constexpr uint32_t kFirstPauseMs = 3000;
constexpr uint32_t kLastPauseMs = 2000;
constexpr uint16_t kCanvasSize = kEpdWidth;
static_assert(kEpdWidth == kEpdHeight, "the showcase canvas is square");
constexpr uint16_t kCanvasRotation = 270;  // upright after EPD_HW_Init_GUI
constexpr uint16_t kCanvasColor = 0xFF;    // recorded by Image_Init, nothing more
constexpr uint8_t kClearWhite = 0xFF;      // plane byte: eight white pixels, no red
constexpr uint32_t kThin = 1;

// One panel cycle with white content: wake and configure, fill white, refresh, sleep, pause.
void WhiteCycle(uint32_t pause_ms) {
    EPD_HW_Init();
    EPD_WhiteScreen_White();
    EPD_DeepSleep();
    delay(pause_ms);
}

// The drawing showcase: dots, lines, rectangles, circles and text on the rotated canvas.
void Showcase() {
    Image_Init(BWimage, kCanvasSize, kCanvasSize, kCanvasRotation, kCanvasColor);
    Image_Init(RWimage, kCanvasSize, kCanvasSize, kCanvasRotation, kCanvasColor);
    EPD_HW_Init_GUI();
    Gui_Clear(kClearWhite);

    Gui_Draw_Point(5, 10, COLOR_BLACK, 1, DOT_CENTERED);
    Gui_Draw_Point(5, 25, COLOR_BLACK, 2, DOT_CENTERED);
    Gui_Draw_Point(5, 40, COLOR_BLACK, 3, DOT_CENTERED);
    Gui_Draw_Point(5, 55, COLOR_BLACK, 4, DOT_CENTERED);

    Gui_Draw_Line(15, 10, 55, 50, COLOR_BLACK, kThin, LINE_SOLID);
    Gui_Draw_Line(15, 50, 55, 10, COLOR_BLACK, kThin, LINE_SOLID);

    Gui_Draw_Rectangle(15, 10, 55, 50, COLOR_BLACK, FILL_OUTLINE, kThin);
    Gui_Draw_Rectangle(70, 10, 110, 50, kSquareColor, FILL_SOLID, kThin);

    Gui_Draw_Circle(135, 30, 18, kRingColor, FILL_OUTLINE, kThin);
    Gui_Draw_Circle(176, 30, 18, COLOR_BLACK, FILL_SOLID, kThin);

    Gui_Draw_Str(10, 75, "abcdefg", &Font12, BG_TRANSPARENT, kFirstTextColor);
    Gui_Draw_Str(10, 100, "ABCabc012345", &Font16, BG_TRANSPARENT, kSecondTextColor);
    Gui_Draw_Str(10, 130, "1.54\" E-Paper", &Font20, BG_TRANSPARENT, COLOR_RED);
    Gui_Draw_Str(10, 160, "VELMORANT", &Font24, BG_TRANSPARENT, COLOR_RED);

    EPD_Display(BWimage, RWimage);
    EPD_DeepSleep();
    delay(kShowcasePauseMs);
}

}  // namespace

int main() {
    std::printf("1.54inch epaper demo\r\n");
    EPD_GPIO_Init();

    DemoPictureCycles();
    WhiteCycle(kFirstPauseMs);

    std::printf("NewImage:BlackImage and RedImage\r\n");
    Showcase();

    WhiteCycle(kLastPauseMs);
    DemoEnd();
    return 0;
}
