// engine3d/collision/collision_commands.cpp: the collision and pick
// commands. Handles, types and record indices are checked whatever the
// debug mode: a wrong value is a runtime error, never a stray read.
#include "engine3d/collision/collision_commands.h"

#include <algorithm>
#include <cmath>

#include "core/handles.h"
#include "core/runtime.h"
#include "engine3d/collision/collision_world.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/render/camera_light.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene/scene_object.h"
#include "engine3d/scene3d.h"

namespace {

// The sigils mirror the C++ signatures below: % stands for an int32_t and # for a float, before
// the name for the result and before each parameter for its type, in the same order. A name
// without a leading sigil returns nothing, and "=" gives a default. A change to a signature has to
// be made in its string too.
const kvCommand kCollisionCommands[] = {
    {"Collisions%source_type%destination_type%method%response", fn(Collisions)},
    {"ClearCollisions", fn(ClearCollisions)},
    {"UpdateWorld#elapsed_time=1", fn(UpdateWorld)},
    {"EntityType%entity%collision_type%recursive=0", fn(EntityType)},
    {"%GetEntityType%entity", fn(GetEntityType)},
    {"EntityRadius%entity#x_radius#y_radius=0", fn(EntityRadius)},
    {"EntityBox%entity#x#y#z#width#height#depth", fn(EntityBox)},
    {"ResetEntity%entity", fn(ResetEntity)},
    {"%CountCollisions%entity", fn(CountCollisions)},
    {"#CollisionX%entity%collision_index", fn(CollisionX)},
    {"#CollisionY%entity%collision_index", fn(CollisionY)},
    {"#CollisionZ%entity%collision_index", fn(CollisionZ)},
    {"#CollisionNX%entity%collision_index", fn(CollisionNX)},
    {"#CollisionNY%entity%collision_index", fn(CollisionNY)},
    {"#CollisionNZ%entity%collision_index", fn(CollisionNZ)},
    {"#CollisionTime%entity%collision_index", fn(CollisionTime)},
    {"%CollisionEntity%entity%collision_index", fn(CollisionEntity)},
    {"%CollisionSurface%entity%collision_index", fn(CollisionSurface)},
    {"%CollisionTriangle%entity%collision_index", fn(CollisionTriangle)},
    {"%EntityCollided%entity%type", fn(EntityCollided)},
    {"EntityPickMode%entity%pick_geometry%obscurer=1", fn(EntityPickMode)},
    {"%LinePick#x#y#z#dx#dy#dz#radius=0", fn(LinePick)},
    {"%CameraPick%camera#viewport_x#viewport_y", fn(CameraPick)},
    {"%EntityPick%entity#range", fn(EntityPick)},
    {"#PickedX", fn(PickedX)},
    {"#PickedY", fn(PickedY)},
    {"#PickedZ", fn(PickedZ)},
    {"#PickedNX", fn(PickedNX)},
    {"#PickedNY", fn(PickedNY)},
    {"#PickedNZ", fn(PickedNZ)},
    {"#PickedTime", fn(PickedTime)},
    {"%PickedEntity", fn(PickedEntity)},
    {"%PickedSurface", fn(PickedSurface)},
    {"%PickedTriangle", fn(PickedTriangle)},
    {"%EntityVisible%src_entity%dest_entity", fn(EntityVisible)},
    {"CameraProject%camera#x#y#z", fn(CameraProject)},
    {"#ProjectedX", fn(ProjectedX)},
    {"#ProjectedY", fn(ProjectedY)},
    {"#ProjectedZ", fn(ProjectedZ)},
    {"%EntityInView%entity%camera", fn(EntityInView)},
};

// The shared projection record.
Vector3 projected;

// The camera a handle names, its frustum size up to date.
CameraEntity& cameraOf(int32_t handle) {
    // asCamera gives null for any other kind of entity. The code below dereferences the pointer
    // without another test, so it relies on kvRuntimeError not returning.
    CameraEntity* c = entityOf(handle).asCamera();
    if (!c) kvRuntimeError("Entity is not a camera");
    c->updateFrustum();
    return *c;
}

// Whether some camera-space point may lie inside the camera's view volume:
// false only when every point is outside one and the same plane. A
// perspective camera's volume is the frustum from near to far; an
// orthographic camera's is the box of the frustum's near rectangle.
bool pointsInView(const CameraEntity& c, const Vector3* points, int count) {
    // The frustum size is measured at the near plane, so dividing half of it by nearZ gives how
    // fast a perspective view widens with depth. With a width of 2 and nearZ 1 the slope is 1, and
    // at depth 10 the view reaches from -10 to 10.
    const float halfW = c.frustumWidth / 2, halfH = c.frustumHeight / 2;
    const float slopeX = halfW / c.nearZ, slopeY = halfH / c.nearZ;
    const bool ortho = c.projMode == 2;
    // Each plane as a signed distance that is >= 0 inside.
    auto allOutside = [&](auto inside) {
        // Written as "not negative" so that a point on the plane, or a NaN, counts as not outside.
        // In doubt the answer leans toward in view.
        for (int i = 0; i < count; ++i)
            if (!(inside(points[i]) < 0)) return false;
        return true;
    };
    // Each plane value is linear in the point, so when all corners of a box are negative the whole
    // box is outside. Only the sign matters, which is why the slanted side planes need no
    // normalising.
    if (allOutside([&](const Vector3& p) { return p.z - c.nearZ; })) return false;
    if (allOutside([&](const Vector3& p) { return c.farZ - p.z; })) return false;
    const auto sx = [&](const Vector3& p) { return ortho ? halfW : slopeX * p.z; };
    const auto sy = [&](const Vector3& p) { return ortho ? halfH : slopeY * p.z; };
    if (allOutside([&](const Vector3& p) { return sx(p) - p.x; })) return false;
    if (allOutside([&](const Vector3& p) { return sx(p) + p.x; })) return false;
    if (allOutside([&](const Vector3& p) { return sy(p) - p.y; })) return false;
    if (allOutside([&](const Vector3& p) { return sy(p) + p.y; })) return false;
    // This is a conservative answer: a box near a corner of the volume can be outside it without
    // lying wholly behind a single plane, and still counts as in view.
    return true;
}

void checkType(int32_t type) {
    if (type < 0 || type >= kCollisionTypes) kvRuntimeError("EntityType ID must be in the range 0...999");
}

// Indices start at 1, so index 1 reads collisions[0], and an empty list rejects every index. The
// test against 1 comes first, so the cast to size_t never sees a negative number.
const CollisionRecord& recordOf(int32_t entity, int32_t index) {
    const SceneObject& o = objectOf(entity);
    if (index < 1 || size_t(index) > o.collisions.size()) kvRuntimeError("Collision index out of range");
    // The list holds pointers and the result refers to the record itself. Callers read one field
    // at once and keep no reference.
    return *o.collisions[size_t(index) - 1];
}

}  // namespace

