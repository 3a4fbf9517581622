// The clocks of a watch on a board.
#include "watch_clock.h"

#include <time.h>

#include <fstream>
#include <string>

#include "epd_clock.h"

namespace epd_watch {
namespace {

int64_t Read(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// The kernel's id of this boot; empty where it cannot be read, which the rules take for a
// boot that may be this one.
std::string BootId() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

}  // namespace

int64_t SystemClock::MonotonicNs() {
    return static_cast<int64_t>(epd::MonotonicNs());
}

bool SystemClock::WaitReadable(int fd, int64_t deadline_ns) {
    return epd::WaitReadable(fd, deadline_ns < 0 ? 0 : static_cast<uint64_t>(deadline_ns));
}

Moment SystemClock::Now() {
    static const std::string boot_id = BootId();
    // Time since boot includes a suspend, through which the panel rests as it does awake.
    return Moment{Read(CLOCK_REALTIME), boot_id, static_cast<uint64_t>(Read(CLOCK_BOOTTIME))};
}

}  // namespace epd_watch
