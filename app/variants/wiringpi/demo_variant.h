// What epd_demo_wiringpi does differently: wiringPi provides delay, it opens with two
// picture cycles, draws the ring and the first two text lines red and the square black,
// and leaves the board to the end of the process.
#pragma once

#include <wiringPi.h>

#include <cstdint>

#include "1in54_epd.h"
#include "epd_gui.h"
#include "pictures.h"

extern const uint8_t gImage_2[kEpdFrameBytes];  // picture 2, black/white plane
extern const uint8_t gImage_3[kEpdFrameBytes];  // picture 2, red plane

#include "pictures/gImage_2.inc"
#include "pictures/gImage_3.inc"

constexpr uint16_t kSquareColor = COLOR_BLACK;
constexpr uint16_t kRingColor = COLOR_RED;
constexpr uint16_t kFirstTextColor = COLOR_RED;
constexpr uint16_t kSecondTextColor = COLOR_RED;

constexpr uint32_t kPicturePauseMs = 2000;

inline void PictureCycle(const uint8_t* bw_plane, const uint8_t* red_plane) {
    EPD_HW_Init();
    EPD_WhiteScreen_ALL(bw_plane, red_plane);
    EPD_DeepSleep();
    delay(kPicturePauseMs);
}

inline void DemoPictureCycles() {
    PictureCycle(gImage_0, gImage_1);
    PictureCycle(gImage_2, gImage_3);
}

inline void DemoEnd() {}
