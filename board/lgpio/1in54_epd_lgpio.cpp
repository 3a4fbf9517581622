// Panel driver, lgpio variant: board set-up and the transport through the lgpio access layer,
// a byte or a run of data at a time. The SPI device frames every transfer with its own chip
// select.
#include <lgpio.h>

#include <cstdio>
#include <string>

#include "1in54_epd.h"
#include "1in54_epd_lgpio.h"
#include "epd_board.h"
#include "lgpio_port.h"

namespace {

uint8_t tmp[2] = {0, 0};

constexpr int32_t kSpiDevice = 0;
constexpr int32_t kSpiChipSelect = 0;
constexpr int32_t kSpiSpeed = 8000000;  // 8 MHz

void Send(uint8_t byte, int32_t dc_level) {
    tmp[0] = byte;
    Lgpio_write_pin(PIN_DC, dc_level);
    lgSpiWrite(SPI_handle, reinterpret_cast<const char*>(tmp), 1);
}

}  // namespace

void EPD_GPIO_Init() {
    epd::NoteBoardSetUp(true);
    epd::OpenStandardDescriptors();  // before the board's files can take their places
    Lgpio_export();
    std::printf("Init gpio for lgpio\r\n");
    Lgpio_set_pinmode(PIN_RST, LGPIO_OUTPUT);
    Lgpio_set_pinmode(PIN_DC, LGPIO_OUTPUT);
    Lgpio_set_pinmode(PIN_BUSY, LGPIO_INPUT);
    LG_SPI_Init(kSpiDevice, kSpiChipSelect, kSpiSpeed);
    if (SPI_handle < 0) {
        std::printf("lgpio lib init failed! \r\n");
        std::fprintf(stderr,
                     "lgpio: cannot open SPI bus 0, chip select 0 (/dev/spidev0.0): %s. Enable "
                     "SPI (sudo raspi-config, Interface Options, SPI; or dtparam=spi=on in "
                     "config.txt, then reboot) and check that this user may use it (for "
                     "example, is in the spi group), or run with sudo.\n",
                     lguErrorText(SPI_handle));
    }
}

bool EPD_GPIO_Opened() {
    return Gpio_handle >= 0 && SPI_handle >= 0;
}

void EPD_GPIO_Release() {
    Gpio_unexport();
    epd::NoteBoardSetUp(false);
}

void Epaper_Write_Command(uint8_t command) {
    if (!epd::RefuseUnsetBoard()) {
        Send(command, 0);
    }
}

void Epaper_Write_Data(uint8_t data) {
    if (!epd::RefuseUnsetBoard()) {
        Send(data, 1);
    }
}

namespace epd {

uint8_t (&LgpioTransferBuffer())[2] {
    return tmp;
}

void BoardWriteReset(uint8_t level) {
    Lgpio_write_pin(PIN_RST, level);
}

// lgpio's own read, as Lgpio_read_pin makes it, so that the error code of a failed read is
// kept.
int BoardReadBusy() {
    const int level = lgGpioRead(Gpio_handle, PIN_BUSY);
    return level < 0 ? level : level != 0;
}

void BoardSleepMs(uint32_t ms) {
    Lgpio_delay(ms);
}

// The SPI device frames each transfer with its own chip select; D/C stays high between them.
void BoardBeginData() {
    Lgpio_write_pin(PIN_DC, 1);
}

void BoardSendData(uint8_t* bytes, size_t count) {
    lgSpiWrite(SPI_handle, reinterpret_cast<const char*>(bytes), static_cast<int>(count));
}

void BoardEndData() {}

BoardProblem BoardOpenProblem() {
    if (Gpio_handle < 0) {
        return {BoardFault::kLines, std::string("cannot open the GPIO chip (") +
                                        lguErrorText(Gpio_handle) +
                                        "): check that this user may use GPIO, or run with sudo; "
                                        "nothing was sent"};
    }
    if (SPI_handle < 0) {
        return {BoardFault::kSpi, std::string("cannot open SPI bus 0, chip select 0 (") +
                                      lguErrorText(SPI_handle) +
                                      "): enable SPI and check that this user may use it; "
                                      "nothing was sent"};
    }
    return {};
}

std::string BoardBusyReadProblem(int error) {
    return "lgpio cannot read GPIO " + std::to_string(PIN_BUSY) + ": " + lguErrorText(error);
}

}  // namespace epd
