// input/gxinput.cpp: the input devices and gxInputSystem, fed only by input
// events. Owns the joystick list; the platform half (host/sdl/) owns the
// opened platform devices.
#include "input/gxinput.h"

#include <algorithm>
#include <chrono>

#include "host/gxhost.h"

namespace {

int64_t nowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keys that type fixed codes whatever the layout: Home, End, Insert,
// Delete, Page Up, Page Down and the arrows.
int navigationCode(int key) {
    switch (key) {
    case 199: return 1;
    case 207: return 2;
    case 210: return 3;
    case 211: return 4;
    case 201: return 5;
    case 209: return 6;
    case 200: return 28;
    case 208: return 29;
    case 205: return 30;
    case 203: return 31;
    default: return 0;
    }
}

// What Ctrl turns a typed character into: letters become 1..26, a few
// punctuation keys give the other control codes, everything else nothing.
int controlCode(int c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    switch (c) {
    case '[': return 27;
    case '\\': return 28;
    case ']': return 29;
    case ' ': return ' ';
    case 8: return 127;
    case 13: return 10;
    case 27: return 27;
    default: return 0;
    }
}

// The one character a short UTF-8 text encodes if it is Latin-1, else -1.
int singleLatin1(const char* text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    if (s[0] == 0) return -1;
    if (s[0] < 0x80) return s[1] == 0 ? s[0] : -1;
    if ((s[0] & 0xE0) == 0xC0 && (s[1] & 0xC0) == 0x80 && s[2] == 0) {
        const int c = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        return c <= 0xFF ? c : -1;
    }
    return -1;
}

}  // namespace

// --- gxInputDevice ---------------------------------------------------------------

void gxInputDevice::press(int code, int entry) {
    if (!validCode(code)) return;
    down_[code] = 1;
    ++hits_[code];
    if (put_ - get_ < kQueueSize) queue_[put_++ % kQueueSize] = entry;
}

void gxInputDevice::amendLast(int entry, int replacement) {
    if (put_ > get_ && queue_[(put_ - 1) % kQueueSize] == entry) queue_[(put_ - 1) % kQueueSize] = replacement;
}

void gxInputDevice::release(int code) {
    if (validCode(code)) down_[code] = 0;
}

int gxInputDevice::takeHits(int code) {
    if (!validCode(code)) return 0;
    const int n = hits_[code];
    hits_[code] = 0;
    return n;
}

int gxInputDevice::next() {
    if (get_ >= put_) return 0;
    return queue_[get_++ % kQueueSize];
}

void gxInputDevice::flush() {
    hits_.fill(0);
    put_ = get_ = 0;
}

void gxInputDevice::reset() {
    flush();
    down_.fill(0);
    axes.fill(0);
}

// --- gxInputSystem -----------------------------------------------------------------

gxInputSystem::gxInputSystem(gxHost* host) : host_(host) {}

void gxInputSystem::update() {
    if (!host_ || nowUs() - lastPumpUs_ < 3000) return;
    ++queryPumps_;
    host_->idle();
}

void gxInputSystem::onPumped() { lastPumpUs_ = nowUs(); }

gxJoystick* gxInputSystem::joystick(int port) {
    if (port < 0 || port >= int(joysticks_.size())) return nullptr;
    return joysticks_[size_t(port)].get();
}

gxJoystick* gxInputSystem::joystickById(int32_t id) {
    for (auto& j : joysticks_)
        if (j->id == id && !j->gone) return j.get();
    return nullptr;
}

// Drops the joysticks that were unplugged; the rest keep their ports in order.
void gxInputSystem::enumerate() {
    std::erase_if(joysticks_, [](const std::unique_ptr<gxJoystick>& j) { return j->gone; });
}

void gxInputSystem::resetAll() {
    keyboard_.reset();
    mouse_.reset();
    // A stick reports where it is, not what changed: its axes and hat stay
    // true across a reset, while its buttons let go like keys do.
    for (auto& j : joysticks_) {
        const auto axes = j->device.axes;
        j->device.reset();
        j->device.axes = axes;
    }
    enumerate();
}

void gxInputSystem::setMousePosition(float x, float y) {
    mouse_.axes[kAxisX] = x;
    mouse_.axes[kAxisY] = y;
}

