// graphics/gxcanvas.cpp: pixel formats and their conversion routines, and the
// canvas primitives: fills, lines, ovals, blits with a mask colour, pixel
// access, locking, collision masks and the 24-bit BMP writer. Everything runs
// on system-memory pixels; the display decides when they reach the screen.
#include "graphics/gxcanvas.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "graphics/gxdisplay.h"

// --- pixel formats -------------------------------------------------------------

namespace {

// Channel conversion per layout. Narrow channels are truncated on the way in
// and come back with zero low bits; absent channels read back as 0xFF.
template <gxPixelLayout L>
struct Conv;

template <>
struct Conv<gxPixelLayout::Rgb565> {
    static constexpr int bpp = 2;
    // Masks pick each channel's top bits after shifting them into place. For example 0xFF336699
    // gives 0x3000 | 0x0320 | 0x0013 = 0x3333, and fromNative() turns that into 0xFF306498.
    static uint32_t toNative(uint32_t c) {
        return ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F);
    }
    static uint32_t fromNative(uint32_t p) {
        return 0xFF000000u | ((p & 0xF800) << 8) | ((p & 0x07E0) << 5) | ((p & 0x001F) << 3);
    }
};
template <>
struct Conv<gxPixelLayout::Rgb555> {
    static constexpr int bpp = 2;
    // Five bits per channel, so the top bit of the 16-bit value stays zero.
    static uint32_t toNative(uint32_t c) {
        return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
    }
    static uint32_t fromNative(uint32_t p) {
        return 0xFF000000u | ((p & 0x7C00) << 9) | ((p & 0x03E0) << 6) | ((p & 0x001F) << 3);
    }
};
template <>
struct Conv<gxPixelLayout::Rgb888> {
    static constexpr int bpp = 3;
    static uint32_t toNative(uint32_t c) { return c & 0xFFFFFF; }
    static uint32_t fromNative(uint32_t p) { return 0xFF000000u | p; }
};
template <>
struct Conv<gxPixelLayout::Xrgb8888> {
    static constexpr int bpp = 4;
    static uint32_t toNative(uint32_t c) { return c & 0xFFFFFF; }
    // Whatever sits in the unused top byte is overridden, so pixels of this layout read back
    // opaque.
    static uint32_t fromNative(uint32_t p) { return 0xFF000000u | p; }
};
template <>
struct Conv<gxPixelLayout::Argb8888> {
    static constexpr int bpp = 4;
    static uint32_t toNative(uint32_t c) { return c; }
    static uint32_t fromNative(uint32_t p) { return p; }
};

template <int Bpp>
inline void storeNative(uint8_t* at, uint32_t v) {
    if constexpr (Bpp == 2) {
        // memcpy instead of a cast pointer keeps the access free of alignment and aliasing rules.
        const uint16_t s = uint16_t(v);
        std::memcpy(at, &s, 2);
    } else if constexpr (Bpp == 3) {
        // Low byte first, so memory holds blue, green, red, matching the order loadNative<3>()
        // reassembles.
        at[0] = uint8_t(v), at[1] = uint8_t(v >> 8), at[2] = uint8_t(v >> 16);
    } else {
        std::memcpy(at, &v, 4);
    }
}

