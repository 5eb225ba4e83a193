// host/sdl/input_sdl.cpp: SDL keys, pointer and joysticks as input events.
// Owns the key numbering table (SDL scan codes to the 1..255 key codes,
// extended keys + 128) and the opened joysticks and game pads; the input
// system above sees only the events.
#include "host/sdl/input_sdl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "host/gxhost.h"
#include "host/input_event.h"
#include "host/input_platform.h"

namespace {

struct KeyRow {
    SDL_Scancode scancode;
    int key;
};

// A 105-key keyboard, the keypad, the Japanese and Brazilian extra keys and
// the common media and browser keys.
const KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_2, 3}, {SDL_SCANCODE_3, 4}, {SDL_SCANCODE_4, 5}, {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7}, {SDL_SCANCODE_7, 8}, {SDL_SCANCODE_8, 9}, {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12}, {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19}, {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23}, {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33}, {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37}, {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40}, {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42}, {SDL_SCANCODE_BACKSLASH, 43}, {SDL_SCANCODE_NONUSHASH, 43},
    {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45}, {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47}, {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49}, {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_COMMA, 51}, {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_RSHIFT, 54}, {SDL_SCANCODE_KP_MULTIPLY, 55}, {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60}, {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63}, {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68}, {SDL_SCANCODE_NUMLOCKCLEAR, 69}, {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72}, {SDL_SCANCODE_KP_9, 73}, {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75}, {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79}, {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81}, {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_NONUSBACKSLASH, 86}, {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88}, {SDL_SCANCODE_F13, 100}, {SDL_SCANCODE_F14, 101}, {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_INTERNATIONAL2, 112}, {SDL_SCANCODE_INTERNATIONAL1, 115}, {SDL_SCANCODE_INTERNATIONAL4, 121},
    {SDL_SCANCODE_INTERNATIONAL5, 123}, {SDL_SCANCODE_INTERNATIONAL3, 125}, {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_AUDIOPREV, 144}, {SDL_SCANCODE_AUDIONEXT, 153}, {SDL_SCANCODE_KP_ENTER, 156},
    {SDL_SCANCODE_RCTRL, 157}, {SDL_SCANCODE_MUTE, 160}, {SDL_SCANCODE_AUDIOMUTE, 160},
    {SDL_SCANCODE_CALCULATOR, 161}, {SDL_SCANCODE_AUDIOPLAY, 162}, {SDL_SCANCODE_AUDIOSTOP, 164},
    {SDL_SCANCODE_VOLUMEDOWN, 174}, {SDL_SCANCODE_VOLUMEUP, 176}, {SDL_SCANCODE_AC_HOME, 178},
    {SDL_SCANCODE_WWW, 178}, {SDL_SCANCODE_KP_COMMA, 179}, {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_PRINTSCREEN, 183}, {SDL_SCANCODE_SYSREQ, 183}, {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197}, {SDL_SCANCODE_HOME, 199}, {SDL_SCANCODE_UP, 200}, {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203}, {SDL_SCANCODE_RIGHT, 205}, {SDL_SCANCODE_END, 207}, {SDL_SCANCODE_DOWN, 208},
    {SDL_SCANCODE_PAGEDOWN, 209}, {SDL_SCANCODE_INSERT, 210}, {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219}, {SDL_SCANCODE_RGUI, 220}, {SDL_SCANCODE_APPLICATION, 221},
    {SDL_SCANCODE_POWER, 222}, {SDL_SCANCODE_SLEEP, 223}, {SDL_SCANCODE_AC_SEARCH, 229},
    {SDL_SCANCODE_AC_BOOKMARKS, 230}, {SDL_SCANCODE_AC_REFRESH, 231}, {SDL_SCANCODE_AC_STOP, 232},
    {SDL_SCANCODE_AC_FORWARD, 233}, {SDL_SCANCODE_AC_BACK, 234}, {SDL_SCANCODE_COMPUTER, 235},
    {SDL_SCANCODE_MAIL, 236}, {SDL_SCANCODE_MEDIASELECT, 237},
};

// Scan code -> key code, built once from the table.
struct KeyIndex {
    uint8_t key[SDL_NUM_SCANCODES] = {};
    KeyIndex() {
        for (const KeyRow& r : kKeys)
            if (!key[r.scancode]) key[r.scancode] = uint8_t(r.key);
    }
};
const KeyIndex keyIndex;

