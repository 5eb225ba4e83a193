// tests/input/input_support.cpp: see input_support.h.
#include "input_support.h"

#include "graphics/graphics_state.h"
#include "host/gxhost.h"
#include "support/run_program.h"

namespace {
// Parks the test's function in a shared variable, where the argument-less main routine can find
// it, and builds the key events that tests inject.
std::function<void()> body;
void mainRoutine() {
    for (int i = 0; i < 3; ++i) gxHost::current()->idleWait(1);
    body();
}
}  // namespace

void runInput(std::function<void()> b) {
    body = std::move(b);
    RecordingSink sink = runMain(mainRoutine);
    body = nullptr;
}

void inject(const gxInputEvent& event) { gxHost::current()->deliverInput(event); }

void key(int code, bool down, int plain, bool repeat) {
    gxInputEvent e;
    e.type = down ? gxInputEventType::KeyDown : gxInputEventType::KeyUp;
    e.code = code;
    e.repeat = repeat;
    e.plainChar = int16_t(plain);
    // A letter's shifted form is 32 lower, 'a' 97 to 'A' 65; 2 becomes @, other characters stay.
    e.shiftChar = int16_t(plain >= 'a' && plain <= 'z' ? plain - 32 : plain == '2' ? '@' : plain);
    inject(e);
}
