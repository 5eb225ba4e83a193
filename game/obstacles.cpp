// game/obstacles.cpp: deleting obstacles, their per-tick motion (falling into
// place, sine motions, shadows, arming) and what each kind does when the
// character touches it. Reading and copying them is in obstacles_read.cpp,
// game objects are made in gameobjects.cpp, catapult shots in
// cannonshots.cpp and the swap-spot menu in swapspots.cpp.
#include <algorithm>
#include <cmath>

#include "audio/audio.h"
#include "engine3d/animation/animation_commands.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "game/profiles.h"
#include "input/input.h"
#include "language/math_commands.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

// Holds templates (templ set) beside live obstacles; the per-tick, contact and bonus code skips
// the templates. Being a std::list, it keeps pointers to the other records valid when one is
// erased, and deleteobstacle relies on that because it identifies a record by its address.
std::list<obstacle3d> obstacles;
int obstacleid = 0;
int gsincounter = 0;

namespace {

int arrowtouched = 0;  // an arrow was touched this tick (keeps its loop playing)

void logline(const std::string& text) { DebugLog(Str(text)); }

// Entity 0 and pivot1 are never handed to FreeEntity here; a field holding either one is merely
// cleared.
bool placeable(int entity) { return entity != 0 && entity != pivot1; }

// Without a profile the difficulty counts as 1, giving 2, so a plain heart scores 2 * 50 = 100.
// Difficulty 0 gives 1 and a score of 50.
int difficultyfactor() { return (currentplayerprofile ? currentplayerprofile->difficulty : 1) + 1; }

// A three-stage message line: slides in after `dormant` ticks, holds for
// `shown` ticks, slides out.
void messageline(const std::string& text, float y, int dormant, int shown) {
    const std::string ys = std::to_string(y);
    const std::string in = "duration=\"5\" dormant=\"" + std::to_string(dormant) + "\" start_x=\"-200\" start_y=\"" +
                           ys + "\" start_z=\"0\" end_x=\"0\" end_y=\"" + ys + "\" end_z=\"0\"";
    // start_x and end_x are 0.001 because a start of 0 means "where the entity is when the stage
    // begins"; the tiny value pins the line to the middle explicitly.
    const std::string hold = "duration=\"" + std::to_string(shown) + "\" start_x=\"0.001\" start_y=\"" + ys +
                             "\" start_z=\"0\" end_x=\"0.001\" end_y=\"" + ys + "\" end_z=\"0\"";
    const std::string out = "duration=\"5\" start_x=\"0.001\" start_y=\"" + ys + "\" start_z=\"0\" end_x=\"200\" end_y=\"" +
                            ys + "\" end_z=\"0\" name=\"term2\"";
    // The texts family may not be there: a missing text is no error.
    (void)printtext3d("yellow1", text, 1.5f, 0.5f, 0, in, hold, out, 0, 0, 0, 1, 0, -50, 0);
}

// Lines and heights are paired in order. A line without a matching height is shown at 0, and
// surplus heights are ignored.
void messages(std::initializer_list<const char*> lines, std::initializer_list<float> ys, int dormant, int shown) {
    auto y = ys.begin();
    for (const char* line : lines) {
        messageline(line, y != ys.end() ? *y : 0.0f, dormant, shown);
        if (y != ys.end()) ++y;
    }
}

// Particles of a group on a half circle of the radius around a point.
void halfcircle(particlegroup* g, float x, float y, float z, float radius) {
    // Steps of 30 degrees give seven particles. With radius 5 they run from x + 5 through z + 5 to
    // x - 5, all at height y. Without a group nothing is drawn.
    if (!g) return;
    for (int a = 0; a <= 180; a += 30)
        addparticle(g, x + qcos(float(a)) * radius, y, z + qsin(float(a)) * radius, 0, 0.3f, 0, 30, 1, 0, 3, 5, 0,
                    0, 0);
}

// The clock counts 0 to period - 1 and is scaled to degrees: with period 40, clock 10 gives 90
// degrees and out = base + amplitude. A period of 0 or less must leave early, since the modulo and
// the division would both be by zero. base is passed by value, so out may be the same variable, as
// it is for attached obstacles.
void sinemotion(int& clock, int period, float amplitude, float base, float& out) {
    if (period <= 0) {
        out = base;
        return;
    }
    clock = (clock + 1) % period;
    out = base + qsin(float(toint(float(clock) * 360.0f / float(period)))) * amplitude;
}

// The flag lives in the obstacle, so two strips of the same kind each show their message once.
// show is a plain function pointer, so the lambdas passed in cannot capture anything.
void showonce(obstacle3d& o, void (*show)()) {
    if (o.messageshown) return;
    o.messageshown = 1;
    show();
}

// A gate's message for the wrong character, every 40 ticks.
void wrongcharacter(obstacle3d& o, const char* text) {
    // doobstacle counts messagewait down once a tick. A gate dispatches on every tick the
    // character is past it, so without this wait a new message would be made each time.
    if (o.messagewait > 0) return;
    o.messagewait = 40;
    messages({text}, {0}, 0, 40);
}

void collect(obstacle3d* o, friend3d* f) {
    // Everything needed from the obstacle is copied out first, because deleteobstacle destroys the
    // record and o must not be read after it.
    const int sound = o->sound, bonus = o->bonus;
    particlegroup* group = o->particles ? o->particles : heartparticles;
    // The sound is tied to pivot2 or the character's body, since the heart's own entity is about
    // to go.
    if (sound) emitwav(sound, pivot2 ? pivot2 : f->body);
    deleteobstacle(o);
    ++heartscollected;
    const int k = difficultyfactor();
    int score = 0;
    switch (bonus) {
    case 1:
        score = k * 200;
        if (currentplayerprofile) ++currentplayerprofile->lives;
        messages({"EXTRA}LIFE!"}, {0}, 0, 60);
        updatelives(1);
        break;
    case 2:
        score = k * 100;
        halfcircle(group, f->x, f->y, f->z, 5);
        halfcircle(group, f->x, f->y, f->z, 10);
        break;
    case 3:
        score = k * 50;
        // The level time stops at 99: 95 becomes 99, not 105.
        leveltime = std::min(leveltime + 10, 99);
        messages({"MORE}TIME!"}, {0}, 0, 60);
        break;
    default:
        score = k * 50;
        halfcircle(group, f->x, f->y, f->z, 5);
        break;
    }
    // Without a profile the score is dropped, while the heart still counts towards the level.
    if (currentplayerprofile) currentplayerprofile->pendingscore += score;
    // The last heart of a bonus level wins it at once.
    if (bonuslevel && heartscollected >= totalhearts && f->state != 15) celebrate(*f, *f);
}

// Throws the character away from the obstacle's centre, with the offset capped at 8 per axis. With
// vx = 3 and an offset of 10, most characters get 3/3 + 8/3 = 3.67; character 3, or 0 while
// amisuperquillo is set, gets 3/12 + 8/12 = 0.92. The vertical speed is replaced rather than
// blended, so a falling character still bounces, by at most 4 or 1.
void bump(obstacle3d& o, friend3d& f) {
    const float dx = std::clamp(f.x - o.x, -8.0f, 8.0f);
    const float dy = std::clamp(f.y - o.y, -8.0f, 8.0f);
    const float dz = std::clamp(f.z - o.z, -8.0f, 8.0f);
    if (f.character == 3 || (f.character == 0 && amisuperquillo)) {
        f.vx = f.vx / 12 + dx / 12;
        f.vy = dy / 8;
        f.vz = f.vz / 12 + dz / 12;
    } else {
        f.vx = f.vx / 3 + dx / 3;
        f.vy = dy / 2;
        f.vz = f.vz / 3 + dz / 3;
    }
    if (o.sound) emitwav(o.sound, o.entity);
    if (o.animated) Animate(o.entity, 3);
}

// Works only once armed has reached 5, which doobstacle counts up while the character is away.
// Contact disarms the warp even if the character is already warping or was on a warp before, so
// standing on the spot cannot set it off again; the character has to move away first.
void warp(obstacle3d& o, friend3d& f) {
    if (o.armed > 4) {
        o.armed = 0;
        if (!f.wasonwarp && f.state != 16 && f.state != 17) {
            if (o.sound) emitwav(o.sound, o.entity);
            f.state = 16;
            f.x = o.x;
            f.y = o.y;
            f.z = o.z;
            f.warpto = o.destination;
            if (!o.destination.empty() && !getobstaclebyname(o.destination))
                logline("Warp destination " + o.destination + " does not exist: the character comes back here");
        }
    }
    f.onwarp = 1;
}

}  // namespace

