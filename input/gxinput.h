// input/gxinput.h: gxInputSystem and its devices: one keyboard, one mouse
// and one device per joystick, each with down flags, hit counters, a queue
// of 32 presses and axes. The system is the host's input sink, so devices
// change only through input events; queries read plain memory and run the
// host's pump only when it has not run for 3 ms.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/input_event.h"

class gxHost;

// Axis indices: x, y, z, u, v, pitch, yaw, roll, hat.
enum : int { kAxisX, kAxisY, kAxisZ, kAxisU, kAxisV, kAxisPitch, kAxisYaw, kAxisRoll, kAxisHat };

class gxInputDevice {
public:
    static constexpr int kQueueSize = 32;

    // A press sets the down flag, counts a hit and queues `entry` (the code,
    // with extra bits the keyboard keeps) unless 32 presses are unread.
    void press(int code, int entry);
    void press(int code) { press(code, code); }
    // Replaces the newest queue entry if it is still unread and equals
    // `entry` (the keyboard settles a press's character after queueing it).
    void amendLast(int entry, int replacement);
    void release(int code);
    bool down(int code) const { return validCode(code) && down_[code]; }
    // Hits since the last read of this code; reading clears them.
    int takeHits(int code);
    // The next unread queue entry, 0 when none.
    int next();
    // Clears hits and queue; down flags stay.
    void flush();
    // Clears down flags, axes, hits and the queue.
    void reset();
    // Codes outside the tables read as nothing.
    static bool validCode(int code) { return code >= 1 && code <= 255; }

    std::array<float, 32> axes{};

private:
    std::array<int, 256> hits_{};
    std::array<uint8_t, 256> down_{};
    std::array<int, kQueueSize> queue_{};
    uint32_t put_ = 0, get_ = 0;
};

struct gxJoystick {
    gxInputDevice device;
    int32_t id = 0;    // the platform's id of this attachment
    int type = 2;      // 1 game pad, 2 other joystick
    bool gone = false; // unplugged: keeps its values until the next enumeration
};

class gxInputSystem : public gxInputSink {
public:
    // A keyboard queue entry holds the key code (bits 0..7) and what the key
    // types: alone (bits 8..15), with Shift (16..23) and with AltGr (24..31,
    // known only from text the platform reported for such a press). Which
    // of them a read gives depends on the modifiers held when it is read.
    enum : int { kPlainShift = 8, kShiftedShift = 16, kAltGrShift = 24 };

    explicit gxInputSystem(gxHost* host);

    void onInputEvent(const gxInputEvent& event) override;
    void onPumped() override;

    // Brings the devices up to date before a query: runs the host's pump
    // unless it ran less than 3 ms ago (so a frame loop pumps once, in Flip).
    void update();
    // Number of pumps update() itself ran.
    uint64_t queryPumps() const { return queryPumps_; }

    gxInputDevice& keyboard() { return keyboard_; }
    gxInputDevice& mouse() { return mouse_; }
    // The joystick at `port`, null outside the list.
    gxJoystick* joystick(int port);
    int joystickCount() const { return int(joysticks_.size()); }

    // The character code of a keyboard queue entry, 0 for none: a
    // navigation key's fixed code, else the key's character under the Shift,
    // Ctrl and Alt keys held now (Ctrl makes control codes, Ctrl with Alt is
    // AltGr).
    int keyChar(int entry) const;

    // Places the pointer (graphics pixels), as MoveMouse does.
    void setMousePosition(float x, float y);
    // Lets every device go.
    void resetAll();

private:
    void keyDown(const gxInputEvent& e);
    gxJoystick* joystickById(int32_t id);
    void enumerate();

    gxHost* host_;
    gxInputDevice keyboard_, mouse_;
    std::vector<std::unique_ptr<gxJoystick>> joysticks_;
    // The newest keyboard entry, until the text it typed has been seen, and
    // which of its characters that text stands for.
    int lastEntry_ = 0;
    int lastSlot_ = kPlainShift;
    int64_t lastPumpUs_ = -1000000;
    uint64_t queryPumps_ = 0;
};

// The input system of the running program, null outside a run.
gxInputSystem* gxInput();