// Queues a press with what the key types alone and with Shift; the text
// the platform reports for it next corrects the character for the modifiers
// of that moment (the layout's shifted keys, AltGr, dead keys).
void gxInputSystem::keyDown(const gxInputEvent& e) {
    if (e.repeat || !gxInputDevice::validCode(e.code)) return;
    const int plain = e.plainChar & 0xFF, shifted = (e.shiftChar ? e.shiftChar : e.plainChar) & 0xFF;
    const int entry = e.code | (plain << kPlainShift) | (shifted << kShiftedShift);
    keyboard_.press(e.code, entry);
    const bool shift = keyboard_.down(42) || keyboard_.down(54);
    const bool ctrl = keyboard_.down(29) || keyboard_.down(157), alt = keyboard_.down(56) || keyboard_.down(184);
    lastEntry_ = navigationCode(e.code) || (ctrl && !alt) ? 0 : entry;
    lastSlot_ = ctrl && alt ? kAltGrShift : shift ? kShiftedShift : kPlainShift;
}

int gxInputSystem::keyChar(int entry) const {
    const int code = entry & 0xFF;
    if (const int nav = navigationCode(code)) return nav;
    const bool shift = keyboard_.down(42) || keyboard_.down(54);
    const bool ctrl = keyboard_.down(29) || keyboard_.down(157), alt = keyboard_.down(56) || keyboard_.down(184);
    const auto slot = [&](int shiftBits) { return int((uint32_t(entry) >> shiftBits) & 0xFF); };
    if (ctrl && alt) return slot(kAltGrShift);
    const int ch = shift && slot(kShiftedShift) ? slot(kShiftedShift) : slot(kPlainShift);
    return ctrl ? controlCode(ch) : ch;
}

void gxInputSystem::onInputEvent(const gxInputEvent& e) {
    using T = gxInputEventType;
    switch (e.type) {
    case T::KeyDown: keyDown(e); break;
    case T::KeyUp: keyboard_.release(e.code); break;
    case T::Text: {
        // The text a press typed is the truth about the active layout (its
        // shifted keys, AltGr, dead keys): it replaces the guess made from
        // the key alone, if that press is still unread.
        const int c = singleLatin1(e.text);
        if (c >= 32 && lastEntry_) {
            const int amended = int((uint32_t(lastEntry_) & ~(0xFFu << lastSlot_)) | (uint32_t(c) << lastSlot_));
            keyboard_.amendLast(lastEntry_, amended);
        }
        lastEntry_ = 0;
        break;
    }
    case T::MouseMove: setMousePosition(float(e.x), float(e.y)); break;
    case T::MouseMotion: {
        float x = mouse_.axes[kAxisX] + float(e.x), y = mouse_.axes[kAxisY] + float(e.y);
        if (const gxScreen* screen = host_ ? host_->screen() : nullptr) {
            x = std::clamp(x, 0.0f, float(screen->screenWidth() - 1));
            y = std::clamp(y, 0.0f, float(screen->screenHeight() - 1));
        }
        setMousePosition(x, y);
        break;
    }
    case T::MouseButtonDown: mouse_.press(e.code); break;
    case T::MouseButtonUp: mouse_.release(e.code); break;
    case T::MouseWheel: mouse_.axes[kAxisZ] += float(e.x); break;
    case T::JoyAdded: {
        enumerate();
        if (joystickById(e.device)) break;
        auto j = std::make_unique<gxJoystick>();
        j->id = e.device;
        j->type = e.code == 1 ? 1 : 2;
        j->device.axes[kAxisHat] = -1;
        joysticks_.push_back(std::move(j));
        break;
    }
    case T::JoyRemoved:
        if (gxJoystick* j = joystickById(e.device)) j->gone = true;
        break;
    case T::JoyAxis:
        if (gxJoystick* j = joystickById(e.device); j && e.code >= 0 && e.code < kAxisHat)
            j->device.axes[size_t(e.code)] = e.value == e.value ? std::clamp(e.value, -1.0f, 1.0f) : 0.0f;
        break;
    case T::JoyHat:
        if (gxJoystick* j = joystickById(e.device)) j->device.axes[kAxisHat] = e.value;
        break;
    case T::JoyButtonDown:
        if (gxJoystick* j = joystickById(e.device); j && e.code >= 1 && e.code <= 31) j->device.press(e.code);
        break;
    case T::JoyButtonUp:
        if (gxJoystick* j = joystickById(e.device)) j->device.release(e.code);
        break;
    case T::Focus:
    case T::Reset: resetAll(); break;
    }
}