// ---------------------------------------------------------------- small helpers

void freeobstacleentity(int& entity) {
    // Zeroing the caller's field makes a second call on it harmless.
    if (placeable(entity)) FreeEntity(entity);
    entity = 0;
}

// Returns the squared distance, so limits must be squared too: 225 means 15 units and 289 means
// 17.
float calculateradiusdistance(const friend3d& f, const obstacle3d& o) {
    const float dx = f.x - o.x, dy = f.y - o.y, dz = f.z - o.z;
    return dx * dx + dy * dy + dz * dz;
}

// ---------------------------------------------------------------- deleting

void deleteobstacle(obstacle3d* o) {
    if (!o) return;
    // The address is looked up before o is read, so a pointer whose record has already left the
    // list ends here. The nested call through deleteobject depends on this.
    const auto it = std::find_if(obstacles.begin(), obstacles.end(), [o](const obstacle3d& x) { return &x == o; });
    if (it == obstacles.end()) return;
    // show3ds refers to entities by number, so its entries go before the entities are freed.
    for (int e : {o->entity, o->shadow, o->armbase, o->armtip, o->arrow})
        if (e) show3ds.remove_if([e](const show3d& s) { return s.entity == e; });
    for (int& s : o->armspheres) freeobstacleentity(s);
    freeobstacleentity(o->shadow);
    freeobstacleentity(o->armtip);
    freeobstacleentity(o->armbase);
    freeobstacleentity(o->arrow);
    freeobstacleentity(o->projectile);
    // Only an obstacle with ownsowner set takes its object along. The pointer is saved here
    // because the record is erased before deleteobject is called.
    object3d* owner = o->ownsowner ? o->owner : nullptr;
    const int ownerentity = owner ? owner->entity : (o->owner ? o->owner->entity : 0);
    if (o->entity == ownerentity) o->entity = 0;  // the object frees its own entity
    freeobstacleentity(o->entity);
    obstacles.erase(it);
    if (owner) {
        // The object's own deletion comes back here; there is nothing left to do then.
        deleteobject(owner);
    }
}

