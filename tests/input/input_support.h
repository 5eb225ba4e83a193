// tests/input/input_support.h: runs a test body as a program's main routine
// with the input module live, and feeds it events.
#pragma once

#include <functional>

#include "host/input_event.h"

// Runs body in a full program lifecycle (debug mode on, a 400 x 300 window),
// after the window's own start-up events have been pumped away.
void runInput(std::function<void()> body);
// Hands an event to the host's input sink, as the pump does.
void inject(const gxInputEvent& event);
// A key press or release; `plain` is the character the key types.
void key(int code, bool down, int plain = 0, bool repeat = false);
