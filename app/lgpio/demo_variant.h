// What epd_demo_lgpio does differently: lgpio's access layer provides delay, no picture
// cycles, and a closing line before the board is released.
#pragma once

#include <cstdio>

#include "lgpio_port.h"

inline void Demo_Picture_Cycles() {}

inline void Demo_End() {
    std::printf("end\n");
    Gpio_unexport();
}