// With all == 0 the templates survive; any other value removes them too.
void deleteobstacles(int all) {
    for (auto it = obstacles.begin(); it != obstacles.end();) {
        if (all == 0 && it->templ) {
            ++it;
            continue;
        }
        obstacle3d* o = &*it;
        ++it;
        deleteobstacle(o);
        it = obstacles.begin();  // an owner's deletion may take other obstacles with it
        while (it != obstacles.end() && all == 0 && it->templ) ++it;
    }
    if (arrowchannel > 0) {
        stopwavchannel(arrowchannel);
        arrowchannel = 0;
    }
    // The counter restarts only when the list is empty; otherwise the surviving templates still
    // hold their ids.
    if (all) obstacleid = 0;
}

// Must be called while the object is still readable, because deleteobstacle reads owner->entity to
// avoid freeing an entity the object shares with the obstacle. Obstacles merely attached to the
// object survive and stay where they last were.
void obstacleownergone(const object3d* object) {
    if (!object) return;
    for (auto it = obstacles.begin(); it != obstacles.end();) {
        obstacle3d& o = *it;
        ++it;
        if (o.attached == object) o.attached = nullptr;
        if (o.owner != object) continue;
        // The obstacle goes with its object; its entity may be the object's own.
        o.ownsowner = 0;
        deleteobstacle(&o);
        it = obstacles.begin();
    }
}

