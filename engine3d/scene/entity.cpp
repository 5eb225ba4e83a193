// engine3d/scene/entity.cpp: the scene graph's links, the root list and
// the lazily rebuilt transforms. Every walk over a subtree or up a parent
// chain is a loop, so a deep hierarchy from a hostile model file cannot
// overflow the stack.
#include "engine3d/scene/entity.h"

#include <cassert>

#include "engine3d/scene/scene_object.h"

namespace {

Entity* rootHead = nullptr;
Entity* rootTail = nullptr;
uint64_t worldRebuilds = 0;

}  // namespace

Entity::Entity() { link(nullptr); }

Entity::Entity(const Entity& other)
    : visible_(other.visible_),
      enabled_(other.enabled_),
      name_(other.name_),
      rotation_(other.rotation_),
      position_(other.position_),
      scale_(other.scale_) {
    link(nullptr);
}

Entity::~Entity() {
    // Free the subtree leaf first, always taking the current first child,
    // with a loop: each deleted node is childless, so no destructor
    // recurses however deep the tree is.
    for (Entity* e = firstChild_; e;) {
        if (e->firstChild_) {
            e = e->firstChild_;
            continue;
        }
        Entity* up = e->parent_;
        delete e;
        e = up == this ? firstChild_ : up;
    }
    unlink();
    if (handle_) kvHandles().remove(handle_);
}

Entity* Entity::firstRoot() { return rootHead; }

void destroyAllEntities() {
    while (Entity* e = Entity::firstRoot()) delete e;
}

void Entity::link(Entity* parent) {
    parent_ = parent;
    Entity*& head = parent ? parent->firstChild_ : rootHead;
    Entity*& tail = parent ? parent->lastChild_ : rootTail;
    prev_ = tail;
    next_ = nullptr;
    (tail ? tail->next_ : head) = this;
    tail = this;
}

void Entity::unlink() {
    Entity*& head = parent_ ? parent_->firstChild_ : rootHead;
    Entity*& tail = parent_ ? parent_->lastChild_ : rootTail;
    (prev_ ? prev_->next_ : head) = next_;
    (next_ ? next_->prev_ : tail) = prev_;
    next_ = prev_ = parent_ = nullptr;
}

void Entity::insert() {
    for (Entity* e = this; e; e = e->nextInSubtree(this)) {
        if (!e->handle_) e->handle_ = kvHandles().add(kHandleKind, e);
        e->setShown(true);
        if (SceneObject* o = e->asObject()) o->resetCollisionState();
    }
}

void Entity::setParent(Entity* parent) {
    assert(!parent || !parent->isWithin(this));  // callers refuse cycles
    if (parent == parent_) return;
    unlink();
    link(parent);
    invalidate();
}

int Entity::countChildren() const {
    int n = 0;
    for (const Entity* c = firstChild_; c; c = c->next_) ++n;
    return n;
}

bool Entity::isWithin(const Entity* other) const {
    for (const Entity* e = this; e; e = e->parent_)
        if (e == other) return true;
    return false;
}

Entity* Entity::nextInSubtree(const Entity* top) const {
    return firstChild_ ? firstChild_ : nextSkippingChildren(top);
}

Entity* Entity::nextSkippingChildren(const Entity* top) const {
    for (const Entity* e = this; e && e != top; e = e->parent_)
        if (e->next_) return e->next_;
    return nullptr;
}

Entity* Entity::findByName(std::string_view name) {
    for (Entity* e = this; e; e = e->nextInSubtree(this))
        if (e->name_ == name) return e;
    return nullptr;
}

// ---- setters ---------------------------------------------------------------

void Entity::localChanged() {
    invalid_ |= kLocalStale;
    invalidate();
}

