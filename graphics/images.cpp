// graphics/images.cpp: the image commands. Owns every live image (its frame
// canvases come from the display, which frees them if the display closes
// first); frees what is left at every graphics reset. Collision tests work
// on the frames' bit masks, 32 pixels per operation.
#include "graphics/images.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/handles.h"
#include "core/maths/angles.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "language/str.h"

namespace {

// One image as the program knows it: a handle and one canvas per frame. The canvases belong to the
// display, so destroying an Image does not free them. Its frames must first go through leaveFrames
// and freeFrames, as FreeImage and freeAllImages do.
struct Image {
    static constexpr HandleKind kHandleKind = HandleKind::Image;
    int32_t handle = 0;
    std::vector<gxCanvas*> frames;
};

// Keyed by the object's own address, which is also what the handle table stores, so a handle
// lookup leads straight to the entry to erase. A rehash moves the unique_ptr but not the Image, so
// references from imageOf stay good until the entry is erased.
std::unordered_map<Image*, std::unique_ptr<Image>> images;

// Each signature must agree with its function's C++ parameters: % goes with int32_t, # with float
// and $ with StringRecord*. A sign before the command name gives the return type, and none means
// void. A value after = is the default for a parameter left out.
const kvCommand kImageCommands[] = {
    {"%LoadImage$bmpfile", fn(LoadImage)},
    {"%LoadAnimImage$bmpfile%cellwidth%cellheight%first%count", fn(LoadAnimImage)},
    {"%CreateImage%width%height%frames=1", fn(CreateImage)},
    {"%CopyImage%image", fn(CopyImage)},
    {"FreeImage%image", fn(FreeImage)},
    {"%SaveImage%image$bmpfile%frame=0", fn(SaveImage)},
    {"GrabImage%image%x%y%frame=0", fn(GrabImage)},
    {"%ImageBuffer%image%frame=0", fn(ImageBuffer)},
    {"DrawImage%image%x%y%frame=0", fn(DrawImage)},
    {"DrawBlock%image%x%y%frame=0", fn(DrawBlock)},
    {"TileImage%image%x=0%y=0%frame=0", fn(TileImage)},
    {"TileBlock%image%x=0%y=0%frame=0", fn(TileBlock)},
    {"DrawImageRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0", fn(DrawImageRect)},
    {"DrawBlockRect%image%x%y%rect_x%rect_y%rect_width%rect_height%frame=0", fn(DrawBlockRect)},
    {"MaskImage%image%red%green%blue", fn(MaskImage)},
    {"HandleImage%image%x%y", fn(HandleImage)},
    {"MidHandle%image", fn(MidHandle)},
    {"AutoMidHandle%enable", fn(AutoMidHandle)},
    {"%ImageWidth%image", fn(ImageWidth)},
    {"%ImageHeight%image", fn(ImageHeight)},
    {"%ImageXHandle%image", fn(ImageXHandle)},
    {"%ImageYHandle%image", fn(ImageYHandle)},
    {"ScaleImage%image#xscale#yscale", fn(ScaleImage)},
    {"ResizeImage%image#width#height", fn(ResizeImage)},
    {"RotateImage%image#angle", fn(RotateImage)},
    {"TFormImage%image#a#b#c#d", fn(TFormImage)},
    {"TFormFilter%enable", fn(TFormFilter)},
    {"%ImagesOverlap%image1%x1%y1%image2%x2%y2", fn(ImagesOverlap)},
    {"%ImagesCollide%image1%x1%y1%frame1%image2%x2%y2%frame2", fn(ImagesCollide)},
    {"%RectsOverlap%x1%y1%width1%height1%x2%y2%width2%height2", fn(RectsOverlap)},
    {"%ImageRectOverlap%image%x%y%rect_x%rect_y%rect_width%rect_height", fn(ImageRectOverlap)},
    {"%ImageRectCollide%image%x%y%frame%rect_x%rect_y%rect_width%rect_height", fn(ImageRectCollide)},
};

Image& imageOf(int32_t handle) { return kvLookup<Image>(handle, "Image does not exist"); }

// A frame index past the end would reach no canvas: refused in every mode.
gxCanvas& frameOf(int32_t handle, int32_t frame) {
    Image& image = imageOf(handle);
    // The sign is tested before the index is turned into size_t, where a negative value would
    // become huge. An image made with no frames fails here for every index, 0 included.
    if (frame < 0 || frame >= int32_t(image.frames.size())) kvRuntimeError("Image frame out of range");
    return *image.frames[size_t(frame)];
}

// Takes over the frames and returns the new handle. LoadImage, LoadAnimImage and CreateImage end
// here, which is what makes AutoMidHandle apply to them; CopyImage registers its image itself to
// avoid that.
int32_t addImage(std::vector<gxCanvas*> frames) {
    auto image = std::make_unique<Image>();
    image->frames = std::move(frames);
    if (gfx().autoMidHandle)
        for (gxCanvas* f : image->frames) f->setHandle(f->width() / 2, f->height() / 2);
    // The plain pointer is taken before the unique_ptr moves into the map, since it serves as map
    // key, handle table entry and the way back to the handle.
    Image* raw = image.get();
    raw->handle = kvHandles().add(HandleKind::Image, raw);
    images.emplace(raw, std::move(image));
    return raw->handle;
}

void freeFrames(const std::vector<gxCanvas*>& frames) {
    gxDisplay& d = displayOf();
    for (gxCanvas* f : frames) d.freeCanvas(f);
}

// Leaves the current buffer if it is one of these frames.
void leaveFrames(const std::vector<gxCanvas*>& frames) {
    GraphicsState& g = gfx();
    // A freed canvas must not stay the current buffer, or the next drawing command would write
    // through a dead pointer. Callers therefore run this before they free or replace frames.
    if (std::find(frames.begin(), frames.end(), g.current) != frames.end()) selectBuffer(*displayOf().frontBuffer());
}

// A solid copy of (sx, sy, w, h) of src into dst at 0,0, ignoring src's handle.
void copyInto(gxCanvas& dst, gxCanvas& src, int sx, int sy, int w, int h) {
    // The handle and origin would both shift the blit, so they are saved, set to zero for the copy
    // and put back. Callers can thus pass plain pixel positions and find both canvases' settings
    // as they were.
    const int hx = src.handleX(), hy = src.handleY();
    const int ox = dst.originX(), oy = dst.originY();
    src.setHandle(0, 0);
    dst.setOrigin(0, 0);
    dst.blit(0, 0, src, sx, sy, w, h, true);
    dst.setOrigin(ox, oy);
    src.setHandle(hx, hy);
}

void drawFrame(int32_t image, int32_t x, int32_t y, int32_t frame, bool solid) {
    gxCanvas& f = frameOf(image, frame);
    bufferOf(0).blit(x, y, f, 0, 0, f.width(), f.height(), solid);
}

void drawFrameRect(int32_t image, int32_t x, int32_t y, int32_t rx, int32_t ry, int32_t rw, int32_t rh, int32_t frame,
                   bool solid) {
    gxCanvas& f = frameOf(image, frame);
    bufferOf(0).blit(x, y, f, rx, ry, rw, rh, solid);
}

// First tile offset: (v mod size), but in size..1 for negative v.
int tileOffset(int64_t v, int size) {
    if (v >= 0) return int(v % size);
    // With size 32, v = -5 gives 27 and v = -32 gives 32, not 0. Both suit tile(), which starts
    // one whole tile before the offset: 32 then means starting exactly at the edge.
    return size - int((-v) % size);
}

// Covers the whole viewport with copies of the frame, placed so that one of them falls where a
// single draw at x, y would put it.
void tile(int32_t image, int32_t x, int32_t y, int32_t frame, bool solid) {
    gxCanvas& f = frameOf(image, frame);
    gxCanvas& dst = bufferOf(0);
    const int w = f.width(), h = f.height();
    // An empty frame would divide by zero in tileOffset and give the loops below a step of 0, so
    // they would not end.
    if (w <= 0 || h <= 0) return;
    const gxRect& v = dst.viewport();
    const int64_t ox = dst.originX(), oy = dst.originY();
    // The viewport's corner in the program's coordinates, with the frame's handle added because
    // the blit takes it off again. With viewport and origin at 0, handle 8, width 32 and x = 10,
    // ex is 8 and fx is 2. The first tile then goes to -22 and covers from -30, and the next
    // covers from 2, which is 10 - 8.
    const int64_t ex = v.x0 + f.handleX() - ox, ey = v.y0 + f.handleY() - oy;
    const int vw = v.x1 - v.x0, vh = v.y1 - v.y0;
    const int fx = tileOffset(int64_t(x) - ex, w), fy = tileOffset(int64_t(y) - ey, h);
    // Tiles are placed in canvas coordinates (origin added here, not by the
    // blit), which stay near the viewport whatever the origin is.
    dst.setOrigin(0, 0);
    // Starting one tile early fills the partly visible strip at the top and left. The loops stop
    // at the first tile that would begin past the viewport.
    for (int64_t ty = ey + fy - h; ty < ey + vh; ty += h)
        for (int64_t tx = ex + fx - w; tx < ex + vw; tx += w)
            dst.blit(int(tx + ox), int(ty + oy), f, 0, 0, w, h, solid);
    dst.setOrigin(int(ox), int(oy));
}

// Boxes in 64 bits: positions near the ends of the integer range must not
// overflow when sizes are added.
struct Box {
    int64_t x, y, w, h;
};

// The frame's handle is the point that lands on x, y, so the box starts that far up and left: x =
// 100 with handle 16 gives 84. The widening comes before the subtraction, so it cannot overflow.
Box boxOf(const gxCanvas& f, int x, int y) {
    return {int64_t(x) - f.handleX(), int64_t(y) - f.handleY(), f.width(), f.height()};
}

// Strict comparisons: boxes that only touch do not overlap. One from 0 with width 10 and one
// starting at 10 give false.
bool overlap(const Box& a, const Box& b) {
    return b.x < a.x + a.w && a.x < b.x + b.w && b.y < a.y + a.h && a.y < b.y + b.h;
}

// The leftmost pixel of a mask word is its highest bit. This keeps pixels n to 31, so n = 3 gives
// 0x1FFFFFFF. n must be 0 to 31, as a shift by 32 is undefined.
uint32_t leftMask(int n) { return 0xFFFFFFFFu >> n; }
// Keeps pixels 0 to n, with n itself included: n = 3 gives 0xF0000000. Callers pass the last
// wanted pixel, not the one after it.
uint32_t rightMask(int n) { return 0xFFFFFFFFu << (31 - n); }

// Replaces each frame by its transformed copy while the image keeps its handle. The input is the
// frame as it is now, so repeated calls add up, and so does the loss from resampling.
void transformImage(int32_t handle, float a, float b, float c, float d) {
    Image& image = imageOf(handle);
    leaveFrames(image.frames);
    gxDisplay& disp = displayOf();
    for (gxCanvas*& f : image.frames) {
        gxCanvas* turned = transformCanvas(*f, a, b, c, d, gfx().tformFilter);
        // A frame that cannot be transformed keeps its old canvas. The old one is freed only once
        // the new one exists, so the list never holds a dead pointer.
        if (!turned) continue;
        disp.freeCanvas(f);
        f = turned;
    }
}

}  // namespace