template <int Bpp>
inline uint32_t loadNative(const uint8_t* at) {
    if constexpr (Bpp == 2) {
        uint16_t s;
        std::memcpy(&s, at, 2);
        return s;
    } else if constexpr (Bpp == 3) {
        return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
    } else {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
}

inline uint32_t loadAny(const uint8_t* at, int bpp) {
    switch (bpp) {
    case 2: return loadNative<2>(at);
    case 3: return loadNative<3>(at);
    default: return loadNative<4>(at);
    }
}

inline void storeAny(uint8_t* at, int bpp, uint32_t v) {
    switch (bpp) {
    case 2: storeNative<2>(at, v); break;
    case 3: storeNative<3>(at, v); break;
    default: storeNative<4>(at, v); break;
    }
}

template <gxPixelLayout L>
void writeArgb(uint8_t* at, uint32_t argb) {
    storeNative<Conv<L>::bpp>(at, Conv<L>::toNative(argb));
}
template <gxPixelLayout L>
uint32_t readArgb(const uint8_t* at) {
    return Conv<L>::fromNative(loadNative<Conv<L>::bpp>(at));
}

template <gxPixelLayout L>
void plotArgb(uint8_t* base, size_t pitch, int x, int y, uint32_t argb) {
    storeNative<Conv<L>::bpp>(base + size_t(y) * pitch + size_t(x) * Conv<L>::bpp, Conv<L>::toNative(argb));
}

template <gxPixelLayout L>
void bind(gxPixelFormat& f) {
    // All the routines come from the same Conv, so the pointers and bytesPerPixel cannot disagree
    // about the layout.
    f.write = writeArgb<L>;
    f.plot = plotArgb<L>;
    f.read = readArgb<L>;
    f.toNative = Conv<L>::toNative;
    f.fromNative = Conv<L>::fromNative;
    f.bytesPerPixel = Conv<L>::bpp;
}

// Fills `count` native pixels from `at`: 16 bytes per store where the row
// is long enough, the ragged ends pixel by pixel.
template <int Bpp>
void fillRow(uint8_t* at, int count, uint32_t v) {
    // A 3-byte pixel does not divide 4 or 16 bytes, so no single repeated pattern would fit the
    // wide stores.
    if constexpr (Bpp == 3) {
        for (int i = 0; i < count; ++i, at += 3) storeNative<3>(at, v);
    } else {
        // A 16-bit pixel is doubled to fill 32 bits: 0xF800 becomes 0xF800F800.
        const uint32_t pattern = Bpp == 4 ? v : (v & 0xFFFF) * 0x10001u;
        uint8_t* end = at + size_t(count) * Bpp;
        while (at < end && (reinterpret_cast<uintptr_t>(at) & 15)) storeNative<Bpp>(at, v), at += Bpp;
        // The loop above has stepped to a 16-byte boundary, which _mm_store_si128 requires. A row
        // that never reaches one is finished by that loop, and nothing is left for the wide
        // stores.
        const __m128i wide = _mm_set1_epi32(int(pattern));
        for (; at + 64 <= end; at += 64) {
            _mm_store_si128(reinterpret_cast<__m128i*>(at), wide);
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 16), wide);
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 32), wide);
            _mm_store_si128(reinterpret_cast<__m128i*>(at + 48), wide);
        }
        for (; at + 16 <= end; at += 16) _mm_store_si128(reinterpret_cast<__m128i*>(at), wide);
        while (at < end) storeNative<Bpp>(at, v), at += Bpp;
    }
}

void fillRowAny(uint8_t* at, int bpp, int count, uint32_t v) {
    switch (bpp) {
    case 2: fillRow<2>(at, count, v); break;
    case 3: fillRow<3>(at, count, v); break;
    default: fillRow<4>(at, count, v); break;
    }
}

// Copies a row leaving out pixels whose colour bits equal the key's.
template <int Bpp>
void keyedRow(uint8_t* dst, const uint8_t* src, int count, uint32_t key, uint32_t rgbMask) {
    int i = 0;
    if constexpr (Bpp == 4) {
        // The key is masked like the pixels it is compared with, so alpha or unused bits cannot
        // spoil a match.
        const __m128i k = _mm_set1_epi32(int(key & rgbMask));
        const __m128i m = _mm_set1_epi32(int(rgbMask));
        for (; i + 4 <= count; i += 4) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
            // Lanes that match the key become all ones. The select below then keeps the
            // destination there and takes the source elsewhere; kept pixels are written back with
            // their own value.
            const __m128i same = _mm_cmpeq_epi32(_mm_and_si128(s, m), k);
            const __m128i out = _mm_or_si128(_mm_and_si128(same, d), _mm_andnot_si128(same, s));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), out);
        }
    }
    // Handles the last up to three pixels of a 4-byte row, and the whole row for 2- and 3-byte
    // pixels.
    for (; i < count; ++i) {
        const uint32_t s = loadNative<Bpp>(src + i * Bpp);
        if ((s & rgbMask) != (key & rgbMask)) storeNative<Bpp>(dst + i * Bpp, s);
    }
}

void keyedRowAny(uint8_t* dst, const uint8_t* src, int bpp, int count, uint32_t key, uint32_t rgbMask) {
    switch (bpp) {
    case 2: keyedRow<2>(dst, src, count, key, rgbMask); break;
    case 3: keyedRow<3>(dst, src, count, key, rgbMask); break;
    default: keyedRow<4>(dst, src, count, key, rgbMask); break;
    }
}

}  // namespace

