// game/cannonshots.cpp: the catapults' shots. A shot is thrown on a
// parabola aimed at the character; one that reaches the character shoves it
// and stuns its input for a while, one that hits anything else is gone.
#include <algorithm>
#include <cmath>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/obstacles.h"
#include "language/math_commands.h"

namespace ptep {

std::list<cannonshot> cannonshots;

void createcannonshot(obstacle3d& cannon) {
    friend3d* f = currentfriend();
    if (!f || !cannon.entity) return;
    cannonshots.emplace_back();
    cannonshot& s = cannonshots.back();
    s.entity = cannon.projectile ? CopyEntity(cannon.projectile) : CreateSphere();
    ScaleEntity(s.entity, 2, 2, 2);
    PositionEntity(s.entity, EntityX(cannon.entity, 1), EntityY(cannon.entity, 1), EntityZ(cannon.entity, 1), 1);
    RotateEntity(s.entity, EntityPitch(cannon.entity, 1), EntityYaw(cannon.entity, 1), EntityRoll(cannon.entity, 1),
                 1);
    ShowEntity(s.entity);
    emitwav(obstaclesound("catapult_fire.ogg"), cannon.entity);
    PointEntity(s.entity, f->body);
    const float dx = f->x - EntityX(cannon.entity, 1), dz = f->z - EntityZ(cannon.entity, 1);
    const float d = std::sqrt(dx * dx + dz * dz) + Rnd(3, 5);
    const float h = EntityY(cannon.entity, 1) - f->y;
    const float g = cannongravity;
    // A target far below the catapult (h + d near 0 or negative) would give no
    // real speed: it is thrown as if level with it.
    const float denom = std::max((h + d) * 2, 0.001f);
    const float v = std::sqrt(d * d * g / denom) + Rnd(-0.25f, 0.25f);
    s.forward = v;
    s.up = v;
    // Level flight of the pointing: the speeds carry the aim.
    RotateEntity(s.entity, 0, EntityYaw(s.entity, 1), 0, 1);
    EntityType(s.entity, 7);
    EntityRadius(s.entity, 1);
    ResetEntity(s.entity);
}

void deletecannonshot(cannonshot* shot) {
    if (!shot) return;
    const auto it =
        std::find_if(cannonshots.begin(), cannonshots.end(), [shot](const cannonshot& x) { return &x == shot; });
    if (it == cannonshots.end()) return;
    if (it->entity) FreeEntity(it->entity);
    cannonshots.erase(it);
}

void updatecannonshots() {
    friend3d* f = currentfriend();
    for (auto it = cannonshots.begin(); it != cannonshots.end();) {
        cannonshot& s = *it;
        ++it;
        if (CountCollisions(s.entity) > 0) {
            deletecannonshot(&s);
            continue;
        }
        MoveEntity(s.entity, 0, s.up, s.forward);
        s.up -= cannongravity;
        if (f && f->body && EntityDistance(s.entity, f->body) < 3.9f) {
            if (f->character != 3 && !(f->character == 0 && amisuperquillo)) {
                // Shoved 4 units on, away from the shot.
                float sx = f->x - EntityX(s.entity, 1), sz = f->z - EntityZ(s.entity, 1);
                const float len = std::sqrt(sx * sx + sz * sz);
                if (len > 0.001f) {
                    sx = sx / len * 4;
                    sz = sz / len * 4;
                } else {
                    const float yaw = EntityYaw(s.entity, 1);
                    sx = -qsin(yaw) * 4;
                    sz = qcos(yaw) * 4;
                }
                f->x += sx;
                f->z += sz;
                TranslateEntity(f->body, sx, 0, sz, 1);
                f->stun = 60;
            }
            emitwav(obstaclesound("jelly_hit.ogg"), f->body);
            deletecannonshot(&s);
            continue;
        }
        // Far below the world: gone.
        if (EntityY(s.entity, 1) < -5000) deletecannonshot(&s);
    }
}

void deletecannonshots() {
    for (cannonshot& s : cannonshots)
        if (s.entity) FreeEntity(s.entity);
    cannonshots.clear();
}

void forgetcannonshots() { cannonshots.clear(); }

}  // namespace ptep
