// The wiringPi build's set-up results, for programs that stop when the board did not open
// (the lgpio build keeps its handles in lgpio_port.h).
#pragma once

// What EPD_GPIO_Init got back: wiringPiSetup's result (negative: the library could not set
// itself up) and wiringPiSPISetup's (the SPI device's file descriptor, negative when channel
// 0 could not be opened). Both 0 before EPD_GPIO_Init.
extern int Wiringpi_setup_result;
extern int Wiringpi_spi_fd;