gxPixelFormat gxPixelFormat::make(gxPixelLayout layout) {
    gxPixelFormat f;
    f.layout = layout;
    switch (layout) {
    case gxPixelLayout::Rgb565:
        f.depth = 16, f.rmask = 0xF800, f.gmask = 0x07E0, f.bmask = 0x001F;
        bind<gxPixelLayout::Rgb565>(f);
        break;
    case gxPixelLayout::Rgb555:
        f.depth = 16, f.rmask = 0x7C00, f.gmask = 0x03E0, f.bmask = 0x001F;
        bind<gxPixelLayout::Rgb555>(f);
        break;
    case gxPixelLayout::Rgb888:
        f.depth = 24, f.rmask = 0xFF0000, f.gmask = 0xFF00, f.bmask = 0xFF;
        bind<gxPixelLayout::Rgb888>(f);
        break;
    case gxPixelLayout::Xrgb8888:
        f.depth = 32, f.rmask = 0xFF0000, f.gmask = 0xFF00, f.bmask = 0xFF;
        bind<gxPixelLayout::Xrgb8888>(f);
        break;
    case gxPixelLayout::Argb8888:
        f.depth = 32, f.amask = 0xFF000000, f.rmask = 0xFF0000, f.gmask = 0xFF00, f.bmask = 0xFF;
        bind<gxPixelLayout::Argb8888>(f);
        break;
    }
    // The layouts without alpha leave amask at its default 0, and fill is derived from that.
    f.rgbMask = f.rmask | f.gmask | f.bmask;
    f.fill = f.amask ? 0 : 0xFF000000u;
    return f;
}

gxPixelFormat gxPixelFormat::forDepth(int depth) {
    switch (depth) {
    case 16: return make(gxPixelLayout::Rgb565);
    case 24: return make(gxPixelLayout::Rgb888);
    case 32: return make(gxPixelLayout::Xrgb8888);
    default: {
        gxPixelFormat none;
        // Depth 0 marks "no format". The routine pointers stay null, so a caller has to check
        // depth before using the result.
        none.depth = 0;
        return none;
    }
    }
}

// Rectangles that do not overlap give x1 < x0 or y1 < y0 rather than zeros, so the result must be
// tested with empty() before use.
gxRect gxRect::clippedTo(const gxRect& r) const {
    return {std::max(x0, r.x0), std::max(y0, r.y0), std::min(x1, r.x1), std::min(y1, r.y1)};
}

// --- the canvas ------------------------------------------------------------------

namespace {
uint32_t nextSurfaceId = 1;
}

// The pitch is rounded up to a multiple of 4: 5 pixels of 3 bytes take 15 bytes and get a pitch of
// 16. Code that walks rows must step by pitch, not by width times pixel size.
gxSurface::gxSurface(int w, int h, int bytesPerPixel)
    : pitch((w * bytesPerPixel + 3) & ~3), id(nextSurfaceId++) {
    pixels.assign(size_t(pitch) * h, 0);
}

gxSurface::~gxSurface() {
    // Runs when the last canvas holding the surface lets go, since canvases share it through
    // shared_ptr.
    if (onDestroy) onDestroy(id);
}

// Negative sizes become 0, which leaves an empty pixel buffer and an empty viewport, so clipped
// drawing does nothing.
gxCanvas::gxCanvas(gxDisplay* display, int width, int height, const gxPixelFormat& format, int32_t flags)
    : display_(display), width_(std::max(width, 0)), height_(std::max(height, 0)), format_(format), flags_(flags) {
    surface_ = std::make_shared<gxSurface>(width_, height_, format_.bytesPerPixel);
    // Both flags are needed for a cube map. The surface made above is reused as face 2 and the
    // other five are added; face 1 is then selected for drawing.
    if ((flags & kCanvasTexture) && (flags & kCanvasTexCube)) {
        faces_.resize(6);
        faces_[2] = surface_;
        for (size_t i = 0; i < 6; ++i)
            if (!faces_[i]) faces_[i] = std::make_shared<gxSurface>(width_, height_, format_.bytesPerPixel);
        cubeFace_ = 1;
        surface_ = faces_[1];
    }
    // Has to follow the choice of surface, because it caches raw pointers into it.
    bindFast();
    viewport_ = rect();
    setColor(0xFFFFFFFF);
    setClsColor(0xFF000000);
}

// Shares the surface but not the drawing state: viewport, colours, origin and collision mask start
// fresh. The face list is not taken over, so this canvas does not count as a cube map.
gxCanvas::gxCanvas(gxDisplay* display, const gxCanvas& sharing, int32_t flags)
    : display_(display), width_(sharing.width_), height_(sharing.height_), format_(sharing.format_), flags_(flags),
      surface_(sharing.surface_) {
    bindFast();
    viewport_ = rect();
    setColor(0xFFFFFFFF);
    setClsColor(0xFF000000);
}