std::span<const kvCommand> imageCommands() { return kImageCommands; }

// Returns before displayOf is needed when there is nothing to free. The entries are cleared only
// after the loop, which still reads the handle and frames of each.
void freeAllImages() {
    if (images.empty()) return;
    for (auto& [raw, image] : images) {
        kvHandles().remove(raw->handle);
        leaveFrames(image->frames);
        freeFrames(image->frames);
    }
    images.clear();
}

namespace {

// Reads a frame for the image transform: points outside its viewport read
// as its mask colour, so the area around a turned picture stays clear.
struct Sampler {
    // The canvas must be locked while the sampler reads it; transformCanvas does that around its
    // loops. The mask is held as ARGB, the form in which at() returns pixels.
    const gxCanvas& src;
    gxRect v;
    uint32_t mask;

    uint32_t at(int x, int y) const {
        if (x < v.x0 || x >= v.x1 || y < v.y0 || y >= v.y1) return mask;
        return src.readPixelFast(x, y);
    }
    // Floor, not a plain cast: -0.3 must become -1 and read as mask, whereas a cast would give 0
    // and smear the edge pixel outwards.
    uint32_t nearest(float sx, float sy) const { return at(int(std::floor(sx)), int(std::floor(sy))); }
    // The four pixels around the point, weighted by distance; red, green and
    // blue rounded, alpha 0.
    uint32_t bilinear(float sx, float sy) const {
        // Pixel centres lie at .5, so half a pixel comes off first. A point at 10.5 becomes 10.0
        // and takes pixel 10 alone; 11.0 becomes 10.5 and mixes pixels 10 and 11 equally.
        sx -= 0.5f, sy -= 0.5f;
        const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
        const float fx = sx - float(ix), fy = sy - float(iy);
        const uint32_t p[4] = {at(ix, iy), at(ix + 1, iy), at(ix, iy + 1), at(ix + 1, iy + 1)};
        const float wt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
        uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += wt[k] * float((p[k] >> shift) & 255);
            // Adding 0.5 rounds to nearest, so 127.5 becomes 128. The cap at 255 keeps a rounding
            // excess in the weights from spilling into the next channel.
            out |= uint32_t(std::min(int(sum + 0.5f), 255)) << shift;
        }
        return out;
    }
};

