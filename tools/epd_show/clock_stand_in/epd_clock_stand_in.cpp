// The stand-in for the board's clock (epd_clock.h): the driver's board clock (BoardMillis),
// extended to 64 bits, and the board library's sleep, so that on the simulated board every
// wait passes in its virtual time; EPD_SIM_TIME_RATE there makes a real wait count that many
// times over.
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "epd_board.h"
#include "epd_clock.h"
#include "show_board.h"

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
constexpr uint64_t kNsPerS = 1'000'000'000;
constexpr uint64_t kLongestWaitNs = 3600 * kNsPerS;

uint64_t Rate() {
    static const uint64_t rate = [] {
        const char* text = std::getenv("EPD_SIM_TIME_RATE");
        const unsigned long long value = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
        return value == 0 ? uint64_t{1} : static_cast<uint64_t>(std::min(value, 1000000000ull));
    }();
    return rate;
}

uint64_t RealNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * kNsPerS + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

namespace epd {

uint64_t MonotonicNs() {
    // BoardMillis counts 32-bit milliseconds, and wiringPi's starts again at its set-up: a step
    // back is taken up, so that this clock never goes back.
    static uint32_t last = 0;
    static uint64_t base = 0;
    const uint32_t ms = BoardMillis();
    if (ms < last) {
        constexpr uint32_t kHalf = std::numeric_limits<uint32_t>::max() / 2;
        base += last - ms <= kHalf ? last - ms : uint64_t{1} << 32;
    }
    last = ms;
    return (base + ms) * kNsPerMs;
}

void SleepNs(uint64_t ns) {
    for (uint64_t ms = (ns + kNsPerMs - 1) / kNsPerMs; ms > 0;) {
        const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(ms, 1u << 30));
        ShowSleepMs(part);
        ms -= part;
    }
}

bool WaitReadable(int fd, uint64_t deadline_ns) {
    for (;;) {
        const uint64_t start = MonotonicNs();
        pollfd entry{fd, POLLIN, 0};
        if (start >= deadline_ns) {
            return poll(&entry, 1, 0) > 0;
        }
        // A wait of an hour at most at a time: any timeout fits a time_t.
        const uint64_t remaining = std::min(deadline_ns - start, kLongestWaitNs * Rate());
        const uint64_t real = remaining / Rate();
        const timespec timeout{static_cast<time_t>(real / kNsPerS),
                               static_cast<long>(real % kNsPerS)};
        const uint64_t real_start = RealNs();
        const int ready = ppoll(&entry, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        // A real board's clock has moved by itself; the simulated board's moves as it sleeps.
        const uint64_t real_waited = RealNs() - real_start;
        const uint64_t waited =
            ready == 0 || real_waited >= remaining / Rate() ? remaining : real_waited * Rate();
        const uint64_t moved = MonotonicNs() - start;
        if (waited > moved) {
            SleepNs(waited - moved);
        }
        if (ready > 0) {
            return true;
        }
    }
}

}  // namespace epd