gxPixelView gxCanvas::pixelView() const {
    gxPixelView p;
    p.pixels = pixels();
    p.width = width_, p.height = height_, p.pitch = pitch();
    p.layout = format_.layout, p.depth = format_.depth;
    p.rmask = format_.rmask, p.gmask = format_.gmask, p.bmask = format_.bmask;
    p.id = surface_->id;
    // Reading the stamp folds in a pending `touched`, so a view taken after fast pixel writes
    // carries a new stamp.
    p.stamp = surface_->stamp();
    return p;
}

// Stamp, lock count and sync belong to the surface and move with it. The cached pointers must be
// rebound on both sides, or fast writes would land in the other canvas's pixels. The masks
// describe the old pixels, so they are dropped and rebuilt by the next collisionMask().
void gxCanvas::swapSurface(gxCanvas& other) {
    std::swap(surface_, other.surface_);
    bindFast();
    other.bindFast();
    mask_.clear();
    other.mask_.clear();
}

gxCanvas::~gxCanvas() = default;

void gxCanvas::setCubeFace(int face) {
    // Refused while locked: the lock count lives in the surface, so the matching unlock() would
    // otherwise act on a different face.
    if (!isCube() || face < 0 || face > 5 || locked()) return;
    cubeFace_ = face;
    surface_ = faces_[size_t(face)];
    bindFast();
    mask_.clear();
}

void gxCanvas::setViewport(int x, int y, int w, int h) {
    // For example x = 600 and w = 100 on a canvas 640 wide leaves columns 600 to 639.
    viewport_ = gxRect{x, y, x + std::max(w, 0), y + std::max(h, 0)}.clippedTo(rect());
    // Normalised, so no inverted rectangle is kept as the viewport.
    if (viewport_.empty()) viewport_ = {0, 0, 0, 0};
}

void gxCanvas::setColor(uint32_t argb) {
    // The native value keeps the given alpha where the layout has an alpha channel; the ARGB copy
    // is forced opaque.
    color_ = format_.toNative(argb);
    colorArgb_ = argb | 0xFF000000u;
}

bool gxCanvas::lock() {
    gxSurface& s = *surface_;
    // Only the outermost lock reads back pixels and records the stamp. Drawing inside it can skip
    // the sync, and unlock() compares against the recorded stamp.
    if (s.lockCount == 0) {
        if (s.sync) s.sync->beforeCpuAccess(*this);
        s.lockStamp = s.stamp();
    }
    ++s.lockCount;
    return true;
}

void gxCanvas::unlock() {
    gxSurface& s = *surface_;
    // A surplus unlock is ignored, so the count cannot go negative.
    if (s.lockCount <= 0) return;
    // The drawn area is not recorded while locked, so the whole mask is rebuilt, and only when the
    // stamp has moved.
    if (--s.lockCount == 0 && !mask_.empty() && s.stamp() != s.lockStamp) updateMask(rect());
}

void gxCanvas::changed(const gxRect& r) {
    // Under a lock the mask is left alone; the last unlock() sees the new stamp and refreshes it
    // once for all the drawing done in between.
    surface_->touch();
    if (!mask_.empty() && surface_->lockCount == 0) updateMask(r);
}

// Takes 64-bit values so that callers can add the origin to any int without overflow.
bool gxCanvas::inViewport(int64_t x, int64_t y) const {
    return x >= viewport_.x0 && x < viewport_.x1 && y >= viewport_.y0 && y < viewport_.y1;
}

uint32_t gxCanvas::readPixel(int ax, int ay) {
    const int64_t x = int64_t(ax) + originX_, y = int64_t(ay) + originY_;
    // Outside the viewport the mask colour is returned, converted to ARGB, and the pixels are not
    // touched.
    if (!inViewport(x, y)) return format_.fromNative(maskColor_);
    lock();
    const uint32_t v = format_.read(at(int(x), int(y)));
    unlock();
    return v;
}

void gxCanvas::writePixel(int ax, int ay, uint32_t argb) {
    const int64_t x = int64_t(ax) + originX_, y = int64_t(ay) + originY_;
    if (!inViewport(x, y)) return;
    lock();
    format_.write(at(int(x), int(y)), argb);
    // Must come before unlock(), which refreshes the collision mask only if it finds a changed
    // stamp.
    surface_->touch();
    unlock();
}

uint32_t gxCanvas::readNative(int x, int y) const { return loadAny(at(x, y), format_.bytesPerPixel); }

// Does no bounds check and leaves the stamp, the sync and the mask alone; those are up to the
// caller.
void gxCanvas::writeNative(int x, int y, uint32_t native) { storeAny(at(x, y), format_.bytesPerPixel, native); }