void hideobstacleshadows() {
    for (obstacle3d& o : obstacles) {
        if (!o.shadow || !o.entity) continue;
        // World heights are compared: with the entity at 0, a shadow at -501 is hidden and one at
        // -500 is left alone.
        if (EntityY(o.shadow, 1) < EntityY(o.entity, 1) - 500) EntityAlpha(o.shadow, 0);
    }
}

// ---------------------------------------------------------------- per tick

void doobstacles() {
    // The flag gathers touches since the previous call, so it is tested before it is cleared. The
    // other order would cut the arrow sound every tick.
    if (!arrowtouched && arrowchannel > 0) {
        stopwavchannel(arrowchannel);
        arrowchannel = 0;
    }
    arrowtouched = 0;
    for (auto it = obstacles.begin(); it != obstacles.end();) {
        obstacle3d& o = *it;
        ++it;
        if (o.templ) continue;
        // doobstacle may delete this obstacle (a heart collected): keep the
        // next one's id to find it again.
        const int nextid = it != obstacles.end() ? it->id : -1;
        doobstacle(o);
        // The first match wins, so ids have to be unique over the whole list, templates included.
        // At the end of the list the id searched for is -1, which is meant to match nothing and
        // end the loop.
        it = std::find_if(obstacles.begin(), obstacles.end(), [nextid](const obstacle3d& x) { return x.id == nextid; });
    }
}