// The pixel box the transformed frame covers, relative to its new handle;
// false when the matrix cannot be inverted or the box is out of reach.
bool transformedBox(const gxCanvas& src, float a, float b, float c, float d, int& x0, int& y0, int& w, int& h) {
    const float hx = float(src.handleX()), hy = float(src.handleY());
    const float fw = float(src.width()), fh = float(src.height());
    // Corners are measured from the handle, which makes the handle the fixed point of every scale
    // and rotation.
    const float cornersX[4] = {-hx, fw - hx, fw - hx, -hx}, cornersY[4] = {-hy, -hy, fh - hy, fh - hy};
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (int i = 0; i < 4; ++i) {
        // The matrix convention for all transforms here: x' = a*x + c*y and y' = b*x + d*y. The
        // inverse in transformCanvas must match it.
        const float tx = a * cornersX[i] + c * cornersY[i], ty = b * cornersX[i] + d * cornersY[i];
        minX = std::min(minX, tx), maxX = std::max(maxX, tx);
        minY = std::min(minY, ty), maxY = std::max(maxY, ty);
    }
    const float det = a * d - c * b;
    // A zero determinant squashes the picture to a line or point and has no inverse, and a tiny
    // one makes 1/det infinite. These cases must be turned away before the conversions to int
    // below.
    if (!std::isfinite(minX + maxX + minY + maxY) || det == 0 || !std::isfinite(1.0f / det)) return false;
    // Rounded outwards so that partly covered pixels are kept: an edge at 16.5 widens the box to
    // 17.
    const float fx0 = std::floor(minX), fy0 = std::floor(minY), fx1 = std::ceil(maxX), fy1 = std::ceil(maxY);
    if (fx1 - fx0 > 16384 || fy1 - fy0 > 16384) return false;
    x0 = int(fx0), y0 = int(fy0), w = int(fx1) - x0, h = int(fy1) - y0;
    return true;
}

}  // namespace

