// input/input.cpp: the input command module: creates the input system as the
// host's input sink, opens the joystick subsystem, and answers the keyboard,
// mouse and joystick commands from the devices. Keeps the last mouse values
// the speed commands measure against.
#include "input/input.h"

#include <cstdint>

#include "core/runtime.h"
#include "host/gxhost.h"
#include "host/input_platform.h"
#include "input/gxinput.h"

namespace {

// The host's sink holds a raw pointer to this object, so the host has to be detached before it is
// destroyed.
std::unique_ptr<gxInputSystem> inputSystem;
// Z is kept in whole wheel notches, while X and Y are in graphics pixels.
int32_t lastMouseX = 0, lastMouseY = 0, lastMouseZ = 0;

const kvCommand kInputCommands[] = {
    {"%KeyDown%key", fn(KeyDown)},
    {"%KeyHit%key", fn(KeyHit)},
    {"%GetKey", fn(GetKey)},
    {"%WaitKey", fn(WaitKey)},
    {"FlushKeys", fn(FlushKeys)},
    {"%MouseDown%button", fn(MouseDown)},
    {"%MouseHit%button", fn(MouseHit)},
    {"%GetMouse", fn(GetMouse)},
    {"%WaitMouse", fn(WaitMouse)},
    {"%MouseWait", fn(WaitMouse)},
    {"%MouseX", fn(MouseX)},
    {"%MouseY", fn(MouseY)},
    {"%MouseZ", fn(MouseZ)},
    {"%MouseXSpeed", fn(MouseXSpeed)},
    {"%MouseYSpeed", fn(MouseYSpeed)},
    {"%MouseZSpeed", fn(MouseZSpeed)},
    {"FlushMouse", fn(FlushMouse)},
    {"MoveMouse%x%y", fn(MoveMouse)},
    {"%JoyType%port=0", fn(JoyType)},
    {"%JoyDown%button%port=0", fn(JoyDown)},
    {"%JoyHit%button%port=0", fn(JoyHit)},
    {"%GetJoy%port=0", fn(GetJoy)},
    {"%WaitJoy%port=0", fn(WaitJoy)},
    {"%JoyWait%port=0", fn(WaitJoy)},
    {"#JoyX%port=0", fn(JoyX)},
    {"#JoyY%port=0", fn(JoyY)},
    {"#JoyZ%port=0", fn(JoyZ)},
    {"#JoyU%port=0", fn(JoyU)},
    {"#JoyV%port=0", fn(JoyV)},
    {"#JoyPitch%port=0", fn(JoyPitch)},
    {"#JoyYaw%port=0", fn(JoyYaw)},
    {"#JoyRoll%port=0", fn(JoyRoll)},
    {"%JoyHat%port=0", fn(JoyHat)},
    {"%JoyXDir%port=0", fn(JoyXDir)},
    {"%JoyYDir%port=0", fn(JoyYDir)},
    {"%JoyZDir%port=0", fn(JoyZDir)},
    {"%JoyUDir%port=0", fn(JoyUDir)},
    {"%JoyVDir%port=0", fn(JoyVDir)},
    {"FlushJoy", fn(FlushJoy)},
    {"EnableDirectInput%enable", fn(EnableDirectInput)},
    {"%DirectInputEnabled", fn(DirectInputEnabled)},
};

// The devices, brought up to date. Outside a run a system without a host
// answers every query with nothing.
gxInputSystem& input() {
    static gxInputSystem idle(nullptr);
    gxInputSystem& in = inputSystem ? *inputSystem : idle;
    // This may run the pump, and an event may drop unplugged joysticks, so a gxJoystick pointer
    // obtained before a call to input() must not be used after it.
    in.update();
    return in;
}

gxInputDevice& keyboard() { return input().keyboard(); }
gxInputDevice& mouse() { return input().mouse(); }

// Runs the pump as a waiting command does; ends the program when asked to.
void pumpOrEnd(bool timed) {
    gxHost* h = gxHost::current();
    // A false result from either call ends the program; without a host there is nothing to pump.
    if (h && !(timed ? h->idleWait(20) : h->idle())) kvQuietEnd();
}

// Waits for a press `take` returns (0 for none yet).
template <class Take>
int32_t waitFor(Take take) {
    for (;;) {
        // The first pump does not wait, so a press that is already queued returns at once; only an
        // empty try leads to the timed pump.
        pumpOrEnd(false);
        if (int32_t got = take()) return got;
        pumpOrEnd(true);
    }
}

// Float to int, truncating, saturated so that no value can overflow.
int32_t truncated(float v) {
    // The negated test also catches NaN, which gives 0. 2147483520 is the largest float below
    // 2^31, so anything above it would not fit the cast.
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    if (v > 2147483520.0f) return INT32_MAX;
    return int32_t(v);
}

float axis(int32_t port, int index) {
    // An unplugged stick still gives its last values until the next enumeration; an empty port
    // reads 0.
    const gxJoystick* j = input().joystick(port);
    return j ? j->device.axes[size_t(index)] : 0.0f;
}

int32_t direction(int32_t port, int index) {
    const float a = axis(port, index);
    // The middle third of the travel counts as centred: 0.5 gives 1, -0.2 gives 0.
    return a < -0.33333334f ? -1 : a > 0.33333334f ? 1 : 0;
}

// The wheel axis is a running total that FlushMouse leaves alone. Division truncates toward zero:
// 300 gives 2 notches, -300 gives -2.
int32_t wheelNotches() { return truncated(mouse().axes[kAxisZ] / 120.0f); }

}  // namespace

