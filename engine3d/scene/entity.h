// engine3d/scene/entity.h: Entity, the node of the 3D scene graph: a name,
// a place among its parent's children (or in the root list), visibility,
// and a local transform with a lazily rebuilt world transform.
//
// The tree owns its nodes: destroying an entity destroys its subtree.
// An entity gets its program handle when it is inserted (creation steps);
// entities built by a loader stay handle-less until their top node is
// inserted. Kind-specific state lives in the derived classes
// (scene_object.h and the camera, light, mesh, ... modules).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/handles.h"
#include "core/maths/transform.h"

class SceneObject;
class CameraEntity;
class LightEntity;
class ModelEntity;
class MirrorEntity;
class ListenerEntity;

class Entity {
public:
    static constexpr HandleKind kHandleKind = HandleKind::Entity;

    Entity& operator=(const Entity&) = delete;
    // Destroys each child (always the current first one), then leaves the
    // parent's child list or the root list and forgets the handle.
    virtual ~Entity();

    // A new node with this node's own state and no children, placed at the
    // end of the root list.
    virtual Entity* clone() const = 0;
    // What EntityClass returns: "Pivot", "Mesh", ...
    virtual const char* className() const = 0;

    // The entity itself when it is of that kind, else null.
    virtual SceneObject* asObject() { return nullptr; }
    virtual CameraEntity* asCamera() { return nullptr; }
    virtual LightEntity* asLight() { return nullptr; }
    virtual ModelEntity* asModel() { return nullptr; }
    virtual MirrorEntity* asMirror() { return nullptr; }
    virtual ListenerEntity* asListener() { return nullptr; }

    // Creation steps for this entity and every descendant: give each a
    // handle, set visible and enabled, reset each object's collision state.
    void insert();
    int32_t handle() const { return handle_; }

    // Hierarchy. setParent appends to the new parent's child list (null:
    // the root list) and invalidates; the same parent again does nothing.
    void setParent(Entity* parent);
    Entity* parent() const { return parent_; }
    Entity* firstChild() const { return firstChild_; }
    Entity* lastChild() const { return lastChild_; }
    Entity* nextSibling() const { return next_; }
    Entity* prevSibling() const { return prev_; }
    int countChildren() const;
    // Whether this entity is `other` or lies in other's subtree.
    bool isWithin(const Entity* other) const;
    // Pre-order successor of this node within the subtree of `top` (null
    // after the last one; top null: the whole forest, root after root).
    // Walks without recursion or allocation.
    Entity* nextInSubtree(const Entity* top) const;
    // The same successor, skipping this node's own subtree.
    Entity* nextSkippingChildren(const Entity* top) const;
    // Depth-first search for an exact name: this entity first, then each
    // child subtree in order.
    Entity* findByName(std::string_view name);

    const std::string& name() const { return name_; }
    void setName(std::string_view name) { name_ = name; }

    bool visible() const { return visible_; }
    bool enabled() const { return enabled_; }
    // Hide clears both flags, show sets both.
    void setShown(bool shown) { visible_ = enabled_ = shown; }

    // Local values, relative to the parent.
    const Vector3& localPosition() const { return position_; }
    const Vector3& localScale() const { return scale_; }
    const Quat& localRotation() const { return rotation_; }
    void setLocalPosition(const Vector3& p);
    void setLocalScale(const Vector3& s);
    // Stores the rotation normalised.
    void setLocalRotation(const Quat& q);
    // Position, scale and rotation taken apart from a transform.
    void setLocalTransform(const Transform& t);
    // Rotation, scale and position as one transform (cached).
    const Transform& localTransform() const;

    // World values. The references stay valid until this entity or an
    // ancestor changes; copy them to keep them longer.
    const Transform& worldTransform() const;
    const Vector3& worldPosition() const { return worldTransform().position; }
    // Product of the local rotations along the parent chain.
    const Quat& worldRotation() const;
    // Component-wise product of the local scales along the chain
    // (rotations are not taken into account).
    const Vector3& worldScale() const;
    // The setters turn world values into local ones through the parent.
    void setWorldPosition(const Vector3& p);
    void setWorldScale(const Vector3& s);
    void setWorldRotation(const Quat& q);
    void setWorldTransform(const Transform& t);

    // Marks the world caches of this entity and its subtree stale. Stops at
    // nodes already stale: a stale node's subtree is always stale.
    void invalidate();

    // How many world transforms have been rebuilt since the program
    // started: shows that only stale nodes are recomputed.
    static uint64_t worldRebuildCount();

    // The entities without a parent, oldest first.
    static Entity* firstRoot();

protected:
    // A node at the end of the root list with default state.
    Entity();
    // A node at the end of the root list with `other`'s name, visibility
    // and local transform; no children, no handle. Used by clone().
    Entity(const Entity& other);

private:
    enum : uint32_t {
        kLocalStale = 1u << 0,
        kWorldStale = 1u << 1,
        kRotationStale = 1u << 2,
        kScaleStale = 1u << 3,
        kWorldBits = kWorldStale | kRotationStale | kScaleStale,
    };

    void link(Entity* parent);
    void unlink();
    void localChanged();
    template <class Rebuild>
    void refresh(uint32_t bit, Rebuild rebuild) const;

    Entity* next_ = nullptr;
    Entity* prev_ = nullptr;
    Entity* parent_ = nullptr;
    Entity* firstChild_ = nullptr;
    Entity* lastChild_ = nullptr;
    int32_t handle_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    std::string name_;
    mutable uint32_t invalid_ = kLocalStale | kWorldBits;
    Quat rotation_;
    Vector3 position_;
    Vector3 scale_{1, 1, 1};
    mutable Transform local_;
    mutable Quat worldRotation_;
    mutable Vector3 worldScale_{1, 1, 1};
    mutable Transform world_;
};

// Frees every entity: destroys the head of the root list until it is empty.
void destroyAllEntities();
