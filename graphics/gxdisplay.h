// graphics/gxdisplay.h: gxDisplay, one open graphics mode: the front and back
// buffer canvases, every canvas and font made while it is open, the gamma
// tables, and the stamp-driven repaint of the window. Closing the display
// destroys all of them. The window itself belongs to gxHost.
//
// Keeping pixels and the GPU in step. Canvases keep their pixels in system
// memory; that copy is the one 2D drawing, ReadPixel and SaveBuffer use. The
// screen shows a buffer through an OpenGL texture, uploaded by the host only
// when the buffer's surface has a modification stamp other than the one
// uploaded last, so presenting an unchanged buffer costs no upload. The 3D
// device layer (graphics/gl/gxrenderdevice_gl.h) draws a scene into an
// offscreen framebuffer whose colour texture stands for the buffer's
// surface (one per surface: front and back in full screen), and is the
// gxCanvasSync of both display buffers:
//   - before a frame it uploads the buffer's pixels into that texture if the
//     stamp moved since the last upload or read-back (2D drawing done between
//     3D frames stays visible under the 3D scene); a camera clear of the
//     whole buffer makes the upload unnecessary and it is skipped;
//   - after drawing it bumps the buffer's stamp and marks the surface "GPU
//     newer";
//   - on the next CPU access it reads the picture back: 2D drawing that
//     touches a rectangle (fills, blits, text) reads back only that
//     rectangle, which then belongs to the pixels until the next frame or
//     Flip uploads it into the picture again; locks (pixel access,
//     SaveBuffer, lines) read back everything; a fill of the whole buffer
//     reads nothing;
//   - at Flip (gxCanvasSync::present) it shows the texture directly when it
//     is newer, else the host's texture path above runs.
// A frame that only draws 3D never reads back; one that only draws 2D never
// touches the framebuffer except for the presenting upload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/gxcanvas.h"

class gxHost;
class gxFontFace;

class gxDisplay final : public gxScreen {
public:
    // Builds the buffers for a mode the host has opened already. In a window
    // (windowed true) the front and back buffer share one surface.
    gxDisplay(gxHost& host, int width, int height, const gxPixelFormat& format, int flags);
    ~gxDisplay();
    gxDisplay(const gxDisplay&) = delete;
    gxDisplay& operator=(const gxDisplay&) = delete;

    gxCanvas* frontBuffer() const { return front_; }
    gxCanvas* backBuffer() const { return back_; }
    const gxPixelFormat& format() const { return format_; }
    int flags() const { return flags_; }
    bool windowed() const;

    // Canvases: created cleared with the clear colour, loaded from a picture,
    // freed. Each gets a handle of kind Canvas. Null on failure.
    gxCanvas* createCanvas(int width, int height, int32_t flags);
    gxCanvas* loadCanvas(const std::string& path, int32_t flags);
    void freeCanvas(gxCanvas* canvas);
    // The canvas a handle names if it belongs to this display.
    gxCanvas* findCanvas(int32_t handle) const;
    // The pixel format a canvas made with `flags` gets.
    gxPixelFormat formatFor(int32_t flags) const;

    // Fonts: null when nothing can be loaded.
    gxFontFace* loadFont(const std::string& name, int height, int flags);
    void freeFont(gxFontFace* font);
    gxFontFace* findFont(int32_t handle) const;
    gxFontFace* defaultFont() const { return defaultFont_; }

    // Presents the back buffer (a full-screen flip, or a repaint of the
    // window when something was drawn since the last one).
    void flip(bool vwait);
    // Called by the message pump: repaints the window at most every 100 ms
    // when the front buffer changed.
    void timerRepaint() override;
    // Repaint now whatever the stamps say (window exposed).
    void repaint() override;
    int screenWidth() const override;
    int screenHeight() const override;

    // Gamma: three tables of 256 16-bit entries.
    uint16_t gamma[3][256];
    bool hasGammaControl() const { return gammaControl_; }
    void updateGamma();

private:
    gxHost& host_;
    int flags_;
    gxPixelFormat format_;
    gxCanvas* front_ = nullptr;
    gxCanvas* back_ = nullptr;
    std::unordered_map<gxCanvas*, std::unique_ptr<gxCanvas>> canvases_;
    std::unordered_map<gxFontFace*, std::unique_ptr<gxFontFace>> fonts_;
    gxFontFace* defaultFont_ = nullptr;
    bool gammaControl_ = false;
    uint32_t lastPainted_ = 0;
    uint32_t lastTimerCheck_ = 0;
};
