// core/clock.h: every clock reading a program can make (MilliSecs, the
// ticks WaitTimer returns, CurrentDate/CurrentTime) and the random state it
// starts with come from here. One switch picks where they come from:
//   - the real clocks (the default);
//   - a virtual clock that moves only by a fixed step per Flip, by the time
//     of Delay, WaitTimer and VWait, and by 1 ms per MilliSecs reading (so
//     busy-waits end); nothing waits in real time;
//   - a recording being replayed (startup/replay.h), which hands back the
//     readings of the recorded run in order.
// While a run is recorded every reading is also written to the recording.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

// The monotonic millisecond counter, wrapping at 2^32.
int32_t kvClockMilliSecs();
// Local calendar time.
std::tm kvClockLocalTime();
// The random state a run starts with.
int32_t kvClockInitialSeed();

// The virtual clock: a step in microseconds per Flip; 0 turns it off.
void kvClockSetVirtual(int64_t stepUs);
bool kvClockVirtual();
int64_t kvClockVirtualStepUs();
// Restarts the virtual clock at 0 (each run starts there).
void kvClockResetVirtual();

// A Flip happened / a vertical blank was waited for.
void kvClockFrame();
void kvClockVerticalBlank();
// True when the wait was taken on the virtual clock (the caller must not
// wait itself).
bool kvClockDelay(int32_t millisecs);
// Sleeps in real time, except during a replay, which never waits.
void kvClockSleep(int32_t millisecs);
// True when waits end at once (virtual clock or replay).
bool kvClockSkipsWaits();

// The clock side of one periodic timer.
struct kvTimerClock {
    int64_t startUs = 0;
    int64_t periodUs = 0;
    int32_t seen = 0;
};
kvTimerClock kvClockStartTimer(int32_t periodMs);
// The result of WaitTimer: realWait (which waits on the timer thread) on the
// real clock; the ticks due on the virtual clock (advancing it to the next
// tick when none is due); the recorded count during a replay.
int32_t kvClockWaitTimer(kvTimerClock& timer, const std::function<int32_t()>& realWait);
