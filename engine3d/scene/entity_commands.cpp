// engine3d/scene/entity_commands.cpp: the entity commands. Entities are
// owned by the scene graph (entity.h); this file turns handles into
// entities, checking every handle whatever the debug mode, so a wrong
// handle is a runtime error rather than a stray pointer. Keeps the one
// TFormed result.
#include "engine3d/scene/entity_commands.h"

#include <cmath>

#include "core/handles.h"
#include "core/maths/angles.h"
#include "core/runtime.h"
#include "engine3d/brush/brush.h"
#include "engine3d/scene/scene_object.h"
#include "engine3d/scene3d.h"
#include "engine3d/texture/textures.h"
#include "language/str.h"

namespace {

// Last result of TFormPoint, TFormVector or TFormNormal.
Vector3 tformed;

// Each entry pairs a signature string with the function it runs. A leading %, # or $ gives an
// integer, float or string result and no mark means no result; the same marks introduce each
// parameter, and "=1" supplies a default. Parameters must stay in the order and of the types the
// C++ function takes.
const kvCommand kEntityCommands[] = {
    {"%CreatePivot%parent=0", fn(CreatePivot)},
    {"%CopyEntity%entity%parent=0", fn(CopyEntity)},
    {"FreeEntity%entity", fn(FreeEntity)},
    {"HideEntity%entity", fn(HideEntity)},
    {"ShowEntity%entity", fn(ShowEntity)},
    {"EntityParent%entity%parent%global=1", fn(EntityParent)},
    {"%GetParent%entity", fn(GetParent)},
    {"%CountChildren%entity", fn(CountChildren)},
    {"%GetChild%entity%index", fn(GetChild)},
    {"%FindChild%entity$name", fn(FindChild)},
    {"NameEntity%entity$name", fn(NameEntity)},
    {"$EntityName%entity", fn(EntityName)},
    {"$EntityClass%entity", fn(EntityClass)},
    {"ClearWorld%entities=1%brushes=1%textures=1", fn(ClearWorld)},
    {"PositionEntity%entity#x#y#z%global=0", fn(PositionEntity)},
    {"MoveEntity%entity#x#y#z", fn(MoveEntity)},
    {"TranslateEntity%entity#x#y#z%global=0", fn(TranslateEntity)},
    {"ScaleEntity%entity#x_scale#y_scale#z_scale%global=0", fn(ScaleEntity)},
    {"RotateEntity%entity#pitch#yaw#roll%global=0", fn(RotateEntity)},
    {"TurnEntity%entity#pitch#yaw#roll%global=0", fn(TurnEntity)},
    {"PointEntity%entity%target#roll=0", fn(PointEntity)},
    {"AlignToVector%entity#vector_x#vector_y#vector_z%axis#rate=1", fn(AlignToVector)},
    {"#EntityX%entity%global=0", fn(EntityX)},
    {"#EntityY%entity%global=0", fn(EntityY)},
    {"#EntityZ%entity%global=0", fn(EntityZ)},
    {"#EntityPitch%entity%global=0", fn(EntityPitch)},
    {"#EntityYaw%entity%global=0", fn(EntityYaw)},
    {"#EntityRoll%entity%global=0", fn(EntityRoll)},
    {"#GetMatElement%entity%row%column", fn(GetMatElement)},
    {"#EntityDistance%source_entity%destination_entity", fn(EntityDistance)},
    {"TFormPoint#x#y#z%source_entity%dest_entity", fn(TFormPoint)},
    {"TFormVector#x#y#z%source_entity%dest_entity", fn(TFormVector)},
    {"TFormNormal#x#y#z%source_entity%dest_entity", fn(TFormNormal)},
    {"#TFormedX", fn(TFormedX)},
    {"#TFormedY", fn(TFormedY)},
    {"#TFormedZ", fn(TFormedZ)},
    {"#VectorYaw#x#y#z", fn(VectorYaw)},
    {"#VectorPitch#x#y#z", fn(VectorPitch)},
    {"#DeltaYaw%src_entity%dest_entity", fn(DeltaYaw)},
    {"#DeltaPitch%src_entity%dest_entity", fn(DeltaPitch)},
};

// A parent argument: 0 is none, anything else must be a live entity.
Entity* parentOf(int32_t parent) {
    // Null is what setParent takes to mean the root list, so a result of this can be passed
    // straight on to it.
    if (!parent) return nullptr;
    Entity* p = kvFind<Entity>(parent);
    if (!p) kvRuntimeError("Parent entity does not exist");
    return p;
}

// An optional entity argument of the TForm commands: 0 means the world.
const Entity* spaceOf(int32_t entity) { return entity ? &entityOf(entity) : nullptr; }

// Entities that are not objects, such as those for which asObject keeps its default null, have no
// such state and are skipped.
void resetCollisionState(Entity& e) {
    if (SceneObject* o = e.asObject()) o->resetCollisionState();
}

// Copies `source` and its subtree in child order, without recursion; the
// copy ends up at the end of the root list, not yet inserted.
Entity* copyTree(const Entity& source) {
    // s walks the source in pre-order while d moves in step through the copy. For A with children
    // B and D, where B has a child C: B's copy goes under A's and C's under B's, then both
    // pointers climb back to B, and D's copy goes under the parent of B's copy, which is A's.
    Entity* top = source.clone();
    const Entity* s = &source;
    Entity* d = top;  // the copy of s
    for (;;) {
        if (s->firstChild()) {
            s = s->firstChild();
            Entity* c = s->clone();
            c->setParent(d);
            d = c;
            continue;
        }
        // Climb until a node has a further sibling. The test against source comes first, so the
        // walk ends there and siblings of the source are not copied along with it. A source
        // without children leaves the loop at once.
        while (s != &source && !s->nextSibling()) {
            s = s->parent();
            d = d->parent();
        }
        if (s == &source) break;
        s = s->nextSibling();
        Entity* c = s->clone();
        // Here d is the copy of the previous sibling, so the new copy belongs under its parent.
        // setParent appends, which keeps the child order.
        c->setParent(d->parent());
        d = c;
    }
    return top;
}

// Built from the rotation alone, so neither the entity's scale nor its parents' affects the angles
// read from it.
Matrix3 basisOf(const Entity& e, int32_t global) {
    return basisFromQuat(global ? e.worldRotation() : e.localRotation());
}

// The result refers into the entity, so copy it before changing the entity or one of its
// ancestors.
const Vector3& positionOf(const Entity& e, int32_t global) {
    return global ? e.worldPosition() : e.localPosition();
}

// Wraps an angle difference once into [-pi, pi) and turns it into degrees.
float wrappedDegrees(float a) {
    // One wrap is enough because callers pass the difference of two atan2 results, which lies
    // within two pi of zero. For example 3 - (-3) = 6 becomes about -0.283, or -16.2 degrees.
    if (a < -kPi) a += 2 * kPi;
    else if (a >= kPi) a -= 2 * kPi;
    return a * kRadToDeg;
}

}  // namespace

