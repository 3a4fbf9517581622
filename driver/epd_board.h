// What the panel driver needs from the board, defined once per board library (lgpio or
// wiringPi) beside that library's byte transport and EPD_GPIO_Init.
#pragma once

#include <cstdint>

void Epaper_Board_Write_Reset(uint8_t level);  // PIN_RST
uint8_t Epaper_Board_Read_Busy();              // PIN_BUSY; any non-zero value is busy
uint32_t Epaper_Board_Millis();                // a millisecond clock of the board library
