// host/input_event.h: the platform-neutral input events. The host's event
// pump turns every platform event a program can observe (keys, text, mouse,
// joysticks, focus) into these and hands them to the one input sink; the
// input system is that sink. Whatever records or replays a run wraps or
// feeds the same sink, and tests inject events through it.
#pragma once

#include <cstdint>

enum class gxInputEventType : uint8_t {
    KeyDown,          // code: key 1..255; plainChar/shiftChar: what the key types
    KeyUp,            // code: key 1..255
    Text,             // text: UTF-8 typed by the last key (refines its characters)
    MouseMove,        // x, y: pointer position in graphics pixels
    MouseMotion,      // x, y: relative motion (pointer captured in full screen)
    MouseButtonDown,  // code: 1 left, 2 right, 3 middle, 4 and 5 side buttons
    MouseButtonUp,
    MouseWheel,       // x: wheel units, 120 per notch, positive away from the user
    JoyAdded,         // device: joystick id; code: 1 game pad, 2 other joystick
    JoyRemoved,       // device: joystick id
    JoyAxis,          // device; code: axis 0..7; value: -1..1
    JoyHat,           // device; value: -1 centred, else degrees clockwise from up
    JoyButtonDown,    // device; code: button 1..31
    JoyButtonUp,
    Focus,            // code: 1 the window gained the focus, 0 it lost it
    Reset,            // every device lets go (suspend, resume, mode change)
};

struct gxInputEvent {
    gxInputEventType type = gxInputEventType::Reset;
    bool repeat = false;  // KeyDown produced by the keyboard's auto-repeat
    int32_t device = 0;
    int32_t code = 0;
    int32_t x = 0, y = 0;
    float value = 0;
    int16_t plainChar = 0, shiftChar = 0;
    char text[8] = {};
};

class gxInputSink {
public:
    virtual ~gxInputSink() = default;
    // One event, in the order the platform produced them.
    virtual void onInputEvent(const gxInputEvent& event) = 0;
    // The host finished one pass of its event pump: every event up to now
    // has been delivered.
    virtual void onPumped() {}
};