std::span<const kvCommand> collisionCommands() { return kCollisionCommands; }

void collisionsSceneDestroy() {
    collisionsReset();
    // Keeps ProjectedX, ProjectedY and ProjectedZ from reporting a point of the destroyed scene.
    projected = {};
}

// ---- rules and the update pass ----------------------------------------------

void Collisions(int32_t sourceType, int32_t destinationType, int32_t method, int32_t response) {
    requireScene3D();
    // Both types are checked before the rule is added, so a bad one leaves the rules as they were.
    checkType(sourceType);
    checkType(destinationType);
    addCollisionRule(sourceType, destinationType, method, response);
}

void ClearCollisions() {
    requireScene3D();
    clearCollisionRules();
}

void UpdateWorld(float elapsedTime) {
    requireScene3D();
    updateCollisions(elapsedTime);
}

void EntityType(int32_t entity, int32_t collisionType, int32_t recursive) {
    // The handle and the type are both checked before anything is written, so an error never
    // leaves a subtree half changed.
    SceneObject& top = objectOf(entity);
    checkType(collisionType);
    if (!recursive) {
        top.collisionType = collisionType;
        top.resetCollisionState();
        return;
    }
    // The walk starts at the entity itself and is bounded by its subtree. Entities that are not
    // scene objects are passed over, but the walk goes on from them.
    for (Entity* e = &top; e; e = e->nextInSubtree(&top)) {
        if (SceneObject* o = e->asObject()) {
            o->collisionType = collisionType;
            o->resetCollisionState();
        }
    }
}

int32_t GetEntityType(int32_t entity) { return objectOf(entity).collisionType; }

void EntityRadius(int32_t entity, float xRadius, float yRadius) {
    // Z always takes the X radius, and a Y radius of 0, which is also the default, means the same
    // as X: (2, 0) gives {2, 2, 2} and (1, 3) gives {1, 3, 1}.
    objectOf(entity).radii = {xRadius, yRadius != 0 ? yRadius : xRadius, xRadius};
}

