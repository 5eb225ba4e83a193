// host/gxscreen.h: what the host shows in the window, as the graphics layer
// hands it over: a picture (pixels the graphics layer owns, their layout and
// the stamp that tells when they changed) and the screen the window stands
// for. Lets the host present without knowing canvases or displays.
#pragma once

#include <cstdint>

// How one pixel lies in memory: 16-bit 5-6-5 and 5-5-5, packed 24-bit, and
// 32-bit with an unused or an alpha byte (little endian, blue first).
enum class gxPixelLayout : uint8_t { Rgb565, Rgb555, Rgb888, Xrgb8888, Argb8888 };

// Pixels to show; read only and valid for the call they are handed to.
struct gxPixelView {
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0, pitch = 0;
    gxPixelLayout layout = gxPixelLayout::Xrgb8888;
    int depth = 32;
    uint32_t rmask = 0, gmask = 0, bmask = 0;
    uint32_t id = 0;     // the memory under the picture: pictures of one id share a texture
    uint32_t stamp = 0;  // moves whenever the pixels change
};

// A newer copy of a picture kept elsewhere (a frame the 3D device drew and
// that has not been read back): drawn over a view of width x height pixels
// straight from there. False leaves presenting the picture to the host.
class gxNewerCopy {
public:
    virtual ~gxNewerCopy() = default;
    virtual bool present(int viewWidth, int viewHeight) = 0;
};

// The screen of an open graphics mode, as the host's event pump sees it.
class gxScreen {
public:
    virtual ~gxScreen() = default;
    // The size of the buffer the window shows, in graphics pixels.
    virtual int screenWidth() const = 0;
    virtual int screenHeight() const = 0;
    // The window was exposed or resized: show the front buffer again now.
    virtual void repaint() = 0;
    // A pass of the pump of a window: shows the front buffer again if it
    // changed, at most every 100 ms.
    virtual void timerRepaint() = 0;
};
