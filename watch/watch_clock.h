// The clocks of a watch on a board: the board's one clock for all waiting (epd_clock.h), which
// the tests can speed up, and the system's wall clock and time since boot for the state.
#pragma once

#include "watch_rules.h"

namespace epd_watch {

class SystemClock : public Clock {
  public:
    int64_t MonotonicNs() override;
    bool WaitReadable(int fd, int64_t deadline_ns) override;
    Moment Now() override;
};

}  // namespace epd_watch
