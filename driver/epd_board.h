// What the panel driver needs from the board, defined once per board library (lgpio or
// wiringPi) beside that library's byte transport and EPD_GPIO_Init. Its clock is the kit's
// one clock (epd_clock.h), which the link supplies beside the board library.
#pragma once

#include <cstdint>

namespace epd {

// BoardReadBusy when the board library could not read the line: not a level, so the wait
// ends at once rather than take it for a busy panel.
constexpr uint8_t kBusyUnreadable = 0xFF;

void BoardWriteReset(uint8_t level);  // PIN_RST
uint8_t BoardReadBusy();              // PIN_BUSY: 0 ready, kBusyUnreadable, else busy

}  // namespace epd
