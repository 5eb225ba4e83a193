// graphics/gxdisplay.cpp: an open graphics mode: buffers, the canvas and font
// sets, loading canvases from pictures, flipping and repainting, gamma.
#include "graphics/gxdisplay.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/handles.h"
#include "graphics/gxfont.h"
#include "graphics/gxrenderdevice.h"
#include "graphics/picture.h"
#include "host/gxhost.h"

namespace {

// Builds an open mode's front and back buffers, then owns each canvas and font made on it through
// two maps keyed by raw pointer. Objects are also entered in the shared handle table, and lookups
// by handle accept only those belonging to this display. Creation goes through createCanvas, which
// loadCanvas and the fonts use as well. Drawing and presenting meet in the front buffer's stamp:
// flip and timerRepaint compare it with lastPainted_ to decide whether a window needs repainting.
uint32_t nowMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Gives the smallest power of two not below v, so 300 becomes 512; zero and negatives give 1.
int roundUpPow2(int v) {
    int p = 1;
    while (p < v && p < (1 << 30)) p <<= 1;
    return p;
}

}  // namespace

gxDisplay::gxDisplay(gxHost& host, int width, int height, const gxPixelFormat& format, int flags)
    : host_(host), flags_(flags), format_(format) {
    // The back buffer comes first because a windowed front buffer is constructed from it. If
    // either buffer fails, both pointers end up null.
    back_ = createCanvas(width, height, 0);
    if (!back_) return;
    if (windowed()) {
        auto front = std::make_unique<gxCanvas>(this, *back_, 0);
        front_ = front.get();
        front_->setHandleId(kvHandles().add(HandleKind::Canvas, front_));
        canvases_.emplace(front_, std::move(front));
    } else {
        front_ = createCanvas(width, height, 0);
        if (!front_) {
            back_ = nullptr;
            return;
        }
    }
    // loadFont reads front_->width(), so the front buffer must exist by now. Both buffers were
    // made while defaultFont_ was still null and need the font set explicitly.
    defaultFont_ = loadFont("courier", 12, 0);
    front_->setFont(defaultFont_);
    back_->setFont(defaultFont_);
    // Without a gamma control the tables hold the identity.
    for (int i = 0; i < 256; ++i) gamma[0][i] = gamma[1][i] = gamma[2][i] = uint16_t(i * 257);
    if (!windowed()) gammaControl_ = host_.readGamma(gamma[0], gamma[1], gamma[2]);
    // Restores the identity whatever a failed readGamma left in the tables; 255 * 257 gives the
    // full 65535.
    if (!gammaControl_)
        for (int i = 0; i < 256; ++i) gamma[0][i] = gamma[1][i] = gamma[2][i] = uint16_t(i * 257);
}

gxDisplay::~gxDisplay() {
    // Fonts free their canvases, so they go first.
    fonts_.clear();
    for (auto& [canvas, owned] : canvases_) kvHandles().remove(canvas->handle());
    canvases_.clear();
}

bool gxDisplay::windowed() const { return (flags_ & kVideoWindowed) != 0; }

gxPixelFormat gxDisplay::formatFor(int32_t flags) const {
    if (flags & kCanvasArgb) return gxPixelFormat::make(gxPixelLayout::Argb8888);
    // Textures take their format from the device's texture format table;
    // other canvases take the display's.
    if (flags & (kCanvasTexture | kCanvasTexColor | kCanvasTexAlpha | kCanvasTexMasked)) {
        const gxPixelLayout layout = gxTextureLayout(format_.depth, flags, format_.layout);
        if (layout != format_.layout) return gxPixelFormat::make(layout);
    }
    return format_;
}

