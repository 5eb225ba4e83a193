// host/gl/gxpresent_gl.h: shows canvases through OpenGL. One texture per
// surface, re-uploaded only when the surface's modification stamp moved, then
// drawn as one quad over the viewport. Names no GL type; the caller makes the
// context current and swaps.
#pragma once

#include <cstdint>
#include <memory>

#include "host/gxscreen.h"

class gxGlPresenter {
public:
    gxGlPresenter();
    ~gxGlPresenter();
    // Draws the picture stretched over a viewport of width x height pixels.
    void draw(const gxPixelView& picture, int viewWidth, int viewHeight);
    // Drops every texture (the context is about to go).
    void reset();
    uint64_t uploads() const { return uploads_; }
    // Video memory the driver reports in bytes (total or available), else 0.
    static int64_t videoMemory(bool available);

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
    uint64_t uploads_ = 0;
};