void EntityBox(int32_t entity, float x, float y, float z, float width, float height, float depth) {
    SceneObject& o = objectOf(entity);
    // Sizes may be negative, so the two corners are sorted per axis: x = 1 with width = -3 gives
    // the range -2 to 1.
    const Vector3 a{x, y, z}, b{x + width, y + height, z + depth};
    o.boxMin = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    o.boxMax = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

void ResetEntity(int32_t entity) { objectOf(entity).resetCollisionState(); }

// ---- collision records ------------------------------------------------------

int32_t CountCollisions(int32_t entity) { return int32_t(objectOf(entity).collisions.size()); }
float CollisionX(int32_t entity, int32_t collisionIndex) { return recordOf(entity, collisionIndex).point.x; }
float CollisionY(int32_t entity, int32_t collisionIndex) { return recordOf(entity, collisionIndex).point.y; }
float CollisionZ(int32_t entity, int32_t collisionIndex) { return recordOf(entity, collisionIndex).point.z; }
float CollisionNX(int32_t entity, int32_t collisionIndex) { return recordOf(entity, collisionIndex).normal.x; }
float CollisionNY(int32_t entity, int32_t collisionIndex) { return recordOf(entity, collisionIndex).normal.y; }
float CollisionNZ(int32_t entity, int32_t collisionIndex) { return recordOf(entity, collisionIndex).normal.z; }
float CollisionTime(int32_t entity, int32_t collisionIndex) { return recordOf(entity, collisionIndex).time; }

// The other party's handle; 0 once that entity has been freed.
int32_t CollisionEntity(int32_t entity, int32_t collisionIndex) {
    const int32_t other = recordOf(entity, collisionIndex).other;
    return kvFind<Entity>(other) ? other : 0;
}

int32_t CollisionSurface(int32_t entity, int32_t collisionIndex) {
    return recordOf(entity, collisionIndex).surface;
}

int32_t CollisionTriangle(int32_t entity, int32_t collisionIndex) {
    return recordOf(entity, collisionIndex).triangle;
}

// Returns the first record, in list order, whose other party still exists and has the type now.
// The type is read at call time, not at contact time, so a later EntityType call changes the
// answer. Freed entities are skipped, and 0 means no match.
int32_t EntityCollided(int32_t entity, int32_t type) {
    for (const CollisionRecord* rec : objectOf(entity).collisions) {
        Entity* other = kvFind<Entity>(rec->other);
        SceneObject* o = other ? other->asObject() : nullptr;
        if (o && o->collisionType == type) return rec->other;
    }
    return 0;
}

// ---- picking ----------------------------------------------------------------

void EntityPickMode(int32_t entity, int32_t pickGeometry, int32_t obscurer) {
    SceneObject& o = objectOf(entity);
    o.pickMode = pickGeometry;
    o.obscurer = obscurer != 0;
}

int32_t LinePick(float x, float y, float z, float dx, float dy, float dz, float radius) {
    requireScene3D();
    return pickAlong({x, y, z}, {dx, dy, dz}, radius).entity;
}

int32_t CameraPick(int32_t camera, float viewportX, float viewportY) {
    CameraEntity& c = cameraOf(camera);
    const float w = c.frustumWidth, h = c.frustumHeight, n = c.nearZ, f = c.farZ;
    // A viewport without size picks through its centre.
    const float W = c.viewportWidth > 0 ? float(c.viewportWidth) : 1.0f;
    const float H = c.viewportHeight > 0 ? float(c.viewportHeight) : 1.0f;
    // Turns a viewport position into an offset on the near plane, flipping Y because viewport Y
    // grows downwards. With W = 800 and w = 2, viewportX = 600 gives (0.75 - 0.5) * 2 = 0.5.
    const float x = (viewportX / W - 0.5f) * w, y = (0.5f - viewportY / H) * h;
    Vector3 from, to;
    if (c.projMode == 2) {
        // Orthographic rays run parallel to the view axis, so only the start and end depths
        // differ. They start at the camera's own depth, not at the near plane.
        from = {x, y, 0};
        to = {x, y, f};
    } else {
        // The ray leaves the camera's origin, so the near-plane offset grows by f / n on the way
        // to the far plane: 0.5 at n = 1 becomes 500 at f = 1000.
        to = {x * f / n, y * f / n, f};
    }
    const Transform& world = c.worldTransform();
    // Both ends are transformed as points and then subtracted, so the camera's position cancels
    // out and the vector spans the whole way to the far plane.
    const Vector3 start = transformPoint(world, from);
    return pickAlong(start, transformPoint(world, to) - start, 0).entity;
}

int32_t EntityPick(int32_t entity, float range) {
    const Transform& world = entityOf(entity).worldTransform();
    // The Z axis is used with its scale, so range counts in the entity's own units: with a Z scale
    // of 2, a range of 10 reaches 20 world units.
    return pickAlong(world.position, world.basis.k * range, 0).entity;
}

float PickedX() { return lastPick().point.x; }
float PickedY() { return lastPick().point.y; }
float PickedZ() { return lastPick().point.z; }
float PickedNX() { return lastPick().collision.normal.x; }
float PickedNY() { return lastPick().collision.normal.y; }
float PickedNZ() { return lastPick().collision.normal.z; }
float PickedTime() { return lastPick().collision.time; }
int32_t PickedEntity() {
    // The picked entity may have been freed since the pick, so its handle is looked up again and 0
    // is returned when it is gone.
    const int32_t e = lastPick().entity;
    return kvFind<Entity>(e) ? e : 0;
}
int32_t PickedSurface() { return lastPick().collision.surface; }
int32_t PickedTriangle() { return lastPick().collision.triangle; }

int32_t EntityVisible(int32_t srcEntity, int32_t destEntity) {
    return objectsSeeEachOther(objectOf(srcEntity), objectOf(destEntity)) ? 1 : 0;
}

// ---- projection ---------------------------------------------------------------

void CameraProject(int32_t camera, float x, float y, float z) {
    CameraEntity& c = cameraOf(camera);
    // The inverse brings the world point into camera space, where Z is the depth along the view.
    const Vector3 p = transformPoint(inverse(c.worldTransform()), {x, y, z});
    const float w = c.frustumWidth, h = c.frustumHeight, n = c.nearZ;
    const float W = float(c.viewportWidth), H = float(c.viewportHeight);
    // Cleared first, so a point that cannot be projected reads as zeros instead of the previous
    // result. A successful projection stores the near distance in Z.
    projected = {};
    if (c.projMode == 2) {
        // There is no depth test here, so points behind the camera or past the far plane are
        // projected as well.
        projected = {(p.x / w + 0.5f) * W, (0.5f - p.y / h) * H, n};
    } else if (p.z > 0 && p.z <= c.farZ) {
        // Similar triangles bring the point onto the near plane, the reverse of the mapping in
        // CameraPick. With n = 1, x = 2, z = 4, w = 2 and W = 800, the offset is 0.5 and the
        // result (0.25 + 0.5) * 800 = 600. The z > 0 test also keeps the division valid.
        projected = {(n * p.x / p.z / w + 0.5f) * W, (0.5f - n * p.y / p.z / h) * H, n};
    }
    // A camera with a singular transform projects nothing.
    if (!std::isfinite(projected.x) || !std::isfinite(projected.y)) projected = {};
}

float ProjectedX() { return projected.x; }
float ProjectedY() { return projected.y; }
float ProjectedZ() { return projected.z; }

int32_t EntityInView(int32_t entity, int32_t camera) {
    Entity& e = entityOf(entity);
    CameraEntity& c = cameraOf(camera);
    const Transform toCamera = inverse(c.worldTransform());
    Vector3 points[8];
    int count = 1;
    // The entity's position alone is tested unless a mesh with a usable box replaces it below.
    points[0] = transformPoint(toCamera, e.worldPosition());
    if (ModelEntity* m = e.asModel())
        if (MeshEntity* mesh = m->asMesh(); mesh && mesh->geometry().updateBox()) {
            const Vector3 lo = mesh->geometry().boxMin, hi = mesh->geometry().boxMax;
            // Joins both steps, entity to world and world to camera, so each corner is transformed
            // once. The box turns with the entity and is not refitted to the axes.
            const Transform t = combine(toCamera, e.worldTransform());
            // The bits of i choose the low or high side on X, Y and Z: i = 5 is binary 101 and
            // gives hi.x, lo.y, hi.z. Corner 0 overwrites the position stored above.
            for (int i = 0; i < 8; ++i)
                points[i] = transformPoint(t, {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
            count = 8;
        }
    return pointsInView(c, points, count) ? 1 : 0;
}
