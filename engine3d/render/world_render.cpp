// engine3d/render/world_render.cpp: cameras, lights, capture and the render
// pipeline. The world keeps its per-frame lists as members that are cleared
// and reused, and models keep their queues' storage, so a steady scene
// renders without allocating.
#include "engine3d/render/world_render.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/maths/angles.h"
#include "core/runtime.h"
#include "engine3d/collision/collision_world.h"
#include "engine3d/kinds/listener.h"
#include "engine3d/kinds/mirror.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/render/batch.h"
#include "engine3d/render/camera_light.h"
#include "engine3d/render/render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene3d.h"
#include "graphics/graphics.h"
#include "graphics/graphics_state.h"
#include "graphics/gxdisplay.h"

namespace {

// The lists are refilled by RenderWorld() and hold plain pointers to objects owned elsewhere.
// alpha is refilled for each view, and the batch keeps its storage between views.
struct World {
    std::vector<SceneObject*> objects;
    std::vector<gxLight*> lights;
    // Entries sorted with their collection index as the tie-break, so that
    // sorting is stable without the buffer a stable sort would allocate.
    template <class T>
    struct Sorted {
        float key;
        int seq;
        T* object;
        // Reversed on the key, so std::sort puts the largest first. Keys 5, 2, 5 with seq 0, 1, 2
        // come out as seq 0, 2, 1.
        bool operator<(const Sorted& o) const { return key != o.key ? key > o.key : seq < o.seq; }
    };
    std::vector<Sorted<CameraEntity>> cameras;
    std::vector<Sorted<ModelEntity>> ordered;
    std::vector<ModelEntity*> unordered;
    std::vector<Sorted<ModelEntity>> alpha;
    RenderBatch batch;
};

// Null until worldRenderCreate() and again after worldRenderDestroy().
std::unique_ptr<World> world;
int32_t trisRendered = 0;
// A running total over all frames, unlike trisRendered, which RenderWorld() replaces each time.
uint64_t drawCalls = 0;

// Writes the three basis vectors and then the position as rows, with a last column of 0, 0, 0, 1.
void toRowMatrix(const Transform& t, float m[16]) {
    const Vector3* rows[4] = {&t.basis.i, &t.basis.j, &t.basis.k, &t.position};
    for (int r = 0; r < 4; ++r) {
        m[r * 4 + 0] = rows[r]->x;
        m[r * 4 + 1] = rows[r]->y;
        m[r * 4 + 2] = rows[r]->z;
        m[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

gxRenderDevice& device() {
    requireScene3D();
    gxRenderDevice* d = gxCurrentRenderDevice();
    if (!d) kvRuntimeError("3D Graphics mode not set");
    return *d;
}

CameraEntity& cameraOf(int32_t handle) {
    CameraEntity* c = entityOf(handle).asCamera();
    if (!c) kvRuntimeError("Entity is not a camera");
    return *c;
}

LightEntity& lightOf(int32_t handle) {
    LightEntity* l = entityOf(handle).asLight();
    if (!l) kvRuntimeError("Entity is not a light");
    return *l;
}

// Handle 0 means no parent. Any other value must name an existing entity.
Entity* parentOf(int32_t parent) {
    if (!parent) return nullptr;
    Entity* p = kvFind<Entity>(parent);
    if (!p) kvRuntimeError("Parent entity does not exist");
    return p;
}

// Auto fade and the render brush for this view; false when not drawn.
bool prepare(ModelEntity& m, const RenderView& view) {
    float a = m.renderAlpha;
    if (m.autoFade) {
        // Measured to the model's origin, not to its nearest point, so a large model fades as a
        // whole.
        const float d = distance(view.position, m.tweenWorld.position);
        if (d >= m.fadeFar) return false;
        // With fadeNear 10, fadeFar 20 and a distance of 15 the alpha is halved. The divisor is
        // positive here: d has reached fadeNear but not fadeFar, so fadeFar must be the larger.
        if (d >= m.fadeNear) a *= 1 - (d - m.fadeNear) / (m.fadeFar - m.fadeNear);
        // Written as a negation so that a NaN alpha is rejected as well.
        if (!(a > 0)) return false;
    }
    bool changed = false;
    // renderBrush is a working copy that carries the faded alpha, while the model's own brush
    // stays untouched. The copy must come before the alpha test below, as it overwrites the alpha.
    if (m.brushChanged) {
        m.renderBrush = m.brush;
        changed = true;
    }
    if (m.renderBrush.alpha() != a) {
        m.renderBrush.setAlpha(a);
        changed = true;
    }
    // The brush is applied again only after a change, so a model whose alpha stays the same costs
    // nothing extra in the next view.
    if (changed) {
        m.applyRenderBrush(m.renderBrush);
        m.brushChanged = false;
    }
    return true;
}

// Whether a model's queued vertices are in world space already: sprites
// are built there, skinned meshes are skinned there.
bool inWorldSpace(ModelEntity& m) {
    if (m.asSprite()) return true;
    MeshEntity* mesh = m.asMesh();
    return mesh && mesh->skinned();
}

// Draws and empties one queue of a model. The world matrix is the same for all of its ops and is
// set once.
void drawQueue(gxRenderDevice& d, ModelEntity& m, int q) {
    std::vector<RenderOp>& ops = m.queues[q];
    if (ops.empty()) return;
    float w[16];
    // Vertices already in world space get the identity, since applying the model's transform would
    // move them a second time.
    toRowMatrix(inWorldSpace(m) ? Transform{} : m.tweenWorld, w);
    d.setWorldMatrix(w);
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        d.setBrush(it->brush->state());
        d.draw(it->buffer, it->firstVertex, it->vertexCount, it->firstTriangle, it->triangleCount);
        ++drawCalls;
    }
    // Emptied so that the next view's render() starts afresh. The vector keeps its capacity.
    ops.clear();
}

// Draws the models of one sign of order, highest first. Order 0 does not occur here, because
// RenderWorld() puts those models in the unordered list.
void drawOrdered(gxRenderDevice& d, const RenderView& view, bool positive) {
    d.setDepthMode(1);
    for (const auto& entry : world->ordered) {
        ModelEntity* m = entry.object;
        if ((m->order > 0) != positive) continue;
        if (!prepare(*m, view)) continue;
        m->render(view);
        drawQueue(d, *m, 0);
        // Both queues of a model are drawn before the next model starts, so its order also covers
        // its transparent parts.
        drawQueue(d, *m, 1);
    }
}

// `mirrored`: a reflection, drawn with flipped winding.
void renderView(gxRenderDevice& d, CameraEntity& camera, bool mirrored) {
    RenderView view;
    const Transform& v = camera.tweenWorld;
    view.toCamera = inverse(v);
    view.position = v.position;
    view.ortho = camera.projMode == 2;
    view.nearZ = camera.nearZ, view.farZ = camera.farZ;
    // Half the near rectangle divided by its distance. With nearZ 0.5 and zoom 2 the frustum width
    // is 0.5, so the slope is 0.25 / 0.5 = 0.5.
    view.slopeX = camera.frustumWidth / 2 / camera.nearZ;
    view.slopeY = camera.frustumHeight / 2 / camera.nearZ;
    view.halfW = camera.frustumWidth / 2, view.halfH = camera.frustumHeight / 2;
    view.mirrored = mirrored;
    // Set for both values, so a normal view after a reflection gets its usual winding back.
    d.setFlippedCulling(mirrored);
    float m[16];
    toRowMatrix(view.toCamera, m);
    d.setViewMatrix(m);

    drawOrdered(d, view, true);
    d.setDepthMode(0);
    world->alpha.clear();
    // Opaque draws of plain meshes wait in the batch, which draws them
    // sorted by state; other kinds may reuse their buffers from one model
    // to the next and draw at once.
    RenderBatch& batch = world->batch;
    // Comes before the loop, because beginView() discards whatever the batch holds.
    batch.beginView(d, world->lights, view.toCamera);
    for (ModelEntity* model : world->unordered) {
        if (!prepare(*model, view)) continue;
        model->render(view);
        MeshEntity* mesh = model->asMesh();
        // Skinned meshes are kept out of the batch, which would apply tweenWorld to vertices that
        // are already in world space.
        if (mesh && !mesh->skinned()) {
            std::vector<RenderOp>& ops = model->queues[0];
            // Last queued first, as a queue is drawn.
            for (auto it = ops.rbegin(); it != ops.rend(); ++it) batch.add(*it, model->tweenWorld);
            // The batch has copied the ops, so the queue can be emptied before the flush.
            ops.clear();
        } else {
            drawQueue(d, *model, 0);
        }
        // Queue 1 waits until the opaque models are drawn, so that it blends over them. The key is
        // the distance to the model's origin, so all its transparent ops are sorted as one.
        if (!model->queues[1].empty())
            world->alpha.push_back({distance(view.position, model->tweenWorld.position), int(world->alpha.size()), model});
    }
    // Must come before the transparent pass, as most plain meshes have reached the device no
    // earlier than this.
    drawCalls += batch.flush(d);
    d.setDepthMode(2);
    // Farthest first.
    std::sort(world->alpha.begin(), world->alpha.end());
    for (const auto& b : world->alpha) drawQueue(d, *b.object, 1);
    world->alpha.clear();
    drawOrdered(d, view, false);
    d.setDepthMode(0);
}

// Sets up viewport, clear, projection and fog. Returns false, leaving the device untouched, for a
// camera that is switched off or has no viewport area.
bool setupCamera(gxRenderDevice& d, CameraEntity& c) {
    if (c.projMode == 0 || c.viewportWidth <= 0 || c.viewportHeight <= 0) return false;
    // The projection calls below use the frustum size, which may be out of date after a change of
    // zoom, range or viewport.
    c.updateFrustum();
    d.setViewport(c.viewportX, c.viewportY, c.viewportWidth, c.viewportHeight);
    d.clear(c.clsRed, c.clsGreen, c.clsBlue, 1, 1, c.clsColor, c.clsDepth);
    if (c.projMode == 2) d.setOrtho(c.nearZ, c.farZ, c.frustumWidth, c.frustumHeight);
    else d.setPerspective(c.nearZ, c.farZ, c.frustumWidth, c.frustumHeight);
    d.setFogRange(c.fogNear, c.fogFar);
    d.setFogColor(c.fogRed, c.fogGreen, c.fogBlue);
    d.setFogMode(c.fogMode);
    return true;
}

// Each visible mirror: the scene seen by the camera reflected through the
// mirror's plane, with flipped winding; the depth buffer is then cleared so
// that the scene itself draws over it.
void renderReflections(gxRenderDevice& d, CameraEntity& camera) {
    // A copy, not a reference, because camera.tweenWorld is overwritten in the loop and each
    // mirror must start from the real camera.
    const Transform cameraWorld = camera.tweenWorld;
    for (SceneObject* o : world->objects) {
        MirrorEntity* mirror = o->asMirror();
        // A cleared flag means that the mirror has no transform for this frame.
        if (!mirror || !mirror->tweenValid) continue;
        // renderView() takes its viewpoint from the camera entity, so the camera is moved for the
        // reflection and put back straight after.
        camera.tweenWorld = combine(mirror->reflection(), cameraWorld);
        renderView(d, camera, true);
        camera.tweenWorld = cameraWorld;
        // Clears depth and keeps colour, so the reflected image stays while its depth values no
        // longer hide what is drawn next.
        d.clear(0, 0, 0, 1, 1, false, true);
    }
}

// The # and % marks follow the float and integer parameters of the functions, and =value gives the
// default for an omitted argument. RenderWorld without an argument runs with tween 1.
const kvCommand kCommands[] = {
    {"RenderWorld#tween=1", fn(RenderWorld)},
    {"CaptureWorld", fn(CaptureWorld)},
    {"%TrisRendered", fn(TrisRendered)},
    {"#Stats3D%type", fn(Stats3D)},
    {"%CreateCamera%parent=0", fn(CreateCamera)},
    {"CameraZoom%camera#zoom", fn(CameraZoom)},
    {"CameraRange%camera#near#far", fn(CameraRange)},
    {"CameraClsColor%camera#red#green#blue", fn(CameraClsColor)},
    {"CameraClsMode%camera%cls_color%cls_zbuffer", fn(CameraClsMode)},
    {"CameraProjMode%camera%mode", fn(CameraProjMode)},
    {"CameraViewport%camera%x%y%width%height", fn(CameraViewport)},
    {"CameraFogRange%camera#near#far", fn(CameraFogRange)},
    {"CameraFogColor%camera#red#green#blue", fn(CameraFogColor)},
    {"CameraFogMode%camera%mode", fn(CameraFogMode)},
    {"%CreateLight%type=1%parent=0", fn(CreateLight)},
    {"LightColor%light#red#green#blue", fn(LightColor)},
    {"LightRange%light#range", fn(LightRange)},
    {"LightConeAngles%light#inner_angle#outer_angle", fn(LightConeAngles)},
    {"EntityAutoFade%entity#near#far", fn(EntityAutoFade)},
    {"EntityOrder%entity%order", fn(EntityOrder)},
};

}  // namespace

void RenderView::frustumCorners(Vector3 out[8]) const {
    const RenderView& v = *this;
    const Transform camera = cameraWorld();
    // An orthographic rectangle has the same size at any depth, while a perspective one grows with
    // z. With slopeX 1, nearZ 1 and farZ 1000 the half widths are 1 and 1000.
    const float nx = v.ortho ? v.halfW : v.slopeX * v.nearZ, ny = v.ortho ? v.halfH : v.slopeY * v.nearZ;
    const float fx = v.ortho ? v.halfW : v.slopeX * v.farZ, fy = v.ortho ? v.halfH : v.slopeY * v.farZ;
    const Vector3 local[8] = {{-nx, ny, v.nearZ}, {nx, ny, v.nearZ}, {nx, -ny, v.nearZ}, {-nx, -ny, v.nearZ},
                              {-fx, fy, v.farZ},  {fx, fy, v.farZ},  {fx, -fy, v.farZ},  {-fx, -fy, v.farZ}};
    for (int i = 0; i < 8; ++i) out[i] = transformPoint(camera, local[i]);
}

// The box's corners are taken into camera space and tested against one plane at a time. The answer
// errs towards visible: a box near a frustum corner can be outside without lying wholly behind a
// single plane.
bool RenderView::boxVisible(const Transform& w, const Vector3& lo, const Vector3& hi) const {
    const RenderView& v = *this;
    const Transform toCamera = combine(v.toCamera, w);
    Vector3 c[8];
    // The bits of i choose low or high per axis. i = 5 is binary 101 and picks hi.x, lo.y, hi.z.
    for (int i = 0; i < 8; ++i)
        c[i] = transformPoint(toCamera, {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    // Each plane as a test that is >= 0 inside.
    auto outside = [&](auto inside) {
        // One corner on or inside the plane is enough to keep the box for this plane.
        for (const Vector3& p : c)
            if (inside(p) >= 0) return false;
        return true;
    };
    if (outside([&](const Vector3& p) { return p.z - v.nearZ; })) return false;
    if (outside([&](const Vector3& p) { return v.farZ - p.z; })) return false;
    if (v.ortho) {
        if (outside([&](const Vector3& p) { return v.halfW - p.x; })) return false;
        if (outside([&](const Vector3& p) { return v.halfW + p.x; })) return false;
        if (outside([&](const Vector3& p) { return v.halfH - p.y; })) return false;
        if (outside([&](const Vector3& p) { return v.halfH + p.y; })) return false;
    } else {
        // The right side is at x = slopeX * z. With slope 1, the corner (3, 0, 2) gives 2 - 3 = -1
        // and lies outside.
        if (outside([&](const Vector3& p) { return v.slopeX * p.z - p.x; })) return false;
        if (outside([&](const Vector3& p) { return v.slopeX * p.z + p.x; })) return false;
        if (outside([&](const Vector3& p) { return v.slopeY * p.z - p.y; })) return false;
        if (outside([&](const Vector3& p) { return v.slopeY * p.z + p.y; })) return false;
    }
    return true;
}

// ---- camera and light entities ----------------------------------------------------

CameraEntity* CameraEntity::create(Entity* parent) {
    CameraEntity* c = new CameraEntity;
    // Without a display or a drawing buffer the viewport stays 0 by 0, and setupCamera() skips the
    // camera until CameraViewport() gives it a size.
    if (gxDisplay* display = currentDisplay())
        if (gxCanvas* buffer = display->findCanvas(GraphicsBuffer())) {
            const gxRect& r = buffer->viewport();
            c->viewportX = r.x0, c->viewportY = r.y0;
            c->viewportWidth = r.x1 - r.x0, c->viewportHeight = r.y1 - r.y0;
        }
    c->setParent(parent);
    c->insert();
    return c;
}

void CameraEntity::updateFrustum() {
    // Setters that change zoom, range or viewport must clear this flag, or the old size stays in
    // use.
    if (frustumValid) return;
    // Zoom 1 gives a width of twice nearZ, a 90 degree view across. Zoom 2 halves the width.
    frustumWidth = 2 * nearZ / zoom;
    // Height follows the viewport's shape: a width of 2 in a 640 by 480 viewport gives 1.5. An
    // empty viewport falls back to a square, avoiding a division by zero.
    frustumHeight = viewportWidth > 0 ? frustumWidth * float(viewportHeight) / float(viewportWidth) : frustumWidth;
    frustumValid = true;
}

LightEntity* LightEntity::create(int kind, Entity* parent) {
    LightEntity* l = new LightEntity;
    l->device_ = gxCurrentRenderDevice();
    l->light_ = l->device_ ? l->device_->createLight(kind) : nullptr;
    l->setParent(parent);
    l->insert();
    return l;
}

// The new entity must not share the original's device light, since each destructor frees its own.
// When the current device is not the one that made the original, the copy has no light.
LightEntity::LightEntity(const LightEntity& other) : SceneObject(other), device_(gxCurrentRenderDevice()) {
    // A copy gets a device light of its own with the same settings.
    if (other.light_ && device_ && device_ == other.device_) {
        // createLight() takes the command numbers, so the device's type is mapped back to 1, 2 or
        // 3.
        const int kind = other.light_->type == gxLight::Point ? 2 : other.light_->type == gxLight::Spot ? 3 : 1;
        light_ = device_->createLight(kind);
        if (light_) *light_ = *other.light_;
    }
}

LightEntity::~LightEntity() {
    // The light is freed only while the device that made it is still current, so a stored pointer
    // to another device is not used.
    if (light_ && device_ && gxCurrentRenderDevice() == device_) device_->freeLight(light_);
}

bool LightEntity::beginRender(float tween) {
    // Runs first, because the placement below reads tweenWorld.
    SceneObject::beginRender(tween);
    if (light_) {
        const Transform& t = tweenWorld;
        light_->setPosition(t.position.x, t.position.y, t.position.z);
        // Normalised so that a scaled entity does not pass its scale on as the length of the
        // direction.
        const Vector3 k = normalize(t.basis.k);
        light_->setDirection(k.x, k.y, k.z);
    }
    return true;
}

// ---- module -------------------------------------------------------------------------

std::span<const kvCommand> renderCommands() { return kCommands; }

// A new World also brings back the batch's default switches. The draw call total carries on.
void worldRenderCreate() {
    world = std::make_unique<World>();
    trisRendered = 0;
}

void worldRenderDestroy() { world.reset(); }

// One frame: collect the visible objects, let them compute their tween transforms, sort them into
// lists, then draw the reflections and the main view for each camera in order.
void RenderWorld(float tween) {
    gxRenderDevice& d = device();
    World& w = *world;
    w.objects.clear();
    w.lights.clear();
    w.cameras.clear();
    w.ordered.clear();
    w.unordered.clear();
    collectVisibleObjects(w.objects);
    // A pass of its own, so that no beginRender() call meets a flag still set on an object further
    // down the list.
    for (SceneObject* o : w.objects) o->tweenValid = false;
    for (SceneObject* o : w.objects) {
        // An object that declines is left out of the lists below and is not drawn this frame.
        if (!o->beginRender(tween)) continue;
        if (LightEntity* l = o->asLight()) {
            // A light entity without a device light has nothing to hand to the device.
            if (l->light()) w.lights.push_back(l->light());
        } else if (CameraEntity* c = o->asCamera()) {
            w.cameras.push_back({float(c->order), int(w.cameras.size()), c});
        } else if (ModelEntity* m = o->asModel()) {
            if (m->order != 0) w.ordered.push_back({float(m->order), int(w.ordered.size()), m});
            else w.unordered.push_back(m);
        }
    }
    // Highest order first; equal orders keep collection order.
    std::sort(w.ordered.begin(), w.ordered.end());
    std::sort(w.cameras.begin(), w.cameras.end());
    // The lights were placed by their beginRender() above, so the device receives this frame's
    // positions.
    d.beginScene(w.lights);
    for (const auto& c : w.cameras)
        if (setupCamera(d, *c.object)) {
            // Follows the camera's clear and precedes its main view, which then draws over the
            // reflections.
            renderReflections(d, *c.object);
            renderView(d, *c.object, false);
        }
    d.endScene();
    trisRendered = d.trianglesRendered();
    // Comes before the tween transforms are marked invalid below.
    updateSoundPlacement();
    // The tween transforms belong to this frame: nothing outside it (a
    // hidden bone next frame, a pick) may take them for current ones.
    for (SceneObject* o : w.objects) o->tweenValid = false;
}

void CaptureWorld() {
    requireScene3D();
    World& w = *world;
    // Borrows the list that RenderWorld() uses, and leaves it empty.
    w.objects.clear();
    collectVisibleObjects(w.objects);
    for (SceneObject* o : w.objects) o->capture();
    w.objects.clear();
}

int32_t TrisRendered() { return trisRendered; }

// The count grows over all frames, so the cost of one frame is the difference between two
// readings.
uint64_t worldDrawCalls() { return drawCalls; }

void setRenderFastPath(bool batching, bool cpuLighting) {
    // With no world the call has no effect and the choice is not remembered.
    if (!world) return;
    world->batch.enabled = batching;
    world->batch.cpuLighting = cpuLighting;
}

// Entry 0 belongs to the collision module, which has no count to report
// yet; every entry reads 0.
// Entry 0: the triangles the collision pass tested in the last update.
float Stats3D(int32_t type) { return type == 0 ? float(updateTriangleTests()) : 0; }

int32_t CreateCamera(int32_t parent) {
    requireScene3D();
    return CameraEntity::create(parentOf(parent))->handle();
}

void CameraZoom(int32_t camera, float zoom) {
    CameraEntity& c = cameraOf(camera);
    c.zoom = zoom;
    c.frustumValid = false;
}

void CameraRange(int32_t camera, float nearZ, float farZ) {
    CameraEntity& c = cameraOf(camera);
    c.nearZ = nearZ, c.farZ = farZ;
    // The frustum width depends on nearZ, so the cached size is dropped.
    c.frustumValid = false;
}

// Scales 0 to 255 down to 0 to 1. The values reach the device when the camera is next set up.
void CameraClsColor(int32_t camera, float red, float green, float blue) {
    CameraEntity& c = cameraOf(camera);
    c.clsRed = red / 255.0f, c.clsGreen = green / 255.0f, c.clsBlue = blue / 255.0f;
}

void CameraClsMode(int32_t camera, int32_t clsColor, int32_t clsZBuffer) {
    CameraEntity& c = cameraOf(camera);
    c.clsColor = clsColor != 0, c.clsDepth = clsZBuffer != 0;
}

void CameraProjMode(int32_t camera, int32_t mode) { cameraOf(camera).projMode = mode; }

void CameraViewport(int32_t camera, int32_t x, int32_t y, int32_t width, int32_t height) {
    CameraEntity& c = cameraOf(camera);
    c.viewportX = x, c.viewportY = y, c.viewportWidth = width, c.viewportHeight = height;
    c.frustumValid = false;
}

void CameraFogRange(int32_t camera, float nearZ, float farZ) {
    CameraEntity& c = cameraOf(camera);
    c.fogNear = nearZ, c.fogFar = farZ;
}

void CameraFogColor(int32_t camera, float red, float green, float blue) {
    CameraEntity& c = cameraOf(camera);
    c.fogRed = red / 255.0f, c.fogGreen = green / 255.0f, c.fogBlue = blue / 255.0f;
}

void CameraFogMode(int32_t camera, int32_t mode) { cameraOf(camera).fogMode = mode; }

int32_t CreateLight(int32_t type, int32_t parent) {
    requireScene3D();
    return LightEntity::create(type, parentOf(parent))->handle();
}

void LightColor(int32_t light, float red, float green, float blue) {
    // A light entity without a device light accepts the command and ignores it, while a handle
    // that is not a light is an error.
    if (gxLight* l = lightOf(light).light()) l->setColor(red / 255.0f, green / 255.0f, blue / 255.0f);
}

void LightRange(int32_t light, float range) {
    if (gxLight* l = lightOf(light).light()) l->setRange(range);
}

void LightConeAngles(int32_t light, float innerAngle, float outerAngle) {
    gxLight* l = lightOf(light).light();
    const float inner = std::clamp(innerAngle * kDegToRad, 0.0f, kPi);
    // The outer cone is at least as wide as the inner one: inner 60 and outer 30 degrees give 60
    // for both.
    const float outer = std::clamp(outerAngle * kDegToRad, inner, kPi);
    if (l) l->setConeAngles(inner, outer);
}

void EntityAutoFade(int32_t entity, float nearZ, float farZ) {
    ModelEntity* m = entityOf(entity).asModel();
    if (!m) kvRuntimeError("Entity is not a model");
    // From here on prepare() fades the model by its distance from the camera.
    m->autoFade = true;
    m->fadeNear = nearZ, m->fadeFar = farZ;
}

void EntityOrder(int32_t entity, int32_t order) {
    Entity& e = entityOf(entity);
    if (!e.asModel() && !e.asCamera()) kvRuntimeError("Entity is not a model or camera");
    // Higher orders go first, for cameras as well as models. A model with order 0 returns to the
    // unordered list in the next frame.
    e.asObject()->order = order;
}
