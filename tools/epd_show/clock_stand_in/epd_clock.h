// The one clock for all waiting of the show programs, which the tests can speed up: a stand-in
// with the board clock's contract, on the board library's own clock and sleep, until the
// board provides it.
#pragma once

#include <cstdint>

namespace epd {

// The board's monotonic clock, in nanoseconds.
uint64_t MonotonicNs();
// Sleeps for ns on that clock.
void SleepNs(uint64_t ns);
// Waits until fd is readable (true) or the clock reaches deadline_ns (false). On the simulated
// board, a wait of real time t moves the clock by t times EPD_SIM_TIME_RATE (default 1).
bool WaitReadable(int fd, uint64_t deadline_ns);

}  // namespace epd
