// engine3d/md2/md2.cpp: MD2 reading, frame playback and drawing.
#include "engine3d/md2/md2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine3d/render/render.h"
#include "graphics/gxrenderdevice.h"

namespace {

// Reads an MD2 file into a record of positions, normals, texture coordinates and triangles, then
// plays and draws it for each entity. md2Parse bakes all frames up front, so playback only blends
// stored arrays. animate picks the range and speed, advance moves the time, and setFrames turns
// that time into two frames and a weight for currentPose and render. The record is counted by
// reference among an entity and its copies, while playback state belongs to each entity.
// poseVersion_ tells collide when its geometry is out of date.
int32_t readInt(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Copied bytewise, since p need not be aligned for a float.
float readFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t readS16(const uint8_t* p) { return int16_t(readU16(p)); }

// Whether [offset, offset + count * size) lies inside a file of `fileSize`.
bool inside(int64_t offset, int64_t count, int64_t size, size_t fileSize) {
    // The sums are done in 64 bits, so large 32-bit header fields cannot wrap around and pass the
    // test.
    return offset >= 0 && count >= 0 && offset + count * size <= int64_t(fileSize);
}

// From the file's right-handed +Z-up axes to the engine's.
Vector3 toEngine(float x, float y, float z) { return {-y, z, x}; }

}  // namespace

// Returns a new record, or null as soon as a check fails. Everything up to the allocation of the
// record only validates and indexes, so those early returns have nothing to free.
Md2Record* md2Parse(std::span<const uint8_t> bytes) {
    // The header is 17 integers of 4 bytes, 68 in all, and is read whole below.
    if (bytes.size() < 68) return nullptr;
    const uint8_t* b = bytes.data();
    if (std::memcmp(b, "IDP2", 4) != 0 || readInt(b + 4) != 8) return nullptr;
    int32_t h[17];
    for (int i = 0; i < 17; ++i) h[i] = readInt(b + 4 * i);
    const int32_t skinW = h[2], skinH = h[3], frameSize = h[4], numXyz = h[6], numSt = h[7], numTris = h[8],
                  numFrames = h[10], ofsSt = h[12], ofsTris = h[13], ofsFrames = h[14];
    // The format's own limits keep every count small.
    if (numFrames <= 0 || numFrames > 4096 || numXyz <= 0 || numXyz > 16384 || numSt <= 0 || numSt > 65536 ||
        numTris <= 0 || numTris > 65536)
        return nullptr;
    // A frame is 40 bytes of header and 4 bytes per vertex, so 100 vertices need at least 440.
    // frameSize may be larger, as it is used as the stride.
    if (frameSize < 40 + 4 * numXyz) return nullptr;
    const size_t n = bytes.size();
    // The last frame needs only its used bytes, not a full stride: 3 frames of stride 500 with 100
    // vertices need 2 * 500 + 440 = 1440 bytes.
    if (!inside(ofsSt, numSt, 4, n) || !inside(ofsTris, numTris, 12, n) ||
        !inside(ofsFrames, int64_t(numFrames - 1) * frameSize + 40 + 4 * int64_t(numXyz), 1, n))
        return nullptr;

    // Distinct (position, texture coordinate) pairs become drawn vertices.
    std::vector<uint16_t> tris(size_t(numTris) * 3);
    // Parallel arrays: drawn vertex i takes its position from xyzOf[i] and its texture coordinate
    // from stOf[i].
    std::vector<uint32_t> xyzOf, stOf;
    std::unordered_map<uint64_t, uint32_t> pairIndex;
    for (int t = 0; t < numTris; ++t) {
        const uint8_t* p = b + ofsTris + 12 * size_t(t);
        for (int k = 0; k < 3; ++k) {
            const uint32_t xyz = readU16(p + 2 * k), st = readU16(p + 6 + 2 * k);
            if (xyz >= uint32_t(numXyz) || st >= uint32_t(numSt)) return nullptr;
            // Both indices packed into one key. Corners (5, 7) and (5, 9) give two drawn vertices
            // that share position 5, while a second (5, 7) reuses the first.
            const uint64_t key = uint64_t(xyz) << 32 | st;
            auto [it, added] = pairIndex.try_emplace(key, uint32_t(xyzOf.size()));
            if (added) {
                // Indices are stored in 16 bits, so 65535 is the highest a vertex can have.
                if (xyzOf.size() >= 65536) return nullptr;
                xyzOf.push_back(xyz), stOf.push_back(st);
            }
            tris[size_t(t) * 3 + size_t(k)] = uint16_t(it->second);
        }
    }

    Md2Record* r = new Md2Record;
    r->frameCount = numFrames;
    r->vertexCount = int(xyzOf.size());
    const size_t nv = xyzOf.size();
    // A skin size of zero or less divides by 1, which avoids a division by zero.
    const float sw = skinW > 0 ? float(skinW) : 1.0f, sh = skinH > 0 ? float(skinH) : 1.0f;
    r->u.resize(nv), r->v.resize(nv);
    for (size_t i = 0; i < nv; ++i) {
        const uint8_t* p = b + ofsSt + 4 * size_t(stOf[i]);
        r->u[i] = float(readS16(p)) / sw;
        r->v[i] = float(readS16(p + 2)) / sh;
    }

    // Frame positions in the engine's axes, per file vertex.
    std::vector<Vector3> framePos(size_t(numFrames) * size_t(numXyz));
    Vector3 lo = r->boxMin, hi = r->boxMax;
    for (int f = 0; f < numFrames; ++f) {
        const uint8_t* p = b + ofsFrames + size_t(f) * size_t(frameSize);
        float scale[3], move[3];
        for (int k = 0; k < 3; ++k) scale[k] = readFloat(p + 4 * k), move[k] = readFloat(p + 12 + 4 * k);
        // One infinite or NaN value would spread into the box, the facing test and the normals, so
        // the whole file is refused.
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(scale[k]) || !std::isfinite(move[k])) {
                delete r;
                return nullptr;
            }
        const uint8_t* v = p + 40;
        for (int i = 0; i < numXyz; ++i, v += 4) {
            // Coordinates are stored as bytes: with scale 0.5 and move -10, a byte of 40 gives 10.
            const Vector3 q = toEngine(v[0] * scale[0] + move[0], v[1] * scale[1] + move[1], v[2] * scale[2] + move[2]);
            framePos[size_t(f) * size_t(numXyz) + size_t(i)] = q;
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
        }
    }
    r->boxMin = lo;
    r->boxMax = hi;

