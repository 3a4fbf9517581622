// The lgpio access layer: board-model test, chip open, line and bus wrappers.
#include "lgpio_port.h"

#include <lgpio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int32_t Gpio_handle = 0;
int32_t SPI_handle = 0;
int32_t UART_handle = 0;
int32_t I2C_handle = 0;

namespace {

constexpr int kNoFlags = 0;
constexpr int kI2cBus = 1;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr int kMaxChipNumber = 63;  // /dev/gpiochip0 to 63 are looked through for the header

// The labels of the 40-pin header's GPIO chip, whatever the board and its number: the
// Pi 5's RP1, the Pi 4's BCM2711, and the BCM2835 of earlier boards.
constexpr const char* kHeaderLabels[] = {"pinctrl-rp1", "pinctrl-bcm2711", "pinctrl-bcm2835"};
constexpr char kHeaderLabelList[] = "pinctrl-rp1, pinctrl-bcm2711 or pinctrl-bcm2835";

// What the board-model test chooses: the chip to open first, numbered as when the board came
// out, and what is printed when a chip is used or when none can be.
struct ChipChoice {
    int number;
    const char* opened_line;
    const char* failed_line;
};

constexpr ChipChoice kPi5Choice = {4, "open pi 5 gpiochip", "gpiochip4 open failed"};
// Pi 4 and earlier.
constexpr ChipChoice kPiChoice = {0, "open pi gpiochip", "gpiochip0 open failed"};

// An opened chip: lgpio's handle (negative if the open failed) and the chip's label.
struct OpenedChip {
    int number;
    int handle;
    char label[LG_GPIO_LABEL_LEN];
};

OpenedChip OpenChip(int number) {
    OpenedChip chip{number, lgGpiochipOpen(number), {}};
    lgChipInfo_t info{};
    if (chip.handle >= 0 && lgGpioGetChipInfo(chip.handle, &info) == LG_OKAY) {
        std::memcpy(chip.label, info.label, sizeof chip.label);
        chip.label[sizeof chip.label - 1] = '\0';
    }
    return chip;
}

bool IsHeader(const OpenedChip& chip) {
    if (chip.handle < 0) {
        return false;
    }
    for (const char* label : kHeaderLabels) {
        if (std::strcmp(chip.label, label) == 0) {
            return true;
        }
    }
    return false;
}

// The header's chip among all the others, still open; a negative handle if there is none.
// Every other chip opened on the way is closed again.
OpenedChip FindHeader(int tried) {
    for (int number = 0; number <= kMaxChipNumber; ++number) {
        if (number == tried) {
            continue;  // already tried
        }
        const OpenedChip chip = OpenChip(number);
        if (IsHeader(chip)) {
            return chip;
        }
        if (chip.handle >= 0) {
            lgGpiochipClose(chip.handle);
        }
    }
    return OpenedChip{-1, LG_CANNOT_OPEN_CHIP, {}};
}

int32_t UseChip(const ChipChoice& choice, const OpenedChip& chip) {
    Gpio_handle = chip.handle;
    std::printf("%s\n", choice.opened_line);
    return 0;
}

// Opens the header's chip into Gpio_handle and prints the outcome. The chip of the choice
// comes first and, if it is the header's, is all that is opened; the kernel may have numbered
// the header's chip otherwise, and the processor information may not name the board as the
// choice expects (a Compute Module 5 is no "Pi 5"), so then it is looked for by label. On a
// board not known here, no chip has a header label and the chosen number is kept.
int32_t OpenHeaderChip(const ChipChoice& choice) {
    const OpenedChip named = OpenChip(choice.number);
    if (IsHeader(named)) {
        return UseChip(choice, named);
    }
    const OpenedChip found = FindHeader(choice.number);
    if (found.handle >= 0) {
        if (named.handle >= 0) {
            lgGpiochipClose(named.handle);
        }
        std::fprintf(stderr, "lgpio: using gpiochip%d (%s) for the header\n", found.number,
                     found.label);
        return UseChip(choice, found);
    }
    if (named.handle >= 0) {
        std::fprintf(stderr, "lgpio: no GPIO chip is labelled %s; using gpiochip%d (%s)\n",
                     kHeaderLabelList, named.number, named.label[0] ? named.label : "no label");
        return UseChip(choice, named);
    }
    Gpio_handle = named.handle;
    std::printf("%s\n", choice.failed_line);
    std::fprintf(stderr,
                 "lgpio: cannot open /dev/gpiochip%d: %s, and no other GPIO chip is labelled "
                 "%s. Check that this user may use GPIO (for example, is in the gpio group), "
                 "or run with sudo.\n",
                 choice.number, lguErrorText(named.handle), kHeaderLabelList);
    return -1;
}

}  // namespace

int32_t Lgpio_export() {
    FILE* model = popen("cat /proc/cpuinfo | grep 'Pi 5'", "r");
    if (model == nullptr) {
        std::printf("The Raspberry PI model is not determine!\n");
        std::fprintf(stderr, "lgpio: cannot start the board-model test: %s\n",
                     std::strerror(errno));
        return -1;
    }
    // grep prints only lines naming a Raspberry Pi 5: anything at all means one.
    char line[4] = {};
    const bool is_pi5 = std::fgets(line, sizeof line, model) != nullptr;
    pclose(model);
    return OpenHeaderChip(is_pi5 ? kPi5Choice : kPiChoice);
}

int32_t Lgpio_set_pinmode(int32_t pin, int32_t mode) {
    if (mode == LGPIO_OUTPUT) {
        lgGpioClaimOutput(Gpio_handle, kNoFlags, pin, 0);
    } else if (mode == LGPIO_INPUT) {
        lgGpioClaimInput(Gpio_handle, LG_SET_PULL_UP, pin);
    }
    return 0;
}

void Lgpio_write_pin(int32_t pin, int32_t level) {
    lgGpioWrite(Gpio_handle, pin, level);
}

uint8_t Lgpio_read_pin(int32_t pin) {
    const int level = lgGpioRead(Gpio_handle, pin);
    if (level < 0) {
        return kLgpioReadFailed;
    }
    return level == 0 ? 0 : 1;
}

void Lgpio_delay(uint32_t ms) {
    lguSleep(ms / kMillisecondsPerSecond);
}

void LG_SPI_Init(int32_t device, int32_t channel, int32_t speed) {
    SPI_handle = lgSpiOpen(device, channel, speed, kNoFlags);
}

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
    lgTxPwm(Gpio_handle, pin, frequency, duty, 0, 0);
}
