// What epd_show_wiringpi does differently: its name, how it tells that wiringPi could not set
// itself up, open SPI or read BUSY, how it sleeps, and that it leaves the release of the board to
// the process exit.
#pragma once

#include <wiringPi.h>

#include <cstdint>
#include <optional>
#include <string>

#include "1in54_epd_wiringpi.h"
#include "show.h"

constexpr char kShowProgram[] = "epd_show_wiringpi";
// The driver ends the program with this status when wiringPi ends it in its set-up.
static_assert(kEpdExitUnknownBoard == kExitBoard, "a board wiringPi cannot identify");

// After EPD_GPIO_Init: the failure that stops the panel cycle, if any.
inline std::optional<BoardFailure> ShowBoardFailure() {
    if (Wiringpi_setup_result < 0) {
        return BoardFailure{kExitBoard,
                            "wiringPi could not set itself up: check that this user may use "
                            "GPIO, or run with sudo; nothing was sent"};
    }
    if (Wiringpi_spi_fd < 0) {
        return BoardFailure{kExitSpi,
                            "wiringPi cannot open SPI channel 0: enable SPI and check that "
                            "this user may use it; nothing was sent"};
    }
    return std::nullopt;
}

// Why the driver could not read BUSY: wiringPi gives no reason.
inline std::string ShowBusyReadError(int) {
    return "wiringPi cannot read pin 5";
}

inline void ShowSleepMs(uint32_t ms) {
    delay(ms);
}

// wiringPi holds the board until the process ends.
inline void ShowRelease() {}