std::span<const kvCommand> entityCommands() { return kEntityCommands; }

void entitiesFreeAll() { destroyAllEntities(); }

Entity& entityOf(int32_t entity) { return kvLookup<Entity>(entity, "Entity does not exist"); }

// A dead handle is reported by entityOf first; the second message is for a live entity of another
// kind, such as one without collision state.
SceneObject& objectOf(int32_t entity) {
    SceneObject* o = entityOf(entity).asObject();
    if (!o) kvRuntimeError("Entity is not an object");
    return *o;
}

// ---- hierarchy, identity and visibility ------------------------------------

int32_t CreatePivot(int32_t parent) {
    requireScene3D();
    return PivotEntity::create(parentOf(parent))->handle();
}

int32_t CopyEntity(int32_t entity, int32_t parent) {
    requireScene3D();
    const Entity& source = entityOf(entity);
    Entity* p = parentOf(parent);
    // The animation module gives a copied animated hierarchy its own player.
    Entity* copy = copyTree(source);
    // The parent is set only once the whole copy exists. The parent may lie inside the source's
    // subtree, and linking the copy there earlier would make the walk in copyTree meet its own
    // output.
    copy->setParent(p);
    copy->insert();  // a copy is visible and enabled even when the source was hidden
    return copy->handle();
}

void FreeEntity(int32_t entity) {
    // Freeing 0 does nothing, so it is tested before entityOf looks the handle up.
    if (!entity) return;
    // The destructor frees the subtree and every handle in it; a listener
    // clears the listener reference in its own destructor.
    delete &entityOf(entity);
}

