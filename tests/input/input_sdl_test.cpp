// tests/input/input_sdl_test.cpp: SDL events through the host's pump: the key
// numbering, keys, text, the pointer in a scaled window, the wheel, and
// virtual joysticks and game pads plugged in during the run.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/graphics.h"
#include "host/gxhost.h"
#include "host/input_platform.h"
#include "input/input.h"
#include "input_support.h"

namespace {

// Events are pushed onto SDL's queue, the host's pump turns them into input events, and the
// BASIC-style commands are read back, so translation and commands are tested together. Apart from
// the key table, the tests run inside runInput, which provides the current host that pump() needs.
// The usual order is push or set, pump, then read; a few reads leave the pump out, to show that
// the commands fetch events themselves. The joystick tests change a virtual device's controls
// instead, and those changes too show only after a pump.
void pump() { gxHost::current()->idle(); }

// The key symbol comes from SDL's current layout, as for a real key, so the characters expected
// below depend on it.
void pushKey(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
}

// The text and its terminating zero must fit the event's fixed array.
void pushText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strcpy(e.text.text, text);
    SDL_PushEvent(&e);
}

// A virtual device, opened by the test to move its controls.
struct VirtualJoystick {
    int index = -1;
    SDL_Joystick* joystick = nullptr;
    VirtualJoystick(SDL_JoystickType type, int axes, int buttons, int hats) {
        // SDL counts these calls, so the destructor's quit undoes just this one and leaves the
        // host's own use of joysticks running.
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        if (index >= 0) joystick = SDL_JoystickOpen(index);
    }
    ~VirtualJoystick() {
        if (joystick) {
            // The id is taken before the close, which ends the handle's use. The device is then
            // searched for by id, because device indices shift as joysticks come and go.
            const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
            SDL_JoystickClose(joystick);
            for (int i = 0; i < SDL_NumJoysticks(); ++i)
                if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // The handle stays open after the unplugging, so the destructor still closes it, and its own
    // search then finds no device with this id.
    void detach() {
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
};

}  // namespace

TEST(KeyNumbering, ScanCodesOfA105KeyKeyboardAndKeypad) {
    struct {
        SDL_Scancode sc;
        int key;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},      {SDL_SCANCODE_1, 2},          {SDL_SCANCODE_0, 11},
        {SDL_SCANCODE_BACKSPACE, 14},  {SDL_SCANCODE_TAB, 15},       {SDL_SCANCODE_Q, 16},
        {SDL_SCANCODE_RETURN, 28},     {SDL_SCANCODE_LCTRL, 29},     {SDL_SCANCODE_A, 30},
        {SDL_SCANCODE_GRAVE, 41},      {SDL_SCANCODE_LSHIFT, 42},    {SDL_SCANCODE_NONUSHASH, 43},
        {SDL_SCANCODE_Z, 44},          {SDL_SCANCODE_M, 50},         {SDL_SCANCODE_SLASH, 53},
        {SDL_SCANCODE_RSHIFT, 54},     {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56},
        {SDL_SCANCODE_SPACE, 57},      {SDL_SCANCODE_CAPSLOCK, 58},  {SDL_SCANCODE_F1, 59},
        {SDL_SCANCODE_F10, 68},        {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
        {SDL_SCANCODE_KP_7, 71},       {SDL_SCANCODE_KP_MINUS, 74},  {SDL_SCANCODE_KP_5, 76},
        {SDL_SCANCODE_KP_PLUS, 78},    {SDL_SCANCODE_KP_0, 82},      {SDL_SCANCODE_KP_PERIOD, 83},
        {SDL_SCANCODE_NONUSBACKSLASH, 86}, {SDL_SCANCODE_F11, 87},   {SDL_SCANCODE_F12, 88},
        {SDL_SCANCODE_KP_ENTER, 156},  {SDL_SCANCODE_RCTRL, 157},    {SDL_SCANCODE_KP_DIVIDE, 181},
        {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_RALT, 184},   {SDL_SCANCODE_PAUSE, 197},
        {SDL_SCANCODE_HOME, 199},      {SDL_SCANCODE_UP, 200},       {SDL_SCANCODE_PAGEUP, 201},
        {SDL_SCANCODE_LEFT, 203},      {SDL_SCANCODE_RIGHT, 205},    {SDL_SCANCODE_END, 207},
        {SDL_SCANCODE_DOWN, 208},      {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_INSERT, 210},
        {SDL_SCANCODE_DELETE, 211},    {SDL_SCANCODE_LGUI, 219},     {SDL_SCANCODE_RGUI, 220},
        {SDL_SCANCODE_APPLICATION, 221},
        {SDL_SCANCODE_UNKNOWN, 0},     {SDL_SCANCODE_F24, 0},
    };
    for (auto c : cases) EXPECT_EQ(gxKeyFromScancode(c.sc), c.key) << SDL_GetScancodeName(c.sc);
    // Every numbered key maps back to a scan code that gives it, and no two
    // keys of the main block share a code.
    int seen[256] = {};
    for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
        const int key = gxKeyFromScancode(sc);
        if (!key) continue;
        // The round trip is compared by key number, not by scan code, so scan codes sharing a
        // number still pass.
        EXPECT_EQ(gxKeyFromScancode(gxScancodeFromKey(key)), key) << sc;
        ++seen[key];
    }
    for (int key = 1; key <= 88; ++key) {
        if (key == 84 || key == 85) continue;  // no key of a PC keyboard gives these
        EXPECT_GE(seen[key], 1) << key;
    }
    // Values below, just past and far past SDL's range must give 0, like a key without a number.
    for (int sc : {-1, int(SDL_NUM_SCANCODES), 1 << 30}) EXPECT_EQ(gxKeyFromScancode(sc), 0);
    EXPECT_EQ(gxScancodeFromKey(0), 0);
    EXPECT_EQ(gxScancodeFromKey(999), 0);
}

TEST(SdlKeyboard, RepeatsLayoutAndCharacters) {
    runInput([] {
        pushKey(SDL_SCANCODE_A, true);
        // Repeats must not count as hits: with the second press below, KeyHit(30) is 2, where
        // counting these four would give 6.
        for (int i = 0; i < 4; ++i) pushKey(SDL_SCANCODE_A, true, true);
        pushKey(SDL_SCANCODE_A, false);
        pushKey(SDL_SCANCODE_LEFT, true);
        pushKey(SDL_SCANCODE_LSHIFT, true);
        pushKey(SDL_SCANCODE_A, true);
        // This text belongs to the press before it and comes while Shift is down. It must not
        // replace the unshifted character, since the press is later read without Shift and gives
        // 97.
        pushText("A");
        pushKey(SDL_SCANCODE_A, false);
        pump();
        EXPECT_EQ(KeyHit(30), 2);
        EXPECT_EQ(GetKey(), 65);  // the first A, read while Shift is held
        // Presses are read in the order they came: A, Left, Shift, A. Left has the character code
        // 31 and the key number 203.
        EXPECT_EQ(GetKey(), 31);
        EXPECT_EQ(KeyDown(203), 1);
        EXPECT_EQ(GetKey(), 0);  // Shift
        pushKey(SDL_SCANCODE_LSHIFT, false);
        pump();
        EXPECT_EQ(GetKey(), 97);  // the second, read after Shift was let go
        EXPECT_EQ(GetKey(), 0);
        pushKey(SDL_SCANCODE_KP_ENTER, true);
        pushKey(SDL_SCANCODE_F5, true);
        pushKey(SDL_SCANCODE_KP_7, true);
        // Nothing has pumped since the three presses, so WaitKey has to fetch them itself.
        EXPECT_EQ(WaitKey(), 13);
        EXPECT_EQ(WaitKey(), '7');  // F5 types nothing and is skipped
    });
}

TEST(SdlKeyboard, QueriesAloneSeeNewEventsWithoutAFrame) {
    runInput([] {
        pump();
        pushKey(SDL_SCANCODE_ESCAPE, true);
        // A loop that only asks, as "Repeat Until KeyHit(1)" does, must not
        // wait forever for a pump that never comes.
        int tries = 0;
        while (!KeyHit(1)) ASSERT_LT(++tries, 100000000);
    });
}

TEST(SdlMouse, ScaledWindowWheelAndButtons) {
    runInput([] {
        Graphics(800, 600, 0, 3);  // the 400 x 300 window stretches 800 x 600
        pump();
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 100, e.motion.y = 150;
        SDL_PushEvent(&e);
        // SDL_Event is a union, so it is cleared before the type changes; otherwise the motion's
        // values would be left in the wheel's fields.
        e = {};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = 1;
        for (int i = 0; i < 3; ++i) SDL_PushEvent(&e);
        e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = SDL_BUTTON_MIDDLE;
        SDL_PushEvent(&e);
        pump();
        int w = 0, h = 0;
        // The window's actual size is used for the expected position. At 400 x 300, x is 100 * 800
        // / 400 = 200 and y is 150 * 600 / 300 = 300.
        SDL_GetWindowSize(SDL_GetWindowFromID(gxHost::current()->windowId()), &w, &h);
        EXPECT_EQ(MouseX(), 100 * 800 / w);
        EXPECT_EQ(MouseY(), 150 * 600 / h);
        EXPECT_EQ(MouseZ(), 3);
        // SDL numbers the middle button 2, the commands number it 3.
        EXPECT_EQ(MouseHit(3), 1);
        EXPECT_EQ(GetMouse(), 3);
        e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = 5000, e.motion.y = -20;  // outside the window: clamped
        SDL_PushEvent(&e);
        pump();
        EXPECT_EQ(MouseX(), 799);
        EXPECT_EQ(MouseY(), 0);
        // MoveMouse places the system pointer where the buffer point shows.
        MoveMouse(400, 300);
        pump();
        EXPECT_EQ(MouseX(), 400);
        EXPECT_EQ(MouseY(), 300);
        // w and h now receive the pointer's window position. Here the 400 x 300 size is assumed:
        // 400 * 400 / 800 = 200 and 300 * 300 / 600 = 150.
        SDL_GetMouseState(&w, &h);
        EXPECT_EQ(w, 200);
        EXPECT_EQ(h, 150);
    });
}

TEST(SdlJoystick, PadPluggedInMidRun) {
    runInput([] {
        pump();
        // This needs a machine with no joystick attached; the pad then takes port 0.
        EXPECT_EQ(JoyType(0), 0);
        VirtualJoystick pad(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        ASSERT_NE(pad.joystick, nullptr) << SDL_GetError();
        pump();
        EXPECT_EQ(JoyType(0), 1);
        // 6554 / 32767 is about 0.2, less than the third of the way at which a direction begins,
        // so JoyX shows it while JoyXDir stays 0.
        SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_LEFTX, 6554);  // 0.2 of the way right
        // -32768 / 32767 would fall just below -1, so the exact check of JoyY needs this end to
        // come out as -1 itself.
        SDL_JoystickSetVirtualAxis(pad.joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
        SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_B, 1);
        SDL_JoystickSetVirtualButton(pad.joystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
        pump();
        EXPECT_NEAR(JoyX(0), 0.2f, 0.001f);
        EXPECT_EQ(JoyXDir(0), 0);
        EXPECT_EQ(JoyYDir(0), -1);
        EXPECT_EQ(JoyY(0), -1.0f);
        // SDL counts buttons from 0, with B as 1; the commands count from 1.
        EXPECT_EQ(JoyDown(2), 1);
        EXPECT_EQ(GetJoy(), 2);
        // The pad was made without hats; its D-pad is read as one, in degrees, with right as 90.
        EXPECT_EQ(JoyHat(), 90);
        pad.detach();
        pump();
        EXPECT_EQ(JoyType(0), 1);  // still listed, with its last values
        EXPECT_NEAR(JoyX(0), 0.2f, 0.001f);
    });
}

TEST(SdlJoystick, PlainJoystickHatAndButtons) {
    runInput([] {
        VirtualJoystick stick(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 4, 4, 1);
        ASSERT_NE(stick.joystick, nullptr) << SDL_GetError();
        pump();
        ASSERT_EQ(JoyType(0), 2);
        // A centred hat reads -1, which no angle can be mistaken for.
        EXPECT_EQ(JoyHat(0), -1);
        SDL_JoystickSetVirtualHat(stick.joystick, 0, SDL_HAT_RIGHT);
        // Rotation axes read in degrees, so full deflection, 1.0, becomes 180.
        SDL_JoystickSetVirtualAxis(stick.joystick, 3, 32767);  // the first rotation axis
        SDL_JoystickSetVirtualButton(stick.joystick, 0, 1);
        pump();
        EXPECT_EQ(JoyHat(0), 90);
        EXPECT_FLOAT_EQ(JoyPitch(0), 180.0f);
        EXPECT_EQ(JoyHit(1), 1);
        // Angles run clockwise: down is 180 and left 270, so the diagonal between them is 225.
        SDL_JoystickSetVirtualHat(stick.joystick, 0, SDL_HAT_LEFTDOWN);
        pump();
        EXPECT_EQ(JoyHat(0), 225);
    });
}
