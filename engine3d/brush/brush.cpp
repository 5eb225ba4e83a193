// engine3d/brush/brush.cpp: brush records from a pool in blocks of 64,
// copy-on-write sharing, the computed render state, the merge rule and the
// brush commands. Brush handles are checked in every mode: a wrong handle
// is a runtime error, never a stray pointer.
#include "engine3d/brush/brush.h"

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "core/runtime.h"
#include "engine3d/scene3d.h"
#include "engine3d/texture/textures.h"
#include "language/str.h"

// Keeps brush settings in pooled, reference-counted records that Brush objects share until one of
// them is changed. Setters go through Brush::mine, which copies a shared record and marks its
// computed state stale; state() rebuilds that state on demand for drawing and comparison. Records
// hold counted references to their textures, given back when the last brush drops the record. The
// commands at the end wrap heap-allocated Brush objects in handles and track them in a set, so
// that they can all be freed together.
struct BrushRecord {
    // Number of holders; a record fresh from the pool already counts its taker.
    int refs = 1;
    int blend = 0;
    // Highest occupied layer plus one, not the number of textures: a lone texture in layer 3 gives
    // 4.
    int layerCount = 0;
    // Mutable, like state, so that the const Brush::state() can fill the cache.
    mutable bool valid = false;
    float red = 1, green = 1, blue = 1;
    float shininess = 0;
    float alpha = 1;
    int fx = 0;
    // Each non-null entry owns one texture reference.
    Texture* textures[8] = {};
    int frames[8] = {};
    mutable gxBrushState state;
    BrushRecord* nextFree = nullptr;
};

namespace {

// The record pool: blocks of 64 that live until the process ends, and a
// free list threaded through the unused records.
struct RecordPool {
    // Growing this vector moves only the owning pointers, so record addresses stay stable.
    std::vector<std::unique_ptr<BrushRecord[]>> blocks;
    BrushRecord* free = nullptr;
    int inUse = 0;

    // Returns a record reset to defaults with refs at 1, adding and threading a new block when the
    // free list is empty.
    BrushRecord* take() {
        if (!free) {
            blocks.emplace_back(new BrushRecord[64]);
            BrushRecord* b = blocks.back().get();
            for (int i = 0; i < 64; ++i) b[i].nextFree = i + 1 < 64 ? &b[i + 1] : nullptr;
            free = b;
        }
        BrushRecord* r = free;
        free = r->nextFree;
        *r = BrushRecord{};
        ++inUse;
        return r;
    }
    // Textures are released here, not on reuse, so an idle record keeps none alive.
    void give(BrushRecord* r) {
        for (Texture*& t : r->textures)
            if (t) std::exchange(t, nullptr)->release();
        r->nextFree = free;
        free = r;
        --inUse;
    }
};

RecordPool& pool() {
    static RecordPool p;
    return p;
}

// The assignment copies raw texture pointers and the source's count, so the copy then takes its
// own texture references and restarts refs at 1. Without the extra references both records would
// release the same one.
BrushRecord* copyRecord(const BrushRecord& from) {
    BrushRecord* r = pool().take();
    BrushRecord* keepNext = r->nextFree;
    *r = from;
    r->nextFree = keepNext;
    r->refs = 1;
    for (Texture* t : r->textures)
        if (t) t->share();
    return r;
}

void drop(BrushRecord* r) {
    if (--r->refs == 0) pool().give(r);
}

// Derives the render state from the settings. Layers at or beyond layerCount, and empty ones, are
// reset so nothing stale remains from an earlier computation.
void computeState(const BrushRecord& r) {
    gxBrushState& s = r.state;
    s.red = r.red, s.green = r.green, s.blue = r.blue;
    s.shininess = r.shininess;
    s.alpha = r.alpha;
    // The alpha test bit given by the caller is ignored; only a masked texture in layer 0 turns it
    // on.
    s.fx = r.fx & ~kFxAlphaTest;
    if (r.textures[0] && r.textures[0]->isMasked()) s.fx |= kFxAlphaTest;
    int used = 0;
    bool anyAlpha = false;
    for (int i = 0; i < 8; ++i) {
        Texture* t = i < r.layerCount ? r.textures[i] : nullptr;
        if (t) {
            ++used;
            anyAlpha |= t->hasAlpha();
            s.layers[i] = {t->frame(r.frames[i]), t->matrix(), t->blend(), t->coords()};
        } else {
            s.layers[i] = {};
        }
    }
    // Blends 2 and 3 pass through. Blend 1 holds if any texture has alpha, and blend 0 becomes 1
    // with a single texture that has alpha. Everything else depends on the brush: blend 1 with
    // opaque textures gives 1 at alpha 0.5 but 0 at alpha 1, unless kFxAlphaRefZero is set.
    if (r.blend == 2 || r.blend == 3) s.blend = r.blend;
    else if (r.blend == 1 && anyAlpha) s.blend = 1;
    else if (r.blend == 0 && used == 1 && anyAlpha) s.blend = 1;
    else s.blend = (r.fx & kFxAlphaRefZero) || r.alpha < 1.0f ? 1 : 0;
    r.valid = true;
}

// The brush set: every handle a command made, in handle order.
std::set<int32_t>& brushSet() {
    static std::set<int32_t> s;
    return s;
}

const kvCommand kCommands[] = {
    {"%CreateBrush#red=255#green=255#blue=255", fn(CreateBrush)},
    {"%LoadBrush$file%texture_flags=1#u_scale=1#v_scale=1", fn(LoadBrush)},
    {"FreeBrush%brush", fn(FreeBrush)},
    {"BrushColor%brush#red#green#blue", fn(BrushColor)},
    {"BrushAlpha%brush#alpha", fn(BrushAlpha)},
    {"BrushShininess%brush#shininess", fn(BrushShininess)},
    {"BrushTexture%brush%texture%frame=0%index=0", fn(BrushTexture)},
    {"%GetBrushTexture%brush%index=0", fn(GetBrushTexture)},
    {"BrushBlend%brush%blend", fn(BrushBlend)},
    {"BrushFX%brush%fx", fn(BrushFX)},
};

}  // namespace