    // The axis change mirrors the file's winding; whichever way the file
    // winds them, face the triangles outward (judged on frame 0: the sum of
    // the face normals against the direction from the centre).
    const Vector3 centre = (r->boxMin + r->boxMax) * 0.5f;
    // The cross products are not normalized, so large triangles count for more and a few inward
    // ones do not tip the sum.
    double outward = 0;
    for (int t = 0; t < numTris; ++t) {
        const Vector3 a = framePos[xyzOf[tris[3 * t]]], bb = framePos[xyzOf[tris[3 * t + 1]]],
                      c = framePos[xyzOf[tris[3 * t + 2]]];
        outward += dot(cross(bb - a, c - a), (a + bb + c) * (1.0f / 3) - centre);
    }
    // Swapping two corners reverses a triangle. This has to come before the normals below, which
    // are computed from the final winding.
    if (outward < 0)
        for (int t = 0; t < numTris; ++t) std::swap(tris[3 * t + 1], tris[3 * t + 2]);
    r->triangles = std::move(tris);

    // Smooth normals per file vertex and frame, from the area-weighted
    // normals of the triangles around it.
    r->positions.reserve(size_t(numFrames) * nv);
    r->normals.reserve(size_t(numFrames) * nv);
    // Summed per file vertex, not per drawn vertex, so that vertices split only by texture
    // coordinate get the same normal and no crease shows at the seam.
    std::vector<Vector3> sum(static_cast<size_t>(numXyz));
    for (int f = 0; f < numFrames; ++f) {
        const Vector3* fp = &framePos[size_t(f) * size_t(numXyz)];
        std::fill(sum.begin(), sum.end(), Vector3{});
        for (int t = 0; t < numTris; ++t) {
            const uint32_t ia = xyzOf[r->triangles[3 * t]], ib = xyzOf[r->triangles[3 * t + 1]],
                           ic = xyzOf[r->triangles[3 * t + 2]];
            const Vector3 fn = cross(fp[ib] - fp[ia], fp[ic] - fp[ia]);
            sum[ia] += fn, sum[ib] += fn, sum[ic] += fn;
        }
        for (size_t i = 0; i < nv; ++i) {
            // Drawn vertex i of frame f lands at f * nv + i, the layout that currentPose and
            // render index by.
            r->positions.push_back(fp[xyzOf[i]]);
            r->normals.push_back(normalize(sum[xyzOf[i]]));
        }
    }
    return r;
}

// ---- the entity ------------------------------------------------------------------

Md2Entity* Md2Entity::create(Md2Record* record, Entity* parent) {
    Md2Entity* m = new Md2Entity;
    // Takes over the caller's reference: the count is not raised here, yet the destructor lowers
    // it.
    m->record_ = record;
    m->boxMin = record->boxMin, m->boxMax = record->boxMax;
    m->setParent(parent);
    m->insert();
    return m;
}