// The character a key types without Shift on the active layout: SDL's key
// symbol for the layout, which is the character itself for printable keys.
int plainChar(SDL_Keycode sym) {
    switch (sym) {
    case SDLK_KP_0: case SDLK_KP_1: case SDLK_KP_2: case SDLK_KP_3: case SDLK_KP_4:
    case SDLK_KP_5: case SDLK_KP_6: case SDLK_KP_7: case SDLK_KP_8: case SDLK_KP_9:
        return '0' + (sym == SDLK_KP_0 ? 0 : int(sym - SDLK_KP_1) + 1);
    case SDLK_KP_PERIOD: return '.';
    case SDLK_KP_DIVIDE: return '/';
    case SDLK_KP_MULTIPLY: return '*';
    case SDLK_KP_MINUS: return '-';
    case SDLK_KP_PLUS: return '+';
    case SDLK_KP_ENTER: return 13;
    case SDLK_KP_EQUALS: return '=';
    case SDLK_DELETE: return 0;
    default: break;
    }
    if (sym == 8 || sym == 9 || sym == 13 || sym == 27) return int(sym);
    if (sym >= 32 && sym < 127) return int(sym);
    if (sym >= 0xA0 && sym <= 0xFF) return int(sym);  // Latin-1 layout characters
    return 0;
}

// What Shift makes of a character where the text typed does not say: the
// US layout's shifted punctuation, capital letters, else the same.
int shiftedChar(int c) {
    static const char kFrom[] = "`1234567890-=[]\\;',./";
    static const char kTo[] = "~!@#$%^&*()_+{}|:\"<>?";
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c > 0 && c < 128)
        if (const char* p = std::strchr(kFrom, c)) return kTo[p - kFrom];
    return c;
}

// --- joysticks ------------------------------------------------------------------

struct OpenJoystick {
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* pad = nullptr;
    int leftTrigger = 0, rightTrigger = 0;
    uint8_t dpad = 0;  // SDL hat bits made from the four direction buttons
};

bool joysticksUp = false;
std::map<SDL_JoystickID, OpenJoystick> joysticks;

// A raw axis value -32768..32767 mapped onto -1..1 over its whole range.
float axisValue(int raw) { return float(raw + 32768) / 65535.0f * 2.0f - 1.0f; }

// The raw axis each of x, y, z, u, v, pitch, yaw and roll reads: raw axes
// come as the stick (0..2), the rotations (3..5), then two sliders.
constexpr int kRawAxis[] = {0, 1, 2, 6, 7, 3, 4, 5};

float hatDegrees(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 45;
    case SDL_HAT_RIGHT: return 90;
    case SDL_HAT_RIGHTDOWN: return 135;
    case SDL_HAT_DOWN: return 180;
    case SDL_HAT_LEFTDOWN: return 225;
    case SDL_HAT_LEFT: return 270;
    case SDL_HAT_LEFTUP: return 315;
    default: return -1;
    }
}

// Game-pad buttons numbered as the common pad drivers number them: A, B, X,
// Y, the shoulders, Back, Start, the stick clicks, then Guide. The d-pad is
// the hat.
int padButton(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return 1;
    case SDL_CONTROLLER_BUTTON_B: return 2;
    case SDL_CONTROLLER_BUTTON_X: return 3;
    case SDL_CONTROLLER_BUTTON_Y: return 4;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return 5;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return 6;
    case SDL_CONTROLLER_BUTTON_BACK: return 7;
    case SDL_CONTROLLER_BUTTON_START: return 8;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return 9;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return 10;
    case SDL_CONTROLLER_BUTTON_GUIDE: return 11;
    default: return 0;
    }
}

Uint8 dpadBit(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDL_HAT_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return SDL_HAT_RIGHT;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDL_HAT_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return SDL_HAT_LEFT;
    default: return 0;
    }
}

void send(gxHost& host, gxInputEventType type, int32_t device, int32_t code, float value = 0) {
    gxInputEvent e;
    e.type = type;
    e.device = device;
    e.code = code;
    e.value = value;
    host.deliverInput(e);
}

void sendAxis(gxHost& host, SDL_JoystickID id, int axis, float value) {
    send(host, gxInputEventType::JoyAxis, id, axis, value);
}

void padTriggers(gxHost& host, SDL_JoystickID id, const OpenJoystick& j) {
    // Both triggers share the z axis: left pushes it up, right down.
    sendAxis(host, id, 2, float(j.leftTrigger - j.rightTrigger) / 32767.0f);
}

void padAxis(gxHost& host, SDL_JoystickID id, OpenJoystick& j, int axis, int raw) {
    switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: sendAxis(host, id, 0, axisValue(raw)); break;
    case SDL_CONTROLLER_AXIS_LEFTY: sendAxis(host, id, 1, axisValue(raw)); break;
    case SDL_CONTROLLER_AXIS_RIGHTX: sendAxis(host, id, 5, axisValue(raw)); break;
    case SDL_CONTROLLER_AXIS_RIGHTY: sendAxis(host, id, 6, axisValue(raw)); break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: j.leftTrigger = raw, padTriggers(host, id, j); break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: j.rightTrigger = raw, padTriggers(host, id, j); break;
    default: break;
    }
}

