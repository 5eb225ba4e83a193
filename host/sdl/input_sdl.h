// host/sdl/input_sdl.h: the SDL half of the input system, used by the
// host's event pump (host/sdl/gxhost_sdl.cpp): turns SDL events into
// platform-neutral input events. Platform files only.
#pragma once

#include <SDL.h>

class gxHost;

// How window pixels map to graphics pixels when the pointer moves.
struct gxPointerMap {
    int graphicsState = 0;           // 0 none, 1 scaled window, 2 window, 3 full screen
    int windowW = 0, windowH = 0;    // the window's client size
    int graphicsW = 0, graphicsH = 0;  // the front buffer's size, 0 without a display
    bool relative = false;           // the pointer is captured: motion is relative
    bool suspended = false;          // the program is suspended: it sees no input
};

// Hands the input events an SDL event stands for to the host's input sink.
// While suspended only joysticks coming and going get through. False when
// the event is not about input.
bool gxSdlInputEvent(const SDL_Event& event, const gxPointerMap& map, gxHost& host);
