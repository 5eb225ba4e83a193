// engine3d/kinds/mirror.cpp: mirror entities.
#include "engine3d/kinds/mirror.h"

MirrorEntity* MirrorEntity::create(Entity* parent) {
    MirrorEntity* m = new MirrorEntity;
    m->setParent(parent);
    m->insert();
    return m;
}

Transform MirrorEntity::reflection() const {
    const Transform& world = tweenValid ? tweenWorld : worldTransform();
    // Into the mirror's space, negate y, back to the world.
    const Transform flip{{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {}};
    return combine(world, combine(flip, inverse(world)));
}
