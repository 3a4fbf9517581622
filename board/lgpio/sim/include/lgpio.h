/* The simulated board's lgpio interface: the subset of the lgpio C API that the kit uses,
 * declared from the library's published API reference. Programs built against it run on
 * the simulated Raspberry Pi of sim/ instead of real hardware. */
#ifndef EPD_SIM_LGPIO_H
#define EPD_SIM_LGPIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Line flags for the claim functions. */
#define LG_SET_ACTIVE_LOW 4
#define LG_SET_OPEN_DRAIN 8
#define LG_SET_OPEN_SOURCE 16
#define LG_SET_PULL_UP 32
#define LG_SET_PULL_DOWN 64
#define LG_SET_PULL_NONE 128

/* Results. Every function that returns int returns a negative code on failure. */
#define LG_OKAY 0
#define LG_INIT_FAILED -1
#define LG_BAD_HANDLE -5
#define LG_NOT_PERMITTED -7
#define LG_GPIO_IN_USE -11
#define LG_SPI_OPEN_FAILED -28
#define LG_SPI_XFER_FAILED -48
#define LG_CANNOT_OPEN_CHIP -78
#define LG_GPIO_BUSY -79
#define LG_NOT_A_GPIOCHIP -81
#define LG_NO_PERMISSIONS -93

/* What lgGpioGetChipInfo tells of an open GPIO chip. */
#define LG_GPIO_NAME_LEN 32
#define LG_GPIO_LABEL_LEN 32

typedef struct lgChipInfo_s {
    uint32_t lines;                /* number of lines */
    char name[LG_GPIO_NAME_LEN];   /* the kernel's name, e.g. "gpiochip0" */
    char label[LG_GPIO_LABEL_LEN]; /* what the chip is, e.g. "pinctrl-rp1" */
} lgChipInfo_t, *lgChipInfo_p;

int lgGpiochipOpen(int gpioDev);
int lgGpiochipClose(int handle);
int lgGpioGetChipInfo(int handle, lgChipInfo_p chipInfo);
int lgGpioClaimInput(int handle, int lFlags, int gpio);
int lgGpioClaimOutput(int handle, int lFlags, int gpio, int level);
int lgGpioRead(int handle, int gpio);
int lgGpioWrite(int handle, int gpio, int level);

int lgSpiOpen(int spiDev, int spiChan, int spiBaud, int spiFlags);
int lgSpiClose(int handle);
int lgSpiRead(int handle, char* rxBuf, int count);
int lgSpiWrite(int handle, const char* txBuf, int count);

int lgSerialOpen(const char* serDev, int serBaud, int serFlags);
int lgSerialRead(int handle, char* rxBuf, int count);
int lgSerialWrite(int handle, const char* txBuf, int count);
int lgSerialReadByte(int handle);
int lgSerialWriteByte(int handle, int byteVal);

int lgI2cOpen(int i2cDev, int i2cAddr, int i2cFlags);

int lgTxPwm(int handle, int gpio, float pwmFrequency, float pwmDutyCycle, int pwmOffset,
            int pwmCycles);

void lguSleep(double sleepSecs);
uint64_t lguTimestamp(void);
const char* lguErrorText(int error);

#ifdef __cplusplus
}
#endif

#endif
