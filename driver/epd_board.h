// What the panel driver needs from the board, defined once per board library (lgpio or
// wiringPi) beside that library's byte transport and EPD_GPIO_Init. Its clock is the kit's
// one clock (epd_clock.h), which the link supplies beside the board library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace epd {

// The most bytes one SPI transfer may carry: spidev's buffer, 4096 bytes unless its module
// parameter bufsiz says otherwise; a longer transfer fails with EMSGSIZE and sends nothing.
constexpr size_t kBoardMaxTransferBytes = 4096;

void BoardWriteReset(uint8_t level);  // PIN_RST
// PIN_BUSY: 0 ready, 1 busy, or the board library's negative error code when it could not be
// read.
int BoardReadBusy();
// Sleeps through the board library's own sleep, which the simulated board sees as the program
// sleeping.
void BoardSleepMs(uint32_t ms);

// A run of data bytes on the streaming path: BoardBeginData sets D/C high for the whole run
// (and, where the board drives chip select by hand, selects the panel), BoardSendData sends
// one piece of at most kBoardMaxTransferBytes as one SPI transfer (the board may overwrite
// the piece: wiringPi's transfer is full duplex), BoardEndData ends the run.
void BoardBeginData();
void BoardSendData(uint8_t* bytes, size_t count);
void BoardEndData();

}  // namespace epd
