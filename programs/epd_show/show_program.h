// The show program's name, epd_show_<board library>: the one thing its source does not share
// between the board libraries, given by the build.
#pragma once

#ifndef EPD_SHOW_PROGRAM
#error "EPD_SHOW_PROGRAM names the program: epd_show_<board library>"
#endif

constexpr char kShowProgram[] = EPD_SHOW_PROGRAM;
