#pragma once
// Timing shared by the side-by-side benchmarks: wall-clock milliseconds, the
// median of a run's per-iteration figures (robust on a busy machine), and
// the report of a ratio beside its goal.
//
// The raw side opens SQLite as the layer does (RawSqlite.h) and does the same work: values and texts built only where
// the layer builds them, statements prepared once where the layer caches them, the same matching rules. Sides run in
// turns in one run, the side that starts moving on each iteration (`Sides`); ratios are medians of per-iteration
// ratios, each printed beside its goal with "met" or "MISSED" (`Goals`). The target `benchmarks` ends with one table
// of every goal, its ratio and the verdict, read from each program's JSON results (cmake/RunBenchmarks.cmake).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace benchtime {

using Clock = std::chrono::steady_clock;

// KV_BENCH_SMOKE=1 runs each benchmark once (and the ones without a fixed
// count as briefly as the library allows): CI's check that every program
// still runs and reports its goals. No figure of such a run means anything.
inline bool smokeRun() {
    static const bool on = [] {
        const char* v = getenv("KV_BENCH_SMOKE");
        return v && std::string(v) == "1";
    }();
    return on;
}

// The iteration count of a benchmark: `n`, or 1 in a smoke run.
inline benchmark::IterationCount iterations(benchmark::IterationCount n) { return smokeRun() ? 1 : n; }
// The least time a benchmark without a fixed count runs: `seconds`, or the
// shortest in a smoke run.
inline double minTime(double seconds) { return smokeRun() ? 0.001 : seconds; }

inline double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The process's resident memory in KiB, after the allocator gave back what
// it could: what the work kept, not what it used on the way.
inline double residentKiB() {
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// The heap the program holds (bytes handed out by the allocator and not yet
// given back, in KiB), without what the allocator keeps for later: a figure
// that moves by what one piece of work keeps, not by pages. glibc counts the
// main arena only, the one of the thread that runs the benchmarks.
inline double heapInUseKiB() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd) / 1024.0;
}

// The heap each run of a side keeps once its first run is done: run() is
// measured by heapInUseKiB() before and after; the first run (which fills
// the caches that every later run uses) is left out. Returns what run()
// returns (a side's time for Sides::iterate).
class Kept {
public:
    template <class Run>
    double measure(Run&& run) {
        const double before = heapInUseKiB();
        const double result = run();
        if (m_runs++ > 0) m_kept += heapInUseKiB() - before;
        return result;
    }
    // KiB per run after the first (flat: about 0).
    double perRun() const { return m_runs > 1 ? m_kept / double(m_runs - 1) : 0; }

private:
    int m_runs = 0;
    double m_kept = 0;
};

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The median of the per-iteration ratios over/under (each pair measured in
// the same iteration).
inline double medianRatio(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (size_t i = 0; i < over.size() && i < under.size(); ++i)
        if (under[i] > 0) ratios.push_back(over[i] / under[i]);
    return median(ratios);
}

// The sides of a side-by-side benchmark, run in turns: each iteration runs
// every side once, and the side that starts moves on by one from one
// iteration to the next, so that none always runs on the caches another side
// warmed or on a machine another side left busy. A side's time in an
// iteration is kept; a ratio of two sides is the median of their
// per-iteration ratios.
class Sides {
public:
    explicit Sides(int count) : m_ms(size_t(count)) {}

    // Runs run(side) for every side of one iteration. A side is timed as a
    // whole, unless run returns a double: then that is its time in
    // milliseconds (a side that times only part of its work).
    template <class Run>
    void iterate(Run&& run) {
        const size_t n = m_ms.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t side = (m_turn + k) % n;
            if constexpr (std::is_same_v<std::invoke_result_t<Run&, int>, double>) {
                m_ms[side].push_back(run(int(side)));
            } else {
                const auto t0 = Clock::now();
                run(int(side));
                m_ms[side].push_back(msSince(t0));
            }
        }
        ++m_turn;
    }

    const std::vector<double>& ms(int side) const { return m_ms[size_t(side)]; }
    double medianMs(int side) const { return median(ms(side)); }
    // The median of the per-iteration ratios of side `over` to side `under`.
    double ratio(int over, int under) const { return medianRatio(ms(over), ms(under)); }

private:
    std::vector<std::vector<double>> m_ms;
    size_t m_turn = 0;
};

// The ratios of one benchmark beside their goals: each is a counter `name`,
// its goal the counter `name`_goal, and the label reads
// "name 1.23 (goal <= 1.5) met; ..." (or MISSED), so that the figures quoted
// from a run are the benchmark's own verdict. A goal is an upper bound
// unless `atLeast`.
class Goals {
public:
    explicit Goals(benchmark::State& state) : m_state(state) {}
    void ratio(const std::string& name, double value, double goal, bool atLeast = false) {
        m_state.counters[name] = value;
        m_state.counters[name + "_goal"] = goal;
        const bool met = atLeast ? value >= goal : value <= goal;
        char text[160];
        std::snprintf(text, sizeof text, "%s %.3g (goal %s %g) %s", name.c_str(), value, atLeast ? ">=" : "<=", goal,
                      met ? "met" : "MISSED");
        if (!m_label.empty()) m_label += "; ";
        m_label += text;
        m_state.SetLabel(m_label);
    }

private:
    benchmark::State& m_state;
    std::string m_label;
};

}  // namespace benchtime