void doobstacle(obstacle3d& o) {
    friend3d* f = currentfriend();
    if (o.messagewait > 0) --o.messagewait;
    if (o.arrow) {
        // The arrow bobs by up to 0.2 around its parent's position; at 7 degrees a tick one cycle
        // takes about 51 ticks.
        o.arrowangle += 7;
        PositionEntity(o.arrow, 0, qsin(o.arrowangle) / 5, 0);
    }

    // The shadow drops onto whatever lies below.
    if (o.shadow && o.entity) {
        // Measured before the shadow is moved, so it judges where the last drop ended. After the
        // next line the shadow is always 5 above the entity and the test would never dim it.
        EntityAlpha(o.shadow, EntityY(o.shadow, 1) < EntityY(o.entity, 1) - 800 ? 0.01f : 0.9f);
        PositionEntity(o.shadow, EntityX(o.entity, 1), EntityY(o.entity, 1) + 5, EntityZ(o.entity, 1), 1);
        // ResetEntity keeps the jump back to the entity out of the collision sweep, so only the
        // long drop that follows is checked against the scene.
        ResetEntity(o.shadow);
        TranslateEntity(o.shadow, 0, -100000, 0, 1);
        TranslateEntity(o.shadow, 0, 0.2f, 0, 1);
    }

    // Type 0 takes no part in collisions, so a warp can be touched only once it is armed. This is
    // set every tick and overrides the type chosen at placement.
    if (o.kind == OBSTACLE_WARP && o.entity) EntityType(o.entity, o.armed > 4 ? 5 : 0);

    if (o.kind == OBSTACLE_SWAPSPOT && o.arrow) {
        ++o.hintticks;
        const std::string file = lower(currentxmlfile);
        // All digits in the file name run together: "level3.xml" gives 3, while "level1_2.xml"
        // gives 12. A name without digits gives 0 and, unless it contains "tutorial", hides the
        // arrow.
        int number = 0;
        for (char c : file)
            if (c >= '0' && c <= '9') number = number * 10 + (c - '0');
        if (contains(file, "tutorial") || (number > 0 && number < 5)) {
            // Fully visible until tick 230, then a linear fade to nothing at 320; tick 275 gives
            // 0.5. hint turns to 1 as soon as the fade begins.
            const float a = o.hintticks < 230 ? 1.0f
                            : o.hintticks > 320 ? 0.0f
                                                : 1.0f - float(o.hintticks - 230) / 90.0f;
            EntityAlpha(o.arrow, a);
            o.hint = a < 1 ? 1 : 0;
        } else {
            HideEntity(o.arrow);
        }
    }

    // Gates and tutorial strips.
    if (o.kind >= OBSTACLE_VELKAONLY && o.kind <= OBSTACLE_SWAPSPOTINFO && o.entity && f) {
        if (o.kind == OBSTACLE_VELKAONLY) {
            bool heartsleft = false;
            for (const obstacle3d& h : obstacles)
                if (h.collectable && !h.templ) heartsleft = true;
            if ((!heartsleft || KeyHit(9)) && f->state != 15) celebrate(*f, *f);
        }
        // -1 marks a strip that is open to every character. The range test above needs the gate
        // and strip kinds to stay between its two end values in the enum.
        const int own = o.kind == OBSTACLE_VELKAONLY ? 1 : o.kind == OBSTACLE_HULMERONLY ? 3
                        : o.kind == OBSTACLE_MRTOLLOONLY ? 2 : -1;
        // The box is 50 high for the wrong character and nearly flat for the right one. It is
        // rebuilt each tick because the current character can change.
        const float h = (own >= 0 && f->character != own) ? 50.0f : 0.01f;
        if (o.kind == OBSTACLE_VELKAONLY || o.kind == OBSTACLE_MRTOLLOONLY)
            EntityBox(o.entity, -0.5f, 0, -70, 1, h, 140);
        else
            EntityBox(o.entity, -70, 0, -0.5f, 140, h, 1);
        const float gx = EntityX(o.entity, 1), gz = EntityZ(o.entity, 1);
        // True on the far side of the gate, towards -x, +x or +z by kind, and within 90 units
        // sideways. There is no limit on how far beyond, so dispatch repeats every tick; showonce
        // and messagewait hold back the messages.
        bool passed;
        if (o.kind == OBSTACLE_VELKAONLY)
            passed = f->x < gx && std::fabs(f->z - gz) < 90;
        else if (o.kind == OBSTACLE_MRTOLLOONLY)
            passed = f->x > gx && std::fabs(f->z - gz) < 90;
        else
            passed = f->z > gz && std::fabs(f->x - gx) < 90;
        if (passed) dispatchobstacle(&o, f);
    }

    if (o.attached) {
        // The base values act as offsets from the object here. Position is rebuilt from them each
        // tick before the sine motion is added, so the swing does not pile up.
        o.x = o.basex + o.attached->x;
        o.y = o.basey + o.attached->y;
        o.z = o.basez + o.attached->z;
    }

    if (o.kind == OBSTACLE_CANNON && o.entity && f) {
        PointEntity(o.entity, f->body);
        // Only the yaw is kept, turned by 180 degrees, so the cannon stays level whatever the
        // character's height.
        const float yaw = EntityYaw(o.entity) + 180;
        RotateEntity(o.entity, 0, yaw, 0);
        // The owner's stage also turns its entity; giving it the same start and end yaw stops it
        // from turning the cannon elsewhere.
        if (o.owner && o.owner->stage) o.owner->stage->yawstart = o.owner->stage->yawend = yaw;
        ++o.cannonticks;
        const float d2 = calculateradiusdistance(*f, o);
        // One chance in 31 per tick, only within 200 units and more than 60 ticks after the last
        // shot.
        if (Rand(0, 30) == 15 && d2 < 200 * 200 && o.cannonticks > 60) {
            o.cannonticks = 0;
            createcannonshot(o);
            if (o.animated) Animate(o.entity, 3);
        }
    }

    if (o.kind == OBSTACLE_MUD) {
        // Mud goes by distance and tests every friend within 20 units, not just the current one;
        // dispatchobstacle then decides who is affected.
        if (++o.ticks > 3)
            for (friend3d& c : friends)
                if (!c.templ && calculateradiusdistance(c, o) < 20 * 20) dispatchobstacle(&o, &c);
    }

    if (o.kind == OBSTACLE_BONUS && o.collectable) {
        // The random value is at least 1, so 0 safely means "not chosen yet" and the phase is
        // drawn once.
        if (o.phase == 0) o.phase = Rnd(1, 360);
        if (o.entity) {
            // The entity may be carried along by a parent, so its world position is read back
            // before the distance test.
            o.x = EntityX(o.entity, 1);
            o.y = EntityY(o.entity, 1);
            o.z = EntityZ(o.entity, 1);
        }
        if (++o.ticks > 3 && f && calculateradiusdistance(*f, o) < 10 * 10) {
            dispatchobstacle(&o, f);
            return;  // collected: the record is gone
        }
    }

    if (o.kind == OBSTACLE_ROTARM) dorotarm(o);

    // Placement.
    if (o.placement == -1) {
        // Placement goes from -1, a single tick of waiting, to 0, dropping 50 units a tick, to 1,
        // settled. Motion, spin, particles and arming start only once it is settled.
        o.placement = 0;
    } else if (o.placement == 0) {
        if (!o.entity) {
            o.placement = 1;
        } else if (CountCollisions(o.entity) > 0) {
            const int touched = CollisionEntity(o.entity, 1);
            if (object3d* board = getboard(touched)) {
                // An obstacle that lands on a board becomes its child and moves with it; the last
                // argument keeps its world position unchanged.
                o.owner = board;
                EntityParent(o.entity, board->entity, 1);
            }
            if (o.boxed)
                EntityType(o.entity, 0);
            else if (o.radius2 == 0)
                EntityType(o.entity, 5);
            else {
                EntityType(o.entity, 6);
                EntityRadius(o.entity, o.radius2);
            }
            // The landing point becomes the new base, so sine motion swings around where it
            // landed, not where it was read.
            o.basex = o.x = EntityX(o.entity, 1);
            o.basey = o.y = EntityY(o.entity, 1);
            o.basez = o.z = EntityZ(o.entity, 1);
            o.placement = 1;
        } else if (EntityY(o.entity, 1) < -100000) {
            // Nothing below: it stays where it was read.
            PositionEntity(o.entity, o.basex, o.basey, o.basez, 1);
            // From height 0 the fall takes about 2000 ticks before it is given up. Type 0 then
            // takes the entity out of collisions.
            EntityType(o.entity, 0);
            o.placement = 1;
        } else {
            TranslateEntity(o.entity, 0, -50, 0, 1);
        }
    } else {
        const bool moves = o.xperiod > 0 || o.yperiod > 0 || o.zperiod > 0 || o.attached;
        if (moves) {
            // An attached obstacle swings around the position just computed from its object, a
            // free one around its fixed base.
            sinemotion(o.xclock, o.xperiod, o.xamplitude, o.attached ? o.x : o.basex, o.x);
            sinemotion(o.yclock, o.yperiod, o.yamplitude, o.attached ? o.y : o.basey, o.y);
            sinemotion(o.zclock, o.zperiod, o.zamplitude, o.attached ? o.z : o.basez, o.z);
            // When the entity is the owner's own, the object's stages place it, so only x, y and z
            // are updated here.
            if (o.entity && !(o.owner && o.owner->entity == o.entity)) PositionEntity(o.entity, o.x, o.y, o.z, 1);
        } else if (o.entity && !o.attached) {
            o.x = EntityX(o.entity, 1);
            o.y = EntityY(o.entity, 1);
            o.z = EntityZ(o.entity, 1);
        }
        if (o.spin != 0 && o.entity) TurnEntity(o.entity, 0, o.spin, 0);
        if (o.kind == OBSTACLE_FOUNTAIN) {
            // The owner's movement is added to the bubbles so that they keep up with a moving
            // fountain.
            const float dx = o.owner ? o.owner->dx : 0, dy = o.owner ? o.owner->dy : 0, dz = o.owner ? o.owner->dz : 0;
            addparticle(bubbleparticles, o.x, o.y, o.z, Rnd(-0.3f, 0.3f) + dx, Rnd(1.5f, 3.6f) + dy,
                        Rnd(-0.3f, 0.3f) + dz, 20, 1.7f, 0, 1, 1, 0, 0, -0.2f);
        }
        if (o.kind == OBSTACLE_WARP && ++o.ringticks >= 10) {
            o.ringticks = 0;
            addparticle(ringparticles, o.x, o.y + 0.1f, o.z, 0, 0.5f, 0, 40, 1, 0, 4, 4, 0, 0, 0);
        }
        // Counts ticks spent beyond 15 units for a warp or 17 for other kinds, up to 5. They need
        // not be consecutive, as coming closer does not reset the count.
        if (f && o.armed < 5) {
            const float limit = o.kind == OBSTACLE_WARP ? 225.0f : 289.0f;
            if (calculateradiusdistance(*f, o) > limit) ++o.armed;
        }
    }
}

