// What the schedule's tests share: moments written as UTC times, and a local time zone with
// summer time (central Europe's, as a POSIX rule, so that no time zone database is needed).
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "watch_rules.h"

namespace epdtest {

constexpr int64_t kMinute = 60 * epd_watch::kNsPerSecond;
constexpr int64_t kHour = 60 * kMinute;

// "2026-03-29T01:00:00Z" in ns since the epoch.
inline int64_t At(const char* utc) {
    tm parts{};
    if (strptime(utc, "%Y-%m-%dT%H:%M:%SZ", &parts) == nullptr) {
        ADD_FAILURE() << "not a time: " << utc;
    }
    return static_cast<int64_t>(timegm(&parts)) * epd_watch::kNsPerSecond;
}

// Central European time: UTC+1, and UTC+2 from the last Sunday of March at 02:00 to the last
// Sunday of October at 03:00.
class LocalTimeZone : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* before = std::getenv("TZ")) {
            before_ = before;
        }
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (before_) {
            setenv("TZ", before_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> before_;
};

}  // namespace epdtest