void Entity::invalidate() {
    if ((invalid_ & kWorldBits) == kWorldBits) return;
    invalid_ |= kWorldBits;
    // Walk the subtree, skipping below children that are already stale.
    for (Entity* e = firstChild_; e;) {
        if ((e->invalid_ & kWorldBits) != kWorldBits) {
            e->invalid_ |= kWorldBits;
            if (e->firstChild_) {
                e = e->firstChild_;
                continue;
            }
        }
        // Next sibling, or the next sibling of the nearest ancestor below this.
        while (e != this && !e->next_) e = e->parent_;
        if (e == this) break;
        e = e->next_;
    }
}

void Entity::setLocalPosition(const Vector3& p) {
    position_ = p;
    localChanged();
}

void Entity::setLocalScale(const Vector3& s) {
    scale_ = s;
    localChanged();
}

void Entity::setLocalRotation(const Quat& q) {
    rotation_ = normalize(q);
    localChanged();
}

void Entity::setLocalTransform(const Transform& t) {
    const TransformParts parts = decompose(t);
    position_ = parts.position;
    scale_ = parts.scale;
    rotation_ = parts.rotation;
    localChanged();
}

void Entity::setWorldPosition(const Vector3& p) {
    if (!parent_) return setLocalPosition(p);
    const Transform& pw = parent_->worldTransform();
    setLocalPosition((p - pw.position) * inverse(pw.basis));
}

void Entity::setWorldScale(const Vector3& s) {
    if (!parent_) return setLocalScale(s);
    setLocalScale(divEach(s, parent_->worldScale()));
}

void Entity::setWorldRotation(const Quat& q) {
    if (!parent_) return setLocalRotation(q);
    // world = local * parentWorld, so local = world * parentWorld^-1.
    setLocalRotation(q * conjugate(parent_->worldRotation()));
}

void Entity::setWorldTransform(const Transform& t) {
    if (!parent_) return setLocalTransform(t);
    setLocalTransform(combine(inverse(parent_->worldTransform()), t));
}

// ---- queries ---------------------------------------------------------------

const Transform& Entity::localTransform() const {
    if (invalid_ & kLocalStale) {
        local_ = composeTransform(position_, rotation_, scale_);
        invalid_ &= ~kLocalStale;
    }
    return local_;
}

uint64_t Entity::worldRebuildCount() { return worldRebuilds; }

// Brings one world cache (the one `bit` marks stale) up to date on `top`
// and on every stale ancestor. A fresh node has only fresh ancestors, so the
// stale nodes form the lower part of the chain: rebuild them from the top
// down. A window of the topmost 32 stale nodes per pass keeps this free of
// recursion for chains of any depth.
template <class Rebuild>
void Entity::refresh(uint32_t bit, Rebuild rebuild) const {
    constexpr int kWindow = 32;
    while (invalid_ & bit) {
        const Entity* window[kWindow];
        int count = 0;
        for (const Entity* e = this;; e = e->parent_) {
            window[count++ % kWindow] = e;
            if (!e->parent_ || !(e->parent_->invalid_ & bit)) break;
        }
        const int n = count < kWindow ? count : kWindow;
        for (int step = 0; step < n; ++step) {
            const Entity* x = window[(count - 1 - step) % kWindow];
            rebuild(*x);
            x->invalid_ &= ~bit;
        }
    }
}

const Transform& Entity::worldTransform() const {
    refresh(kWorldStale, [](const Entity& x) {
        x.world_ = x.parent_ ? combine(x.parent_->world_, x.localTransform()) : x.localTransform();
        ++worldRebuilds;
    });
    return world_;
}

const Quat& Entity::worldRotation() const {
    refresh(kRotationStale, [](const Entity& x) {
        x.worldRotation_ = x.parent_ ? x.rotation_ * x.parent_->worldRotation_ : x.rotation_;
    });
    return worldRotation_;
}

const Vector3& Entity::worldScale() const {
    refresh(kScaleStale, [](const Entity& x) {
        x.worldScale_ = x.parent_ ? mulEach(x.scale_, x.parent_->worldScale_) : x.scale_;
    });
    return worldScale_;
}