// Returns a new canvas that the caller must free through the display, or null if the box is
// refused or no canvas can be made. The source's pixels, handle and mask are left alone.
gxCanvas* transformCanvas(gxCanvas& src, float a, float b, float c, float d, bool filter) {
    int x0, y0, nw, nh;
    if (!transformedBox(src, a, b, c, d, x0, y0, nw, nh)) return nullptr;
    gxCanvas* dst = displayOf().createCanvas(nw, nh, 0);
    if (!dst) return nullptr;
    // The box is relative to the handle, so its negated corner is the handle's place in the new
    // canvas. A 32 x 32 frame with handle 16, 16 scaled by 2 spans -32 to 32, giving size 64 and
    // handle 32, 32.
    dst->setHandle(-x0, -y0);
    // Goes through ARGB because the two canvases may store pixels in different formats, where the
    // same native value could mean another colour.
    const uint32_t maskArgb = src.format().fromNative(src.maskNative());
    dst->setMaskNative(dst->format().toNative(maskArgb));
    // Each new pixel's centre is mapped back through the inverse matrix.
    const float inv = 1.0f / (a * d - c * b);
    const float ia = d * inv, ic = -c * inv, ib = -b * inv, id = a * inv;
    const float hx = float(src.handleX()), hy = float(src.handleY());
    const Sampler sampler{src, src.viewport(), maskArgb};
    src.lock();
    dst->lock();
    for (int j = 0; j < nh; ++j) {
        for (int i = 0; i < nw; ++i) {
            // Working back from each target pixel leaves no holes when enlarging. Adding hx and hy
            // at the end turns the handle-relative point into a source canvas position.
            const float px = float(x0 + i) + 0.5f, py = float(y0 + j) + 0.5f;
            const float sx = ia * px + ic * py + hx, sy = ib * px + id * py + hy;
            dst->writePixelFast(i, j, filter ? sampler.bilinear(sx, sy) : sampler.nearest(sx, sy));
        }
    }
    dst->unlock();
    src.unlock();
    return dst;
}