// The device buffer and the collider are not copied. Each entity frees its own buffer and holds
// its own pose, so the copy builds these when it first needs them.
Md2Entity::Md2Entity(const Md2Entity& other)
    : ModelEntity(other),
      mode(other.mode),
      time(other.time),
      speed(other.speed),
      first(other.first),
      last(other.last),
      span(other.span),
      weight(other.weight),
      frameA(other.frameA),
      frameB(other.frameB),
      progress(other.progress),
      rate(other.rate),
      transitionStart(other.transitionStart),
      record_(other.record_),
      appliedBrush_(other.appliedBrush_) {
    ++record_->refs;
}

Md2Entity::~Md2Entity() {
    // The buffer is handed back only while the device that made it is still the current one.
    if (buffer_ && device_ && gxCurrentRenderDevice() == device_) device_->freeMeshBuffer(buffer_);
    if (--record_->refs == 0) delete record_;
}

// Splits the time into a frame pair and a weight: 3.25 gives frames 3 and 4 at 0.25. In a loop
// over 0 to 4 frame b wraps to 0 instead, so the last frame is never blended in. When the time
// rests on the last frame, both frames are that one.
void Md2Entity::setFrames() {
    const int top = record_->frameCount - 1;
    frameA = std::clamp(int(std::floor(time)), 0, top);
    frameB = frameA + 1;
    if ((mode & 0x7FFF) == 1 && frameB >= last) frameB = first;
    frameB = std::clamp(frameB, 0, std::max(last, frameA));
    weight = std::clamp(time - float(frameA), 0.0f, 1.0f);
}

// Writes position and normal in turn, so `out` needs room for two vectors per drawn vertex. During
// a transition the result is blended again from the stored start pose: a start of 0 and an
// animated value of 8 at progress 0.25 give 2.
void Md2Entity::currentPose(Vector3* out) const {
    const Md2Record& r = *record_;
    const size_t nv = size_t(r.vertexCount);
    const Vector3* pa = &r.positions[size_t(frameA) * nv];
    const Vector3* pb = &r.positions[size_t(frameB) * nv];
    const Vector3* na = &r.normals[size_t(frameA) * nv];
    const Vector3* nb = &r.normals[size_t(frameB) * nv];
    const float w = weight;
    const bool blending = (mode & kTransitionBit) && transitionStart.size() == 2 * nv;
    const float p = progress;
    for (size_t i = 0; i < nv; ++i) {
        Vector3 pos = pa[i] + (pb[i] - pa[i]) * w;
        Vector3 nrm = na[i] + (nb[i] - na[i]) * w;
        if (blending) {
            const Vector3 &sp = transitionStart[2 * i], &sn = transitionStart[2 * i + 1];
            pos = sp + (pos - sp) * p;
            nrm = sn + (nrm - sn) * p;
        }
        out[2 * i] = pos;
        out[2 * i + 1] = nrm;
    }
}

void Md2Entity::animate(int newMode, float newSpeed, int newFirst, int newLast, float transition) {
    ++poseVersion_;
    const int top = record_->frameCount - 1;
    // Only the range is swapped; the sign of the speed still sets the direction.
    if (newLast < newFirst) std::swap(newFirst, newLast);
    newFirst = std::clamp(newFirst, 0, top);
    newLast = std::clamp(newLast, 0, top);
    // Modes other than stop, loop, ping-pong and one-shot loop.
    if (newMode < 0 || newMode > 3) newMode = 1;

    // With no new transition time, one already under way runs on and leads into the new animation.
    bool transiting = (mode & kTransitionBit) != 0;
    if (transition > 0) {
        // The pose shown now, whether mid-transition or between two frames.
        transitionStart.resize(2 * size_t(record_->vertexCount));
        // Must run before the fields below change, since it reads the old frames, weight and
        // progress. It may read and write transitionStart at once, because each entry is used
        // before it is overwritten.
        currentPose(transitionStart.data());
        transiting = true;
        progress = 0;
        // Progress grows by this much per call of advance, whatever the elapsed time: a transition
        // of 4 takes four calls.
        rate = 1 / transition;
    }
    speed = newSpeed;
    first = newFirst, last = newLast, span = newLast - newFirst;
    // Playing backward starts at the last frame, except in a loop, which starts at the first and
    // wraps on its next step.
    time = float(newMode == 1 || newSpeed >= 0 ? newFirst : newLast);
    if (newSpeed != 0 && newFirst != newLast) {
        mode = newMode | (transiting ? kTransitionBit : 0);
        setFrames();
    } else {
        // A still pose: with only the transition bit set, advance finishes the blend and then
        // finds mode 0 and stops.
        mode = transiting ? kTransitionBit : 0;
        frameA = frameB = int(time);
        weight = 0;
    }
}

