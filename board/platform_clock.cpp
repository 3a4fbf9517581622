// The kit's clock on Linux (driver/epd_clock.h): CLOCK_MONOTONIC, linked after the real board
// library. The simulated board defines the same functions on its virtual clock, and a program
// that links it takes those instead: the linker looks here only for what is still missing.
#include <poll.h>
#include <time.h>

#include <cerrno>

#include "epd_clock.h"

namespace epd {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;

timespec ToTimespec(uint64_t ns) {
    return timespec{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

// Sleeps until the clock reaches `deadline_ns`, however many signals come meanwhile.
void SleepUntil(uint64_t deadline_ns) {
    const timespec until = ToTimespec(deadline_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

}  // namespace

uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNsPerSecond + static_cast<uint64_t>(now.tv_nsec);
}

void SleepNs(uint64_t ns) {
    if (ns > 0) {
        SleepUntil(MonotonicNs() + ns);
    }
}

bool WaitReadable(int fd, uint64_t deadline_ns) {
    pollfd watched{fd, POLLIN, 0};
    for (;;) {
        const uint64_t now = MonotonicNs();
        const timespec left = ToTimespec(deadline_ns > now ? deadline_ns - now : 0);
        // ppoll measures its timeout on CLOCK_MONOTONIC and never ends it early.
        const int ready = ppoll(&watched, 1, &left, nullptr);
        if (ready > 0) {
            return true;
        }
        if (ready == 0) {
            return false;
        }
        if (errno != EINTR) {
            // The descriptor cannot be watched (no memory for it): what is left is a sleep, so
            // that false still means that the deadline has come.
            SleepUntil(deadline_ns);
            return false;
        }
    }
}

}  // namespace epd