// The first pair of coordinates is the source point and the second the destination, each with its
// own canvas's origin and viewport. Nothing is copied if either point is outside.
void gxCanvas::copyPixel(int ax, int ay, gxCanvas& src, int bx, int by) {
    const int64_t sx = int64_t(ax) + src.originX_, sy = int64_t(ay) + src.originY_;
    const int64_t dx = int64_t(bx) + originX_, dy = int64_t(by) + originY_;
    if (!src.inViewport(sx, sy) || !inViewport(dx, dy)) return;
    // When both canvases share a surface the locks simply nest, and the last unlock refreshes the
    // mask.
    src.lock();
    lock();
    // Both buffers are expected to share a format; the destination's width
    // decides how many bytes move.
    storeAny(at(int(dx), int(dy)), format_.bytesPerPixel, src.readNative(int(sx), int(sy)));
    surface_->touch();
    unlock();
    src.unlock();
}

void gxCanvas::fillRect(gxRect r, uint32_t native) {
    // Clipping here lets the other primitives pass rectangles that lie partly or wholly outside
    // the viewport.
    r = r.clippedTo(viewport_);
    if (r.empty()) return;
    // A fill that covers the whole canvas needs none of the old pixels, so it announces an
    // overwrite instead of asking for a read-back. Under a lock neither is called, as lock() has
    // already synchronised.
    if (surface_->sync && surface_->lockCount == 0 && r.x0 == 0 && r.y0 == 0 && r.x1 == width_ && r.y1 == height_)
        surface_->sync->beforeOverwrite(*this);
    else
        cpuAccessIn(r);
    const int bpp = format_.bytesPerPixel;
    for (int y = r.y0; y < r.y1; ++y) fillRowAny(at(r.x0, y), bpp, r.x1 - r.x0, native);
    changed(r);
}

// Clears the viewport, not the whole canvas, and ignores the origin.
void gxCanvas::cls() { fillRect(viewport_, clsColor_); }

namespace {

// Coordinates past this are off every canvas; clamping keeps sums of
// coordinates and sizes from overflowing.
int clampCoord(int64_t v) { return int(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); }

// The sums are formed in 64 bits and clamped afterwards. A negative width or height gives an empty
// rectangle, which fillRect() drops.
gxRect rectOf(int64_t x, int64_t y, int64_t w, int64_t h) {
    return {clampCoord(x), clampCoord(y), clampCoord(x + w), clampCoord(y + h)};
}

// Outcodes against a viewport: 1 below the last row, 2 above the first row,
// 4 right of the last column, 8 left of the first column.
int outcode(int64_t x, int64_t y, const gxRect& v) {
    // 0 means inside. Two codes with a common bit mean both ends lie beyond the same edge, so
    // line() can reject the line at once.
    int c = 0;
    if (y > v.y1 - 1) c |= 1;
    else if (y < v.y0) c |= 2;
    if (x > v.x1 - 1) c |= 4;
    else if (x < v.x0) c |= 8;
    return c;
}

// Moves (x, y) along the line towards (ox, oy) onto the first edge its code
// names, in the order bottom, top, right, left.
void clipEnd(int64_t& x, int64_t& y, int64_t ox, int64_t oy, int code, const gxRect& v) {
    // Products of two 33-bit differences need more than 64 bits.
    auto along = [](int64_t a, int64_t da, int64_t num, int64_t den) {
        return int64_t(a + __int128(da) * num / den);
    };
    // One edge is handled per call; line() recomputes the code and calls again if another edge is
    // still crossed. The divisor is never 0, because the other end is not beyond the same edge.
    // With a viewport starting at x = 0, the line (-10, 0) to (90, 50) is cut at y = 0 + 50 * 10 /
    // 100 = 5.
    if (code & 1) {
        x = along(x, ox - x, v.y1 - 1 - y, oy - y), y = v.y1 - 1;
    } else if (code & 2) {
        x = along(x, ox - x, v.y0 - y, oy - y), y = v.y0;
    } else if (code & 4) {
        y = along(y, oy - y, v.x1 - 1 - x, ox - x), x = v.x1 - 1;
    } else {
        y = along(y, oy - y, v.x0 - x, ox - x), x = v.x0;
    }
}

}  // namespace

void gxCanvas::plot(int x, int y) { fillRect(rectOf(int64_t(x) + originX_, int64_t(y) + originY_, 1, 1), color_); }

