// engine3d/scene/scene_object.h: SceneObject, the entity that takes part in
// updates and rendering, with the per-object state the collision, picking,
// rendering, sound and animation modules keep; PivotEntity, the plain
// transform node; and ModelEntity, the base of every drawable kind.
//
// This file declares the fields and hooks; the modules named beside them
// give them meaning. Concrete kinds (cameras, lights, meshes, sprites, ...)
// derive from these classes in their own modules.
#pragma once

#include <cstdint>
#include <vector>

#include "engine3d/animation/keyset.h"
#include "engine3d/brush/brush.h"
#include "engine3d/scene/entity.h"

struct Collision;        // the best contact of a sweep (collision module)
struct CollisionRecord;  // one recorded contact (collision module, pooled)
class AnimationPlayer;   // animation module
class gxMeshBuffer;
class Texture;           // texture module
class SpriteEntity;
class TerrainEntity;
class PlaneEntity;
class MeshEntity;
class Md2Entity;
class BspEntity;
struct RenderView;       // render module

class SceneObject : public Entity {
public:
    SceneObject* asObject() override { return this; }

    // Tests a swept sphere (radius 0: a ray) from `start` along `direction`
    // against this object's geometry placed by `transform`. Returns true and
    // updates `best` when it finds a contact closer than best's time.
    // Objects without geometry never report a hit.
    virtual bool collide(const Vector3& start, const Vector3& direction, float radius, Collision& best,
                         const Transform& transform) {
        return false;
    }
    // Stores the tween start state: the local values as they are now.
    virtual void capture();
    // Advances the attached animation by `elapsed` (animation module).
    virtual void updateAnimation(float elapsed);
    // Computes this frame's render transform (local) and tween world
    // transform from the captured state and the current one: with tween 1
    // or nothing captured, the current transforms. A parent's tween world
    // transform must already be computed for this frame, as a pre-order
    // walk of the visible objects does. Returns whether to draw.
    virtual bool beginRender(float tween);

    // Clears the collision list, zeroes the velocity and makes the previous
    // world transform the current world transform.
    void resetCollisionState();

    // Collisions.
    int32_t collisionType = 0;
    int32_t order = 0;  // drawing order (0: depth-sorted)
    Vector3 radii{1, 1, 1};  // x radius, y radius, x radius again
    std::vector<CollisionRecord*> collisions;  // records of the last update; the pool owns them
    // Tween capture.
    bool captured = false;
    // Collision box in the object's own space.
    Vector3 boxMin{-1, -1, -1}, boxMax{1, 1, 1};
    // Picking.
    int32_t pickMode = 0;
    bool obscurer = false;
    // Update step: time step of the last update and the world position
    // change per unit of it (3D sound).
    float elapsed = 0;
    Vector3 velocity;
    // Channel handles started by EmitSound at this object; destroying the
    // object drops the list and lets the channels finish on their own.
    std::vector<int32_t> soundChannels;
    Vector3 capturedPosition, capturedScale{1, 1, 1};
    Quat capturedRotation;
    // World transform at the start of the current update step.
    Transform previousWorld;
    // Rendering: this frame's interpolated local and world transforms, and
    // whether the world one has been computed this frame.
    Transform renderTransform, tweenWorld;
    bool tweenValid = false;
    // Attached animation player, owned by this object (null: none).
    AnimationPlayer* animation = nullptr;
    // Animation keys under construction (SetAnimKey, loaders), turned into
    // a sequence by the player; shared with copies until either edits them.
    KeySetRef animKeys;

    // Frees the animation player and drops this object from any player
    // that animates it.
    ~SceneObject() override;

protected:
    SceneObject() = default;
    // Copies the node's own state: transform, name, visibility, collision
    // type, order, radii, box, pick mode, obscurer and animation keys under
    // construction. A player is copied as a player of the copied subtree
    // (same sequences, shared keys, stopped). Collisions, velocity, sound
    // channels and capture state start empty.
    SceneObject(const SceneObject& other);
};

