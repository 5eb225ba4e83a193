// tests/input/input_test.cpp: the devices and commands fed with injected
// platform-neutral events: hits, the press queue, character codes, the
// pointer and wheel, joysticks coming and going, and resets.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/graphics_state.h"
#include "host/gxhost.h"
#include "host/input_event.h"
#include "input/gxinput.h"
#include "input/input.h"
#include "input_support.h"

namespace {

using T = gxInputEventType;

// For joystick events device is the id of the stick and value the axis position or hat angle; code
// is the button, the axis or, for an added stick, its type.
void send(T type, int32_t code = 0, int32_t device = 0, float value = 0) {
    gxInputEvent e;
    e.type = type;
    e.code = code;
    e.device = device;
    e.value = value;
    inject(e);
}

}  // namespace

TEST(Keyboard, HeldKeyWithAutoRepeatCountsOneHit) {
    runInput([] {
        key(30, true, 'a');
        // The last argument marks these as repeats, so they leave the hit count and the queue as
        // the first press set them.
        for (int i = 0; i < 5; ++i) key(30, true, 'a', true);
        EXPECT_EQ(KeyDown(30), 1);
        EXPECT_EQ(KeyHit(30), 1);
        EXPECT_EQ(KeyHit(30), 0);  // read once, then cleared
        EXPECT_EQ(GetKey(), 'a');
        EXPECT_EQ(GetKey(), 0);
        key(30, false);
        EXPECT_EQ(KeyDown(30), 0);
    });
}

TEST(Keyboard, QueueKeepsTheFirst32Presses) {
    runInput([] {
        // Ten keys take turns, so each is pressed four times.
        for (int i = 0; i < 40; ++i) {
            const int k = 16 + i % 10;  // q w e r t y u i o p
            key(k, true, "qwertyuiop"[i % 10]);
            key(k, false);
        }
        // The last eight presses find the queue full and are dropped; the older ones are not
        // pushed out.
        for (int i = 0; i < 32; ++i) ASSERT_EQ(GetKey(), "qwertyuiop"[i % 10]) << i;
        EXPECT_EQ(GetKey(), 0);
        int hits = 0;
        for (int k = 16; k < 26; ++k) hits += KeyHit(k);
        // Hits are counted apart from the queue, so the dropped presses still count: 10 keys with
        // 4 hits each.
        EXPECT_EQ(hits, 40);
    });
}

TEST(Keyboard, CharacterCodes) {
    runInput([] {
        struct {
            int key;
            bool shift, ctrl;
            int plain;
            int want;
        } cases[] = {
            {203, false, false, 0, 31}, {205, false, false, 0, 30}, {200, false, false, 0, 28},
            {208, false, false, 0, 29}, {199, false, false, 0, 1},  {207, false, false, 0, 2},
            {210, false, false, 0, 3},  {211, false, false, 0, 4},  {201, false, false, 0, 5},
            {209, false, false, 0, 6},  {30, true, false, 'a', 65}, {30, false, false, 'a', 97},
            {3, true, false, '2', '@'}, {28, false, false, 13, 13}, {156, false, false, 13, 13},
            {30, false, true, 'a', 1},  {59, false, false, 0, 0},   {14, false, false, 8, 8},
        };
        for (auto c : cases) {
            if (c.shift) key(42, true);
            if (c.ctrl) key(29, true);
            key(c.key, true, c.plain);
            key(c.key, false);
            // The modifier's own press is queued and types nothing.
            if (c.shift || c.ctrl) {
                EXPECT_EQ(GetKey(), 0);
            }
            EXPECT_EQ(GetKey(), c.want) << "key " << c.key;
            if (c.shift) key(42, false);
            if (c.ctrl) key(29, false);
        }
    });
}

TEST(Keyboard, ModifiersCountWhenThePressIsRead) {
    runInput([] {
        // Shift+A, Shift let go before the read: a.
        key(42, true);
        key(30, true, 'a');
        key(30, false);
        key(42, false);
        EXPECT_EQ(GetKey(), 0);  // Shift itself types nothing
        EXPECT_EQ(GetKey(), 'a');
        // A alone, Shift held at the read: A; Ctrl held instead: 1.
        key(30, true, 'a');
        key(30, false);
        key(42, true);
        EXPECT_EQ(GetKey(), 'A');
        key(42, false);
        key(30, true, 'a');
        key(29, true);
        EXPECT_EQ(GetKey(), 0);  // the Shift press queued before
        EXPECT_EQ(GetKey(), 1);
        key(29, false);
    });
}