// --- loading and creating ---------------------------------------------------------------

int32_t LoadImage(StringRecord* file) {
    Str name(file);
    gxCanvas* c = displayOf().loadCanvas(name.str(), 0);
    return c ? addImage({c}) : 0;
}

// Cuts count cells out of one picture, left to right and then down, starting at cell number first,
// counted from 0. Each cell is copied to a canvas of its own, so the picture is freed at the end.
int32_t LoadAnimImage(StringRecord* file, int32_t cellWidth, int32_t cellHeight, int32_t first, int32_t count) {
    Str name(file);
    if (count <= 0) kvRuntimeError("Illegal frame count");
    if (first < 0) kvRuntimeError("Illegal first frame");
    gxDisplay& d = displayOf();
    // Must come before the divisions below, which a cell size of 0 would break.
    if (cellWidth <= 0 || cellHeight <= 0) return 0;
    gxCanvas* pic = d.loadCanvas(name.str(), kCanvasSysMem);
    if (!pic) return 0;
    const int across = pic->width() / cellWidth, down = pic->height() / cellHeight;
    // Also catches a picture narrower than one cell: across is then 0 and count at least 1, so the
    // modulo by across below is not reached. The sum is in 64 bits because first and count may
    // both be large.
    if (int64_t(across) * down < int64_t(first) + count) {
        d.freeCanvas(pic);
        kvRuntimeError("Not enough frames in bitmap");
    }
    // In a picture 128 wide with 32 x 32 cells, across is 4, and first = 5 starts at x = 32, y =
    // 32.
    int x = cellWidth * (first % across), y = cellHeight * (first / across);
    std::vector<gxCanvas*> frames;
    for (int i = 0; i < count; ++i) {
        gxCanvas* f = d.createCanvas(cellWidth, cellHeight, 0);
        if (!f) {
            // The frames made so far are in no image yet, so nothing else would free them here.
            freeFrames(frames);
            d.freeCanvas(pic);
            return 0;
        }
        copyInto(*f, *pic, x, y, cellWidth, cellHeight);
        frames.push_back(f);
        // Steps right only if a further whole cell fits. At width 128 with cells of 32, x = 64
        // moves on to 96, then 96 + 64 exceeds 128 and the next row starts. A leftover strip at
        // the right edge is skipped.
        if (pic->width() >= x + 2 * cellWidth) {
            x += cellWidth;
        } else {
            x = 0, y += cellHeight;
        }
    }
    d.freeCanvas(pic);
    return addImage(std::move(frames));
}

