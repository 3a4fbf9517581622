// Panel driver, wiringPi variant: board set-up and the byte transport through wiringPi,
// with the panel's chip select driven by hand around every byte.
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <cstdio>
#include <cstdlib>

#include "1in54_epd.h"
#include "1in54_epd_wiringpi.h"
#include "epd_board.h"

int Wiringpi_setup_result = 0;
int Wiringpi_spi_fd = 0;

namespace {

// Pin map in wiringPi numbers: the same header pins as BCM 17, 25, 24 and 8.
constexpr int PIN_RST = 0;
constexpr int PIN_DC = 6;
constexpr int PIN_BUSY = 5;
constexpr int PIN_CS = 10;

constexpr int kSpiChannel = 0;
constexpr int kSpiSpeed = 8000000;  // 8 MHz

void Send(uint8_t byte, int dc_level) {
    unsigned char buffer = byte;  // overwritten by the byte clocked in, which nobody needs
    digitalWrite(PIN_CS, HIGH);
    digitalWrite(PIN_CS, LOW);
    digitalWrite(PIN_DC, dc_level);
    wiringPiSPIDataRW(kSpiChannel, &buffer, 1);
    digitalWrite(PIN_CS, HIGH);
}

}  // namespace

void EPD_GPIO_Init() {
    std::printf("Init gpio for wiringpi\r\n");
    // Without WIRINGPI_CODES the library ends the program on a set-up failure; with it the
    // failure comes back as -1 and is reported here. A value the user set is kept.
    setenv("WIRINGPI_CODES", "1", 0);
    Wiringpi_setup_result = wiringPiSetup();
    if (Wiringpi_setup_result < 0) {
        std::printf("wiringPi lib init failed! \r\n");
    }
    pinMode(PIN_CS, OUTPUT);
    pinMode(PIN_RST, OUTPUT);
    pinMode(PIN_DC, OUTPUT);
    pinMode(PIN_BUSY, INPUT);
    pullUpDnControl(PIN_BUSY, PUD_DOWN);
    Wiringpi_spi_fd = wiringPiSPISetup(kSpiChannel, kSpiSpeed);
}

void Epaper_Write_Command(uint8_t command) {
    Send(command, LOW);
}

void Epaper_Write_Data(uint8_t data) {
    Send(data, HIGH);
}

namespace epd {

void BoardWriteReset(uint8_t level) {
    digitalWrite(PIN_RST, level);
}

uint8_t BoardReadBusy() {
    return digitalRead(PIN_BUSY) == 0 ? 0 : 1;
}

uint32_t BoardMillis() {
    return millis();
}

}  // namespace epd