// Opens a newly attached device and tells the sink about it with the
// present position of its axes and hat.
void joystickAdded(gxHost& host, int index) {
    OpenJoystick j;
    if (SDL_IsGameController(index)) j.pad = SDL_GameControllerOpen(index);
    j.joystick = j.pad ? SDL_GameControllerGetJoystick(j.pad) : SDL_JoystickOpen(index);
    if (!j.joystick) return;
    const SDL_JoystickID id = SDL_JoystickInstanceID(j.joystick);
    if (joysticks.count(id)) {
        if (j.pad) SDL_GameControllerClose(j.pad);
        else SDL_JoystickClose(j.joystick);
        return;
    }
    OpenJoystick& stored = joysticks[id] = j;
    send(host, gxInputEventType::JoyAdded, id, j.pad ? 1 : 2);
    if (j.pad) {
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
            padAxis(host, id, stored, a, SDL_GameControllerGetAxis(j.pad, SDL_GameControllerAxis(a)));
        return;
    }
    const int axes = SDL_JoystickNumAxes(j.joystick);
    for (int a = 0; a < 8; ++a)
        if (kRawAxis[a] < axes) sendAxis(host, id, a, axisValue(SDL_JoystickGetAxis(j.joystick, kRawAxis[a])));
    if (SDL_JoystickNumHats(j.joystick) > 0)
        send(host, gxInputEventType::JoyHat, id, 0, hatDegrees(SDL_JoystickGetHat(j.joystick, 0)));
}

void joystickRemoved(gxHost& host, SDL_JoystickID id) {
    auto it = joysticks.find(id);
    if (it == joysticks.end()) return;
    if (it->second.pad) SDL_GameControllerClose(it->second.pad);
    else SDL_JoystickClose(it->second.joystick);
    joysticks.erase(it);
    send(host, gxInputEventType::JoyRemoved, id, 0);
}

// The opened device an event is about, if it is still plugged in: SDL
// recentres the controls of a device it loses, and an unplugged joystick
// keeps the values it had instead.
OpenJoystick* attached(SDL_JoystickID id) {
    auto it = joysticks.find(id);
    if (it == joysticks.end() || !SDL_JoystickGetAttached(it->second.joystick)) return nullptr;
    return &it->second;
}

// Raw events of a device opened as a game pad come twice (raw and mapped):
// only the mapped ones count for it.
bool rawJoystick(SDL_JoystickID id) {
    OpenJoystick* j = attached(id);
    return j && !j->pad;
}

OpenJoystick* pad(SDL_JoystickID id) {
    OpenJoystick* j = attached(id);
    return j && j->pad ? j : nullptr;
}

// --- keys and pointer ----------------------------------------------------------

void keyEvent(const SDL_KeyboardEvent& k, gxHost& host) {
    gxInputEvent e;
    e.code = gxKeyFromScancode(k.keysym.scancode);
    if (!e.code) return;
    e.type = k.type == SDL_KEYDOWN ? gxInputEventType::KeyDown : gxInputEventType::KeyUp;
    e.repeat = k.repeat != 0;
    if (e.type == gxInputEventType::KeyDown) {
        e.plainChar = int16_t(plainChar(k.keysym.sym));
        e.shiftChar = int16_t(shiftedChar(e.plainChar));
    }
    host.deliverInput(e);
}

void pointerMoved(const SDL_MouseMotionEvent& m, const gxPointerMap& map, gxHost& host) {
    gxInputEvent e;
    if (map.relative) {
        e.type = gxInputEventType::MouseMotion;
        e.x = m.xrel, e.y = m.yrel;
        host.deliverInput(e);
        return;
    }
    e.type = gxInputEventType::MouseMove;
    int64_t x = m.x, y = m.y;
    // A scaled window and a full screen stretch the buffer over the window.
    const bool stretched = map.graphicsState == 1 || map.graphicsState == 3;
    if (stretched && map.windowW > 0 && map.windowH > 0 && map.graphicsW > 0) {
        x = x * map.graphicsW / map.windowW;
        y = y * map.graphicsH / map.windowH;
    }
    if ((map.graphicsState == 1 || map.graphicsState == 2) && map.graphicsW > 0) {
        x = std::clamp<int64_t>(x, 0, map.graphicsW - 1);
        y = std::clamp<int64_t>(y, 0, map.graphicsH - 1);
    }
    e.x = int32_t(x), e.y = int32_t(y);
    host.deliverInput(e);
}

int mouseButton(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 3;
    case SDL_BUTTON_X1: return 4;
    case SDL_BUTTON_X2: return 5;
    default: return 0;
    }
}

