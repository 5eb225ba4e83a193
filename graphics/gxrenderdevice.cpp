// graphics/gxrenderdevice.cpp: the render device's life, and the texture
// format table the canvas layer asks for texture canvases.
#include "graphics/gxrenderdevice.h"

#include <memory>

#include "graphics/graphics_state.h"
#include "graphics/gxdisplay.h"
#include "host/gxhost.h"

namespace {

std::unique_ptr<gxRenderDevice> device;

// The texture formats the device takes, with their bit counts.
struct TextureFormat {
    gxPixelLayout layout;
    int depth, colorBits, alphaBits;
};
constexpr TextureFormat kTextureFormats[] = {
    {gxPixelLayout::Rgb565, 16, 16, 0},
    {gxPixelLayout::Rgb555, 16, 15, 0},
    {gxPixelLayout::Xrgb8888, 32, 24, 0},
    {gxPixelLayout::Argb8888, 32, 24, 8},
};

enum class Kind { Color, Alpha, ColorAlpha, Masked };

bool qualifies(const TextureFormat& f, Kind kind, int limit) {
    switch (kind) {
    case Kind::Color: return f.colorBits > 0 && f.depth <= limit;
    case Kind::Alpha: return f.alphaBits > 0 && f.depth <= limit;
    case Kind::ColorAlpha: return f.alphaBits > 0 && f.colorBits > 0 && f.depth <= limit;
    case Kind::Masked: return f.alphaBits > 0 && f.colorBits > 0;
    }
    return false;
}

// True when a is a better choice than b for the kind.
bool better(const TextureFormat& a, const TextureFormat& b, Kind kind) {
    // A 16-bit format with 8 alpha bits is a last resort for colour and alpha.
    if (kind == Kind::ColorAlpha) {
        const bool aPoor = a.depth == 16 && a.alphaBits == 8, bPoor = b.depth == 16 && b.alphaBits == 8;
        if (aPoor != bPoor) return bPoor;
    }
    const bool byAlpha = kind == Kind::Alpha || kind == Kind::ColorAlpha;
    const int ka = byAlpha ? a.alphaBits : a.colorBits, kb = byAlpha ? b.alphaBits : b.colorBits;
    if (ka != kb) return ka > kb;
    return a.depth < b.depth;
}

}  // namespace

gxPixelLayout gxTextureLayout(int displayDepth, int32_t flags, gxPixelLayout displayLayout) {
    Kind kind;
    if (flags & kCanvasTexMasked) kind = Kind::Masked;
    else if (flags & kCanvasTexColor) kind = (flags & kCanvasTexAlpha) ? Kind::ColorAlpha : Kind::Color;
    else if (flags & kCanvasTexAlpha) kind = Kind::Alpha;
    else return displayLayout;
    if (displayDepth > 32) return displayLayout;
    const bool deepest = (flags & kCanvasTexHighColor) != 0;
    const TextureFormat* best = nullptr;
    for (int limit = displayDepth; limit <= 32; limit += 8) {
        for (const TextureFormat& f : kTextureFormats)
            if (qualifies(f, kind, limit) && (!best || better(f, *best, kind))) best = &f;
        if (best && !deepest) break;
    }
    return best ? best->layout : displayLayout;
}

gxRenderDevice* gxOpenRenderDevice() {
    if (device) return nullptr;
    gxHost* host = gxHost::current();
    gxDisplay* display = currentDisplay();
    if (!display || !host || !host->makeGlCurrent()) return nullptr;
    device.reset(gxCreatePlatformRenderDevice(*display));
    return device.get();
}

void gxCloseRenderDevice() { device.reset(); }

gxRenderDevice* gxCurrentRenderDevice() { return device.get(); }
