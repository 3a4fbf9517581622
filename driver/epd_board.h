// What the panel driver needs from the board, defined once per board library (lgpio or
// wiringPi) beside that library's byte transport and EPD_GPIO_Init.
#pragma once

#include <cstdint>

namespace epd {

void BoardWriteReset(uint8_t level);  // PIN_RST
uint8_t BoardReadBusy();              // PIN_BUSY; any non-zero value is busy
uint32_t BoardMillis();               // a millisecond clock of the board library

}  // namespace epd
