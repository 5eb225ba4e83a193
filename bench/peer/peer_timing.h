// bench/peer/peer_timing.h: the one timing loop of the peer programs, so
// that every peer is measured the way the others are: a warm-up call, then
// `reps` timed calls, and the median printed as "median_ms <value>".
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

// Returns false as soon as one call of `once` fails.
template <class Once>
bool printMedianMs(int reps, Once once) {
    if (!once()) return false;
    std::vector<double> ms;
    for (int i = 0; i < reps; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!once()) return false;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("median_ms %.4f\n", ms[ms.size() / 2]);
    return true;
}