int32_t CreateImage(int32_t width, int32_t height, int32_t frames) {
    gxDisplay& d = displayOf();
    std::vector<gxCanvas*> made;
    for (int i = 0; i < frames; ++i) {
        gxCanvas* f = d.createCanvas(width, height, 0);
        if (!f) {
            freeFrames(made);
            return 0;
        }
        made.push_back(f);
    }
    return addImage(std::move(made));
}

int32_t CopyImage(int32_t handle) {
    Image& src = imageOf(handle);
    gxDisplay& d = displayOf();
    std::vector<gxCanvas*> made;
    for (gxCanvas* f : src.frames) {
        gxCanvas* copy = d.createCanvas(f->width(), f->height(), 0);
        if (!copy) {
            freeFrames(made);
            return 0;
        }
        copyInto(*copy, *f, 0, 0, f->width(), f->height());
        // createCanvas does not receive the source's handle or mask, and copyInto moves pixels
        // only, so both are carried over here.
        copy->setHandle(f->handleX(), f->handleY());
        copy->setMaskNative(copy->format().toNative(f->format().fromNative(f->maskNative())));
        made.push_back(copy);
    }
    // The copy keeps the source's handles even with AutoMidHandle on.
    auto image = std::make_unique<Image>();
    image->frames = std::move(made);
    Image* raw = image.get();
    raw->handle = kvHandles().add(HandleKind::Image, raw);
    images.emplace(raw, std::move(image));
    return raw->handle;
}

void FreeImage(int32_t handle) {
    // kvFind gives null for an unknown handle where imageOf would raise an error, so freeing an
    // image twice does nothing the second time.
    Image* image = kvFind<Image>(handle);
    if (!image) return;  // unknown values are ignored
    auto it = images.find(image);
    if (it == images.end()) return;
    // The order matters: the handle goes first so that it no longer leads to the image, then the
    // current buffer moves off the frames, then they are freed. The map entry goes last because
    // erasing it destroys the object image points to.
    kvHandles().remove(handle);
    leaveFrames(image->frames);
    freeFrames(image->frames);
    images.erase(it);
}

int32_t SaveImage(int32_t image, StringRecord* file, int32_t frame) {
    Str name(file);
    gxCanvas& f = frameOf(image, frame);
    return gxSaveBmp(f, kvResolvePath(name.view()).c_str()) ? 1 : 0;
}

void GrabImage(int32_t image, int32_t x, int32_t y, int32_t frame) {
    gxCanvas& f = frameOf(image, frame);
    gxCanvas& src = bufferOf(0);
    // The program may have narrowed the frame's viewport through ImageBuffer; opening it fully
    // lets the grab reach the whole frame. It stays that way afterwards.
    f.setViewport(0, 0, f.width(), f.height());
    // Mirrors DrawImage, so drawing the frame at the same x, y puts the pixels back where they
    // came from. With x = 100, origin 10 and handle 16, reading starts at canvas column 94.
    copyInto(f, src, x + src.originX() - f.handleX(), y + src.originY() - f.handleY(), f.width(), f.height());
}

// The result is the handle of the frame's canvas, not of the image, so each frame has a different
// one.
int32_t ImageBuffer(int32_t image, int32_t frame) { return frameOf(image, frame).handle(); }

// --- drawing -------------------------------------------------------------------------------

void DrawImage(int32_t image, int32_t x, int32_t y, int32_t frame) { drawFrame(image, x, y, frame, false); }
void DrawBlock(int32_t image, int32_t x, int32_t y, int32_t frame) { drawFrame(image, x, y, frame, true); }
void TileImage(int32_t image, int32_t x, int32_t y, int32_t frame) { tile(image, x, y, frame, false); }
void TileBlock(int32_t image, int32_t x, int32_t y, int32_t frame) { tile(image, x, y, frame, true); }

void DrawImageRect(int32_t image, int32_t x, int32_t y, int32_t rectX, int32_t rectY, int32_t rectWidth,
                   int32_t rectHeight, int32_t frame) {
    drawFrameRect(image, x, y, rectX, rectY, rectWidth, rectHeight, frame, false);
}