// ---- Brush -------------------------------------------------------------------

// Every default brush shares one white record, which keeps a reference of
// its own so it is never freed; the first setter makes a private copy.
Brush::Brush() : r_([] {
    // The count of 1 from take() is never dropped, so any brush using this record sees refs of at
    // least 2 and mine() copies before writing.
    static BrushRecord* white = pool().take();
    return white;
}()) {
    ++r_->refs;
}
Brush::Brush(const Brush& other) : r_(other.r_) { ++r_->refs; }
Brush& Brush::operator=(const Brush& other) {
    // Counting up before dropping keeps the record alive on self-assignment.
    ++other.r_->refs;
    drop(r_);
    r_ = other.r_;
    return *this;
}
Brush::~Brush() { drop(r_); }

// Every write must go through here: it guarantees a record no other brush sees and invalidates the
// cached state. The old record needs only a decrement, since another holder remains.
BrushRecord* Brush::mine() {
    if (r_->refs > 1) {
        BrushRecord* c = copyRecord(*r_);
        --r_->refs;
        r_ = c;
    }
    r_->valid = false;
    return r_;
}

void Brush::setColor(float red, float green, float blue) {
    BrushRecord* r = mine();
    r->red = red, r->green = green, r->blue = blue;
}
void Brush::setAlpha(float alpha) { mine()->alpha = alpha; }
void Brush::setShininess(float shininess) { mine()->shininess = shininess; }
void Brush::setBlend(int blend) { mine()->blend = blend; }
void Brush::setFX(int fx) { mine()->fx = fx; }

void Brush::setTexture(int index, Texture* texture, int frame) {
    if (index < 0 || index > 7) return;
    BrushRecord* r = mine();
    // Share before release, so setting the texture already in this layer cannot destroy it.
    if (texture) texture->share();
    if (r->textures[index]) r->textures[index]->release();
    r->textures[index] = texture;
    r->frames[index] = frame;
    // Recomputed from scratch because clearing the top layer can lower it past several empty ones.
    r->layerCount = 0;
    for (int i = 0; i < 8; ++i)
        if (r->textures[i]) r->layerCount = i + 1;
}

float Brush::red() const { return r_->red; }
float Brush::green() const { return r_->green; }
float Brush::blue() const { return r_->blue; }
float Brush::alpha() const { return r_->alpha; }
float Brush::shininess() const { return r_->shininess; }
int Brush::blend() const { return r_->blend; }
int Brush::fx() const { return r_->fx; }
int Brush::layerCount() const { return r_->layerCount; }
Texture* Brush::texture(int index) const { return index >= 0 && index < 8 ? r_->textures[index] : nullptr; }
int Brush::textureFrame(int index) const { return index >= 0 && index < 8 ? r_->frames[index] : 0; }

const gxBrushState& Brush::state() const {
    if (!r_->valid) computeState(*r_);
    return r_->state;
}

bool Brush::operator==(const Brush& other) const {
    if (r_ == other.r_) return true;
    // Compares computed states, not raw settings, so brushes that render alike are equal: blend 1
    // without textures at alpha 1 computes to 0, just like blend 0.
    const gxBrushState& a = state();
    const gxBrushState& b = other.state();
    if (a.red != b.red || a.green != b.green || a.blue != b.blue || a.shininess != b.shininess ||
        a.alpha != b.alpha || a.blend != b.blend || a.fx != b.fx)
        return false;
    for (int i = 0; i < 8; ++i) {
        const gxBrushLayer &x = a.layers[i], &y = b.layers[i];
        if (x.canvas != y.canvas || x.matrix != y.matrix || x.blend != y.blend || x.coords != y.coords)
            return false;
    }
    return true;
}