void gxCanvas::rect(int x, int y, int w, int h, bool solid) {
    const int64_t x0 = int64_t(x) + originX_, y0 = int64_t(y) + originY_;
    if (solid) {
        fillRect(rectOf(x0, y0, w, h), color_);
        return;
    }
    // The sides are clipped separately, so one that lies outside the viewport disappears instead
    // of being drawn along its border.
    fillRect(rectOf(x0, y0, w, 1), color_);              // top row
    fillRect(rectOf(x0, y0, 1, h), color_);              // left column
    // The right column lies inside the width: x = 10 and w = 5 cover columns 10 to 14.
    fillRect(rectOf(x0 + w - 1, y0, 1, h), color_);      // right column
    fillRect(rectOf(x0, y0 + h - 1, w, 1), color_);      // bottom row
}

void gxCanvas::line(int ax, int ay, int bx, int by) {
    int64_t x0 = int64_t(ax) + originX_, y0 = int64_t(ay) + originY_;
    int64_t x1 = int64_t(bx) + originX_, y1 = int64_t(by) + originY_;
    const gxRect& v = viewport_;
    if (v.empty()) return;
    int c0 = outcode(x0, y0, v), c1 = outcode(x1, y1, v);
    // Cuts one end at a time until both are inside. The pixel loop below writes without checks and
    // relies on this.
    while (c0 | c1) {
        if (c0 & c1) return;
        if (c0) {
            clipEnd(x0, y0, x1, y1, c0, v);
            c0 = outcode(x0, y0, v);
        } else {
            clipEnd(x1, y1, x0, y0, c1, v);
            c1 = outcode(x1, y1, v);
        }
    }
    if (x0 == x1 && y0 == y1) {
        fillRect({int(x0), int(y0), int(x0) + 1, int(y0) + 1}, color_);
        return;
    }
    // One lock around the loop synchronises once and puts off the mask refresh until the end.
    lock();
    const int bpp = format_.bytesPerPixel;
    const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    // One pixel per step along the longer axis; err decides when the shorter axis follows. (0, 0)
    // to (4, 2) starts with err = 2 and draws (0, 0), (1, 0), (2, 1), (3, 1), (4, 2). The loop
    // runs to major inclusive, so both ends are drawn.
    const int64_t major = std::max(dx, dy);
    int64_t x = x0, y = y0, err = major / 2;
    for (int64_t i = 0; i <= major; ++i) {
        storeAny(at(int(x), int(y)), bpp, color_);
        surface_->touch();
        if (dx >= dy) {
            x += sx;
            if ((err -= dy) < 0) y += sy, err += dx;
        } else {
            y += sy;
            if ((err -= dx) < 0) x += sx, err += dy;
        }
    }
    unlock();
}

void gxCanvas::oval(int ax, int ay, int w, int h, bool solid) {
    if (w <= 0 || h <= 0) return;
    const gxRect box = rectOf(int64_t(ax) + originX_, int64_t(ay) + originY_, w, h);
    const gxRect& v = viewport_;
    if (box.clippedTo(v).empty()) return;
    const int x = box.x0, y = box.y0, bottom = box.y1 - 1;
    // Single precision, like all of the language's float arithmetic.
    const float half = float(h) / 2.0f;
    // cy is the middle of the rows, while cx sits half a pixel further right to suit the floor()
    // in span. For a 4 x 4 oval at (0, 0), cx = 2.5 and cy = 1.5: row 0 spans columns 1 to 2 and
    // row 1 columns 0 to 3. The end xb is exclusive.
    const float cx = float(x) + float(w) / 2.0f + 0.5f, cy = float(y) + half - 0.5f;
    const float aspect = float(w) / float(h);
    auto span = [&](int row, int& xa, int& xb) {
        const float d = float(row) - cy;
        // The max() keeps rounding from putting a negative number under the root.
        const float t = std::sqrt(std::max(half * half - d * d, 0.0f)) * aspect;
        xa = clampCoord(int64_t(std::floor(cx - t))), xb = clampCoord(int64_t(std::floor(cx + t)));
    };
    // Only rows inside the viewport are visited, so a tall oval costs no
    // more than the rows it shows.
    if (solid) {
        for (int row = std::max(y, v.y0); row <= std::min(bottom, v.y1 - 1); ++row) {
            int xa, xb;
            span(row, xa, xb);
            fillRect({xa, row, xb, row + 1}, color_);
        }
        return;
    }
    // Walk each half from its outer row towards the middle; each row adds
    // the edge between its span end and the previous row's, so the outline
    // stays closed however steep it gets. The first row's "previous" end is
    // the centre column, which closes the flat top and bottom.
    const int centre = clampCoord(int64_t(std::floor(cx)));
    const int mid = int(std::floor(cy));
    auto piece = [&](int row, int& prevA, int& prevB) {
        int xa, xb;
        span(row, xa, xb);
        // Fills from this row's end to the previous one's, but at least one pixel. In the 4 x 4
        // case row 0 draws columns 1 and 2, and row 1 draws 0 and 3.
        fillRect({xa, row, std::max(prevA, xa + 1), row + 1}, color_);
        fillRect({std::min(prevB, xb - 1), row, xb, row + 1}, color_);
        prevA = xa, prevB = xb;
    };
    int prevA = centre, prevB = centre;
    // Starts one row above the viewport when the top is cut off. That row is clipped away, but it
    // leaves the previous ends the first visible row must connect to.
    int first = std::max(y, v.y0 - 1);
    if (first > y) span(first - 1, prevA, prevB);
    for (int row = first; row <= std::min(mid, v.y1 - 1); ++row) piece(row, prevA, prevB);
    prevA = prevB = centre;
    // The mirror case: v.y1 is one row below the last visible one, and the walk goes upwards to
    // just below mid.
    first = std::min(bottom, v.y1);
    if (first < bottom) span(first + 1, prevA, prevB);
    for (int row = first; row >= std::max(mid + 1, v.y0); --row) piece(row, prevA, prevB);
}