class PivotEntity final : public SceneObject {
public:
    // A pivot at the end of the root list, not yet inserted (loaders build
    // their hierarchy first and insert its top node at the end).
    PivotEntity() = default;
    // Runs the creation steps: a new pivot under `parent` (null: a root).
    static PivotEntity* create(Entity* parent);

    PivotEntity* clone() const override { return new PivotEntity(*this); }
    const char* className() const override { return "Pivot"; }

private:
    PivotEntity(const PivotEntity&) = default;
};

// One queued draw: a range of a vertex buffer with the brush to draw it
// with. The brush belongs to the model that queued the operation and lives
// at least until the queue is drawn.
struct RenderOp {
    gxMeshBuffer* buffer;
    int firstVertex, vertexCount, firstTriangle, triangleCount;
    const Brush* brush;
};

// The base of every kind that draws geometry. The property operations
// below change the model's brush and mark it changed; kinds with more
// state of their own override them.
class ModelEntity : public SceneObject {
public:
    ModelEntity* asModel() override { return this; }
    // Also stores the brush alpha as the captured alpha.
    void capture() override;
    // Also computes the render alpha; a model at alpha 0 or below is not
    // drawn.
    bool beginRender(float tween) override;

    // The effective brush changed (render module passes the merged brush).
    virtual void applyRenderBrush(const Brush& brush) {}
    // Queues this model's geometry for the view being drawn.
    virtual void render(const RenderView& view) {}
    // The model kinds' own queries: the entity itself when of that kind.
    virtual SpriteEntity* asSprite() { return nullptr; }
    virtual TerrainEntity* asTerrain() { return nullptr; }
    virtual PlaneEntity* asPlane() { return nullptr; }
    virtual MeshEntity* asMesh() { return nullptr; }
    virtual Md2Entity* asMd2() { return nullptr; }
    virtual BspEntity* asBsp() { return nullptr; }
    // Property changes forwarded by the entity property commands.
    virtual void setBrush(const Brush& b) { brush = b, brushChanged = true; }
    virtual void setColor(float red, float green, float blue) { brush.setColor(red, green, blue), brushChanged = true; }
    virtual void setAlpha(float alpha) { brush.setAlpha(alpha), brushChanged = true; }
    virtual void setShininess(float shininess) { brush.setShininess(shininess), brushChanged = true; }
    virtual void setTexture(int index, Texture* texture, int frame) {
        brush.setTexture(index, texture, frame), brushChanged = true;
    }
    virtual void setBlend(int blend) { brush.setBlend(blend), brushChanged = true; }
    virtual void setFX(int fx) { brush.setFX(fx), brushChanged = true; }

    // Queues an operation on the opaque or the blended queue, by the
    // brush's effective blend.
    void queue(const RenderOp& op) { queues[op.brush->effectiveBlend() != 0 ? 1 : 0].push_back(op); }

    Brush brush;             // the model's own brush
    Brush renderBrush;       // the brush as last applied, with the render alpha
    bool brushChanged = true;
    float capturedAlpha = 1;
    float renderAlpha = 1;
    bool autoFade = false;
    float fadeNear = 0, fadeFar = 0;
    // Opaque (0) and blended (1) operations of the current view; empty
    // between views, their storage kept for the next.
    std::vector<RenderOp> queues[2];

protected:
    ModelEntity() = default;
    ModelEntity(const ModelEntity& other)
        : SceneObject(other),
          brush(other.brush),
          renderBrush(other.renderBrush),
          autoFade(other.autoFade),
          fadeNear(other.fadeNear),
          fadeFar(other.fadeFar) {}
};

// Pre-order walks of the root list that append each entity's object to
// `out`, not descending below an entity that is hidden (render passes) or
// disabled (update passes).
void collectVisibleObjects(std::vector<SceneObject*>& out);
void collectEnabledObjects(std::vector<SceneObject*>& out);
