// The virtual Raspberry Pi inside the simulated board: header lines, SPI bus, virtual clock
// and the panel on the header, recording what happens (recorder.h). The library stand-ins,
// which keep their own handles, are built on it.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "sim.h"

namespace epdsim::detail {

constexpr int kLineCount = 58;  // BCM lines of the largest header chip, a Pi 4's

// Where the panel hangs on the header (BCM numbers).
constexpr int kLineReset = 17;
constexpr int kLineDataCommand = 25;
constexpr int kLineBusy = 24;
constexpr int kLineChipSelect = 8;  // SPI0 CE0

enum class LineMode : uint8_t { Unclaimed, Input, Output };
enum class Pull : uint8_t { Default, None, Up, Down };

// What spidev takes in one transfer: its buffer of 4096 bytes (the module's bufsiz); a longer
// transfer fails with EMSGSIZE, and nothing of it reaches the bus.
constexpr int kSpidevBufferBytes = 4096;

// Starts the board from the environment unless a test already started it, and opens one
// library call, which costs `cost_ns` of virtual time (cost_model.h).
void BeginCall(uint64_t cost_ns);
// Closes the call: records "text = result", which the trace shows before the bytes and
// violations the call produced. The text is made only when someone reads it (the trace, or a
// test in this process).
int EndCall(int result, const char* format, ...) __attribute__((format(printf, 2, 3)));
void EndVoidCall(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A buffer as the trace shows it: all of a short one, the start of a long one. Empty when
// nobody reads the calls' texts.
std::string TraceBytes(const uint8_t* bytes, int count);

// Which board this is: a number that changes with every Reset, so that a library stand-in
// knows when to forget its handles.
uint64_t BoardRun();

// The program sleeps (lguSleep, wiringPi's delay, epd::SleepNs).
void Sleep(uint64_t ns);
// The board's clock; in real time it first catches up with the machine's.
uint64_t Now();

void ConfigureLine(int bcm, LineMode mode, Pull pull, int level);
LineMode ModeOf(int bcm);
void WriteLine(int bcm, int level);
int ReadLine(int bcm);
// A read of `bcm` that the library refused: a program polling it sees nothing change but
// the clock, as with a high BUSY line.
void RefusedRead(int bcm);

// One byte over SPI0 CE0 at the given clock, nine clocks long; `device_selects` says whether
// the SPI device frames the byte with its own chip select. Returns the byte clocked in.
uint8_t TransferByte(uint8_t value, uint32_t baud, bool device_selects);

// A misuse of the bus that is not the panel's to notice (SPI clock, mode).
void BusViolation(const char* code, const std::string& text);

}  // namespace epdsim::detail
