// graphics/gxcanvas.h: gxCanvas, a drawing surface kept in system memory in
// its own pixel format, and gxPixelFormat with the conversion routines fixed
// per format. Display buffers, image frames, textures and glyph sheets are all
// canvases. The canvas owns its pixels and its collision mask; the display
// (graphics/gxdisplay.h) owns the canvases.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/handles.h"
#include "host/gxscreen.h"

class gxDisplay;
class gxFontFace;

// Canvas creation flags (shared with textures).
enum : int32_t {
    kCanvasTexColor = 1,
    kCanvasTexAlpha = 2,
    kCanvasTexMasked = 4,
    kCanvasTexMipmap = 8,
    kCanvasTexClampU = 0x10,
    kCanvasTexClampV = 0x20,
    kCanvasTexSphere = 0x40,
    kCanvasTexCube = 0x80,
    kCanvasTexVidMem = 0x100,
    kCanvasTexHighColor = 0x200,
    kCanvasTexture = 0x10000,
    kCanvasSysMem = 0x20000,
    kCanvasArgb = 0x40000,
};

// The pixel layouts a canvas can have (host/gxscreen.h). Each one has its
// own read and write routine, chosen once when the format is built, so inner
// loops never branch on the format per pixel.

struct gxPixelFormat {
    using WriteFn = void (*)(uint8_t* at, uint32_t argb);
    using ReadFn = uint32_t (*)(const uint8_t* at);
    // Stores ARGB at pixel (x, y) of rows `pitch` bytes apart.
    using PlotFn = void (*)(uint8_t* base, size_t pitch, int x, int y, uint32_t argb);

    gxPixelLayout layout = gxPixelLayout::Xrgb8888;
    int depth = 32;
    int bytesPerPixel = 4;
    uint32_t amask = 0, rmask = 0, gmask = 0, bmask = 0;
    uint32_t fill = 0;  // 0xFF in the byte of every absent channel
    uint32_t rgbMask = 0;
    WriteFn write = nullptr;
    ReadFn read = nullptr;
    PlotFn plot = nullptr;
    uint32_t (*toNative)(uint32_t argb) = nullptr;
    uint32_t (*fromNative)(uint32_t native) = nullptr;

    static gxPixelFormat make(gxPixelLayout layout);
    // The display layout for a depth: 16 -> 565, 24 -> packed 24-bit,
    // 32 -> XRGB; anything else -> none (depth 0).
    static gxPixelFormat forDepth(int depth);
};

struct gxRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    gxRect clippedTo(const gxRect& r) const;
};

// What keeps a canvas's system-memory pixels in step with a copy elsewhere
// (the GL framebuffer of a 3D display). The 3D device layer installs one on
// the back buffer: beforeCpuAccess() reads back pixels the GPU drew since the
// last read-back, so every 2D operation sees them. Uploads go the other way
// and are driven by the modification stamp (see gxdisplay.h).
class gxCanvasSync {
public:
    virtual ~gxCanvasSync() = default;
    virtual void beforeCpuAccess(class gxCanvas& canvas) = 0;
    // Only the rectangle r (canvas coordinates) is about to be read or
    // written.
    virtual void beforeCpuAccessIn(class gxCanvas& canvas, const struct gxRect& r) {
        (void)r;
        beforeCpuAccess(canvas);
    }
    // The whole canvas is about to be overwritten: nothing needs reading.
    virtual void beforeOverwrite(class gxCanvas& canvas) { beforeCpuAccess(canvas); }
    // Shows the canvas over a view of width x height pixels from the copy
    // elsewhere when that one is newer; false leaves presenting to the
    // caller.
    virtual bool present(const class gxCanvas& canvas, int viewWidth, int viewHeight) = 0;
};

// The pixel memory under one or more canvases. In a window the front and back
// buffers are two canvases over one surface: they share pixels, the
// modification stamp and the lock, but keep their own drawing state.
struct gxSurface {
    gxSurface(int w, int h, int bytesPerPixel);
    ~gxSurface();
    gxSurface(const gxSurface&) = delete;
    gxSurface& operator=(const gxSurface&) = delete;
    // Told the id of every surface that goes away (the 3D device drops the
    // texture it keeps for it).
    static inline void (*onDestroy)(uint32_t id) = nullptr;
    std::vector<uint8_t> pixels;
    int pitch;
    // The modification stamp. Per-pixel writes only raise `touched` (a plain
    // store, no read-modify-write chain through memory); reading the stamp
    // folds it in, so any write still shows as a new stamp.
    uint32_t stamp() const {
        if (touched) ++stampValue, touched = 0;
        return stampValue;
    }
    void touch() { ++stampValue; }
    mutable uint32_t stampValue = 1;
    mutable uint8_t touched = 0;
    int lockCount = 0;
    uint32_t lockStamp = 0;
    gxCanvasSync* sync = nullptr;
    uint32_t id;  // distinguishes surfaces for the display's texture cache
};