void DrawBlockRect(int32_t image, int32_t x, int32_t y, int32_t rectX, int32_t rectY, int32_t rectWidth,
                   int32_t rectHeight, int32_t frame) {
    drawFrameRect(image, x, y, rectX, rectY, rectWidth, rectHeight, frame, true);
}

// --- masks and handles ------------------------------------------------------------------------

void MaskImage(int32_t image, int32_t red, int32_t green, int32_t blue) {
    // Packs to 0x00RRGGBB: 255, 0, 255 gives 0xFF00FF. Channels are expected in 0 to 255, as a
    // larger value would run into its neighbour.
    const uint32_t colour = uint32_t(red << 16) | uint32_t(green << 8) | uint32_t(blue);
    for (gxCanvas* f : imageOf(image).frames) f->setMaskColor(colour);
}

void HandleImage(int32_t image, int32_t x, int32_t y) {
    for (gxCanvas* f : imageOf(image).frames) f->setHandle(x, y);
}

void MidHandle(int32_t image) {
    for (gxCanvas* f : imageOf(image).frames) f->setHandle(f->width() / 2, f->height() / 2);
}

// Affects only images that addImage registers from now on; existing ones keep their handles.
void AutoMidHandle(int32_t enable) { gfx().autoMidHandle = enable != 0; }

// Frame 0 answers for the whole image in these four queries, so an image without frames raises the
// range error.
int32_t ImageWidth(int32_t image) { return frameOf(image, 0).width(); }
int32_t ImageHeight(int32_t image) { return frameOf(image, 0).height(); }
int32_t ImageXHandle(int32_t image) { return frameOf(image, 0).handleX(); }
int32_t ImageYHandle(int32_t image) { return frameOf(image, 0).handleY(); }

// --- transforms ---------------------------------------------------------------------------------

void ScaleImage(int32_t image, float xScale, float yScale) { transformImage(image, xScale, 0, 0, yScale); }

void ResizeImage(int32_t image, float width, float height) {
    const gxCanvas& f = frameOf(image, 0);
    // The factors come from frame 0 and apply to every frame: 64 to 96 wide is a scale of 1.5. A
    // width or height of 0 gives a matrix without inverse, which leaves the image unchanged. f
    // must not be used after this call, which may free that canvas.
    ScaleImage(image, width / float(f.width()), height / float(f.height()));
}

void RotateImage(int32_t image, float angle) {
    const float r = -angle * kDegToRad;
    // With the negated angle this works out to x' = cos*x - sin*y and y' = sin*x + cos*y, so 90
    // degrees takes a point on the +x side of the handle to +y.
    transformImage(image, std::cos(r), -std::sin(r), std::sin(r), std::cos(r));
}

void TFormImage(int32_t image, float a, float b, float c, float d) { transformImage(image, a, b, c, d); }

void TFormFilter(int32_t enable) { gfx().tformFilter = enable != 0; }

// --- overlap and collision -------------------------------------------------------------------

int32_t ImagesOverlap(int32_t image1, int32_t x1, int32_t y1, int32_t image2, int32_t x2, int32_t y2) {
    const gxCanvas& a = frameOf(image1, 0);
    const gxCanvas& b = frameOf(image2, 0);
    return overlap(boxOf(a, x1, y1), boxOf(b, x2, y2)) ? 1 : 0;
}

