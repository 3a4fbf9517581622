// What the panel driver needs from the board, defined once per board library (lgpio or
// wiringPi) beside that library's byte transport and EPD_GPIO_Init.
#pragma once

#include <cstdint>

namespace epd {

// BoardReadBusy when the board library could not read the line: not a level, so the wait
// ends at once rather than take it for a busy panel.
constexpr uint8_t kBusyUnreadable = 0xFF;

void BoardWriteReset(uint8_t level);  // PIN_RST
uint8_t BoardReadBusy();              // PIN_BUSY: 0 ready, kBusyUnreadable, else busy
uint32_t BoardMillis();               // a millisecond clock of the board library

}  // namespace epd