void Md2Entity::advance(float elapsed) {
    // Returns before the version is raised, so a stopped model keeps its collider.
    if (mode == 0) return;
    ++poseVersion_;
    if (mode & kTransitionBit) {
        progress += rate;
        // The time stands still until the transition is complete.
        if (progress < 1) return;
        mode &= ~kTransitionBit;
        if (mode == 0) return;
    }
    time += elapsed * speed;
    const float lo = float(first), hi = float(last), s = float(span);
    const int kind = mode;
    if (time >= hi) {
        if (kind == 1) {
            // Range 2 to 6: a time of 6.5 becomes 2.5.
            time -= s;
            // A step longer than the span would leave the range.
            if (time >= hi) time = lo + std::fmod(time - lo, s);
        } else if (kind == 2) {
            // Reflected at the end: in a range up to 6, a time of 6.5 becomes 5.5 and play turns
            // back. The clamp catches steps longer than the range.
            time = hi - (time - hi);
            speed = -speed;
            time = std::clamp(time, lo, hi);
        } else {
            time = hi;
            mode = 0;
        }
    } else if (time < lo) {
        if (kind == 1) {
            time += s;
            if (time < lo) time = hi - std::fmod(hi - time, s);
            // The fmod above can give exactly hi: in the range 2 to 6, a time of -2 leaves
            // remainder 0 and so 6. In a loop that is the same point as lo.
            if (time >= hi) time = lo;
        } else if (kind == 2) {
            time = lo + (lo - time);
            speed = -speed;
            time = std::clamp(time, lo, hi);
        } else {
            time = lo;
            mode = 0;
        }
    }
    // setFrames converts the time to an int, which is undefined for NaN or infinity.
    if (!std::isfinite(time)) time = lo;
    const int shownMode = mode;
    mode = kind;  // loop's wrap of frame b needs the playback kind
    setFrames();
    mode = shownMode;
}

void Md2Entity::updateAnimation(float elapsed) {
    SceneObject::updateAnimation(elapsed);
    advance(elapsed);
}

void Md2Entity::render(const RenderView& view) {
    const Md2Record& r = *record_;
    // The box spans all frames and blends stay within it, so the test holds for whatever pose is
    // shown.
    if (!view.boxVisible(tweenWorld, r.boxMin, r.boxMax)) return;
    gxRenderDevice* d = gxCurrentRenderDevice();
    if (!d) return;
    // A buffer made by another device cannot be used on this one, so it is dropped and built anew.
    if (device_ != d) buffer_ = nullptr, device_ = d;
    if (!buffer_) {
        buffer_ = d->createMeshBuffer(r.vertexCount, r.triangleCount());
        if (!buffer_) return;
        // The triangles are the same in every pose, so they are written once here; later locks
        // fill only the vertices.
        buffer_->lock(true);
        std::copy(r.triangles.begin(), r.triangles.end(), buffer_->indices());
        buffer_->unlock();
    }
    gxVertex* out = buffer_->lock(true);
    const size_t nv = size_t(r.vertexCount);
    const Vector3* pa = &r.positions[size_t(frameA) * nv];
    const Vector3* pb = &r.positions[size_t(frameB) * nv];
    const Vector3* na = &r.normals[size_t(frameA) * nv];
    const Vector3* nb = &r.normals[size_t(frameB) * nv];
    const float w = weight, p = progress;
    const bool blending = (mode & kTransitionBit) && transitionStart.size() == 2 * nv;
    // The same blend as in currentPose, written straight to the buffer. The two must change
    // together, or collisions would no longer match what is drawn.
    for (size_t i = 0; i < nv; ++i) {
        Vector3 pos = pa[i] + (pb[i] - pa[i]) * w;
        Vector3 nrm = na[i] + (nb[i] - na[i]) * w;
        if (blending) {
            const Vector3 &sp = transitionStart[2 * i], &sn = transitionStart[2 * i + 1];
            pos = sp + (pos - sp) * p;
            nrm = sn + (nrm - sn) * p;
        }
        out[i] = {pos.x, pos.y, pos.z, nrm.x, nrm.y, nrm.z, 0xFFFFFFFFu, r.u[i], r.v[i], r.u[i], r.v[i]};
    }
    buffer_->unlock();
    queue({buffer_, 0, r.vertexCount, 0, r.triangleCount(), &appliedBrush_});
}

bool Md2Entity::collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                        const Transform& transform) {
    const Md2Record& r = *record_;
    // Rebuilt only when the pose has moved on since the last test, so several tests against one
    // pose share the work.
    if (collider_.version() != poseVersion_) {
        pose_.resize(2 * size_t(r.vertexCount));
        currentPose(pose_.data());
        collider_.clear();
        // The stride is two vectors, because a normal follows each position.
        collider_.addSurface(0, pose_.data(), size_t(r.vertexCount), 2 * sizeof(Vector3), r.triangles);
        collider_.setVersion(poseVersion_);
    }
    return collider_.collide(start, direction, radius, best, transform);
}