// ---------------------------------------------------------------- contact effects

void dispatchobstacle(obstacle3d* o, friend3d* f) {
    // An OBSTACLE_BONUS is deleted in here, so the caller must not touch o afterwards.
    if (!o || !f || o->templ) return;
    switch (o->kind) {
    case OBSTACLE_FOUNTAIN:
    case OBSTACLE_ARROWL:
    case OBSTACLE_ARROWR:
    case OBSTACLE_ARROWF:
    case OBSTACLE_ARROWB:
        // The push is added on every call, so the character speeds up for as long as contact
        // lasts.
        f->vx += o->xpush;
        f->vy += o->ypush;
        f->vz += o->zpush;
        if (o->kind == OBSTACLE_FOUNTAIN) {
            if (o->sound) emitwav(o->sound, o->entity);
        } else {
            arrowtouched = 1;
            // All arrows share one channel; the loop starts only when it is silent, so moving from
            // arrow to arrow does not stack sounds.
            if (o->sound && (arrowchannel <= 0 || !ChannelPlaying(arrowchannel))) {
                loopwav(o->sound);
                arrowchannel = emitwav(o->sound, o->entity);
            }
        }
        break;
    case OBSTACLE_QUILLOINFO:
        showonce(*o, [] {
            playwav(obstaclesound("text_prompt.ogg"));
            messages({"USE}THE}MOUSE}OR}ARROW}KEYS}TO}MOVE", "QUILLO}AND}THE}MOUSE}BUTTON}OR",
                      "SPACE}BAR}TO}MAKE}HIM}JUMP.", "COLLECT}ALL}10}BUBBLES}IN}THIS}AREA!"},
                     {20, 10, 0, -10}, 210, 240);
        });
        break;
    case OBSTACLE_SWAPSPOTINFO:
        showonce(*o, [] { messages({"MOVE}ON}TO}THE}SWAPSPOT", "TO}CHANGE}CHARACTER"}, {10, 0}, 0, 120); });
        break;
    case OBSTACLE_MUD:
        // The characters that bumpers barely move are also immune to mud.
        if (f->protagonist && f->character != 3 && !(f->character == 0 && amisuperquillo)) f->mud = 1;
        break;
    case OBSTACLE_VELKAONLY:
        if (f->character == 1)
            showonce(*o, [] {
                messages({"VELKA}BRISK}CAN}DOUBLE}JUMP!", "COLLECT}ALL}10}BUBBLES}IN}THIS}AREA}WITH}VELKA.",
                          "TO}DOUBLE}JUMP,}HIT}THE}MOUSE}BUTTON}OR", "SPACE}BAR}AGAIN}WHILE}VELKA}IS}IN}THE}AIR."},
                         {20, 10, 0, -10}, 0, 240);
            });
        else
            wrongcharacter(*o, "USE}VELKA}FOR}THIS}AREA!");
        break;
    case OBSTACLE_MRTOLLOONLY:
        if (f->character == 2)
            showonce(*o, [] {
                messages({"MR.}TOLLO}MOVES}VERY}QUICKLY!", "COLLECT}ALL}10}BUBBLES}IN}THIS}AREA", "WITH}MR.}TOLLO."},
                         {10, 0, -10}, 0, 240);
            });
        else
            wrongcharacter(*o, "USE}MR.}TOLLO}FOR}THIS}AREA!");
        break;
    case OBSTACLE_HULMERONLY:
        if (f->character == 3)
            showonce(*o, [] {
                messages({"HULMER}IS}SLOW}AND}HEAVY}BUT}HE", "DOESN'T}GET}BUMPED}VERY}FAR.}COLLECT",
                          "ALL}10}BUBBLES}IN}THIS}AREA}WITH}HULMER."},
                         {10, 0, -10}, 0, 300);
            });
        else
            wrongcharacter(*o, "USE}HULMER}FOR}THIS}AREA!");
        break;
    case OBSTACLE_BONUS: collect(o, f); break;
    case OBSTACLE_BUMPER: bump(*o, *f); break;
    case OBSTACLE_JUMPBOOST: superjump = 1; break;
    case OBSTACLE_SWAPSPOT: {
        const int now = MilliSecs();
        const int previous = o->lastcontact;
        // The time is stored on every contact, even an ignored one. Contacts at 5000, 5020 and
        // 5040 ms therefore count as one, and a new one needs a gap of at least 100 ms.
        o->lastcontact = now;
        if (now - previous < 100) break;
        // The menu opens within 15 units but arming needs more than 17, so standing at the edge
        // cannot reopen it.
        if (o->armed && f->protagonist && calculateradiusdistance(*f, *o) < 225) {
            initswapspot(f);
            o->armed = 0;
        }
        break;
    }
    case OBSTACLE_WARP: warp(*o, *f); break;
    default: break;
    }
}