TEST(Keyboard, TypedTextDecidesTheCharacter) {
    runInput([] {
        // A layout where Shift+7 types "/": the text event says so.
        key(42, true);
        key(8, true, '7');
        gxInputEvent text;
        text.type = T::Text;
        std::strcpy(text.text, "/");
        inject(text);
        key(8, false);
        GetKey();
        EXPECT_EQ(GetKey(), '/');
        key(42, false);
        // Text beyond Latin-1 changes nothing.
        key(18, true, 'e');
        std::strcpy(text.text, "\xE2\x82\xAC");
        inject(text);
        EXPECT_EQ(GetKey(), 'e');
        // A dead key before it makes this press type an accented letter;
        // the next press of the same key types its own letter again.
        key(18, true, 'e');
        std::strcpy(text.text, "\xC3\xAA");
        inject(text);
        key(18, true, 'e');
        EXPECT_EQ(GetKey(), 0xEA);
        EXPECT_EQ(GetKey(), 'e');
    });
}

TEST(Keyboard, CodesOutsideTheTablesReadAsNothing) {
    runInput([] {
        key(1, true, 27);
        // Zero, a negative value, one past the last key and both ends of the large values must
        // read as 0 without touching the tables.
        for (int code : {0, -1, 256, 1 << 30, int(0x80000000)}) {
            EXPECT_EQ(KeyDown(code), 0) << code;
            EXPECT_EQ(KeyHit(code), 0) << code;
            EXPECT_EQ(MouseDown(code), 0) << code;
            EXPECT_EQ(MouseHit(code), 0) << code;
            EXPECT_EQ(JoyDown(code), 0) << code;
        }
        // Key events with codes outside the tables must not be queued either, so Escape's 27 is
        // the one entry found below.
        send(T::KeyDown, 300);
        send(T::KeyDown, -4);
        EXPECT_EQ(GetKey(), 27);
        EXPECT_EQ(GetKey(), 0);
    });
}

TEST(Keyboard, FlushKeepsDownFlagsAndResetClearsThem) {
    runInput([] {
        key(57, true, ' ');
        // Clears the hit counts and the queue but not the down flags, because the key is still
        // held.
        FlushKeys();
        EXPECT_EQ(KeyHit(57), 0);
        EXPECT_EQ(GetKey(), 0);
        EXPECT_EQ(KeyDown(57), 1);
        // Code 0 means that the focus is gone. The release may then go to another window, so held
        // keys have to be let go here.
        send(T::Focus, 0);  // the window lost the focus
        EXPECT_EQ(KeyDown(57), 0);
        key(57, true, ' ');
        EnableDirectInput(1);  // any change of the flag lets go too
        EXPECT_EQ(KeyDown(57), 0);
        EXPECT_EQ(KeyHit(57), 0);
        EXPECT_EQ(DirectInputEnabled(), 1);  // kept in a window, used in full screen
        EnableDirectInput(0);
        EXPECT_EQ(DirectInputEnabled(), 0);
    });
}

