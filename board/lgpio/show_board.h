// What epd_show_lgpio does differently: its name, how it tells that lgpio could not open the
// GPIO chip or SPI or read BUSY, how it sleeps and how it releases the board.
#pragma once

#include <lgpio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "lgpio_port.h"
#include "show.h"

constexpr char kShowProgram[] = "epd_show_lgpio";

// After EPD_GPIO_Init: the failure that stops the panel cycle, if any.
inline std::optional<BoardFailure> ShowBoardFailure() {
    if (Gpio_handle < 0) {
        return BoardFailure{kExitBoard, std::string("cannot open the GPIO chip (") +
                                            lguErrorText(Gpio_handle) +
                                            "): check that this user may use GPIO, or run "
                                            "with sudo; nothing was sent"};
    }
    if (SPI_handle < 0) {
        return BoardFailure{kExitSpi, std::string("cannot open SPI bus 0, chip select 0 (") +
                                          lguErrorText(SPI_handle) +
                                          "): enable SPI and check that this user may use "
                                          "it; nothing was sent"};
    }
    return std::nullopt;
}

// Why the driver could not read BUSY, from lgpio's error code (Epaper_Busy_Read_Error).
inline std::string ShowBusyReadError(int error) {
    return "lgpio cannot read GPIO " + std::to_string(PIN_BUSY) + ": " + lguErrorText(error);
}

// Through lgpio.
inline void ShowSleepMs(uint32_t ms) {
    Lgpio_delay(ms);
}

// SPI, then the GPIO chip.
inline void ShowRelease() {
    Gpio_unexport();
}
