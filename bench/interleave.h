// Timing for the kit's benchmarks: each subject is timed in batches of calls, one batch of
// each per round, in turn, so that all of them see the same load; the median of the rounds
// is its time.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A measured thing: its name, the call, the calls per batch and one time per round.
struct Subject {
    Subject(std::string n, std::function<void()> c) : name(std::move(n)), call(std::move(c)) {}
    std::string name;
    std::function<void()> call;
    long calls = 1;
    std::vector<double> ns;
};

// Nanoseconds per call over a batch of calls.
inline double TimeBatch(const std::function<void()>& call, long calls) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < calls; ++i) {
        call();
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
           static_cast<double>(calls);
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Each batch lasts about batch_seconds.
inline void Interleave(std::vector<Subject>& subjects, int rounds, double batch_seconds = 0.002) {
    for (Subject& s : subjects) {
        s.call();  // warm up
        const double once = std::max(TimeBatch(s.call, 1), 1.0);
        s.calls = std::max(1L, static_cast<long>(batch_seconds * 1e9 / once));
    }
    for (int r = 0; r < rounds; ++r) {
        for (Subject& s : subjects) {
            s.ns.push_back(TimeBatch(s.call, s.calls));
        }
    }
}

}  // namespace bench