void wheel(const SDL_MouseWheelEvent& w, gxHost& host) {
    gxInputEvent e;
    e.type = gxInputEventType::MouseWheel;
    // Smooth-scrolling wheels report fractions of a notch.
    const float notches = w.preciseY != 0 ? w.preciseY : float(w.y);
    e.x = int32_t(std::lround(notches * 120.0f));
    if (w.direction == SDL_MOUSEWHEEL_FLIPPED) e.x = -e.x;
    if (e.x) host.deliverInput(e);
}

}  // namespace

int gxKeyFromScancode(int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return 0;
    return keyIndex.key[scancode];
}

int gxScancodeFromKey(int key) {
    for (const KeyRow& r : kKeys)
        if (r.key == key) return r.scancode;
    return 0;
}

bool gxJoysticksStart() {
    if (joysticksUp) return true;
    // Joysticks speak to the program whose window has the focus; without a
    // display server no window ever has it, so there they always speak.
    const char* video = SDL_GetCurrentVideoDriver();
    const bool headless = !video || std::strcmp(video, "offscreen") == 0 || std::strcmp(video, "dummy") == 0;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, headless ? "1" : "0");
    joysticksUp = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
    return joysticksUp;
}

void gxJoysticksStop() {
    for (auto& [id, j] : joysticks) {
        if (j.pad) SDL_GameControllerClose(j.pad);
        else SDL_JoystickClose(j.joystick);
    }
    joysticks.clear();
    if (joysticksUp) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    joysticksUp = false;
}

bool gxSdlInputEvent(const SDL_Event& ev, const gxPointerMap& map, gxHost& host) {
    if (ev.type == SDL_JOYDEVICEADDED) {
        joystickAdded(host, ev.jdevice.which);
        return true;
    }
    if (ev.type == SDL_JOYDEVICEREMOVED) {
        joystickRemoved(host, ev.jdevice.which);
        return true;
    }
    if (map.suspended) return ev.type >= SDL_KEYDOWN && ev.type < SDL_CLIPBOARDUPDATE;
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: keyEvent(ev.key, host); return true;
    case SDL_TEXTINPUT: {
        gxInputEvent e;
        e.type = gxInputEventType::Text;
        std::memcpy(e.text, ev.text.text, strnlen(ev.text.text, sizeof e.text - 1));
        host.deliverInput(e);
        return true;
    }
    case SDL_MOUSEMOTION: pointerMoved(ev.motion, map, host); return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (int b = mouseButton(ev.button.button))
            send(host, ev.type == SDL_MOUSEBUTTONDOWN ? gxInputEventType::MouseButtonDown
                                                      : gxInputEventType::MouseButtonUp,
                 0, b);
        return true;
    case SDL_MOUSEWHEEL: wheel(ev.wheel, host); return true;
    case SDL_JOYAXISMOTION:
        if (rawJoystick(ev.jaxis.which))
            for (int a = 0; a < 8; ++a)
                if (kRawAxis[a] == ev.jaxis.axis) sendAxis(host, ev.jaxis.which, a, axisValue(ev.jaxis.value));
        return true;
    case SDL_JOYHATMOTION:
        if (rawJoystick(ev.jhat.which) && ev.jhat.hat == 0)
            send(host, gxInputEventType::JoyHat, ev.jhat.which, 0, hatDegrees(ev.jhat.value));
        return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (rawJoystick(ev.jbutton.which) && ev.jbutton.button < 31)
            send(host, ev.type == SDL_JOYBUTTONDOWN ? gxInputEventType::JoyButtonDown : gxInputEventType::JoyButtonUp,
                 ev.jbutton.which, ev.jbutton.button + 1);
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (OpenJoystick* j = pad(ev.caxis.which)) padAxis(host, ev.caxis.which, *j, ev.caxis.axis, ev.caxis.value);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        OpenJoystick* j = pad(ev.cbutton.which);
        if (!j) return true;
        const bool down = ev.type == SDL_CONTROLLERBUTTONDOWN;
        if (Uint8 bit = dpadBit(ev.cbutton.button)) {
            j->dpad = down ? (j->dpad | bit) : (j->dpad & ~bit);
            send(host, gxInputEventType::JoyHat, ev.cbutton.which, 0, hatDegrees(j->dpad));
        } else if (int b = padButton(ev.cbutton.button)) {
            send(host, down ? gxInputEventType::JoyButtonDown : gxInputEventType::JoyButtonUp, ev.cbutton.which, b);
        }
        return true;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERDEVICEREMAPPED:
    case SDL_TEXTEDITING:
    case SDL_KEYMAPCHANGED: return true;
    default: return false;
    }
}
