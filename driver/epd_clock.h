// The one clock that everything of the kit waits on: a monotonic clock, a sleep on it, and a
// wait for a file descriptor bounded by it. The link decides which clock it is, as it decides
// the board library: on a Pi, the system's CLOCK_MONOTONIC (board/platform_clock.cpp, linked
// after the real board library); on the simulated board, the board's virtual clock, which
// tests can run faster than real time.
//
// Neither keeps any state of its own. Call them from one thread at a time on the simulated
// board, as every call of a board library there.
#pragma once

#include <cstdint>

namespace epd {

// Nanoseconds on a monotonic clock: it never goes back and never jumps when the system's time
// is set (a Pi without a real-time clock sets it from the network after boot). Its origin is
// arbitrary, the boot on a Pi and the board's start on the simulated board: only the
// difference between two readings means anything.
uint64_t MonotonicNs();

// Sleeps for `ns` nanoseconds of MonotonicNs. A signal whose handler runs meanwhile does not
// end it early. 0 returns at once.
void SleepNs(uint64_t ns);

// Waits until `fd` is readable or MonotonicNs() reaches `deadline_ns`, whichever comes first;
// true if it is readable, that is, a read would not block (data, end of file, an error to
// read, a descriptor that is not open). False only once the deadline is reached: a signal does
// not end the wait, so a handler that must wake it writes to a pipe that the wait watches (a
// self-pipe). A deadline already passed looks at the descriptor once, without waiting. A
// negative `fd` is never readable: the call sleeps until the deadline.
//
// On the simulated board the wait blocks in real time, and a real wait of t moves the virtual
// clock on by t times EPD_SIM_TIME_RATE (default 1), to the deadline at most; a wait that
// ends at its deadline leaves the clock exactly there, and one for a descriptor that is
// readable already takes no time. With a large rate, hours of waiting pass in a fraction of a
// second. A run that never calls it keeps a trace that is the same every time.
bool WaitReadable(int fd, uint64_t deadline_ns);

}  // namespace epd
