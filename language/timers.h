// language/timers.h: periodic timers for CreateTimer/WaitTimer/FreeTimer.
// Each timer has a thread that only counts ticks and signals; the program
// thread waits on it.
#pragma once

#include <cstdint>

int32_t kvCreateTimer(int32_t hertz);
int32_t kvWaitTimer(int32_t timer);
void kvFreeTimer(int32_t timer);
// Stops and frees every live timer (when the language module goes).
void freeAllTimers();