std::span<const kvCommand> inputCommands() { return kInputCommands; }

gxInputSystem* gxInput() { return inputSystem.get(); }

bool inputCreate() {
    gxHost* host = gxHost::current();
    inputSystem = std::make_unique<gxInputSystem>(host);
    // A new mouse device starts with zero axes, so zero baselines match it.
    lastMouseX = lastMouseY = lastMouseZ = 0;
    // The sink is set before the joysticks start, so that input events raised by that start reach
    // the new system.
    if (host) host->setInputSink(inputSystem.get());
    // Without a joystick subsystem the program simply sees no joysticks.
    gxJoysticksStart();
    return true;
}

void inputDestroy() {
    gxJoysticksStop();
    // Another sink set in the meantime is left in place. This must come before the reset, or the
    // host would keep a dangling pointer.
    if (gxHost* host = gxHost::current(); host && host->inputSink() == inputSystem.get()) host->setInputSink(nullptr);
    inputSystem.reset();
}

// --- keyboard ---------------------------------------------------------------------

int32_t KeyDown(int32_t key) { return keyboard().down(key) ? 1 : 0; }
// Hit counters are separate from the press queue, so reading one here leaves the press for GetKey.
int32_t KeyHit(int32_t key) { return keyboard().takeHits(key); }

int32_t GetKey() {
    gxInputSystem& in = input();
    const int entry = in.keyboard().next();
    // The entry is used up even when its key types nothing, so 0 does not prove that the queue is
    // empty. Modifiers count as held now: an A key read while Ctrl is down gives 1.
    return entry ? in.keyChar(entry) : 0;
}

int32_t nextTypedKey(int32_t& key) {
    gxInputSystem& in = input();
    // Presses that type nothing are dropped on the way; `key` is written only when a character is
    // returned.
    while (int entry = in.keyboard().next()) {
        if (int ch = in.keyChar(entry)) {
            key = entry & 0xFF;
            return ch;
        }
    }
    return 0;
}

int32_t WaitKey() {
    return waitFor([] {
        int32_t key = 0;
        return nextTypedKey(key);
    });
}

// A key held down still reads as down afterwards.
void FlushKeys() { keyboard().flush(); }

// --- mouse ------------------------------------------------------------------------

int32_t MouseDown(int32_t button) { return mouse().down(button) ? 1 : 0; }
int32_t MouseHit(int32_t button) { return mouse().takeHits(button); }
int32_t GetMouse() { return mouse().next(); }
int32_t WaitMouse() { return waitFor([] { return mouse().next(); }); }
int32_t MouseX() { return truncated(mouse().axes[kAxisX]); }
int32_t MouseY() { return truncated(mouse().axes[kAxisY]); }
int32_t MouseZ() { return wheelNotches(); }

int32_t MouseXSpeed() {
    // Unsigned subtraction wraps where a signed one could overflow. With the last value at 100 and
    // the pointer at 130 this gives 30, and a second call without movement gives 0.
    const int32_t x = MouseX(), d = int32_t(uint32_t(x) - uint32_t(lastMouseX));
    lastMouseX = x;
    return d;
}

