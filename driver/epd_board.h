// What the panel driver needs from the board, defined once per board library (lgpio or
// wiringPi) beside that library's byte transport and EPD_GPIO_Init. Its clock is the kit's
// one clock (epd_clock.h), which the link supplies beside the board library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// Each board library's EPD_GPIO_Init notes that the board is set up, first of all (whether its
// lines and SPI then open or not: a failed set-up is the board's to report), and
// EPD_GPIO_Release that it is not. Without it, every driver operation sends nothing, waits for
// nothing, and says once on standard error that EPD_GPIO_Init() was not called.
void NoteBoardSetUp(bool set_up);
bool BoardSetUp();
// For the board's own doors to the wire (Epaper_Write_Command, Epaper_Write_Data): true, having
// said so once, where the board was never set up.
bool RefuseUnsetBoard();

// ---- What a program needs to know of the board, in the kit's own terms -----------------------

// What keeps the board from carrying a panel cycle after EPD_GPIO_Init, whatever the board
// library: its lines could not be had (lgpio's GPIO chip, wiringPi's own set-up), or SPI could
// not be opened.
enum class BoardFault : uint8_t { kNone, kLines, kSpi };

struct BoardProblem {
    BoardFault fault = BoardFault::kNone;
    // For the user: what failed, the board library's reason, what to check, and that nothing
    // was sent.
    std::string message;
};

// After EPD_GPIO_Init: what keeps the board from a panel cycle, if anything.
BoardProblem BoardOpenProblem();

// Why BUSY could not be read, in the board library's words, from the code the last busy wait
// kept (Epaper_Busy_Read_Error).
std::string BoardBusyReadProblem(int error);

// A board library that ends the program in its own set-up (wiringPi on a board it cannot
// identify) is made to end it with this status, which the show programs give for a board that
// cannot be set up.
constexpr int kBoardEndedStatus = 3;

}  // namespace epd
