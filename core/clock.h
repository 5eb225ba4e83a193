// core/clock.h: every clock reading a program can make (MilliSecs, the
// ticks WaitTimer returns, CurrentDate/CurrentTime) and the random state it
// starts with come from here. One switch picks where they come from:
//   - the real clocks (the default);
//   - a virtual clock that moves only by a fixed step per Flip, by the time
//     of Delay, WaitTimer and VWait, and by 1 ms per MilliSecs reading (so
//     busy-waits end); nothing waits in real time;
//   - a recording being replayed, which hands back the readings of the
//     recorded run in order.
// Recording and replay (startup/replay/) reach the readings through the tap
// below, which they install for the length of a run.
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

// --- the record/replay tap --------------------------------------------------------
enum class kvReading : uint8_t { MilliSecs = 'M', TimerTicks = 'T', Calendar = 'C' };

class kvClockTap {
public:
    virtual ~kvClockTap() = default;
    // During a replay: the next recorded reading of `kind` (true); false lets
    // the clock take its own reading.
    virtual bool replayReading(kvReading kind, int32_t* values, int count) = 0;
    // Every reading the clock took itself, for a recording.
    virtual void recordReading(kvReading kind, const int32_t* values, int count) = 0;
    // True while a replay runs: waits end at once.
    virtual bool replaying() const = 0;
    // The recorded initial random state, or 0.
    virtual int32_t seed() const = 0;
};
// Installs the tap of a recorded or replayed run; null removes it.
void kvClockSetTap(kvClockTap* tap);
