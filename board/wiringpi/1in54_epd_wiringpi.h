// The wiringPi build's set-up results, for programs that stop when the board did not open
// (the lgpio build keeps its handles in lgpio_port.h).
#pragma once

// What EPD_GPIO_Init got back: wiringPiSetup's result (negative: the library could not set
// itself up) and wiringPiSPISetup's (the SPI device's file descriptor, negative when channel
// 0 could not be opened). Both 0 before EPD_GPIO_Init.
extern int Wiringpi_setup_result;
extern int Wiringpi_spi_fd;

// wiringPi's set-up ends the process itself on a board it cannot identify, whatever
// WIRINGPI_CODES says. EPD_GPIO_Init does not let it end so with wiringPi's own status: it
// prints "wiringPi lib init failed! \r" on standard output and a line on standard error that
// says why, and the process ends with epd::kBoardEndedStatus (epd_board.h), the one the show
// programs give for a board that cannot be set up.
