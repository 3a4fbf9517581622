// What epd_demo_wiringpi does differently: wiringPi provides delay, and the board is left
// to the end of the process.
#pragma once

#include <wiringPi.h>

inline void Demo_Picture_Cycles() {}

inline void Demo_End() {}