// Changes the flags of this entity only; those of its descendants stay as they are.
void HideEntity(int32_t entity) { entityOf(entity).setShown(false); }

void ShowEntity(int32_t entity) {
    Entity& e = entityOf(entity);
    e.setShown(true);
    resetCollisionState(e);
}

void EntityParent(int32_t entity, int32_t parent, int32_t global) {
    requireScene3D();
    Entity& e = entityOf(entity);
    Entity* p = parentOf(parent);
    // isWithin also counts the entity itself, so this refuses both the entity and its descendants
    // as the new parent. setParent merely asserts this, and the subtree walks would not end on a
    // cycle.
    if (p && p->isWithin(&e)) kvRuntimeError("Entity cannot be parented to itself!");
    if (p == e.parent()) return;
    if (global) {
        // Taken by value and before the move, since the reference would lead to a cache that
        // setParent marks stale. With plain unrotated, unscaled parents, an entity at world x 10
        // moved under a parent at x 4 gets local x 6 and stays at 10.
        const Transform world = e.worldTransform();
        e.setParent(p);
        e.setWorldTransform(world);
    } else {
        // The local values are kept and now count from the new parent, so the entity can jump in
        // the world: local x 6 under a parent at x 4 ends up at 10.
        e.setParent(p);
        resetCollisionState(e);
    }
}

int32_t GetParent(int32_t entity) {
    const Entity* p = entityOf(entity).parent();
    return p ? p->handle() : 0;
}

int32_t CountChildren(int32_t entity) { return entityOf(entity).countChildren(); }

int32_t GetChild(int32_t entity, int32_t index) {
    const Entity& e = entityOf(entity);
    // Children count from 1. An index of 2 drops to 1 at the first child and to 0 at the second,
    // whose handle is returned; an index past the last child gives 0. Each call walks the list
    // from its start.
    if (index < 1) return 0;
    for (const Entity* c = e.firstChild(); c; c = c->nextSibling())
        if (--index == 0) return c->handle();
    return 0;
}

int32_t FindChild(int32_t entity, StringRecord* name) {
    const Str wanted(name);
    // The search starts with the entity itself, so its own handle comes back when its name
    // matches. Among equal names the first in depth-first order wins.
    const Entity* found = entityOf(entity).findByName(wanted.view());
    return found ? found->handle() : 0;
}

void NameEntity(int32_t entity, StringRecord* name) {
    const Str text(name);
    entityOf(entity).setName(text.view());
}

StringRecord* EntityName(int32_t entity) { return kvNewString(entityOf(entity).name()); }

StringRecord* EntityClass(int32_t entity) { return kvNewString(entityOf(entity).className()); }

void ClearWorld(int32_t entities, int32_t brushes, int32_t textures) {
    // Each non-zero flag clears its own kind. Deleting the entities also removes their handles, so
    // handles a program still holds no longer find them.
    if (entities) destroyAllEntities();
    if (brushes) brushesFreeAll();
    if (textures) texturesFreeAll();
}

// ---- placement -------------------------------------------------------------

void PositionEntity(int32_t entity, float x, float y, float z, int32_t global) {
    Entity& e = entityOf(entity);
    if (global) e.setWorldPosition({x, y, z});
    else e.setLocalPosition({x, y, z});
}

void MoveEntity(int32_t entity, float x, float y, float z) {
    // The parent's rotation and scale still act on the result: moving by z 5 under a parent scaled
    // by 2 covers 10 world units.
    Entity& e = entityOf(entity);
    // Along the entity's own axes, unscaled, expressed in the parent's space.
    e.setLocalPosition(e.localPosition() + rotate(e.localRotation(), {x, y, z}));
}

void TranslateEntity(int32_t entity, float x, float y, float z, int32_t global) {
    Entity& e = entityOf(entity);
    // Under an unrotated parent scaled by 2, x 4 moves the entity 4 world units when global, by
    // changing its local x by 2, but 8 world units when not.
    if (global) e.setWorldPosition(e.worldPosition() + Vector3{x, y, z});
    else e.setLocalPosition(e.localPosition() + Vector3{x, y, z});
}

