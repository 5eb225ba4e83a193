// engine3d/texture/textures.cpp: the texture records, the image cache that
// shares canvases between equal loads, the texture filters, and the texture
// commands.
#include "engine3d/texture/textures.h"

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "core/maths/angles.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "engine3d/scene3d.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "language/str.h"

// A loaded image shared by every texture loaded from the same file with the
// same flags and cell parameters.
struct TextureImage {
    // Counts the textures built on this image. It starts at one for the texture that caused the
    // load, and findOrLoad adds one on a cache hit.
    int refs = 1;
    // The cache key's path, set by findOrLoad. Together with the flags and cell values below it
    // must stay unchanged while the image is cached, because releaseImage rebuilds the key from
    // them to find the entry.
    std::string path;
    int32_t flags = 0;
    int cellWidth = 0, cellHeight = 0, first = 0, count = 0;
    // Canvas handles owned by this record. Textures hold copies of the list but leave the freeing
    // to releaseImage.
    std::vector<int32_t> frames;
};

// Lets this file build, change and tear down texture records.
struct TextureAccess {
    static Texture* make(TextureImage* image, std::vector<int32_t> frames, int32_t flags) {
        Texture* t = new Texture;
        t->image_ = image;
        t->frames_ = std::move(frames);
        // Masked textures are also given the alpha flag when they are loaded or created, so the
        // alpha flag alone would report them as having alpha too.
        t->hasAlpha_ = (flags & kCanvasTexAlpha) && !(flags & kCanvasTexMasked);
        return t;
    }
    static void destroy(Texture* t) { delete t; }
    static void setBlend(Texture& t, int blend) { t.blend_ = blend; }
    static void setCoords(Texture& t, int coords) { t.coords_ = coords; }
    // Stores one or two matrix inputs, with field1 null when there is just one, as for rotation.
    // It only marks the matrix stale; Texture::matrix rebuilds it on the next request, so several
    // changes in a row cost one rebuild.
    static void changeMatrix(Texture& t, float Texture::*field0, float Texture::*field1, float a, float b) {
        t.*field0 = a;
        if (field1) t.*field1 = b;
        t.matrixInUse_ = true;
        t.matrixValid_ = false;
    }
    static constexpr float Texture::*scaleU = &Texture::scaleU_;
    static constexpr float Texture::*scaleV = &Texture::scaleV_;
    static constexpr float Texture::*offsetU = &Texture::offsetU_;
    static constexpr float Texture::*offsetV = &Texture::offsetV_;
    static constexpr float Texture::*rotation = &Texture::rotation_;
};

