// What each call of a board library costs on a Raspberry Pi, for the simulated board's clock:
// with these figures the virtual time of a run, and of an upload in particular, is what a Pi
// would take. The sources of the figures are in the README's section on the simulated board.
#pragma once

#include <cstdint>

namespace epdsim::detail {

struct CallCosts {
    uint64_t line_ns;      // one write or read of a GPIO line
    uint64_t transfer_ns;  // one SPI transfer, beside its bytes: the gap spidev leaves between
                           // two transfers
    uint64_t other_ns;     // any other call: opening, claiming, closing, a sleep's own overhead
};

// Every byte on the Pi's SPI controller takes nine clocks of the bus: its eight bits and one
// idle clock. 1.125 us a byte at 8 MHz.
constexpr uint64_t kClocksPerByte = 9;

// spidev on a Pi leaves 10.7 to 19.3 us between two back-to-back transfers; 15 us is the
// middle of that range.
constexpr uint64_t kTransferGapNs = 15'000;

// lgpio reaches every line through the kernel's GPIO character device: one ioctl on the line's
// descriptor, about a microsecond.
constexpr CallCosts kLgpioCosts{1'000, kTransferGapNs, 1'000};

// wiringPi writes and reads the GPIO registers through a memory map: 25 ns on a Pi 5, 110 ns
// on a Pi 1; 50 ns between the two.
constexpr CallCosts kWiringPiCosts{50, kTransferGapNs, 1'000};

// The kit's clock (epd::SleepNs, epd::WaitReadable): a system call, as lgpio's other calls.
constexpr uint64_t kClockCallNs = kLgpioCosts.other_ns;

}  // namespace epdsim::detail