gxCanvas* gxDisplay::createCanvas(int width, int height, int32_t flags) {
    // The 64-bit product cannot overflow; the limit is 2^26 pixels, so 8192 by 8192 just passes.
    if (width <= 0 || height <= 0 || int64_t(width) * height > (int64_t(1) << 26)) return nullptr;
    if (flags & kCanvasTexture) {
        // A 300 by 200 texture becomes 512 by 256, and sides over 2048 shrink to it, so callers
        // must read the size back from the canvas.
        width = std::min(roundUpPow2(width), 2048), height = std::min(roundUpPow2(height), 2048);
        // Cube faces are square.
        if (flags & kCanvasTexCube) width = height = std::max(width, height);
    }
    std::unique_ptr<gxCanvas> canvas;
    try {
        canvas = std::make_unique<gxCanvas>(this, width, height, formatFor(flags), flags);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    gxCanvas* c = canvas.get();
    c->setHandleId(kvHandles().add(HandleKind::Canvas, c));
    c->setFont(defaultFont_);
    c->cls();
    canvases_.emplace(c, std::move(canvas));
    return c;
}

gxCanvas* gxDisplay::loadCanvas(const std::string& path, int32_t flags) {
    gxPicture pic;
    if (!gxLoadPicture(path, pic)) return nullptr;
    // Alpha follows the flags: alpha+masked keys on black; alpha alone takes
    // the picture's own alpha or, without one, the mean of the channels
    // (white where the texture has no colour); no alpha means opaque.
    const bool alpha = flags & kCanvasTexAlpha, masked = flags & kCanvasTexMasked, colour = flags & kCanvasTexColor;
    for (uint32_t& p : pic.argb) {
        const uint32_t rgb = p & 0xFFFFFF;
        if (alpha && masked) {
            p = rgb | (rgb ? 0xFF000000u : 0u);
        } else if (alpha) {
            if (!pic.hasAlpha) {
                const uint32_t mean = (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3;
                p = (mean << 24) | (colour ? rgb : 0xFFFFFFu);
            }
        } else {
            p |= 0xFF000000u;
        }
    }
    gxCanvas* c = createCanvas(pic.width, pic.height, flags);
    if (!c) return nullptr;
    // Textures may be bigger than the picture: nearest-neighbour fit, the
    // source column of each canvas column worked out once.
    const gxPixelFormat& f = c->format();
    std::vector<int> column(size_t(c->width()));
    for (int x = 0; x < c->width(); ++x) column[size_t(x)] = int(int64_t(x) * pic.width / c->width());
    // 32-bit canvases store a picture's pixel as it is, or without its
    // alpha byte: rows of the same width go over in one loop.
    const bool sameWidth = c->width() == pic.width;
    const bool argb = f.layout == gxPixelLayout::Argb8888, xrgb = f.layout == gxPixelLayout::Xrgb8888;
    const uint32_t keep = argb ? 0xFFFFFFFFu : 0x00FFFFFFu;
    for (int y = 0; y < c->height(); ++y) {
        const int sy = int(int64_t(y) * pic.height / c->height());
        const uint32_t* row = &pic.argb[size_t(sy) * pic.width];
        uint8_t* out = c->at(0, y);
        if (sameWidth && (argb || xrgb)) {
            for (int x = 0; x < pic.width; ++x) {
                const uint32_t native = row[x] & keep;
                std::memcpy(out + 4 * size_t(x), &native, 4);
            }
            continue;
        }
        for (int x = 0; x < c->width(); ++x, out += f.bytesPerPixel) f.write(out, row[column[size_t(x)]]);
    }
    c->touch();
    return c;
}

void gxDisplay::freeCanvas(gxCanvas* canvas) {
    if (!canvas || canvas == front_ || canvas == back_) return;
    // Looked up by address before any dereference, so a pointer this display doesn't own is
    // ignored.
    auto it = canvases_.find(canvas);
    if (it == canvases_.end()) return;
    kvHandles().remove(canvas->handle());
    canvases_.erase(it);
}

gxCanvas* gxDisplay::findCanvas(int32_t handle) const {
    gxCanvas* c = kvFind<gxCanvas>(handle);
    return c && c->display() == this ? c : nullptr;
}

gxFontFace* gxDisplay::loadFont(const std::string& name, int height, int flags) {
    std::unique_ptr<gxFontFace> font = gxFontFace::load(*this, name, height, flags, front_->width());
    if (!font) return nullptr;
    gxFontFace* f = font.get();
    f->handle = kvHandles().add(HandleKind::Font, f);
    fonts_.emplace(f, std::move(font));
    return f;
}

void gxDisplay::freeFont(gxFontFace* font) {
    auto it = fonts_.find(font);
    if (it == fonts_.end() || font == defaultFont_) return;
    kvHandles().remove(font->handle);
    // Canvases must drop the font before it is destroyed. The erase has to wait until after this
    // loop, since the font's destructor calls freeCanvas and so removes entries from canvases_.
    for (auto& [canvas, owned] : canvases_)
        if (canvas->font() == font) canvas->setFont(defaultFont_);
    fonts_.erase(it);
}

gxFontFace* gxDisplay::findFont(int32_t handle) const {
    gxFontFace* f = static_cast<gxFontFace*>(kvHandles().find(handle, HandleKind::Font));
    return f && fonts_.count(f) ? f : nullptr;
}

namespace {

// A front buffer the 3D device drew into last shows straight from there.
class SyncedCopy final : public gxNewerCopy {
public:
    SyncedCopy(gxCanvasSync& sync, const gxCanvas& canvas) : sync_(sync), canvas_(canvas) {}
    bool present(int viewWidth, int viewHeight) override { return sync_.present(canvas_, viewWidth, viewHeight); }

private:
    gxCanvasSync& sync_;
    const gxCanvas& canvas_;
};

void showFront(gxHost& host, const gxCanvas& front) {
    if (gxCanvasSync* sync = front.surface().sync) {
        SyncedCopy newer(*sync, front);
        host.present(front.pixelView(), &newer);
    } else {
        host.present(front.pixelView());
    }
}

}  // namespace

int gxDisplay::screenWidth() const { return front_->width(); }

int gxDisplay::screenHeight() const { return front_->height(); }

void gxDisplay::flip(bool vwait) {
    if (vwait) host_.waitVerticalBlank();
    if (!windowed()) {
        front_->swapSurface(*back_);
        showFront(host_, *front_);
        lastPainted_ = front_->stamp();
        return;
    }
    // One surface: present only when something was drawn since the last
    // repaint.
    if (front_->stamp() != lastPainted_) repaint();
}

void gxDisplay::repaint() {
    lastPainted_ = front_->stamp();
    lastTimerCheck_ = nowMs();
    showFront(host_, *front_);
}

void gxDisplay::timerRepaint() {
    const uint32_t now = nowMs();
    // Unsigned subtraction survives the millisecond counter wrapping: from 0xFFFFFFF0 to 0x54 is
    // still 100.
    if (now - lastTimerCheck_ < 100) return;
    lastTimerCheck_ = now;
    if (windowed() && front_->stamp() != lastPainted_) repaint();
}

void gxDisplay::updateGamma() {
    // Does nothing in a window, where the constructor never reads gamma and gammaControl_ stays
    // false.
    if (gammaControl_) host_.writeGamma(gamma[0], gamma[1], gamma[2]);
}