namespace {

// One handle of the texture set: a reference to a texture record.
struct TextureHandle {
    static constexpr HandleKind kHandleKind = HandleKind::Texture;
    Texture* texture = nullptr;
};

using CacheKey = std::tuple<std::string, int32_t, int, int, int, int>;

// Owns the handle records, while the handle registry keeps plain pointers to them. Several handles
// may refer to one texture.
std::map<int32_t, std::unique_ptr<TextureHandle>> textureSet;
std::map<CacheKey, TextureImage*> imageCache;
// Pairs of lower-case match text and the flags to add, tested against file names by load.
std::vector<std::pair<std::string, int32_t>> filters;
// Counts cached images plus textures made by CreateTexture. Loading one file twice with equal
// parameters therefore adds one, not two.
int activeTextures = 0;

// Texture::name returns a reference, so textures without an image need a string that outlives the
// call.
const std::string kNoName;

gxDisplay* display() { return currentDisplay(); }

gxCanvas* canvasOf(int32_t handle) {
    gxDisplay* d = display();
    return d ? d->findCanvas(handle) : nullptr;
}

// Does nothing without a display, and skips handles the display no longer finds.
void freeCanvases(const std::vector<int32_t>& handles) {
    gxDisplay* d = display();
    if (!d) return;
    for (int32_t h : handles)
        if (gxCanvas* c = d->findCanvas(h)) d->freeCanvas(c);
}

std::string lowered(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void releaseImage(TextureImage* image) {
    if (--image->refs > 0) return;
    // The entry goes before the record is deleted, otherwise a later load with the same key would
    // find a dangling pointer.
    imageCache.erase(CacheKey{image->path, image->flags, image->cellWidth, image->cellHeight, image->first,
                              image->count});
    freeCanvases(image->frames);
    --activeTextures;
    delete image;
}

// Copies the w x h block at (sx, sy) of src over the whole of dst, by
// nearest neighbour when dst's size differs (texture sides are powers of two).
void copyBlock(gxCanvas& src, int sx, int sy, int w, int h, gxCanvas& dst) {
    // Both canvases stay locked around the loop because it uses the fast pixel calls.
    src.lock();
    dst.lock();
    for (int y = 0; y < dst.height(); ++y) {
        // Scales the row in 64 bits so the product cannot overflow. With h = 100 and a destination
        // 128 high, row 64 reads source row 50 and row 127 reads row 99, so the result stays
        // inside the block.
        const int py = sy + int(int64_t(y) * h / dst.height());
        for (int x = 0; x < dst.width(); ++x)
            dst.writePixelFast(x, y, src.readPixelFast(sx + int(int64_t(x) * w / dst.width()), py));
    }
    dst.unlock();
    src.unlock();
}

// Reads a new image record from `file`; null when it gives no frame.
TextureImage* loadImage(const std::string& file, int32_t flags, int cw, int ch, int first, int count) {
    gxDisplay* d = display();
    if (!d) return nullptr;
    auto image = std::make_unique<TextureImage>();
    image->flags = flags, image->cellWidth = cw, image->cellHeight = ch, image->first = first, image->count = count;
    const bool cube = (flags & kCanvasTexCube) != 0;
    // Plain loads pass zeros here and take the whole file as one frame. Unusable cell values given
    // to LoadAnimTexture end up there too, and the cube flag takes precedence over cells.
    const bool cells = cw > 0 && ch > 0 && first >= 0 && count > 0;
    if (cube || cells) {
        // The source keeps only what its pixels need.
        const int32_t sourceFlags = (flags & (kCanvasTexColor | kCanvasTexAlpha | kCanvasTexMasked | kCanvasTexHighColor)) |
                                    kCanvasSysMem;
        gxCanvas* src = d->loadCanvas(file, sourceFlags);
        if (!src) return nullptr;
        const int w = src->width(), h = src->height();
        if (cube) {
            // The six faces lie side by side in one row, so a 384 x 64 image gives faces of 64 x
            // 64. A width that six does not divide leaves the frame list empty and the load fails.
            if (w % 6 == 0) {
                const int faceWidth = w / 6;
                if (gxCanvas* c = d->createCanvas(faceWidth, h, flags)) {
                    for (int face = 0; face < 6; ++face) {
                        c->setCubeFace(face);
                        copyBlock(*src, face * faceWidth, 0, faceWidth, h, *c);
                    }
                    // The loop leaves face 5 selected; this makes face 1 the current one for
                    // whoever uses the canvas next.
                    c->setCubeFace(1);
                    image->frames.push_back(c->handle());
                }
            }
        } else {
            const int perRow = w / cw, rows = h / ch;
            // Requires all the requested cells to be on the sheet. It also protects the division
            // below: a cell wider or taller than the image makes the product zero, which is less
            // than first + count. A 256 x 128 sheet of 64 x 64 cells holds 8, so first 5 allows up
            // to 3 frames and starts at x 64, y 64.
            if (int64_t(perRow) * rows >= int64_t(first) + count) {
                int x = cw * (first % perRow), y = ch * (first / perRow);
                for (int i = 0; i < count; ++i) {
                    gxCanvas* c = d->createCanvas(cw, ch, flags);
                    // A failed canvas ends the loop but keeps the frames made so far, so the image
                    // can have fewer than count.
                    if (!c) break;
                    copyBlock(*src, x, y, cw, ch, *c);
                    image->frames.push_back(c->handle());
                    // Wraps when the next cell would not fit whole. With w = 100 and cw = 32, x
                    // runs 0, 32, 64 and then returns to 0, as 64 + 64 exceeds 100; the 4 spare
                    // pixels are never read.
                    if (x + 2 * cw > w) x = 0, y += ch;
                    else x += cw;
                }
            }
        }
        d->freeCanvas(src);
    } else if (gxCanvas* c = d->loadCanvas(file, flags)) {
        image->frames.push_back(c->handle());
    }
    // The record is still held by the unique_ptr here, so failure deletes it, and nothing has been
    // cached or counted yet.
    if (image->frames.empty()) return nullptr;
    return image.release();
}

// The cached image for (key path, flags, cells), or a new one read from
// `file` and entered into the cache; null when nothing can be read.
TextureImage* findOrLoad(const std::string& key, const std::string& file, int32_t flags, int cw, int ch, int first,
                         int count) {
    auto it = imageCache.find(CacheKey{key, flags, cw, ch, first, count});
    if (it != imageCache.end()) {
        ++it->second->refs;
        return it->second;
    }
    TextureImage* image = loadImage(file, flags, cw, ch, first, count);
    if (!image) return nullptr;
    // Set before the image can be released, since releaseImage looks the entry up by this path.
    image->path = key;
    imageCache.emplace(CacheKey{key, flags, cw, ch, first, count}, image);
    ++activeTextures;
    return image;
}

// `directory` ("" for none) is searched first, for the file's name alone.
Texture* load(std::string file, int32_t flags, int cw, int ch, int first, int count, const std::string& directory) {
    requireScene3D();
    std::string lower = lowered(file);
    // Filters only add flags, and those of all matching filters add up. They are applied before
    // the cache lookup, so the same file loaded after a filter change can become a separate image.
    for (const auto& [match, extra] : filters)
        if (lower.find(match) != std::string::npos) flags |= extra;
    // Done after the filters so that a mask flag added by one of them also brings in colour and
    // alpha.
    if (flags & kCanvasTexMasked) flags |= kCanvasTexColor | kCanvasTexAlpha;
    flags |= kCanvasTexture;
    if (file.size() >= 2 && file[0] == '.' && (file[1] == '\\' || file[1] == '/')) file.erase(0, 2);
    TextureImage* image = nullptr;
    if (!directory.empty()) {
        const size_t cut = file.find_last_of("/\\");
        const char last = directory.back();
        const std::string folder = last == '/' || last == '\\' ? directory : directory + '/';
        const std::string candidate = folder + lowered(cut == std::string::npos ? file : file.substr(cut + 1));
        // The key here is the folder joined to the lower-case file name, not a full path as in the
        // fallback below. A miss is not an error; the search goes on with the path as given.
        image = findOrLoad(candidate, kvResolvePath(candidate), flags, cw, ch, first, count);
    }
    if (!image) {
        const std::string resolved = kvResolvePath(file);
        // Lower-casing the full path lets different spellings of one path share an image, while
        // the file itself is opened under its resolved name.
        image = findOrLoad(lowered(kvFullPath(resolved)), resolved, flags, cw, ch, first, count);
    }
    if (!image) return nullptr;
    return TextureAccess::make(image, image->frames, flags);
}

// Takes over one reference from the caller without raising the count, so a caller that keeps its
// own must share first, as textureNewHandle does. Moving the unique_ptr does not move the record,
// so the pointer given to the registry stays good.
int32_t addHandle(Texture* texture) {
    auto h = std::make_unique<TextureHandle>();
    h->texture = texture;
    const int32_t id = kvHandles().add(HandleKind::Texture, h.get());
    textureSet.emplace(id, std::move(h));
    return id;
}

Texture& lookup(int32_t handle) {
    return *kvLookup<TextureHandle>(handle, "Texture does not exist").texture;
}

void freeHandle(std::map<int32_t, std::unique_ptr<TextureHandle>>::iterator it) {
    // The texture pointer is copied out first because erasing the entry destroys the handle
    // record. Releasing drops only this handle's reference; the texture lives on while others
    // remain.
    Texture* t = it->second->texture;
    kvHandles().remove(it->first);
    textureSet.erase(it);
    t->release();
}

const kvCommand kCommands[] = {
    {"%LoadTexture$file%flags=1", fn(LoadTexture)},
    {"%LoadAnimTexture$file%flags%width%height%first%count", fn(LoadAnimTexture)},
    {"%CreateTexture%width%height%flags=0%frames=1", fn(CreateTexture)},
    {"FreeTexture%texture", fn(FreeTexture)},
    {"TextureBlend%texture%blend", fn(TextureBlend)},
    {"TextureCoords%texture%coords", fn(TextureCoords)},
    {"ScaleTexture%texture#u_scale#v_scale", fn(ScaleTexture)},
    {"RotateTexture%texture#angle", fn(RotateTexture)},
    {"PositionTexture%texture#u_offset#v_offset", fn(PositionTexture)},
    {"%TextureWidth%texture", fn(TextureWidth)},
    {"%TextureHeight%texture", fn(TextureHeight)},
    {"$TextureName%texture", fn(TextureName)},
    {"SetCubeFace%texture%face", fn(SetCubeFace)},
    {"SetCubeMode%texture%mode", fn(SetCubeMode)},
    {"%TextureBuffer%texture%frame=0", fn(TextureBuffer)},
    {"ClearTextureFilters", fn(ClearTextureFilters)},
    {"TextureFilter$match_text%texture_flags=0", fn(TextureFilter)},
    {"%ActiveTextures", fn(ActiveTextures)},
};

}  // namespace

// --- the texture record -------------------------------------------------------------

Texture::~Texture() {
    // With an image, the canvases belong to it and may serve other textures, so only a reference
    // is dropped. Without one, this texture owns its canvases and its place in the active count.
    if (image_) {
        releaseImage(image_);
    } else {
        freeCanvases(frames_);
        --activeTextures;
    }
}

// Looks the canvas up by handle at each call, so callers must expect null: for an index out of
// range, without a display, or when the canvas is not found.
gxCanvas* Texture::frame(int index) const {
    return index >= 0 && index < int(frames_.size()) ? canvasOf(frames_[size_t(index)]) : nullptr;
}

int Texture::width() const {
    gxCanvas* c = frame(0);
    return c ? c->width() : 0;
}

int Texture::height() const {
    gxCanvas* c = frame(0);
    return c ? c->height() : 0;
}

bool Texture::isMasked() const {
    gxCanvas* c = frame(0);
    return c && (c->flags() & kCanvasTexMasked);
}

// Returns null until a scale, rotation or offset has been set, which tells the caller that
// coordinates need no transform. The pointer refers to the texture's own storage, whose contents
// change at the next rebuild.
const float* Texture::matrix() {
    if (!matrixInUse_) return nullptr;
    if (!matrixValid_) {
        const float c = std::cos(rotation_), s = std::sin(rotation_);
        // Four rows of three: the first two combine rotation and scale, the third holds the
        // offsets and the last is unused. With no rotation and a stored u scale of 0.5, the first
        // row is 0.5, 0, 0.
        const float m[12] = {c * scaleU_, -s * scaleV_, 0, s * scaleU_, c * scaleV_, 0, offsetU_, offsetV_, 0, 0, 0, 0};
        std::copy(m, m + 12, matrix_);
        matrixValid_ = true;
    }
    return matrix_;
}

const std::string& Texture::name() const { return image_ ? image_->path : kNoName; }

void Texture::release() {
    if (--refs_ == 0) TextureAccess::destroy(this);
}

// --- operations for other parts ---------------------------------------------------------

Texture& textureOf(int32_t handle) { return lookup(handle); }

// The extra reference belongs to the new handle, so freeing either handle leaves the other usable.
int32_t textureNewHandle(Texture& texture) {
    texture.share();
    return addHandle(&texture);
}

// Hands the texture over without a handle, or null on failure; the caller must release it or pass
// it to a handle.
Texture* textureLoad(const std::string& file, int32_t flags, const std::string& directory) {
    return load(file, flags, 0, 0, 0, 0, directory);
}

std::span<const kvCommand> textureCommands() { return kCommands; }

// Replaces the whole list with one entry, so filters from an earlier scene do not carry over.
void texturesSceneCreate() { filters.assign(1, {"", kCanvasTexColor | kCanvasTexMipmap}); }

// Frees the handles only; a texture that still has other references outlives this call.
void texturesSceneDestroy() {
    texturesFreeAll();
    filters.clear();
}

void texturesFreeAll() {
    while (!textureSet.empty()) freeHandle(textureSet.begin());
}

// --- commands ------------------------------------------------------------------------------

int32_t LoadTexture(StringRecord* file, int32_t flags) {
    Str name(file);
    Texture* t = load(name.str(), flags, 0, 0, 0, 0, {});
    return t ? addHandle(t) : 0;
}

int32_t LoadAnimTexture(StringRecord* file, int32_t flags, int32_t width, int32_t height, int32_t first,
                        int32_t count) {
    Str name(file);
    Texture* t = load(name.str(), flags, width, height, first, count, {});
    return t ? addHandle(t) : 0;
}

int32_t CreateTexture(int32_t width, int32_t height, int32_t flags, int32_t frames) {
    requireScene3D();
    if (frames <= 0) kvRuntimeError("Illegal number of texture frames");
    if (flags & kCanvasTexMasked) flags |= kCanvasTexColor | kCanvasTexAlpha;
    flags |= kCanvasTexture;
    std::vector<int32_t> canvases;
    if (gxDisplay* d = display())
        for (int i = 0; i < frames; ++i) {
            gxCanvas* c = d->createCanvas(width, height, flags);
            if (!c) break;
            canvases.push_back(c->handle());
        }
    // Matched by the decrement in the destructor for textures without an image.
    ++activeTextures;
    return addHandle(TextureAccess::make(nullptr, std::move(canvases), flags));
}

void FreeTexture(int32_t texture) {
    // Zero and unknown handles are ignored here, whereas the other commands go through lookup with
    // its error message.
    if (texture == 0) return;
    auto it = textureSet.find(texture);
    if (it != textureSet.end()) freeHandle(it);
}

void TextureBlend(int32_t texture, int32_t blend) { TextureAccess::setBlend(lookup(texture), blend); }
void TextureCoords(int32_t texture, int32_t coords) { TextureAccess::setCoords(lookup(texture), coords); }

// The matrix works on coordinates, so it holds the inverse of each change.
void ScaleTexture(int32_t texture, float uScale, float vScale) {
    // A scale of 2 stores 0.5, so u = 1 reads the texture at 0.5 and the picture looks twice as
    // large.
    TextureAccess::changeMatrix(lookup(texture), TextureAccess::scaleU, TextureAccess::scaleV, 1.0f / uScale,
                                1.0f / vScale);
}

void RotateTexture(int32_t texture, float angle) {
    // The angle comes in degrees and is stored negated in radians; the null field leaves the last
    // argument unused.
    TextureAccess::changeMatrix(lookup(texture), TextureAccess::rotation, nullptr, -angle * kDegToRad, 0);
}

void PositionTexture(int32_t texture, float uOffset, float vOffset) {
    TextureAccess::changeMatrix(lookup(texture), TextureAccess::offsetU, TextureAccess::offsetV, -uOffset, -vOffset);
}

int32_t TextureWidth(int32_t texture) { return lookup(texture).width(); }
int32_t TextureHeight(int32_t texture) { return lookup(texture).height(); }
StringRecord* TextureName(int32_t texture) { return Str(lookup(texture).name()).release(); }

void SetCubeFace(int32_t texture, int32_t face) {
    // Works on frame 0 only and does nothing when that frame has no canvas.
    if (gxCanvas* c = lookup(texture).frame(0)) c->setCubeFace(face);
}

void SetCubeMode(int32_t texture, int32_t mode) {
    if (gxCanvas* c = lookup(texture).frame(0)) c->setCubeMode(mode);
}

int32_t TextureBuffer(int32_t texture, int32_t frame) {
    gxCanvas* c = lookup(texture).frame(frame);
    // Gives 0 for a frame that does not exist. The canvas still belongs to the texture or its
    // image, so the handle is of no use once that is freed.
    return c ? c->handle() : 0;
}

void ClearTextureFilters() {
    requireScene3D();
    filters.clear();
}

void TextureFilter(StringRecord* matchText, int32_t textureFlags) {
    Str match(matchText);
    requireScene3D();
    // Lower-cased because load compares against a lower-case name. The filter affects later loads
    // only; textures already loaded keep their flags.
    filters.emplace_back(lowered(match.str()), textureFlags);
}

int32_t ActiveTextures() { return activeTextures; }