void ScaleEntity(int32_t entity, float xScale, float yScale, float zScale, int32_t global) {
    Entity& e = entityOf(entity);
    // The global scale is divided by the parent's world scale: asking for 2 under a parent scaled
    // by 4 stores 0.5.
    if (global) e.setWorldScale({xScale, yScale, zScale});
    else e.setLocalScale({xScale, yScale, zScale});
}

void RotateEntity(int32_t entity, float pitch, float yaw, float roll, int32_t global) {
    Entity& e = entityOf(entity);
    const Quat q = quatFromEulerDegrees(pitch, yaw, roll);
    if (global) e.setWorldRotation(q);
    else e.setLocalRotation(q);
}

void TurnEntity(int32_t entity, float pitch, float yaw, float roll, int32_t global) {
    Entity& e = entityOf(entity);
    // In these quaternion products the left factor applies first, as in world = local *
    // parentWorld, which is why the two cases below differ only in operand order.
    const Quat turn = quatFromEulerDegrees(pitch, yaw, roll);
    // About the world axes the turn comes after the world rotation; about
    // the entity's own axes it comes before the local rotation.
    if (global) e.setWorldRotation(e.worldRotation() * turn);
    else e.setLocalRotation(turn * e.localRotation());
}

void PointEntity(int32_t entity, int32_t target, float roll) {
    Entity& e = entityOf(entity);
    const Vector3 d = entityOf(target).worldPosition() - e.worldPosition();
    if (!isFinite(d)) return;  // no direction to aim along; keep the rotation
    // Pitch is measured against the horizontal distance. A target at offset (1, 1, 0) gives pitch
    // -45 and yaw -90 degrees. At offset zero both angles are zero, so the entity loses its old
    // rotation and keeps only the roll. Pitch and yaw are in radians here, hence the conversion of
    // roll alone.
    const float pitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
    const float yaw = -std::atan2(d.x, d.z);
    e.setWorldRotation(quatFromEuler(pitch, yaw, roll * kDegToRad));
}

void AlignToVector(int32_t entity, float vectorX, float vectorY, float vectorZ, int32_t axis, float rate) {
    Entity& e = entityOf(entity);
    Vector3 v{vectorX, vectorY, vectorZ};
    const float len = length(v);
    if (!(len > 0.000001f)) return;  // also refuses NaN and infinite vectors
    v = v / len;
    const Quat w = e.worldRotation();
    const Matrix3 b = basisFromQuat(w);
    // The rows are the entity's own axes in world space. 1 picks x, 2 picks y and every other
    // value picks z.
    const Vector3& a = axis == 1 ? b.i : axis == 2 ? b.j : b.k;
    const float d = dot(a, v);
    // Already aligned to within about 0.08 degrees. Going on would normalise a cross product of
    // almost no length.
    if (d >= 0.999999f) return;
    Quat turn;
    if (d <= -0.999999f) {
        // Opposite: no cross product to turn about, so use a fixed axis of
        // the entity perpendicular to the one being aligned.
        const Vector3& perpendicular = axis == 1 ? b.j : axis == 2 ? b.k : b.i;
        turn = quatFromAxisAngle(perpendicular, rate * 180 * kDegToRad);
    } else {
        // rate scales the angle: axes 90 degrees apart turn by 22.5 at rate 0.25. Swapping the
        // operands of the cross product would turn the other way. The two checks on d keep it
        // inside the range acos accepts.
        turn = quatFromAxisAngle(normalize(cross(v, a)), rate * std::acos(d));
    }
    e.setWorldRotation(w * turn);
}

// ---- queries ---------------------------------------------------------------

float EntityX(int32_t entity, int32_t global) { return positionOf(entityOf(entity), global).x; }
float EntityY(int32_t entity, int32_t global) { return positionOf(entityOf(entity), global).y; }
float EntityZ(int32_t entity, int32_t global) { return positionOf(entityOf(entity), global).z; }

float EntityPitch(int32_t entity, int32_t global) {
    // The angles are worked out afresh from the rotation, so they can differ from those given to
    // RotateEntity while describing the same orientation.
    const Matrix3 b = basisOf(entityOf(entity), global);
    return eulerFromBasis(b.i, b.j, b.k).pitch;
}

float EntityYaw(int32_t entity, int32_t global) {
    const Matrix3 b = basisOf(entityOf(entity), global);
    return eulerFromBasis(b.i, b.j, b.k).yaw;
}