class gxCanvas {
public:
    static constexpr HandleKind kHandleKind = HandleKind::Canvas;
    gxCanvas(gxDisplay* display, int width, int height, const gxPixelFormat& format, int32_t flags);
    // A second canvas over another canvas's surface (windowed front buffer).
    gxCanvas(gxDisplay* display, const gxCanvas& sharing, int32_t flags);
    ~gxCanvas();
    gxCanvas(const gxCanvas&) = delete;
    gxCanvas& operator=(const gxCanvas&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int depth() const { return format_.depth; }
    int32_t flags() const { return flags_; }
    const gxPixelFormat& format() const { return format_; }
    gxDisplay* display() const { return display_; }
    int32_t handle() const { return handle_; }
    void setHandleId(int32_t h) { handle_ = h; }

    // Drawing state.
    void setOrigin(int x, int y) { originX_ = x, originY_ = y; }
    int originX() const { return originX_; }
    int originY() const { return originY_; }
    // Clipped to the canvas rectangle.
    void setViewport(int x, int y, int w, int h);
    const gxRect& viewport() const { return viewport_; }
    gxRect rect() const { return {0, 0, width_, height_}; }
    void setHandle(int x, int y) { handleX_ = x, handleY_ = y; }
    int handleX() const { return handleX_; }
    int handleY() const { return handleY_; }
    void setColor(uint32_t argb);
    uint32_t colorNative() const { return color_; }
    uint32_t colorArgb() const { return colorArgb_; }
    void setClsColor(uint32_t argb) { clsColor_ = format_.toNative(argb); }
    uint32_t clsColorNative() const { return clsColor_; }
    // A new mask colour also refreshes an existing collision mask, so
    // collisions never test against the old colour.
    void setMaskColor(uint32_t argb) { setMaskNative(format_.toNative(argb)); }
    void setMaskNative(uint32_t native) {
        maskColor_ = native;
        if (!mask_.empty()) updateMask(rect());
    }
    uint32_t maskNative() const { return maskColor_; }
    void setFont(gxFontFace* font) { font_ = font; }
    gxFontFace* font() const { return font_; }

    // Modification stamp: grows with every drawing operation.
    uint32_t stamp() const { return surface_->stamp(); }
    void touch() { surface_->touch(); }
    const gxSurface& surface() const { return *surface_; }
    // The canvas's pixels as the host shows them.
    gxPixelView pixelView() const;
    // Exchanges pixel memory with another canvas of the same size and format
    // (a full-screen flip); drawing states stay where they are.
    void swapSurface(gxCanvas& other);

    // Locking nests by count; the last unlock refreshes the collision mask
    // when something was drawn while locked.
    bool lock();
    void unlock();
    bool locked() const { return surface_->lockCount > 0; }
    uint8_t* pixels() { return surface_->pixels.data(); }
    const uint8_t* pixels() const { return surface_->pixels.data(); }
    int pitch() const { return surface_->pitch; }
    uint8_t* at(int x, int y) {
        return surface_->pixels.data() + size_t(y) * surface_->pitch + size_t(x) * format_.bytesPerPixel;
    }
    const uint8_t* at(int x, int y) const {
        return surface_->pixels.data() + size_t(y) * surface_->pitch + size_t(x) * format_.bytesPerPixel;
    }
    void setSync(gxCanvasSync* sync) { surface_->sync = sync; }

    // Cube maps (flags 0x80 with 0x10000) have six faces in the order -X,
    // +Z, +X, -Z, +Y, -Y; drawing goes to the selected one (+Z at first).
    bool isCube() const { return !faces_.empty(); }
    void setCubeFace(int face);
    int cubeFace() const { return cubeFace_; }
    const gxSurface& faceSurface(int face) const { return isCube() ? *faces_[size_t(face)] : *surface_; }
    // How a cube map is looked up: 1 reflection vector, 2 camera-space
    // normal, 3 camera-space position.
    void setCubeMode(int mode) { cubeMode_ = mode; }
    int cubeMode() const { return cubeMode_; }

    // Pixel access. The clipped variants add the origin and respect the
    // viewport; the fast ones take canvas coordinates the caller has checked.
    uint32_t readPixel(int x, int y);
    void writePixel(int x, int y, uint32_t argb);
    uint32_t readPixelFast(int x, int y) const { return format_.read(at(x, y)); }
    void writePixelFast(int x, int y, uint32_t argb) {
        format_.write(at(x, y), argb);
        surface_->touched = 1;
    }
    // The fast variants, refusing points outside the canvas so that a wrong
    // coordinate cannot reach foreign memory.
    void writePixelChecked(int x, int y, uint32_t argb) {
        if (uint32_t(x) >= uint32_t(width_) || uint32_t(y) >= uint32_t(height_)) return;
        *fast_.touched = 1;  // first, so the write below can be a tail call
        fast_.plot(fast_.base, fast_.pitch, x, y, argb);
    }
    uint32_t readPixelChecked(int x, int y) const {
        if (uint32_t(x) >= uint32_t(width_) || uint32_t(y) >= uint32_t(height_)) return 0;
        return format_.read(at(x, y));
    }
    uint32_t readNative(int x, int y) const;
    void writeNative(int x, int y, uint32_t native);
    void copyPixel(int sx, int sy, gxCanvas& src, int dx, int dy);

    // Primitives, in the current colour, with origin and viewport.
    void cls();
    void plot(int x, int y);
    void line(int x0, int y0, int x1, int y1);
    void rect(int x, int y, int w, int h, bool solid);
    void oval(int x, int y, int w, int h, bool solid);
    // Copies src's (sx, sy, w, h) to (x, y) here, placed with the origin of
    // this canvas and the handle of src; skips mask-colour pixels unless solid.
    void blit(int x, int y, gxCanvas& src, int sx, int sy, int w, int h, bool solid);
    // Fills a rectangle in canvas coordinates (clipped to the viewport).
    void fillRect(gxRect r, uint32_t native);

    // Collision mask: a bit per pixel, set where the pixel is not the mask
    // colour; built on first use and kept current by drawing afterwards.
    int maskRowWords() const { return (width_ + 31) / 32 + 1; }
    const uint32_t* collisionMask();
    bool hasMask() const { return !mask_.empty(); }
    void updateMask(gxRect r);

    // Backup and restore around a suspension: pixels live in system memory
    // already, so these keep nothing and exist for the display's bookkeeping.
    void backup() {}
    void restore() {}

private:
    void changed(const gxRect& r);
    bool inViewport(int64_t x, int64_t y) const;
    void cpuAccess() {
        if (surface_->sync && surface_->lockCount == 0) surface_->sync->beforeCpuAccess(*this);
    }
    void cpuAccessIn(const gxRect& r) {
        if (surface_->sync && surface_->lockCount == 0) surface_->sync->beforeCpuAccessIn(*this, r);
    }

    gxDisplay* display_;
    int width_, height_;
    gxPixelFormat format_;
    int32_t flags_;
    int32_t handle_ = 0;
    std::shared_ptr<gxSurface> surface_;
    // What the per-pixel commands need, side by side and without going
    // through the surface; refreshed whenever the surface changes.
    struct {
        uint8_t* base;
        size_t pitch;
        gxPixelFormat::PlotFn plot;
        uint8_t* touched;
    } fast_;
    void bindFast() {
        fast_ = {surface_->pixels.data(), size_t(surface_->pitch), format_.plot, &surface_->touched};
    }
    std::vector<std::shared_ptr<gxSurface>> faces_;
    int cubeFace_ = 0;
    int cubeMode_ = 1;
    std::vector<uint32_t> mask_;
    gxRect viewport_;
    int originX_ = 0, originY_ = 0;
    int handleX_ = 0, handleY_ = 0;
    uint32_t maskColor_ = 0;
    uint32_t color_ = 0, colorArgb_ = 0xFFFFFFFF;
    uint32_t clsColor_ = 0;
    gxFontFace* font_ = nullptr;
};

// Writes the canvas as a 24-bit BMP file; false when the file cannot be
// written.
bool gxSaveBmp(const gxCanvas& canvas, const char* path);
