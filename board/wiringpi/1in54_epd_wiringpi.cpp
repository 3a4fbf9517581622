// Panel driver, wiringPi variant: board set-up and the transport through wiringPi, with the
// panel's chip select driven by hand: around every single byte, and across a run of data.
#include <wiringPi.h>
#include <wiringPiSPI.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// Set while wiringPiSetup runs: an exit then is the library ending the process, not the
// program.
bool In_Setup = false;

// At exit, while wiringPiSetup runs: says why the program ends, then ends it with the kit's
// status. Registered before the set-up starts, it runs after the exit handlers registered
// during the set-up (the simulated board's, which write its files); those registered before
// it do not run.
void EndedDuringSetup() {
    if (!In_Setup) {
        return;
    }
    std::printf("wiringPi lib init failed! \r\n");
    std::fflush(stdout);
    std::fprintf(stderr,
                 "%s: wiringPi cannot identify this board and ended the program in its "
                 "set-up (see above): is this a Raspberry Pi, with /proc/device-tree or "
                 "/proc/cpuinfo readable? nothing was sent\n",
                 program_invocation_short_name);
    _exit(epd::kBoardEndedStatus);
}

int GuardedSetup() {
    static const bool guarded = std::atexit(EndedDuringSetup) == 0;
    In_Setup = guarded;
    const int result = wiringPiSetup();
    In_Setup = false;
    return result;
}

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
    epd::NoteBoardSetUp(true);
    epd::OpenStandardDescriptors();  // before the board's files can take their places
    std::printf("Init gpio for wiringpi\r\n");
    // Without WIRINGPI_CODES the library ends the program on a set-up failure; with it the
    // failure comes back as -1 and is reported here. A value the user set is kept.
    setenv("WIRINGPI_CODES", "1", 0);
    Wiringpi_setup_result = GuardedSetup();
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

bool EPD_GPIO_Opened() {
    return Wiringpi_setup_result >= 0 && Wiringpi_spi_fd >= 0;
}

// wiringPi holds the board until the process ends; the driver no longer drives it.
void EPD_GPIO_Release() {
    epd::NoteBoardSetUp(false);
}

void Epaper_Write_Command(uint8_t command) {
    if (!epd::RefuseUnsetBoard()) {
        Send(command, LOW);
    }
}

void Epaper_Write_Data(uint8_t data) {
    if (!epd::RefuseUnsetBoard()) {
        Send(data, HIGH);
    }
}

namespace epd {

void BoardWriteReset(uint8_t level) {
    digitalWrite(PIN_RST, level);
}

int BoardReadBusy() {
    const int level = digitalRead(PIN_BUSY);
    return level < 0 ? -1 : level != 0;
}

void BoardSleepMs(uint32_t ms) {
    delay(ms);
}

// Chip select stays low and D/C high across the whole run, as the controller allows.
void BoardBeginData() {
    digitalWrite(PIN_CS, LOW);
    digitalWrite(PIN_DC, HIGH);
}

void BoardSendData(uint8_t* bytes, size_t count) {
    wiringPiSPIDataRW(kSpiChannel, bytes, static_cast<int>(count));
}

void BoardEndData() {
    digitalWrite(PIN_CS, HIGH);
}

BoardProblem BoardOpenProblem() {
    if (Wiringpi_setup_result < 0) {
        return {BoardFault::kLines,
                "wiringPi could not set itself up: check that this user may use GPIO, or run "
                "with sudo; nothing was sent"};
    }
    if (Wiringpi_spi_fd < 0) {
        return {BoardFault::kSpi,
                "wiringPi cannot open SPI channel 0: enable SPI and check that this user may use "
                "it; nothing was sent"};
    }
    return {};
}

// wiringPi gives no reason.
std::string BoardBusyReadProblem(int) {
    return "wiringPi cannot read pin " + std::to_string(PIN_BUSY);
}

}  // namespace epd
