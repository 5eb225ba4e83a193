// engine3d/kinds/sprite.cpp: sprite geometry and the shared sprite
// buffer.
#include "engine3d/kinds/sprite.h"

#include <cmath>
#include <vector>

#include "engine3d/render/render.h"
#include "graphics/gxrenderdevice.h"

namespace {

// The shared buffer: 4 vertices and 2 triangles per slot, grown by 256
// slots when the free list runs dry, released when every slot is free.
struct SpriteBuffer {
    gxRenderDevice* device = nullptr;
    gxMeshBuffer* buffer = nullptr;
    int slots = 0;       // slots handed out so far (the counter)
    int capacity = 0;    // slots the buffer holds
    int used = 0;
    std::vector<int> freeSlots;
} shared;

constexpr int kSlotGrowth = 256;

int acquireSlot() {
    ++shared.used;
    if (!shared.freeSlots.empty()) {
        const int s = shared.freeSlots.back();
        shared.freeSlots.pop_back();
        return s;
    }
    return shared.slots++;
}

void releaseSlot(int slot) {
    if (slot < 0) return;
    shared.freeSlots.push_back(slot);
    if (--shared.used > 0) return;
    // Every slot is free: give the buffer back and count from 0 again.
    if (shared.buffer && shared.device && gxCurrentRenderDevice() == shared.device)
        shared.device->freeMeshBuffer(shared.buffer);
    shared = SpriteBuffer{};
}

// The buffer holding `slot` on the current device, grown as needed; null
// when no device can hold it.
gxMeshBuffer* bufferFor(int slot) {
    gxRenderDevice* d = gxCurrentRenderDevice();
    if (!d) return nullptr;
    if (shared.device != d) shared.buffer = nullptr, shared.capacity = 0, shared.device = d;
    if (slot >= shared.capacity) {
        const int capacity = (slot / kSlotGrowth + 1) * kSlotGrowth;
        gxMeshBuffer* b = d->createMeshBuffer(capacity * 4, capacity * 2);
        if (!b) return nullptr;  // beyond 16-bit indices
        if (shared.buffer) d->freeMeshBuffer(shared.buffer);
        shared.buffer = b;
        shared.capacity = capacity;
    }
    return shared.buffer;
}

}  // namespace

SpriteEntity::SpriteEntity() : slot_(acquireSlot()) {}

SpriteEntity::SpriteEntity(const SpriteEntity& other)
    : ModelEntity(other),
      handleX(other.handleX),
      handleY(other.handleY),
      rotation(other.rotation),
      scaleX(other.scaleX),
      scaleY(other.scaleY),
      viewMode(other.viewMode),
      slot_(acquireSlot()) {}

SpriteEntity::~SpriteEntity() { releaseSlot(slot_); }

SpriteEntity* SpriteEntity::create(Entity* parent) {
    SpriteEntity* s = new SpriteEntity;
    s->setParent(parent);
    s->insert();
    return s;
}

void SpriteEntity::capture() {
    ModelEntity::capture();
    tweenRotation_ = rotation, tweenScaleX_ = scaleX, tweenScaleY_ = scaleY;
    tweenStateValid_ = true;
}

bool SpriteEntity::beginRender(float tween) {
    const bool draw = ModelEntity::beginRender(tween);
    if (tween != 1 && tweenStateValid_) {
        tweenRotation_ += tween * (rotation - tweenRotation_);
        tweenScaleX_ += tween * (scaleX - tweenScaleX_);
        tweenScaleY_ += tween * (scaleY - tweenScaleY_);
    } else {
        tweenRotation_ = rotation, tweenScaleX_ = scaleX, tweenScaleY_ = scaleY;
    }
    return draw;
}

void SpriteEntity::corners(const Transform& camera, Vector3 out[4]) const {
    Transform t = tweenValid ? tweenWorld : worldTransform();
    const Matrix3 own = t.basis;
    switch (viewMode) {
        case 2:
            break;
        case 3: {
            const Vector3 k = normalize(camera.basis.k);
            const Vector3 i = normalize(cross(own.j, k));
            t.basis = {i, cross(k, i), k};
            break;
        }
        case 4: {
            const float yaw = -std::atan2(camera.basis.k.x, camera.basis.k.z);
            const float c = std::cos(yaw), s = std::sin(yaw);
            // Rotation about Y by the camera's yaw, after the sprite's own.
            const Matrix3 turn{{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
            t.basis = own * turn;
            break;
        }
        default:
            t.basis = camera.basis;
            break;
    }
    // Scaled, then turned about Z by the quad's rotation.
    const float c = std::cos(tweenRotation_), s = std::sin(tweenRotation_);
    const Matrix3 quad{{c * tweenScaleX_, s * tweenScaleX_, 0}, {-s * tweenScaleY_, c * tweenScaleY_, 0}, {0, 0, 1}};
    const Transform full{quad * t.basis, t.position};
    const Vector3 local[4] = {{-1 - handleX, 1 - handleY, 0},
                              {1 - handleX, 1 - handleY, 0},
                              {1 - handleX, -1 - handleY, 0},
                              {-1 - handleX, -1 - handleY, 0}};
    for (int n = 0; n < 4; ++n) out[n] = transformPoint(full, local[n]);
}

void SpriteEntity::render(const RenderView& view) {
    Vector3 c[4];
    corners(view.cameraWorld(), c);
    Vector3 lo = c[0], hi = c[0];
    for (const Vector3& p : c) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    }
    if (!view.boxVisible(Transform{}, lo, hi)) return;
    gxMeshBuffer* b = bufferFor(slot_);
    if (!b) return;
    gxVertex* v = b->lock(false) + slot_ * 4;
    static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int n = 0; n < 4; ++n)
        v[n] = {c[n].x, c[n].y, c[n].z, 0, 0, 0, 0xFFFFFFFFu, uv[n][0], uv[n][1], uv[n][0], uv[n][1]};
    uint16_t* t = b->indices() + slot_ * 6;
    const uint16_t tris[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
    for (int n = 0; n < 6; ++n) t[n] = tris[view.mirrored][n];  // relative to the slot's first vertex
    b->unlock();
    queue({b, slot_ * 4, 4, slot_ * 2, 2, &appliedBrush_});
}