void gxCanvas::blit(int x, int y, gxCanvas& src, int srcX, int srcY, int width, int height, bool solid) {
    if (width <= 0 || height <= 0) return;
    // Clip the destination to the viewport, moving the source alike; then the
    // source to its canvas, moving the destination alike. In 64 bits, so no
    // position or size can overflow.
    int64_t dx64 = int64_t(x) + originX_ - src.handleX_, dy64 = int64_t(y) + originY_ - src.handleY_;
    int64_t sx64 = srcX, sy64 = srcY, w64 = width, h64 = height;
    auto clipPair = [](int64_t& a, int64_t& b, int64_t& len, int64_t lo, int64_t hi) {
        // Cutting the front moves both positions and shortens the length. A destination at -10
        // with width 32 and a limit of 0 becomes 0, the source moves on by 10 and 22 pixels
        // remain.
        if (a < lo) b += lo - a, len -= lo - a, a = lo;
        if (a + len > hi) len = hi - a;
    };
    clipPair(dx64, sx64, w64, viewport_.x0, viewport_.x1);
    clipPair(dy64, sy64, h64, viewport_.y0, viewport_.y1);
    if (w64 <= 0 || h64 <= 0) return;
    // This second clip only shrinks the destination range, so it stays within the viewport. The
    // source is limited by its canvas, not by its viewport or origin.
    clipPair(sx64, dx64, w64, 0, src.width_);
    clipPair(sy64, dy64, h64, 0, src.height_);
    if (w64 <= 0 || h64 <= 0) return;
    // Everything now lies inside both canvases.
    const int dx = int(dx64), dy = int(dy64), sx = int(sx64), sy = int(sy64), w = int(w64), h = int(h64);
    // Within one surface, source and destination are covered by a single full read-back; otherwise
    // just the two rectangles are requested.
    if (src.surface_ != surface_) {
        cpuAccessIn({dx, dy, dx + w, dy + h});
        src.cpuAccessIn({sx, sy, sx + w, sy + h});
    } else {
        cpuAccess();
    }
    const int bpp = format_.bytesPerPixel;
    const bool sameFormat = src.format_.layout == format_.layout;
    const uint32_t key = src.maskColor_;
    // Rows run bottom-up when copying within one canvas downwards, so the
    // source is read before it is overwritten.
    const bool self = src.surface_ == surface_;
    // Copying rows 0 to 9 down to row 3 from the top would overwrite row 3 before it was read.
    const bool backwards = self && dy > sy;
    std::vector<uint8_t> rowCopy;  // a keyed copy within one canvas reads a copy of each row
    for (int i = 0; i < h; ++i) {
        const int r = backwards ? h - 1 - i : i;
        uint8_t* d = at(dx, dy + r);
        const uint8_t* s = src.at(sx, sy + r);
        if (self && !solid) {
            // Vertical order does not help when a row overlaps itself sideways. memmove copes with
            // that in the solid case, but the keyed loop would read pixels it had just written.
            rowCopy.assign(s, s + size_t(w) * bpp);
            s = rowCopy.data();
        }
        if (sameFormat) {
            if (solid) std::memmove(d, s, size_t(w) * bpp);
            else keyedRowAny(d, s, bpp, w, key, format_.rgbMask);
        } else {
            const int sbpp = src.format_.bytesPerPixel;
            for (int k = 0; k < w; ++k) {
                const uint32_t n = loadAny(s + k * sbpp, sbpp);
                // The key is compared in the source's own format, before conversion, so bits lost
                // in the destination format cannot cause false matches.
                if (!solid && (n & src.format_.rgbMask) == (key & src.format_.rgbMask)) continue;
                format_.write(d + k * bpp, src.format_.fromNative(n));
            }
        }
    }
    changed({dx, dy, dx + w, dy + h});
}

