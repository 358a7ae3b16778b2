#pragma once
// Timing shared by the side-by-side benchmarks: wall-clock milliseconds and
// the median of a run's per-iteration figures (robust on a busy machine).

#include <algorithm>
#include <chrono>
#include <vector>

namespace benchtime {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace benchtime