float EntityRoll(int32_t entity, int32_t global) {
    const Matrix3 b = basisOf(entityOf(entity), global);
    return eulerFromBasis(b.i, b.j, b.k).roll;
}

float GetMatElement(int32_t entity, int32_t row, int32_t column) {
    const Transform& t = entityOf(entity).worldTransform();
    // Rows 0-2 are the basis, any higher row the position; indices outside
    // the matrix read as 0 instead of memory beside it.
    if (row < 0 || column < 0 || column > 2) return 0;
    // Row 3, column 0 is therefore the world x position.
    return (row > 2 ? t.position : t.basis.row(row))[column];
}

float EntityDistance(int32_t sourceEntity, int32_t destinationEntity) {
    return distance(entityOf(sourceEntity).worldPosition(), entityOf(destinationEntity).worldPosition());
}

void TFormPoint(float x, float y, float z, int32_t sourceEntity, int32_t destEntity) {
    const Entity* source = spaceOf(sourceEntity);
    const Entity* dest = spaceOf(destEntity);
    Vector3 v{x, y, z};
    // Goes from the source space to the world, then from the world into the destination. With a
    // source at x 10 and a destination at x 4, both unrotated and unscaled, x 1 becomes 11 and
    // then 7. If both are 0 the point is stored unchanged.
    if (source) v = transformPoint(source->worldTransform(), v);
    if (dest) v = transformPoint(inverse(dest->worldTransform()), v);
    tformed = v;
}

void TFormVector(float x, float y, float z, int32_t sourceEntity, int32_t destEntity) {
    const Entity* source = spaceOf(sourceEntity);
    const Entity* dest = spaceOf(destEntity);
    Vector3 v{x, y, z};
    // Only the basis is used, so positions do not matter, but scale does: (1, 0, 0) from a source
    // scaled by 2 becomes (2, 0, 0).
    if (source) v = v * source->worldTransform().basis;
    if (dest) v = v * inverse(dest->worldTransform().basis);
    tformed = v;
}

void TFormNormal(float x, float y, float z, int32_t sourceEntity, int32_t destEntity) {
    const Entity* source = spaceOf(sourceEntity);
    const Entity* dest = spaceOf(destEntity);
    Vector3 v{x, y, z};
    // The cofactor matrix keeps a normal perpendicular to its surface under uneven scale. With
    // scale (2, 1, 1), normal (1, 1, 0) becomes (1, 2, 0), still at right angles to the surface
    // direction (1, -1, 0), which becomes (2, -1, 0). It also changes the length, so the result is
    // normalised at the end.
    if (source) v = v * cofactor(source->worldTransform().basis);
    if (dest) v = v * cofactor(inverse(dest->worldTransform().basis));
    tformed = normalize(v);
}

float TFormedX() { return tformed.x; }
float TFormedY() { return tformed.y; }
float TFormedZ() { return tformed.z; }

// Uses the same sign as PointEntity: direction (1, 0, 0) gives -90.
float VectorYaw(float x, float y, float z) { return -std::atan2(x, z) * kRadToDeg; }

float VectorPitch(float x, float y, float z) { return -std::atan2(y, std::sqrt(x * x + z * z)) * kRadToDeg; }

float DeltaYaw(int32_t srcEntity, int32_t destEntity) {
    const Entity& src = entityOf(srcEntity);
    const Transform& t = src.worldTransform();
    const Vector3 k = t.basis.k;
    const Vector3 d = entityOf(destEntity).worldPosition() - t.position;
    // This is the target's yaw minus the entity's own, both negated as in VectorYaw, so facing +z
    // with the target towards +x gives -90.
    return wrappedDegrees(std::atan2(k.x, k.z) - std::atan2(d.x, d.z));
}

float DeltaPitch(int32_t srcEntity, int32_t destEntity) {
    const Entity& src = entityOf(srcEntity);
    const Transform& t = src.worldTransform();
    const Vector3 k = t.basis.k;
    const Vector3 d = entityOf(destEntity).worldPosition() - t.position;
    // Compares the two elevations above the horizontal: facing level with the target 45 degrees up
    // gives -45.
    return wrappedDegrees(std::atan2(k.y, std::sqrt(k.x * k.x + k.z * k.z)) -
                          std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)));
}