// --- collision masks -------------------------------------------------------------

const uint32_t* gxCanvas::collisionMask() {
    if (mask_.empty()) {
        // An empty vector means "no mask", so the extra word keeps a built mask non-empty even at
        // height 0. Rows have one spare word that stays zero: width 33 gives 3 words, of which 2
        // hold pixels.
        mask_.assign(size_t(maskRowWords()) * height_ + 1, 0);
        updateMask(rect());
    }
    return mask_.data();
}

void gxCanvas::updateMask(gxRect r) {
    if (mask_.empty()) return;
    r = r.clippedTo(rect());
    if (r.empty()) return;
    const int words = maskRowWords();
    // Words are rewritten whole, so the range is widened to word borders: columns 40 to 49 give w0
    // = 1 and w1 = 2, and pixels 32 to 63 are read again.
    const int w0 = r.x0 / 32, w1 = (r.x1 + 31) / 32;
    if (size_t(r.y1) * words > mask_.size()) {
        if (kvReporter* reporter = kvReporterOrNull()) reporter->seriousError("gxCanvas::updateBitMask dest out of range");
        return;
    }
    const int bpp = format_.bytesPerPixel;
    // Alpha and unused bits are left out on both sides, so they have no say in what collides.
    const uint32_t key = maskColor_ & format_.rgbMask;
    for (int y = r.y0; y < r.y1; ++y) {
        uint32_t* row = mask_.data() + size_t(y) * words;
        for (int wd = w0; wd < w1; ++wd) {
            uint32_t bits = 0;
            // The last word stops at the canvas edge; its remaining bits stay 0 and count as mask
            // colour.
            const int xEnd = std::min(wd * 32 + 32, width_);
            const uint8_t* p = at(wd * 32, y);
            // The leftmost pixel is the top bit: x = 33 sets 0x40000000 in word 1.
            for (int x = wd * 32; x < xEnd; ++x, p += bpp)
                if ((loadAny(p, bpp) & format_.rgbMask) != key) bits |= 0x80000000u >> (x & 31);
            row[wd] = bits;
        }
    }
}

// --- BMP -----------------------------------------------------------------------------

bool gxSaveBmp(const gxCanvas& canvas, const char* path) {
    const int w = canvas.width(), h = canvas.height();
    // BMP rows are padded to 4 bytes: 5 pixels take 15 bytes and are stored as 16. The buffer
    // starts zeroed, so the padding is zero.
    const uint32_t rowBytes = (uint32_t(w) * 3 + 3) & ~3u;
    // 54 is the 14-byte file header plus the 40-byte info header. 640 x 480 gives 54 + 1920 * 480
    // = 921654 bytes.
    const uint32_t fileSize = 54 + rowBytes * uint32_t(h);
    std::vector<uint8_t> out(fileSize, 0);
    // Bytes are placed one by one, low byte first as BMP demands, whatever the byte order of the
    // host.
    auto put16 = [&](size_t at, uint32_t v) { out[at] = uint8_t(v), out[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
    out[0] = 'B', out[1] = 'M';
    put32(2, fileSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    // A positive height means the rows are stored bottom-up, which is why the loop below puts row
    // y at h - 1 - y.
    put32(22, uint32_t(h));
    put16(26, 1);
    // The header fields not set here, compression among them, stay zero; zero there means
    // uncompressed.
    put16(28, 24);
    const gxPixelFormat& f = canvas.format();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = out.data() + 54 + size_t(h - 1 - y) * rowBytes;
        for (int x = 0; x < w; ++x) {
            const uint32_t argb = f.read(canvas.at(x, y));
            // Pixels are stored as blue, green, red; alpha is dropped.
            row[x * 3] = uint8_t(argb), row[x * 3 + 1] = uint8_t(argb >> 8), row[x * 3 + 2] = uint8_t(argb >> 16);
        }
    }
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // fclose() runs even after a short write, and its result counts because buffered data may fail
    // to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}
