// graphics/picture.cpp: picture decoding through FreeImage. Every file is
// treated as hostile: FreeImage reads it, and whatever it cannot read gives
// false, never a partial picture.
#include "graphics/picture.h"

#include <FreeImage.h>

#include <cstring>
#include <mutex>

#include "io/paths.h"

namespace {

// The largest picture a canvas can hold.
constexpr int64_t kMaxPixels = int64_t(1) << 26;

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_Initialise(FALSE); });
}

// The type named by the text after the first "." of the file name.
FREE_IMAGE_FORMAT typeFromName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot == std::string::npos) return FIF_UNKNOWN;
    const std::string probe = "x." + path.substr(dot + 1);
    return FreeImage_GetFIFFromFilename(probe.c_str());
}

}  // namespace

bool gxLoadPicture(const std::string& name, gxPicture& out) {
    ensureInitialised();
    const std::string path = kvResolvePath(name);
    FREE_IMAGE_FORMAT type = FreeImage_GetFileType(path.c_str(), 0);
    if (type == FIF_UNKNOWN) type = typeFromName(path);
    if (type == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(type)) return false;
    // Where the format can say its size without decoding, a picture too big
    // to hold is refused before any pixel memory is taken.
    if (FreeImage_FIFSupportsNoPixels(type)) {
        FIBITMAP* header = FreeImage_Load(type, path.c_str(), FIF_LOAD_NOPIXELS);
        if (!header) return false;
        const int64_t pixels = int64_t(FreeImage_GetWidth(header)) * FreeImage_GetHeight(header);
        FreeImage_Unload(header);
        if (pixels <= 0 || pixels > kMaxPixels) return false;
    }
    FIBITMAP* loaded = FreeImage_Load(type, path.c_str(), 0);
    if (!loaded) return false;
    const bool hasAlpha = FreeImage_GetBPP(loaded) == 32 || FreeImage_IsTransparent(loaded);
    FIBITMAP* bits32 = FreeImage_ConvertTo32Bits(loaded);
    FreeImage_Unload(loaded);
    if (!bits32) return false;
    const int w = int(FreeImage_GetWidth(bits32)), h = int(FreeImage_GetHeight(bits32));
    const unsigned pitch = FreeImage_GetPitch(bits32);
    const uint8_t* bits = FreeImage_GetBits(bits32);
    if (w <= 0 || h <= 0 || !bits || int64_t(w) * h > kMaxPixels) {
        FreeImage_Unload(bits32);
        return false;
    }
    out.width = w, out.height = h, out.hasAlpha = hasAlpha;
    out.argb.resize(size_t(w) * h);
    // Decoded rows run bottom-up; pixels are B, G, R, A bytes.
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bits + size_t(h - 1 - y) * pitch;
        uint32_t* dst = out.argb.data() + size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = row + x * 4;
            dst[x] = uint32_t(p[FI_RGBA_ALPHA]) << 24 | uint32_t(p[FI_RGBA_RED]) << 16 |
                     uint32_t(p[FI_RGBA_GREEN]) << 8 | p[FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(bits32);
    return true;
}