TEST(Mouse, ButtonsWheelPositionAndSpeeds) {
    runInput([] {
        gxInputEvent e;
        e.type = T::MouseMove;
        e.x = 120, e.y = 80;
        inject(e);
        EXPECT_EQ(MouseX(), 120);
        EXPECT_EQ(MouseY(), 80);
        // The speed is the distance since the last speed call, 120 - 0 at first. Reading it moves
        // the base, so a second call gives 0.
        EXPECT_EQ(MouseXSpeed(), 120);
        EXPECT_EQ(MouseXSpeed(), 0);
        e.type = T::MouseWheel;
        // A wheel event carries its movement in x, with 120 units to a notch.
        for (int i = 0; i < 3; ++i) e.x = 120, inject(e);
        EXPECT_EQ(MouseZ(), 3);
        EXPECT_EQ(MouseZSpeed(), 3);
        e.x = -60;  // half a notch back: 2.5 notches, truncated
        inject(e);
        // The units are summed before they are divided: 360 - 60 = 300, and 300 / 120 gives 2. The
        // speed is then 2 - 3 = -1.
        EXPECT_EQ(MouseZ(), 2);
        EXPECT_EQ(MouseZSpeed(), -1);
        send(T::MouseButtonDown, 2);
        send(T::MouseButtonDown, 1);
        send(T::MouseButtonUp, 1);
        EXPECT_EQ(MouseDown(2), 1);
        EXPECT_EQ(MouseDown(1), 0);
        // A click that is over before anyone asks still leaves its hit.
        EXPECT_EQ(MouseHit(1), 1);
        // Buttons come back in the order they were pressed, 2 before 1.
        EXPECT_EQ(GetMouse(), 2);
        EXPECT_EQ(GetMouse(), 1);
        EXPECT_EQ(GetMouse(), 0);
        send(T::MouseButtonDown, 3);
        EXPECT_EQ(WaitMouse(), 3);
        FlushMouse();
        EXPECT_EQ(MouseHit(2), 0);
        EXPECT_EQ(MouseDown(2), 1);
        // MoveMouse sets the position and the base of the speed commands.
        MoveMouse(10, 20);
        EXPECT_EQ(MouseX(), 10);
        // The pointer went from 80 to 20, but the jump is not counted as movement because the base
        // moved along with it.
        EXPECT_EQ(MouseYSpeed(), 0);
    });
}

TEST(Mouse, CapturedMotionStaysOnTheBuffer) {
    runInput([] {
        gxInputEvent e;
        e.type = T::MouseMotion;
        // Motion events are relative to the current position, and the result is clamped to the 400
        // x 300 buffer.
        e.x = -50, e.y = 5000;
        inject(e);
        EXPECT_EQ(MouseX(), 0);
        EXPECT_EQ(MouseY(), 299);
    });
}

TEST(Mouse, ExtremeEventsSaturate) {
    runInput([] {
        gxInputEvent e;
        e.type = T::MouseMove;
        e.x = INT32_MAX, e.y = INT32_MIN;
        inject(e);
        // Absolute positions pass through unclamped, unlike the relative motion in the test above.
        EXPECT_EQ(MouseX(), INT32_MAX);
        EXPECT_EQ(MouseY(), INT32_MIN);
        // The results are dropped; the calls are here to make the extreme position the base for
        // the next speeds.
        MouseXSpeed();
        MouseYSpeed();
        e.x = INT32_MIN, e.y = INT32_MAX;
        inject(e);
        // INT32_MIN - INT32_MAX is -(2^32 - 1), which wraps to 1; the y axis goes the opposite way
        // and wraps to -1.
        EXPECT_EQ(MouseXSpeed(), 1);  // wraps as integer arithmetic does
        EXPECT_EQ(MouseYSpeed(), -1);
        e.type = T::MouseWheel;
        // Each event is worth about 17.9 million notches, so the sum soon passes the 32-bit range
        // and MouseZ must stop at its maximum.
        for (int i = 0; i < 1000; ++i) e.x = INT32_MAX, inject(e);
        EXPECT_EQ(MouseZ(), INT32_MAX);
    });
}