// Starts from base and applies model on top: colours and alpha multiply, shininess adds, fx bits
// combine. Two reds of 0.5 give 0.25.
Brush Brush::merge(const Brush& base, const Brush& model) {
    Brush out(base);
    // out shares base's record at this point, so this always makes a copy and base stays
    // untouched.
    BrushRecord* r = out.mine();
    const BrushRecord& m = *model.r_;
    r->red *= m.red, r->green *= m.green, r->blue *= m.blue;
    r->alpha *= m.alpha;
    r->shininess += m.shininess;
    // Blend 0 in the model means no choice, so base's blend survives.
    if (m.blend) r->blend = m.blend;
    r->fx |= m.fx;
    r->layerCount = std::max(r->layerCount, m.layerCount);
    for (int i = 0; i < 8; ++i) {
        // A layer the model leaves empty keeps base's texture and frame.
        if (!m.textures[i]) continue;
        m.textures[i]->share();
        if (r->textures[i]) r->textures[i]->release();
        r->textures[i] = m.textures[i];
        r->frames[i] = m.frames[i];
    }
    return out;
}

// ---- the brush set -------------------------------------------------------------

Brush& brushOf(int32_t handle) { return kvLookup<Brush>(handle, "Brush does not exist"); }

// The handle owns a new Brush that shares the given brush's record, so no settings are copied
// until one of them changes.
int32_t brushNewHandle(const Brush& brush) {
    const int32_t h = kvHandles().add(HandleKind::Brush, new Brush(brush));
    brushSet().insert(h);
    return h;
}

// The set is cleared only after the loop, since erasing entries inside it would invalidate the
// iteration.
void brushesFreeAll() {
    for (int32_t h : brushSet()) {
        delete kvFind<Brush>(h);
        kvHandles().remove(h);
    }
    brushSet().clear();
}

// Includes the shared white record once a default brush has been made.
int brushRecordsInUse() { return pool().inUse; }

std::span<const kvCommand> brushCommands() { return kCommands; }

int32_t CreateBrush(float red, float green, float blue) {
    requireScene3D();
    Brush b;
    // Commands take colours on a 0 to 255 scale and records store 0 to 1, without clamping: 510 is
    // stored as 2.
    b.setColor(red / 255.0f, green / 255.0f, blue / 255.0f);
    return brushNewHandle(b);
}

int32_t LoadBrush(StringRecord* file, int32_t textureFlags, float uScale, float vScale) {
    Str name(file);
    requireScene3D();
    Texture* t = textureLoad(name.str(), textureFlags);
    // A failed load yields handle 0, which FreeBrush ignores.
    if (!t) return 0;
    if (uScale != 1 || vScale != 1) {
        // ScaleTexture works on handles, so a temporary one is made just for this call.
        const int32_t h = textureNewHandle(*t);
        ScaleTexture(h, uScale, vScale);
        FreeTexture(h);
    }
    Brush b;
    b.setTexture(0, t, 0);
    // The brush took its own reference in setTexture, so the one held since loading is given back.
    t->release();
    return brushNewHandle(b);
}

void FreeBrush(int32_t brush) {
    // Handle 0, a brush already freed and a handle not in the set are ignored without an error.
    if (!brush || !brushSet().erase(brush)) return;
    delete kvFind<Brush>(brush);
    kvHandles().remove(brush);
}

void BrushColor(int32_t brush, float red, float green, float blue) {
    brushOf(brush).setColor(red / 255.0f, green / 255.0f, blue / 255.0f);
}
void BrushAlpha(int32_t brush, float alpha) { brushOf(brush).setAlpha(alpha); }
void BrushShininess(int32_t brush, float shininess) { brushOf(brush).setShininess(shininess); }

void BrushTexture(int32_t brush, int32_t texture, int32_t frame, int32_t index) {
    Brush& b = brushOf(brush);
    Texture& t = textureOf(texture);
    // Brush::setTexture silently ignores a bad index, so the command has to report it here.
    if (index < 0 || index > 7) kvRuntimeError("Texture layer index out of range");
    b.setTexture(index, &t, frame);
}

int32_t GetBrushTexture(int32_t brush, int32_t index) {
    // texture() gives null for an empty layer and for an index outside 0 to 7, so both return 0.
    Texture* t = brushOf(brush).texture(index);
    return t ? textureNewHandle(*t) : 0;
}

void BrushBlend(int32_t brush, int32_t blend) { brushOf(brush).setBlend(blend); }
void BrushFX(int32_t brush, int32_t fx) { brushOf(brush).setFX(fx); }
