/* The simulated board's wiringPi SPI interface, declared from the library's published API. */
#ifndef EPD_SIM_WIRINGPISPI_H
#define EPD_SIM_WIRINGPISPI_H

#ifdef __cplusplus
extern "C" {
#endif

int wiringPiSPISetup(int channel, int speed);
int wiringPiSPIDataRW(int channel, unsigned char* data, int len);

#ifdef __cplusplus
}
#endif

#endif