TEST(Joystick, AxesHatButtonsAndDirections) {
    runInput([] {
        EXPECT_EQ(JoyType(0), 0);
        EXPECT_EQ(WaitJoy(0), 0);  // no joystick: at once
        // Ports follow the order of arrival: device 7 becomes port 0 and device 9 port 1. Events
        // name the device, the commands name the port.
        send(T::JoyAdded, 1, 7);
        send(T::JoyAdded, 2, 9);
        EXPECT_EQ(JoyType(0), 1);
        EXPECT_EQ(JoyType(1), 2);
        for (int port : {-1, 2, 1 << 20}) {
            EXPECT_EQ(JoyType(port), 0);
            EXPECT_EQ(JoyX(port), 0.0f);
            // A port without a joystick gives 0, while the centred hat of a real one gives -1.
            EXPECT_EQ(JoyHat(port), 0);
            EXPECT_EQ(WaitJoy(port), 0);
        }
        EXPECT_EQ(JoyHat(0), -1);  // centred
        struct {
            float value;
            int dir;
        } dirs[] = {{0.2f, 0}, {-0.2f, 0}, {0.33333334f, 0}, {0.34f, 1}, {-0.34f, -1}, {1.0f, 1}, {-1.0f, -1}};
        // A direction needs more than a third of the way: the float nearest to one third still
        // gives 0, and 0.34 gives 1.
        for (auto d : dirs) {
            send(T::JoyAxis, kAxisX, 7, d.value);
            EXPECT_EQ(JoyXDir(0), d.dir) << d.value;
        }
        send(T::JoyAxis, kAxisV, 7, -0.5f);
        EXPECT_EQ(JoyV(0), -0.5f);
        EXPECT_EQ(JoyVDir(0), -1);
        send(T::JoyAxis, kAxisRoll, 7, 0.5f);
        // Half of the way on a rotation axis is 0.5 * 180 = 90 degrees.
        EXPECT_EQ(JoyRoll(0), 90.0f);
        send(T::JoyHat, 0, 7, 90);
        EXPECT_EQ(JoyHat(0), 90);
        send(T::JoyButtonDown, 2, 9);
        send(T::JoyButtonDown, 32, 9);  // beyond the 31 buttons
        EXPECT_EQ(JoyDown(2, 1), 1);
        EXPECT_EQ(JoyDown(2, 0), 0);
        EXPECT_EQ(JoyHit(2, 1), 1);
        EXPECT_EQ(GetJoy(1), 2);
        // Button 32 was not queued, so only the press of button 2 was there to read.
        EXPECT_EQ(GetJoy(1), 0);
        send(T::JoyButtonDown, 3, 9);
        FlushJoy();
        EXPECT_EQ(GetJoy(1), 0);
        // As with keys and the mouse, a flush empties the queue and leaves the held button down.
        EXPECT_EQ(JoyDown(3, 1), 1);
        // A reset lets the buttons go; the stick stays where it is.
        send(T::Reset);
        EXPECT_EQ(JoyDown(3, 1), 0);
        EXPECT_EQ(JoyHat(0), 90);
        EXPECT_EQ(JoyRoll(0), 90.0f);
    });
}

TEST(Joystick, UnpluggedKeepsItsValuesUntilTheNextEnumeration) {
    runInput([] {
        send(T::JoyAdded, 2, 4);
        send(T::JoyAdded, 2, 5);
        send(T::JoyAxis, kAxisY, 4, 0.75f);
        send(T::JoyAxis, kAxisY, 5, -0.75f);
        // The stick loses its connection but keeps port 0, so the other one does not change its
        // number in the middle of a game.
        send(T::JoyRemoved, 0, 4);
        send(T::JoyAxis, kAxisY, 4, 0.0f);  // nothing more reaches it
        EXPECT_EQ(JoyY(0), 0.75f);
        EXPECT_EQ(WaitJoy(0), 0);  // a gone joystick is not waited for
        // A new arrival rebuilds the list: device 4 drops out, device 5 moves to port 0 with its
        // -0.75, and device 6 takes port 1.
        send(T::JoyAdded, 1, 6);
        EXPECT_EQ(JoyY(0), -0.75f);
        EXPECT_EQ(JoyType(1), 1);
        EXPECT_EQ(JoyType(2), 0);
    });
}

TEST(InputCommands, RegisteredInOrder) {
    const auto commands = inputCommands();
    // Fatal, because the indexed checks below would read past the end of a shorter list.
    ASSERT_EQ(commands.size(), 41u);
    EXPECT_STREQ(commands[0].declaration, "%KeyDown%key");
    EXPECT_STREQ(commands[9].declaration, "%MouseWait");
    // MouseWait is a second name for the command before it and runs the same function.
    EXPECT_EQ(commands[9].address, commands[8].address);
    EXPECT_STREQ(commands[17].declaration, "MoveMouse%x%y");
    // The remaining checks sample the list further down to its last entry, so a command inserted
    // or moved between them shows up as a shifted index.
    EXPECT_STREQ(commands[23].declaration, "%JoyWait%port=0");
    EXPECT_STREQ(commands[32].declaration, "%JoyHat%port=0");
    EXPECT_STREQ(commands[40].declaration, "%DirectInputEnabled");
}
