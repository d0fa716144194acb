// A small timing harness for benchmarks that compare one operation with a baseline in the same
// run. Absolute times on shared machines drift and jump; a ratio of two medians, taken over
// rounds that alternate the two operations, does not.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace vantle::bench {

// Keeps the compiler from dropping a computation whose result nobody reads.
template <class T>
inline void keep(const T& value) {
    asm volatile("" : : "r,m"(value) : "memory");
}

inline double seconds_of(const std::function<void()>& op) {
    const auto start = std::chrono::steady_clock::now();
    op();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Minor page faults of this process so far (fresh memory touched for the first time).
inline long page_faults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

struct Comparison {
    double baseline_seconds;   // median time of one baseline operation
    double candidate_seconds;  // median time of one candidate operation
    double baseline_faults;    // page faults per baseline operation
    double candidate_faults;   // page faults per candidate operation
    std::size_t runs;          // operations timed on each side
    // How fast the candidate is next to the baseline: above 1 is faster, below 1 slower.
    double speed() const { return candidate_seconds > 0 ? baseline_seconds / candidate_seconds : 0.0; }
};

// Runs both operations `warmup` times, then `blocks` blocks of `batch` runs of one operation
// followed by `batch` runs of the other (which one goes first alternates), and compares the
// medians. Runs in blocks rather than one by one, so that one operation's effect on the
// allocator and the caches falls mostly on itself, not on the other.
inline Comparison compare(const std::function<void()>& baseline, const std::function<void()>& candidate,
                          std::size_t blocks, std::size_t batch, std::size_t warmup = 3) {
    for (std::size_t i = 0; i < warmup; ++i) {
        baseline();
        candidate();
    }
    std::vector<double> b, c;
    long bf = 0, cf = 0;
    auto run = [](const std::function<void()>& op, std::size_t n, std::vector<double>& times, long& faults) {
        for (std::size_t i = 0; i < n; ++i) {
            const long before = page_faults();
            times.push_back(seconds_of(op));
            faults += page_faults() - before;
        }
    };
    for (std::size_t k = 0; k < blocks; ++k) {
        if (k % 2 == 0) {
            run(baseline, batch, b, bf);
            run(candidate, batch, c, cf);
        } else {
            run(candidate, batch, c, cf);
            run(baseline, batch, b, bf);
        }
    }
    const double n = static_cast<double>(blocks * batch);
    return {median(b), median(c), n ? bf / n : 0.0, n ? cf / n : 0.0, blocks * batch};
}

// "1,234,567"
inline std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// One result line, the same shape for every benchmark, so that scripts can pick them out:
//   RESULT <name>: <ratio> (<what the ratio is>; goal <goal>)
inline void report(const char* name, double ratio, const std::string& meaning, const std::string& goal) {
    std::printf("RESULT %s: %.3f (%s; goal %s)\n", name, ratio, meaning.c_str(), goal.c_str());
    std::fflush(stdout);
}

}  // namespace vantle::bench