// ---------------------------------------------------------------- random bonuses

void addbonuses() {
    if (bonuslevel) return;
    for (obstacle3d& o : obstacles) {
        if (o.templ || o.kind != OBSTACLE_BONUS || o.copyname.empty() || o.bonus != 0) continue;
        // Roughly 1 heart in 100 becomes an extra life, 10 a double bubble and 4 more time; the
        // rest stay plain. Only copied hearts that have no bonus yet take part.
        const int r = toint(Rnd(1, 100));
        const char* model = nullptr;
        const char* sound = nullptr;
        int bonus = 0;
        if (r == 2) {
            model = "plus_one", sound = "xtra_life.ogg", bonus = 1;
        } else if (r >= 21 && r <= 30) {
            model = "double_bubble", sound = "dblbbl.ogg", bonus = 2;
        } else if (r >= 41 && r <= 44) {
            model = "more_time", sound = "pwr_moretime.ogg", bonus = 3;
        }
        if (!model) continue;
        const int picture = getmodel(model);
        if (!picture) {
            logline(std::string("No model ") + model + " for a bonus");
            continue;
        }
        const int old = o.entity;
        // Must be worked out before o.entity changes, or the shared entity could no longer be
        // recognised.
        const bool objectowned = o.owner && o.owner->entity == old;
        // The new picture takes the old one's parent and world position, so a heart carried by
        // something else keeps moving with it.
        EntityParent(picture, old ? GetParent(old) : 0, 1);
        if (old) PositionEntity(picture, EntityX(old, 1), EntityY(old, 1), EntityZ(old, 1), 1);
        EntityType(picture, 4);
        EntityRadius(picture, std::max(o.radius, 0.1f));
        ShowEntity(picture);
        o.entity = picture;
        o.bonus = bonus;
        o.sound = obstaclesound(sound);
        if (objectowned) {
            // The object has to switch to the new picture as well; the old entity is freed just
            // below and the object would be left with a dead handle.
            o.owner->entity = picture;
        }
        if (placeable(old)) FreeEntity(old);
    }
}

// Drops the records without freeing any entity, unlike deleteobstacles. Entities still in the
// scene would stay there with no obstacle referring to them.
void forgetobstacles() {
    obstacles.clear();
    obstacleid = 0;
    gsincounter = 0;
    arrowtouched = 0;
    forgetcannonshots();
}

}  // namespace ptep
