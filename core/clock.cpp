// core/clock.cpp: the real, virtual and replayed clocks behind every
// reading a program makes. A reading is taken from the tap's replay when one
// runs, else from the virtual or the real clock, and handed to the tap for
// the recording.
#include "core/clock.h"

#include <chrono>
#include <thread>

namespace {

kvClockTap* tap = nullptr;

bool replayReading(kvReading kind, int32_t* values, int count) {
    return tap && tap->replayReading(kind, values, count);
}

void recordReading(kvReading kind, const int32_t* values, int count) {
    if (tap) tap->recordReading(kind, values, count);
}

bool replaying() { return tap && tap->replaying(); }

int64_t virtualStepUs = 0;  // 0: the real clock
int64_t virtualUs = 0;

// The virtual calendar starts at 2000-01-01 00:00:00 and is the same in
// every time zone, so captured frames match across machines.
constexpr std::time_t kVirtualEpoch = 946684800;

int32_t realMilliSecs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int32_t(uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u));
}

}  // namespace

void kvClockSetTap(kvClockTap* t) { tap = t; }

void kvClockSetVirtual(int64_t stepUs) { virtualStepUs = stepUs > 0 ? stepUs : 0; }
bool kvClockVirtual() { return virtualStepUs != 0; }
int64_t kvClockVirtualStepUs() { return virtualStepUs; }
void kvClockResetVirtual() { virtualUs = 0; }

int32_t kvClockMilliSecs() {
    int32_t ms;
    if (replayReading(kvReading::MilliSecs, &ms, 1)) return ms;
    if (virtualStepUs) {
        ms = int32_t(uint32_t(uint64_t(virtualUs / 1000)));
        virtualUs += 1000;
    } else {
        ms = realMilliSecs();
    }
    recordReading(kvReading::MilliSecs, &ms, 1);
    return ms;
}

std::tm kvClockLocalTime() {
    int32_t f[6];
    std::tm t{};
    if (!replayReading(kvReading::Calendar, f, 6)) {
        if (virtualStepUs) {
            const std::time_t now = kVirtualEpoch + std::time_t(virtualUs / 1000000);
            gmtime_r(&now, &t);
        } else {
            const std::time_t now = std::time(nullptr);
            localtime_r(&now, &t);
        }
        f[0] = t.tm_year, f[1] = t.tm_mon, f[2] = t.tm_mday, f[3] = t.tm_hour, f[4] = t.tm_min, f[5] = t.tm_sec;
        recordReading(kvReading::Calendar, f, 6);
        return t;
    }
    t.tm_year = f[0], t.tm_mon = f[1], t.tm_mday = f[2], t.tm_hour = f[3], t.tm_min = f[4], t.tm_sec = f[5];
    return t;
}

int32_t kvClockInitialSeed() {
    int32_t seed = tap ? tap->seed() : 0;
    return seed > 0 ? seed : 4660;
}

void kvClockFrame() { virtualUs += virtualStepUs; }

void kvClockVerticalBlank() { virtualUs += virtualStepUs; }

bool kvClockDelay(int32_t millisecs) {
    if (!virtualStepUs) return false;
    if (millisecs > 0) virtualUs += int64_t(millisecs) * 1000;
    return true;
}

void kvClockSleep(int32_t millisecs) {
    if (replaying() || millisecs <= 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(millisecs));
}

bool kvClockSkipsWaits() { return virtualStepUs != 0 || replaying(); }

kvTimerClock kvClockStartTimer(int32_t periodMs) {
    kvTimerClock t;
    t.startUs = virtualUs;
    t.periodUs = int64_t(periodMs) * 1000;
    return t;
}

int32_t kvClockWaitTimer(kvTimerClock& timer, const std::function<int32_t()>& realWait) {
    int32_t count;
    if (replayReading(kvReading::TimerTicks, &count, 1)) return count;
    if (virtualStepUs && timer.periodUs > 0) {
        int64_t due = (virtualUs - timer.startUs) / timer.periodUs;
        if (due <= timer.seen) {
            // Nothing due yet: wait on the virtual clock for the next tick.
            due = timer.seen + 1;
            virtualUs = timer.startUs + due * timer.periodUs;
        }
        count = int32_t(due - timer.seen);
        timer.seen = int32_t(due);
    } else {
        count = realWait();
    }
    recordReading(kvReading::TimerTicks, &count, 1);
    return count;
}