int32_t MouseYSpeed() {
    const int32_t y = MouseY(), d = int32_t(uint32_t(y) - uint32_t(lastMouseY));
    lastMouseY = y;
    return d;
}

int32_t MouseZSpeed() {
    // Partial notches are not lost: a wheel total of 60 gives 0, and another 60 then gives 1.
    const int32_t z = wheelNotches(), d = int32_t(uint32_t(z) - uint32_t(lastMouseZ));
    lastMouseZ = z;
    return d;
}

void FlushMouse() { mouse().flush(); }

void MoveMouse(int32_t x, int32_t y) {
    // Moving the baselines too keeps the jump out of the next speed reading.
    lastMouseX = x;
    lastMouseY = y;
    // input() handles waiting events first, so they cannot overwrite the new position. Setting the
    // device directly lets MouseX see it without waiting for a motion event.
    input().setMousePosition(float(x), float(y));
    if (gxHost* h = gxHost::current()) h->moveMouse(x, y);
}

// --- joysticks --------------------------------------------------------------------

int32_t JoyType(int32_t port) {
    const gxJoystick* j = input().joystick(port);
    return j ? j->type : 0;
}

int32_t JoyDown(int32_t button, int32_t port) {
    const gxJoystick* j = input().joystick(port);
    return j && j->device.down(button) ? 1 : 0;
}

int32_t JoyHit(int32_t button, int32_t port) {
    gxJoystick* j = input().joystick(port);
    return j ? j->device.takeHits(button) : 0;
}

int32_t GetJoy(int32_t port) {
    gxJoystick* j = input().joystick(port);
    return j ? j->device.next() : 0;
}

// Gives up (0) when there is no joystick at the port or it was unplugged,
// instead of waiting for a press that cannot come.
int32_t WaitJoy(int32_t port) {
    if (!input().joystick(port)) return 0;
    for (;;) {
        pumpOrEnd(false);
        // Looked up again after each pump, since pumping can remove sticks and shift the ports.
        gxJoystick* j = input().joystick(port);
        // The unplugged test comes before the queue, so presses left unread on a removed stick are
        // not returned.
        if (!j || j->gone) return 0;
        if (int32_t got = j->device.next()) return got;
        pumpOrEnd(true);
    }
}

float JoyX(int32_t port) { return axis(port, kAxisX); }
float JoyY(int32_t port) { return axis(port, kAxisY); }
float JoyZ(int32_t port) { return axis(port, kAxisZ); }
float JoyU(int32_t port) { return axis(port, kAxisU); }
float JoyV(int32_t port) { return axis(port, kAxisV); }
// Axis events are clamped to -1..1, so the angle stays within -180..180; 0.5 gives 90.
float JoyPitch(int32_t port) { return axis(port, kAxisPitch) * 180.0f; }
float JoyYaw(int32_t port) { return axis(port, kAxisYaw) * 180.0f; }
float JoyRoll(int32_t port) { return axis(port, kAxisRoll) * 180.0f; }

int32_t JoyHat(int32_t port) {
    const gxJoystick* j = input().joystick(port);
    // A new stick's hat starts at -1, while 0 is also the answer for an empty port.
    return j ? truncated(j->device.axes[kAxisHat]) : 0;
}

int32_t JoyXDir(int32_t port) { return direction(port, kAxisX); }
int32_t JoyYDir(int32_t port) { return direction(port, kAxisY); }
int32_t JoyZDir(int32_t port) { return direction(port, kAxisZ); }
int32_t JoyUDir(int32_t port) { return direction(port, kAxisU); }
int32_t JoyVDir(int32_t port) { return direction(port, kAxisV); }

void FlushJoy() {
    gxInputSystem& in = input();
    // No pump runs inside the loop, so the count holds and each port below it has a stick.
    for (int port = 0; port < in.joystickCount(); ++port) in.joystick(port)->device.flush();
}

void EnableDirectInput(int32_t enable) {
    if (gxHost* h = gxHost::current()) h->setDirectInput(enable != 0);
}

int32_t DirectInputEnabled() {
    gxHost* h = gxHost::current();
    return h && h->directInput() ? 1 : 0;
}
