// The lgpio access layer: board-model test, chip open, line and bus wrappers.
#include "lgpio_port.h"

#include <lgpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Each handle starts at 0 and then holds whatever its open call returned. A negative value is an
// error code, while 0 can itself be a valid handle, so 0 does not show that nothing was opened.
int32_t Gpio_handle = 0;
int32_t SPI_handle = 0;
int32_t UART_handle = 0;
int32_t I2C_handle = 0;

namespace {

constexpr int kPi5Chip = 4;  // the header's GPIO chip on a Raspberry Pi 5
constexpr int kChip = 0;     // the header's GPIO chip on earlier boards
constexpr int kNoFlags = 0;
constexpr int kI2cBus = 1;
// A double, so that the division in delay keeps its fraction: 250 ms becomes 0.25 s, where
// whole-number division would give 0.
constexpr double kMillisecondsPerSecond = 1000.0;

// Opens a GPIO chip into Gpio_handle and prints the outcome.
int32_t Open_Chip(int chip, const char* opened_line, const char* failed_line) {
    // The result is stored before it is tested, so after a failure Gpio_handle keeps the negative
    // code that lguErrorText turns into words below.
    Gpio_handle = lgGpiochipOpen(chip);
    if (Gpio_handle >= 0) {
        std::printf("%s\n", opened_line);
        return 0;
    }
    std::printf("%s\n", failed_line);
    std::fprintf(stderr,
                 "lgpio: cannot open /dev/gpiochip%d: %s. Check that this user may use GPIO "
                 "(for example, is in the gpio group), or run with sudo.\n",
                 chip, lguErrorText(Gpio_handle));
    return -1;
}

}  // namespace

int32_t Lgpio_export() {
    // A null result means that the pipe or its shell could not be started; a grep without a match
    // still gives a stream, just an empty one.
    FILE* model = popen("cat /proc/cpuinfo | grep 'Pi 5'", "r");
    if (model == nullptr) {
        std::printf("The Raspberry PI model is not determine!\n");
        std::fprintf(stderr, "lgpio: cannot start the board-model test: %s\n",
                     std::strerror(errno));
        return -1;
    }
    // grep prints only lines naming a Raspberry Pi 5: anything at all means one.
    char line[4] = {};
    // The buffer takes three characters and the terminator, which is enough: only whether fgets
    // got something counts, not the text.
    const bool is_pi5 = std::fgets(line, sizeof line, model) != nullptr;
    pclose(model);
    if (is_pi5) {
        return Open_Chip(kPi5Chip, "open pi 5 gpiochip", "gpiochip4 open failed");
    }
    return Open_Chip(kChip, "open pi gpiochip", "gpiochip0 open failed");
}

int32_t Lgpio_set_pinmode(int32_t pin, int32_t mode) {
    if (mode == LGPIO_OUTPUT) {
        // The final 0 is the level the line takes once claimed, so an output starts low.
        lgGpioClaimOutput(Gpio_handle, kNoFlags, pin, 0);
    } else if (mode == LGPIO_INPUT) {
        // With the pull-up, an input that nothing drives reads 1.
        lgGpioClaimInput(Gpio_handle, LG_SET_PULL_UP, pin);
    }
    return 0;
}

void Lgpio_write_pin(int32_t pin, int32_t level) {
    lgGpioWrite(Gpio_handle, pin, level);
}

uint8_t Lgpio_read_pin(int32_t pin) {
    const int level = lgGpioRead(Gpio_handle, pin);
    return level == 0 ? 0 : 1;
}

void delay(uint32_t ms) {
    lguSleep(ms / kMillisecondsPerSecond);
}

void LG_SPI_Init(int32_t device, int32_t channel, int32_t speed) {
    SPI_handle = lgSpiOpen(device, channel, speed, kNoFlags);
}

// Closes the SPI device and the GPIO chip only; UART_handle and I2C_handle stay as they are.
void Gpio_unexport() {
    lgSpiClose(SPI_handle);
    lgGpiochipClose(Gpio_handle);
}

void LG_SPI_writebyte(uint8_t value) {
    char buffer[1] = {static_cast<char>(value)};
    lgSpiWrite(SPI_handle, buffer, 1);
}

uint8_t LG_SPI_readbyte() {
    char buffer[1] = {0};
    // lgSpiRead returns the number of bytes read or a negative code, so a returned 0 is either a
    // received zero byte or a failed read.
    if (lgSpiRead(SPI_handle, buffer, 1) != 1) {
        return 0;
    }
    return static_cast<uint8_t>(buffer[0]);
}

void LG_SPI_write_bytes(const uint8_t* bytes, int32_t count) {
    lgSpiWrite(SPI_handle, reinterpret_cast<const char*>(bytes), count);
}

void LG_UART_Init(const char* device, int32_t baud) {
    UART_handle = lgSerialOpen(device, baud, kNoFlags);
}

void LG_UART_writebyte(uint8_t value) {
    lgSerialWriteByte(UART_handle, value);
}

// The wide return type keeps negative error codes apart from the byte values 0 to 255.
int32_t LG_UART_readbyte() {
    return lgSerialReadByte(UART_handle);
}

void LG_UART_writebytes(const uint8_t* bytes, int32_t count) {
    lgSerialWrite(UART_handle, reinterpret_cast<const char*>(bytes), count);
}

void LG_UART_readbytes(uint8_t* bytes, int32_t count) {
    lgSerialRead(UART_handle, reinterpret_cast<char*>(bytes), count);
}

void LG_I2C_Init(uint8_t address) {
    I2C_handle = lgI2cOpen(kI2cBus, address, kNoFlags);
}

void LG_PWM(int32_t pin, float frequency, float duty) {
    // The last two arguments are the offset and the cycle count; a count of 0 keeps the pulses
    // running until they are changed or stopped.
    lgTxPwm(Gpio_handle, pin, frequency, duty, 0, 0);
}
