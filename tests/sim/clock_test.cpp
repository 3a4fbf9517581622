// The kit's clock (epd_clock.h) on the simulated board: the virtual clock, sleeps on it, and
// waits for a descriptor that block in real time and move the clock on at the board's rate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "epd_clock.h"
#include "sim.h"
#include "sim_support.h"

namespace {

constexpr uint64_t kMs = 1'000'000;
constexpr uint64_t kSecond = 1'000 * kMs;

// A pipe, closed again at the end of the test.
class Pipe {
  public:
    Pipe() {
        if (pipe(fds_) != 0) {
            ADD_FAILURE() << "no pipe";
        }
    }
    ~Pipe() {
        close(fds_[0]);
        close(fds_[1]);
    }
    int read_end() const { return fds_[0]; }
    void Write() const { ASSERT_EQ(write(fds_[1], "x", 1), 1); }

  private:
    int fds_[2] = {-1, -1};
};

epdsim::Settings AtRate(uint32_t rate) {
    epdsim::Settings settings = epdtest::QuietSettings();
    settings.time_rate = rate;
    return settings;
}

TEST(SimClock, IsTheBoardsVirtualClockAndSleepsOnIt) {
    epdsim::Reset(AtRate(1));
    EXPECT_EQ(epd::MonotonicNs(), epdsim::NowNs());
    const uint64_t before = epd::MonotonicNs();
    epd::SleepNs(90 * kSecond);  // no real time passes
    const uint64_t slept = epd::MonotonicNs() - before;
    EXPECT_GE(slept, 90 * kSecond);
    EXPECT_LT(slept, 90 * kSecond + kMs);
    EXPECT_EQ(epdsim::Calls().back().text, "epd::SleepNs(90000000000)");
}

TEST(SimClock, WaitEndsAtOnceForAReadableDescriptorWithoutTimePassing) {
    Pipe pipe;
    pipe.Write();
    epdsim::Reset(AtRate(1'000'000'000));  // where a microsecond of waiting is 1000 s
    const uint64_t before = epd::MonotonicNs();
    EXPECT_TRUE(epd::WaitReadable(pipe.read_end(), before + 3600 * kSecond));
    EXPECT_LT(epd::MonotonicNs() - before, kMs) << "no more than the call itself costs";
    EXPECT_EQ(epdsim::Calls().back().text,
              "epd::WaitReadable(" + std::to_string(pipe.read_end()) + ", 3600.000000) = 1");
}

// A test that waits 180 s of virtual time does so in a fraction of a second at a high rate;
// a wait that reaches its deadline leaves the clock exactly there, so that a program's
// interval is the same on every run.
TEST(SimClock, WaitUntilTheDeadlineEndsExactlyThere) {
    struct Case {
        const char* name;
        uint32_t rate;
        uint64_t wait_ns;
    };
    const Case cases[] = {{"real time", 1, 50 * kMs},
                          {"fast", 10'000, 180 * kSecond},
                          {"fastest", 1'000'000'000, 24 * 3600 * kSecond}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        epdsim::Reset(AtRate(c.rate));
        Pipe pipe;
        const uint64_t deadline = epd::MonotonicNs() + c.wait_ns;
        EXPECT_FALSE(epd::WaitReadable(pipe.read_end(), deadline));
        EXPECT_EQ(epd::MonotonicNs(), deadline);
        EXPECT_FALSE(epd::WaitReadable(-1, deadline + c.wait_ns)) << "no descriptor: a sleep";
        EXPECT_EQ(epd::MonotonicNs(), deadline + c.wait_ns);
    }
}

TEST(SimClock, DeadlineAlreadyPassedLooksOnceWithoutMovingTheClock) {
    epdsim::Reset(AtRate(1));
    epd::SleepNs(kSecond);
    Pipe pipe;
    const uint64_t now = epd::MonotonicNs();
    EXPECT_FALSE(epd::WaitReadable(pipe.read_end(), now - kMs));
    EXPECT_LT(epd::MonotonicNs(), now + kMs) << "no more than the call itself costs";
    pipe.Write();
    EXPECT_TRUE(epd::WaitReadable(pipe.read_end(), 0));
}

// What a program waiting on inotify sees: a write from elsewhere, while it waits, ends the
// wait early, and the clock has moved on by the real wait times the rate, short of the
// deadline.
TEST(SimClock, WriteDuringTheWaitEndsItWithTheClockMovedOnAtTheRate) {
    epdsim::Reset(AtRate(1'000));
    Pipe pipe;
    const uint64_t before = epd::MonotonicNs();
    const uint64_t deadline = before + 100'000 * kSecond;  // 100 s of real time at this rate
    std::thread writer([&pipe] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pipe.Write();
    });
    EXPECT_TRUE(epd::WaitReadable(pipe.read_end(), deadline));
    writer.join();
    const uint64_t moved = epd::MonotonicNs() - before;
    EXPECT_GE(moved, 50 * kSecond) << "about 100 ms of real waiting at a rate of 1000";
    EXPECT_LT(moved, deadline - before);
}

}  // namespace
