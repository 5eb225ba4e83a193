// engine3d/scene/scene_object.cpp: scene objects' copy, collision-state
// reset, tween capture and render transform, and pivot creation.
#include "engine3d/scene/scene_object.h"

#include "engine3d/animation/animation_player.h"

namespace {

// Gathers the scene objects for a pass and prepares each one's motion and render transforms. The
// walk skips the whole subtree of an entity that fails the flag, and lists parents before their
// children. beginRender depends on that order, because it builds on the tween world transform its
// parent has just computed. capture stores the start of the blend, and resetCollisionState cuts
// the link to earlier motion.
template <class Flag>
void collectObjects(std::vector<SceneObject*>& out, Flag flag) {
    for (Entity* e = Entity::firstRoot(); e;) {
        if (!flag(*e)) {
            e = e->nextSkippingChildren(nullptr);
            continue;
        }
        if (SceneObject* o = e->asObject()) out.push_back(o);
        e = e->nextInSubtree(nullptr);
    }
}

}  // namespace

void collectVisibleObjects(std::vector<SceneObject*>& out) {
    collectObjects(out, [](const Entity& e) { return e.visible(); });
}

void collectEnabledObjects(std::vector<SceneObject*>& out) {
    collectObjects(out, [](const Entity& e) { return e.enabled(); });
}

// Members not listed keep their defaults. copyTree clones a node before its children, so copyFor
// runs while this copy has no children yet.
SceneObject::SceneObject(const SceneObject& other)
    : Entity(other),
      collisionType(other.collisionType),
      order(other.order),
      radii(other.radii),
      boxMin(other.boxMin),
      boxMax(other.boxMax),
      pickMode(other.pickMode),
      obscurer(other.obscurer),
      animation(other.animation ? other.animation->copyFor(*this) : nullptr),
      animKeys(other.animKeys) {}

SceneObject::~SceneObject() {
    delete animation;
    AnimationPlayer::objectDestroyed(*this);
}

void SceneObject::updateAnimation(float elapsed) {
    if (animation) animation->update(elapsed);
}

void SceneObject::resetCollisionState() {
    collisions.clear();
    velocity = {};
    // Equal previous and current transforms mean no movement so far in this step.
    previousWorld = worldTransform();
}

void SceneObject::capture() {
    // Local values are kept because the parent's own blend is applied separately in beginRender.
    capturedPosition = localPosition();
    capturedScale = localScale();
    capturedRotation = localRotation();
    captured = true;
}

bool SceneObject::beginRender(float tween) {
    const Transform* parentWorld = nullptr;
    if (Entity* p = parent())
        if (SceneObject* po = p->asObject(); po && po->tweenValid) parentWorld = &po->tweenWorld;
    if (tween == 1 || !captured) {
        renderTransform = localTransform();
    } else {
        // A captured x of 2 and a current x of 6 with tween 0.25 give 3.
        const Vector3 position = capturedPosition + (localPosition() - capturedPosition) * tween;
        const Vector3 scale = capturedScale + (localScale() - capturedScale) * tween;
        const Quat rotation = slerp(capturedRotation, localRotation(), tween);
        renderTransform = composeTransform(position, rotation, scale);
    }
    // Without a parent computed this frame, the parent's current world
    // transform stands in for it.
    if (parent() && !parentWorld) parentWorld = &parent()->worldTransform();
    tweenWorld = parentWorld ? combine(*parentWorld, renderTransform) : renderTransform;
    tweenValid = true;
    return true;
}

PivotEntity* PivotEntity::create(Entity* parent) {
    PivotEntity* pivot = new PivotEntity;
    // Linked before insert, so the pivot already has its parent when it is inserted.
    pivot->setParent(parent);
    pivot->insert();
    return pivot;
}
