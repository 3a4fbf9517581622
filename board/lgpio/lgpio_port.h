// The lgpio access layer: the panel's pin map in BCM numbers, the lgpio handles, and thin
// wrappers over lgpio for lines, SPI, serial, I2C, PWM and sleeping.
#pragma once

#include <cstdint>

// Pin map, BCM line numbers (header pins 11, 22, 18 and 24).
constexpr int32_t PIN_RST = 17;   // output: 0 holds the panel in reset
constexpr int32_t PIN_DC = 25;    // output: 0 command byte, 1 data byte
constexpr int32_t PIN_BUSY = 24;  // input with pull-up: 1 while the panel is busy
constexpr int32_t PIN_CS = 8;     // CE0: driven by the SPI device itself, never claimed

constexpr int32_t LGPIO_OUTPUT = 1;  // modes of Lgpio_set_pinmode
constexpr int32_t LGPIO_INPUT = 0;

// lgpio handles, 0 at start. Each holds the opened device, or lgpio's negative error code
// when the open failed. Gpio_unexport closes the GPIO and SPI handles but keeps the values.
extern int32_t Gpio_handle;
extern int32_t SPI_handle;
extern int32_t UART_handle;
extern int32_t I2C_handle;

// Tells a Raspberry Pi 5 from earlier boards ("Pi 5" in the processor information) and
// opens the header's GPIO chip into Gpio_handle: the chip labelled pinctrl-rp1,
// pinctrl-bcm2711 or pinctrl-bcm2835, whatever its number, trying chip 4 first on a Pi 5 and
// chip 0 elsewhere; if no chip has such a label, that numbered chip all the same. The
// processor information also chooses the line printed: "open pi 5 gpiochip" or "open pi
// gpiochip" when a chip is used, "gpiochip4 open failed" or "gpiochip0 open failed" when
// none can be; standard error says which chip was used when it is not the numbered one.
// Returns 0 with a chip open, else -1.
int32_t Lgpio_export();

// Mode 1 claims an output starting at level 0; mode 0 an input with the pull-up. Any other
// mode does nothing. Always returns 0; the claim's own result is not passed on.
int32_t Lgpio_set_pinmode(int32_t pin, int32_t mode);

void Lgpio_write_pin(int32_t pin, int32_t level);

// What Lgpio_read_pin gives when lgpio cannot read the line (no chip open, line not claimed).
// It is not 0, so a loop that waits for 0 does not take it for a ready panel; the driver's
// busy wait ends at once on it.
constexpr uint8_t kLgpioReadFailed = 0xFF;

// The line level, 0 or 1, or kLgpioReadFailed.
uint8_t Lgpio_read_pin(int32_t pin);

// Sleeps the whole program for ms milliseconds (through lgpio). Not named delay, as wiringPi
// names its own: a program may include both libraries' headers.
void Lgpio_delay(uint32_t ms);

// Opens SPI into SPI_handle: device, chip select, bits per second, mode 0.
void LG_SPI_Init(int32_t device, int32_t channel, int32_t speed);

// Closes SPI, then the GPIO chip.
void Gpio_unexport();

// Wrappers the panel does not need; results are not examined unless returned.
void LG_SPI_writebyte(uint8_t value);
uint8_t LG_SPI_readbyte();  // 0 when the read fails
void LG_SPI_write_bytes(const uint8_t* bytes, int32_t count);
void LG_UART_Init(const char* device, int32_t baud);
void LG_UART_writebyte(uint8_t value);
int32_t LG_UART_readbyte();  // the byte, or lgpio's negative error code
void LG_UART_writebytes(const uint8_t* bytes, int32_t count);
void LG_UART_readbytes(uint8_t* bytes, int32_t count);
void LG_I2C_Init(uint8_t address);                      // I2C bus 1
void LG_PWM(int32_t pin, float frequency, float duty);  // hertz, percent; continuous
