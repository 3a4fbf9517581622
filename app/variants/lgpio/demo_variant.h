// What epd_demo_lgpio does differently: lgpio's access layer provides its pauses, it shows no
// pictures, draws the filled square red, and prints a closing line before it releases the
// board.
#pragma once

#include <cstdint>
#include <cstdio>

#include "epd_gui.h"
#include "lgpio_port.h"

constexpr uint16_t kSquareColor = COLOR_RED;
constexpr uint16_t kRingColor = COLOR_BLACK;
constexpr uint16_t kFirstTextColor = COLOR_BLACK;
constexpr uint16_t kSecondTextColor = COLOR_BLACK;

// The demo's pause between panel cycles, under the name wiringPi gives its own.
inline void delay(uint32_t ms) {
    Lgpio_delay(ms);
}

inline void DemoPictureCycles() {}

inline void DemoEnd() {
    std::printf("end\n");
    Gpio_unexport();
}