int32_t ImagesCollide(int32_t image1, int32_t x1, int32_t y1, int32_t frame1, int32_t image2, int32_t x2, int32_t y2,
                      int32_t frame2) {
    gxCanvas* fa = &frameOf(image1, frame1);
    gxCanvas* fb = &frameOf(image2, frame2);
    Box a = boxOf(*fa, x1, y1), b = boxOf(*fb, x2, y2);
    // Spares the mask work for distant images, and guarantees below that the shared columns and
    // rows are not computed from separate boxes.
    if (!overlap(a, b)) return 0;
    // Makes A the left one, so the shift d is never negative. Boxes and canvases must be swapped
    // together, and before the masks are fetched.
    if (b.x < a.x) std::swap(a, b), std::swap(fa, fb);
    const uint32_t* ma = fa->collisionMask();
    const uint32_t* mb = fb->collisionMask();
    const int wa = fa->maskRowWords(), wb = fb->maskRowWords();
    // B starts d pixels into A, which is d / 32 whole words plus s bits. With A at 100, B at 140
    // and both 64 wide, d is 40, s is 8, end is 64, and only word 1 of A is compared.
    const int d = int(b.x - a.x), s = d % 32;
    const int end = int(std::min(a.x + a.w, b.x + b.w) - a.x);  // relative to A
    const int firstWord = d / 32, lastWord = (end - 1) / 32;
    const uint32_t lastMask = rightMask((end - 1) % 32);
    const int64_t y0 = std::max(a.y, b.y), y1e = std::min(a.y + a.h, b.y + b.h);
    for (int64_t y = y0; y < y1e; ++y) {
        const uint32_t* ra = ma + size_t(y - a.y) * wa;
        const uint32_t* rb = mb + size_t(y - b.y) * wb;
        for (int k = 0; firstWord + k <= lastWord; ++k) {
            uint32_t bits = rb[k] >> s;
            // The s pixels shifted out of B's previous word belong at the left of this one. With s
            // = 0 nothing is carried, and the shift by 32 would be undefined.
            if (s && k > 0) bits |= rb[k - 1] << (32 - s);
            // Drops pixels beyond the right end of the shared columns.
            if (firstWord + k == lastWord) bits &= lastMask;
            if (bits & ra[firstWord + k]) return 1;
        }
    }
    return 0;
}

int32_t RectsOverlap(int32_t x1, int32_t y1, int32_t width1, int32_t height1, int32_t x2, int32_t y2, int32_t width2,
                     int32_t height2) {
    return overlap({x1, y1, width1, height1}, {x2, y2, width2, height2}) ? 1 : 0;
}

// Only the image's position is moved by its handle; the rectangle is taken as given.
int32_t ImageRectOverlap(int32_t image, int32_t x, int32_t y, int32_t rectX, int32_t rectY, int32_t rectWidth,
                         int32_t rectHeight) {
    return overlap(boxOf(frameOf(image, 0), x, y), {rectX, rectY, rectWidth, rectHeight}) ? 1 : 0;
}

int32_t ImageRectCollide(int32_t image, int32_t x, int32_t y, int32_t frame, int32_t rectX, int32_t rectY,
                         int32_t rectWidth, int32_t rectHeight) {
    gxCanvas& f = frameOf(image, frame);
    const Box box = boxOf(f, x, y);
    if (!overlap(box, {rectX, rectY, rectWidth, rectHeight})) return 0;
    // Clipped to the box, in the frame's own coordinates.
    const int left = int(std::max<int64_t>(rectX, box.x) - box.x);
    // One past the last shared column. With the box at 100 and a rectangle at 140 of width 10,
    // left is 40 and right is 50, so word 1 is tested with pixels 8 to 17.
    const int right = int(std::min<int64_t>(int64_t(rectX) + rectWidth, box.x + box.w) - box.x);
    const int64_t top = std::max<int64_t>(rectY, box.y),
                  bottom = std::min<int64_t>(int64_t(rectY) + rectHeight, box.y + box.h);
    const uint32_t* mask = f.collisionMask();
    const int words = f.maskRowWords();
    const int w0 = left / 32, w1 = (right - 1) / 32;
    const uint32_t lm = leftMask(left % 32), rm = rightMask((right - 1) % 32);
    for (int64_t row0 = top; row0 < bottom; ++row0) {
        const uint32_t* row = mask + size_t(row0 - box.y) * words;
        for (int k = w0; k <= w1; ++k) {
            uint32_t m = 0xFFFFFFFFu;
            // Both masks apply when the columns fall within a single word, which is why these are
            // two separate tests. Words in between are tested whole.
            if (k == w0) m &= lm;
            if (k == w1) m &= rm;
            if (row[k] & m) return 1;
        }
    }
    return 0;
}
