// language/timers.cpp: periodic timers. Owns every live timer; a timer's
// thread sleeps to the next tick, counts it and signals an auto-reset event.
// The runtime layer frees what the program left when it closes.
#include "language/timers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/handles.h"
#include "core/report.h"
#include "core/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    static constexpr HandleKind kHandleKind = HandleKind::Timer;

    explicit Timer(std::chrono::microseconds p) : period(p) {
        thread = std::thread([this] { run(); });
    }
    ~Timer() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void run() {
        Clock::time_point next = Clock::now() + period;
        std::unique_lock lock(mutex);
        while (!wake.wait_until(lock, next, [this] { return stopping; })) {
            ticks.fetch_add(1, std::memory_order_relaxed);
            signalled = true;
            tick.notify_all();
            next += period;
            // After a long stall (a suspended machine) start afresh instead of
            // delivering a burst of stale ticks.
            const Clock::time_point now = Clock::now();
            if (now - next > std::chrono::seconds(1)) next = now + period;
        }
    }

    const std::chrono::microseconds period;
    std::mutex mutex;
    std::condition_variable wake;  // tells the timer thread to stop
    std::condition_variable tick;  // the auto-reset event
    bool stopping = false;
    bool signalled = false;
    std::atomic<int32_t> ticks{0};
    int32_t seen = 0;
    int32_t handle = 0;
    kvTimerClock clock;
    std::thread thread;
};

std::vector<std::unique_ptr<Timer>> timers;

}  // namespace

int32_t kvCreateTimer(int32_t hertz) {
    if (hertz == 0) kvRuntimeError("Integer divide by zero");
    if (hertz < 0) kvRuntimeError("parameter must be positive");
    // Whole milliseconds as the period, like the system timer it stands for;
    // rates above 1000 Hz tick every millisecond, the finest period there is.
    const int32_t ms = std::max(1000 / hertz, 1);
    auto timer = std::make_unique<Timer>(std::chrono::milliseconds(ms));
    timer->clock = kvClockStartTimer(ms);
    timer->handle = kvHandles().add(HandleKind::Timer, timer.get());
    timers.push_back(std::move(timer));
    return timers.back()->handle;
}

int32_t kvWaitTimer(int32_t handle) {
    Timer& t = kvLookup<Timer>(handle, "Timer does not exist");
    const int32_t count = kvClockWaitTimer(t.clock, [&t] {
        {
            std::unique_lock lock(t.mutex);
            while (!t.tick.wait_for(lock, std::chrono::milliseconds(1000), [&t] { return t.signalled; })) {
                lock.unlock();
                kvIdleOrEnd();
                lock.lock();
            }
            t.signalled = false;
        }
        const int32_t now = t.ticks.load(std::memory_order_relaxed);
        const int32_t ticks = now - t.seen;
        t.seen = now;
        return ticks;
    });
    kvIdleOrEnd();
    return count;
}

void kvFreeTimer(int32_t handle) {
    Timer* t = kvFind<Timer>(handle);
    if (!t) return;
    kvHandles().remove(handle);
    std::erase_if(timers, [t](const std::unique_ptr<Timer>& p) { return p.get() == t; });
}

void freeAllTimers() {
    for (auto& t : timers) kvHandles().remove(t->handle);
    timers.clear();
}
