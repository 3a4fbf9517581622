// The kit's clock on Linux (board/platform_clock.cpp), as a program on a Pi gets it: the
// system's monotonic clock, and sleeps and waits on it that signals do not cut short.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "epd_clock.h"

namespace {

constexpr uint64_t kMs = 1'000'000;

std::atomic<int> Signals_Caught{0};
extern "C" void CountSignal(int) {
    Signals_Caught.fetch_add(1);
}

// SIGUSR1 sent again and again to the test's thread while it waits; the handler runs without
// SA_RESTART, so every signal interrupts the system call that waits.
class Interrupter {
  public:
    Interrupter() : target_(pthread_self()) {
        struct sigaction action {};
        action.sa_handler = CountSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR1, &action, &old_);
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                pthread_kill(target_, SIGUSR1);
            }
        });
    }
    ~Interrupter() {
        stop_.store(true);
        thread_.join();
        sigaction(SIGUSR1, &old_, nullptr);
    }

  private:
    pthread_t target_;
    struct sigaction old_ {};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(PlatformClock, NeverGoesBack) {
    uint64_t last = epd::MonotonicNs();
    for (int i = 0; i < 100000; ++i) {
        const uint64_t now = epd::MonotonicNs();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(PlatformClock, ReadableDescriptorEndsTheWaitAndAnEmptyOneWaitsForTheDeadline) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const uint64_t start = epd::MonotonicNs();
    EXPECT_FALSE(epd::WaitReadable(fds[0], start + 30 * kMs));
    EXPECT_GE(epd::MonotonicNs(), start + 30 * kMs);
    EXPECT_FALSE(epd::WaitReadable(fds[0], start)) << "a deadline passed: looked at once";

    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_TRUE(epd::WaitReadable(fds[0], epd::MonotonicNs() + 3'600'000 * kMs));
    EXPECT_TRUE(epd::WaitReadable(fds[0], 0)) << "still readable: nothing was read";
    close(fds[1]);
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    EXPECT_TRUE(epd::WaitReadable(fds[0], 0)) << "end of file reads without blocking";
    close(fds[0]);
}

TEST(PlatformClock, NoDescriptorIsASleepUntilTheDeadline) {
    const uint64_t deadline = epd::MonotonicNs() + 20 * kMs;
    EXPECT_FALSE(epd::WaitReadable(-1, deadline));
    EXPECT_GE(epd::MonotonicNs(), deadline);
}

// A signal handler that runs must not end a wait or a sleep early: a program would then take
// the deadline for reached, and refresh a panel before its interval is over.
TEST(PlatformClock, SignalsDoNotEndAWaitOrASleepEarly) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Signals_Caught.store(0);
    {
        Interrupter interrupter;
        const uint64_t deadline = epd::MonotonicNs() + 60 * kMs;
        EXPECT_FALSE(epd::WaitReadable(fds[0], deadline));
        EXPECT_GE(epd::MonotonicNs(), deadline);

        const uint64_t start = epd::MonotonicNs();
        epd::SleepNs(60 * kMs);
        EXPECT_GE(epd::MonotonicNs() - start, 60 * kMs);
    }
    EXPECT_GT(Signals_Caught.load(), 2) << "the signals did come";
    close(fds[0]);
    close(fds[1]);
}

}  // namespace
