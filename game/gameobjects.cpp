// game/gameobjects.cpp: game objects. A "gameobject" element is first read as
// a stage object; its model name then makes it the goal character, one of the
// obstacle kinds (rotating arm, catapult, bumper, mud, gates, strips, jump
// boost, warp, hearts, swap spot), a safety point, or a plain solid obstacle.
// Era models are looked for first; missing ones fall back to the plain model
// or a primitive. Also the rotating arm's tick.
#include <algorithm>
#include <cmath>

#include "core/maths/angles.h"
#include "engine3d/animation/animation_commands.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "language/math_commands.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

namespace {

void logline(const std::string& text) { DebugLog(Str(text)); }

// Appends a record to obstacles and fills in what the game object kinds share: a fresh id, the
// owner link, and the object's position and model name. The position is a copy taken now, so a
// caller that moves the object afterwards has to refresh it, as makeheart does with o.y. The
// object must not be null. ownsowner starts at 1, and the plain solid case sets it back to 0.
obstacle3d& newgameobstacle(object3d* object, int kind) {
    obstacles.emplace_back();
    obstacle3d& o = obstacles.back();
    o.id = ++obstacleid;
    o.kind = kind;
    o.owner = object;
    o.ownsowner = 1;
    o.placement = 1;
    o.x = object->x;
    o.y = object->y;
    o.z = object->z;
    o.model = object->model;
    return o;
}

// The object shows `entity` from now on (its stages move it).
void replaceentity(object3d* object, obstacle3d& o, int entity) {
    // A zero handle becomes an empty pivot, so after this call both the object and the obstacle
    // hold a usable entity even when nothing was loaded.
    if (!entity) entity = CreatePivot();
    // The old entity is freed only when it is neither the shared pivot1 nor the entity being
    // installed. Without the second test, passing the object's current entity would free it just
    // before it is used again.
    if (object->entity && object->entity != pivot1 && object->entity != entity) FreeEntity(object->entity);
    object->entity = entity;
    o.entity = entity;
    // Detached from any parent first, so the global position below is also its own position.
    EntityParent(entity, 0, 1);
    PositionEntity(entity, object->x, object->y, object->z, 1);
    ShowEntity(entity);
}

// Returns 0 for an empty path, so a caller can feed a failed file lookup straight in and test one
// result for both "no file" and "did not load".
int loadpath(const std::string& path, bool animated) {
    if (path.empty()) return 0;
    return animated ? LoadAnimMesh(Str(path)) : LoadMesh(Str(path));
}

std::string obstaclefile(const std::string& name) { return modeldir + "obstacles\\" + name; }

// An invisible box for a gate or strip.
int gatebox(bool acrossx, float height) {
    // The drawn shape and the collision box are set separately. With acrossx the box runs from -70
    // to 70 along x, is 1 thick along z, and is as high as height says. The other branch is turned
    // to run along z with a fixed height of 100, which is what its caller passes.
    const int e = CreateCube();
    if (acrossx)
        ScaleEntity(e, 800, 0.01f, 1);
    else
        ScaleEntity(e, 1, 0.01f, 800);
    // Zero alpha keeps the cube unseen while leaving it shown, so its box can still take part in
    // collisions. Hiding it would switch those off too.
    EntityAlpha(e, 0);
    EntityType(e, 5);
    if (acrossx)
        EntityBox(e, -70, 0, -0.5f, 140, height, 1);
    else
        EntityBox(e, -0.5f, 0, -70, 1, 100, 140);
    return e;
}

// Builds the goal character as a copy of the template global_hulmer placed at the object's
// position, then hangs the portal sprites on it. Without the template it logs a line and adds
// nothing, so no half-filled friend is left in the list.
void makefinish(object3d* object, float attraction, int tweak) {
    friend3d* t = getfriendbyname("global_hulmer");
    if (!t) {
        logline("No character template global_hulmer: the level has no goal character");
        return;
    }
    friends.emplace_back();
    friend3d& f = friends.back();
    f.name = "hulmer";
    copyfriend(f, *t);
    // Set again after the copy, so the friend is called hulmer whatever name copyfriend carried
    // over from the template.
    f.name = "hulmer";
    f.protagonist = 0;
    f.attraction = attraction;
    f.nonprotagonisttweak = tweak;
    // The start position is stored along with the current one, and the code that loads the body
    // runs only after both are in place.
    f.x = f.startx = object->x;
    f.y = f.starty = object->y;
    f.z = f.startz = object->z;
    miscfriendloadcode(f);
    if (f.body) {
        PositionEntity(f.body, f.x, f.y, f.z, 1);
        EntityAlpha(f.body, 0);
        HideEntity(f.body);
    }
    if (f.shadow) EntityAlpha(f.shadow, 0);
    f.portal = getmodel("levelendportal");
    // The rings, the glow and the full picture are children of this sprite, so they are made only
    // when it exists. Each of them may be missing without stopping the others.
    if (f.portal) {
        brightsprite(f.portal);
        EntityParent(f.portal, 0, 1);
        ScaleSprite(f.portal, 10, 10);
        SpriteViewMode(f.portal, 1);
        PositionEntity(f.portal, f.x, f.y + 10, f.z + 5, 1);
        ShowEntity(f.portal);
        for (int& r : f.portalrings) {
            r = getmodel("levelendportaladd");
            if (!r) continue;
            brightsprite(r);
            EntityParent(r, f.portal, 0);
            ScaleSprite(r, 15, 15);
            // Blend mode 3 adds the ring's colour to what is behind it instead of covering it.
            EntityBlend(r, 3);
            SpriteViewMode(r, 1);
            PositionEntity(r, 0, 0, 0);
            ShowEntity(r);
        }
        f.portalglow = getmodel("levelendportaladd");
        if (f.portalglow) {
            brightsprite(f.portalglow);
            EntityParent(f.portalglow, f.portal, 0);
            ScaleSprite(f.portalglow, 30, 30);
            // A negative order draws the sprite after the ordinary scene. The full picture below
            // uses -150, which is lower than -100, so it is drawn over the glow.
            EntityOrder(f.portalglow, -100);
            PositionEntity(f.portalglow, 0, 5, -10);
            ShowEntity(f.portalglow);
        }
        f.portalfull = getmodel("levelendportalfull");
        if (f.portalfull) {
            brightsprite(f.portalfull);
            EntityParent(f.portalfull, f.portal, 0);
            // Starts at almost no size, so it exists and is shown but can't be noticed until its
            // scale is raised.
            ScaleSprite(f.portalfull, 0.001f, 0.001f);
            EntityOrder(f.portalfull, -150);
            ShowEntity(f.portalfull);
        }
    }
    f.anchorx = f.x;
    f.anchory = f.y;
    f.anchorz = f.z;
    f.onboard = 1;
}

// Builds the arm from the first source that works: the era model, then the plain model, then a
// bar. After that it adds the base, the tip and eleven collision spheres. The spheres get no
// position here, because dorotarm places them from the arm's position and yaw.
void makerotarm(object3d* object, obstacle3d& o, const std::string& era) {
    int arm = 0;
    std::string path = obstaclemodelpath(obstaclefile("rotarm_" + era), {".k3d", ".x"});
    if (!path.empty()) {
        arm = LoadMesh(Str(path));
        if (arm && path.substr(path.size() - 2) == ".x") {
            // Centred vertically on its position.
            PositionMesh(arm, 0, -MeshHeight(arm) / 2, 0);
        }
    }
    if (!arm) {
        path = obstaclemodelpath(obstaclefile("rotarm"), {".3ds"});
        arm = loadpath(path, false);
        // This scale belongs to the plain model alone. The era model and the bar keep their own
        // size.
        if (arm) ScaleEntity(arm, 10, 4, 2);
    }
    if (!arm) {
        // No arm model at all: a bar of the arm's size.
        arm = CreateCube();
        // The mesh is scaled before it is moved. The cube reaches from -1 to 1, so it becomes -10
        // to 10 along x and then 0 to 20, with y from 12 to 14. The other way round, the shift
        // would be scaled as well and give 90 to 110. The middle height of 13 is the one dorotarm
        // uses for its hit line.
        ScaleMesh(arm, 10, 1, 1);
        PositionMesh(arm, 10, 13, 0);
    }
    replaceentity(object, o, arm);

    std::string basepath = obstaclemodelpath(obstaclefile("rotarmbase"), {".x"});
    int base = loadpath(basepath, false);
    if (!base) {
        basepath = obstaclemodelpath(obstaclefile("rotarmbase"), {".3ds"});
        base = loadpath(basepath, false);
        if (base) ScaleEntity(base, 3, 6, 3);
    }
    if (!base) {
        base = CreateCylinder();
        ScaleEntity(base, 3, 6, 3);
    }
    PositionEntity(base, o.x, o.y, o.z, 1);
    // The base is invisible whichever model was found, and serves as an 8 by 16 by 8 collision box
    // around the arm's axis.
    EntityAlpha(base, 0);
    EntityType(base, 5);
    EntityBox(base, -4, 0, -4, 8, 16, 8);
    o.armbase = base;

    o.armtip = CreatePivot();
    EntityType(o.armtip, 6);
    EntityRadius(o.armtip, 2.5f);
    PositionEntity(o.armtip, o.x, o.y + 12, o.z, 1);
    // The spheres are numbered from 1 to 11 and slot 0 is left alone. dorotarm loops over the same
    // range, so the two must change together.
    for (int i = 1; i <= 11; ++i) {
        const int s = CreatePivot();
        EntityType(s, 6);
        EntityRadius(s, 2);
        o.armspheres[size_t(i)] = s;
    }
}

// Tries the animated era model, then the static one, then a stretched cube. Only the animated
// model sets o.animated, so the flag tells whether the body has animation to play.
void makecannon(object3d* object, obstacle3d& o, const std::string& era) {
    int body = 0;
    std::string path = obstaclemodelpath(obstaclefile("catapult_" + era), {".k3d"});
    if (!path.empty()) {
        body = LoadAnimMesh(Str(path));
        if (body) {
            ScaleEntity(body, 2, 2, 2);
            o.animated = 1;
        }
    }
    if (!body) {
        path = obstaclemodelpath(obstaclefile("catapult_" + era), {".x"});
        body = loadpath(path, false);
        // The static mesh is raised by its own full height: one that is 6 high has its vertices
        // moved up by 6.
        if (body) PositionMesh(body, 0, MeshHeight(body), 0);
    }
    if (!body) {
        body = CreateCube();
        ScaleEntity(body, 2, 2, 10);
    }
    replaceentity(object, o, body);
    path = obstaclemodelpath(obstaclefile("rock_" + era), {".k3d"});
    o.projectile = loadpath(path, false);
    // A sphere stands in for a missing rock, so the projectile handle is set in every case. It
    // stays hidden until something shows it.
    if (!o.projectile) o.projectile = CreateSphere();
    HideEntity(o.projectile);
}

// Makes a collectable from the template global_heart or, without it, from a few defaults. The
// entity is chosen in steps: a bonus picture, the template's entity, the heart model, then a
// sphere.
void makeheart(object3d* object, obstacle3d& o, const std::string& model) {
    const obstacle3d* t = getobstaclebyname("global_heart");
    int entity = 0;
    if (t) {
        copyobstacle(&o, t);
        o.copyname = "global_heart";
        // The copied entity is held in a local and taken out of the record, because a bonus
        // picture may replace and free it before replaceentity installs the final one.
        entity = o.entity;
        o.entity = 0;
    } else {
        logline("No obstacle template global_heart: a plain heart picture");
        o.radius = 3;
        o.particles = heartparticles;
    }
    // Kind and placement are set after the copy, so that values from the template can't override
    // them.
    o.kind = OBSTACLE_BONUS;
    o.placement = 1;
    int bonus = 0;
    std::string picture;
    // The bonus number is one less than the number in the model name: "bonus3" gives bonus 2 with
    // the picture double_bubble. "bonus1" matches none of these lines, keeps 0, and is the one
    // that gets the sound below.
    if (model == "bonus2") bonus = 1, picture = "plus_one";
    if (model == "bonus3") bonus = 2, picture = "double_bubble";
    if (model == "bonus4") bonus = 3, picture = "more_time";
    o.bonus = bonus;
    if (!picture.empty()) {
        // If the picture can't be had, the entity from the template stays, so the old one is freed
        // only once its replacement is in hand.
        if (const int p = getmodel(picture)) {
            if (entity) FreeEntity(entity);
            entity = p;
            o.model = picture;
        }
    } else {
        o.sound = obstaclesound("yeah.ogg");
    }
    if (!entity) entity = getmodel("heart");
    if (!entity) entity = CreateSphere();
    if (entity && Str(EntityClass(entity)).str() == "Sprite") brightsprite(entity);
    // The object's stage lifts the heart and bobs it.
    for (objectstage* s = object->stage; s; s = s->next) {
        s->starty += 8;
        s->endy += 8;
        s->ysinperiod = 2;
        s->ysinamplitude = 2;
        // A random phase from 1 to 360 keeps neighbouring hearts from bobbing in step.
        s->ysinoffset = float(Rand(360, 1));
        s->ysinticks = 30;
        if (s->last) break;
    }
    // The object is lifted by the same 8 as its stages, and before replaceentity, which places the
    // entity at object->y. Without it the heart would start 8 below its path.
    object->y += 8;
    replaceentity(object, o, entity);
    // The obstacle got its y before the lift, so it is read again here.
    o.y = object->y;
    EntityType(entity, 4);
    // The radius is kept at 0.1 or more, so a template with radius 0 still gives a heart that can
    // be touched.
    EntityRadius(entity, std::max(o.radius, 0.1f));
    o.shadow = getmodel("shadow1_" + currentxmlnameoverridden());
    if (!o.shadow) o.shadow = getmodel("shadow1");
    if (o.shadow) {
        brightsprite(o.shadow);
        EntityParent(o.shadow, 0, 1);
        // View mode 2 stops the sprite from turning to the camera, which lets the 90 degree pitch
        // below lay the shadow flat.
        SpriteViewMode(o.shadow, 2);
        EntityAlpha(o.shadow, 0.9f);
        RotateEntity(o.shadow, 90, 0, 0);
        EntityType(o.shadow, 3);
        EntityRadius(o.shadow, 1);
        PositionEntity(o.shadow, o.x, o.y, o.z, 1);
        ShowEntity(o.shadow);
    }
    o.collectable = 1;
    ++totalhearts;
}

void makeswapspot(object3d* object, obstacle3d& o) {
    // Drops the object onto whatever lies within 5 units above or below it. At y 20 the line runs
    // from 25 down to 15. When nothing is hit, y stays as it was.
    if (LinePick(object->x, object->y + 5, object->z, 0, -10, 0)) object->y = PickedY();
    for (objectstage* s = object->stage; s; s = s->next) {
        // Start and end height are made equal in each stage, so the stages don't move the spot off
        // the ground it was set on.
        s->starty = s->endy = object->y;
        if (s->last) break;
    }
    int rings = 0;
    std::string path = obstaclemodelpath(obstaclefile("swapspot_rings"), {".k3d"});
    if (!path.empty() && (rings = LoadAnimMesh(Str(path))) != 0) {
        ScaleEntity(rings, 10, 10, 10);
        o.animated = 1;
        Animate(rings, 1);
    }
    if (!rings) {
        rings = loadpath(obstaclemodelpath(obstaclefile("swapspot"), {".3ds"}), false);
        if (!rings) rings = CreateCylinder();
        ScaleEntity(rings, 5, 0.5f, 5);
    }
    replaceentity(object, o, rings);
    path = obstaclemodelpath(obstaclefile("swapspot_arrow"), {".k3d"});
    // Loaded as a child of the rings, so the arrow follows them and its own scale multiplies
    // theirs.
    if (!path.empty()) o.arrow = LoadAnimMesh(Str(path), rings);
    if (o.arrow) {
        TurnEntity(o.arrow, 0, 25, 0);
        ScaleEntity(o.arrow, 1.5f, 1.5f, 1.5f);
        Animate(o.arrow, 1);
    }
    EntityType(rings, 5);
    EntityBox(rings, -5, -0.5f, -5, 10, 0.75f, 10);
}

}  // namespace

// Turns one game object into what its model name asks for. A null object is ignored. "finish" and
// "safetypoint" return early and create no obstacle record, and attraction and tweak matter only
// for "finish". Any name that isn't listed ends in the last branch as a solid obstacle.
void readgameobject(object3d* object, object3d* owner, float attraction, int tweak) {
    if (!object) return;
    (void)owner;
    const std::string model = object->model;
    const std::string era = currentxmlnameoverridden();

    if (model == "finish") {
        makefinish(object, attraction, tweak);
        return;
    }
    if (model == "safetypoint") {
        addsafetypoint(object->x, object->y, object->z);
        return;
    }
    if (model == "rotarm") {
        makerotarm(object, newgameobstacle(object, OBSTACLE_ROTARM), era);
    } else if (model == "cannon") {
        makecannon(object, newgameobstacle(object, OBSTACLE_CANNON), era);
    } else if (model == "bumper") {
        obstacle3d& o = newgameobstacle(object, OBSTACLE_BUMPER);
        int e = 0;
        std::string path = obstaclemodelpath(obstaclefile("bumper_" + era), {".k3d"});
        // The handle is assigned inside the condition, so an unloadable file leaves e at 0 and
        // falls through to the plain model and then the sphere.
        if (!path.empty() && (e = LoadAnimMesh(Str(path))) != 0) {
            ScaleEntity(e, 6, 6, 6);
            o.animated = 1;
        }
        if (!e) {
            e = loadpath(obstaclemodelpath(obstaclefile("bumper"), {".3ds"}), false);
            if (!e) e = CreateSphere();
            ScaleEntity(e, 5, 5, 5);
        }
        replaceentity(object, o, e);
        EntityType(e, 5);
        EntityRadius(e, 7);
        EntityBox(e, -5, -5, -5, 10, 10, 10);
        o.sound = obstaclesound("bumper.ogg");
    } else if (model == "mudpit") {
        obstacle3d& o = newgameobstacle(object, OBSTACLE_MUD);
        int e = brightsprite(LoadSprite(Str(spritedir + "chex_mud.png"), 50));
        // brightsprite hands a 0 straight back, which is why its result can be tested for a failed
        // load.
        if (!e) e = brightsprite(CreateSprite());
        SpriteViewMode(e, 2);
        TurnEntity(e, 90, 0, 0);
        ScaleSprite(e, 10, 10);
        // The sprite is not installed with replaceentity, so the object keeps its own entity. The
        // mud is tied to it through attached and the base offsets, which put it 0.5 above the
        // object.
        o.entity = e;
        o.attached = object;
        o.basex = o.basez = 0;
        o.basey = 0.5f;
        PositionEntity(e, object->x, object->y + 0.5f, object->z, 1);
        ShowEntity(e);
    } else if (model == "velkaonly" || model == "mrtolloonly") {
        obstacle3d& o = newgameobstacle(object, model == "velkaonly" ? OBSTACLE_VELKAONLY : OBSTACLE_MRTOLLOONLY);
        replaceentity(object, o, gatebox(false, 100));
    } else if (model == "hulmeronly" || model == "quilloinfo" || model == "swapspotinfo") {
        const int kind = model == "hulmeronly" ? OBSTACLE_HULMERONLY
                         : model == "quilloinfo" ? OBSTACLE_QUILLOINFO
                                                 : OBSTACLE_SWAPSPOTINFO;
        obstacle3d& o = newgameobstacle(object, kind);
        replaceentity(object, o, gatebox(true, kind == OBSTACLE_HULMERONLY ? 100.0f : 0.01f));
    } else if (model == "jumpboost") {
        obstacle3d& o = newgameobstacle(object, OBSTACLE_JUMPBOOST);
        int e = loadpath(obstaclemodelpath(obstaclefile("jumpboost_" + era), {".x"}), false);
        if (!e) {
            e = loadpath(obstaclemodelpath(obstaclefile("jumpboost"), {".3ds"}), false);
            if (!e) e = CreateCylinder();
            // Only the plain model or the cylinder is flattened into a pad; an era model keeps its
            // own scale.
            ScaleEntity(e, 5, 0.5f, 5);
        }
        replaceentity(object, o, e);
        EntityType(e, 5);
        EntityBox(e, -5, -0.5f, -5, 10, 1, 10);
    } else if (model == "teleport") {
        obstacle3d& o = newgameobstacle(object, OBSTACLE_WARP);
        if (const obstacle3d* t = getobstaclebyname("global_warp")) {
            copyobstacle(&o, t);
            o.copyname = "global_warp";
        } else {
            logline("No obstacle template global_warp: a plain warp pad");
        }
        // These fields are written after the template copy, so the pad has its own name and
        // destination and not those of global_warp.
        o.kind = OBSTACLE_WARP;
        o.placement = 1;
        o.name = object->name;
        o.destination = object->destination;
        if (!o.entity) o.entity = CreateCylinder();
        o.attached = object;
        o.basex = o.basez = 0;
        o.basey = 1;
        EntityParent(o.entity, 0, 1);
        PositionEntity(o.entity, object->x, object->y + 1, object->z, 1);
        o.y = object->y + 1;
        EntityType(o.entity, 5);
        EntityBox(o.entity, -7, -1, -7, 14, 0.001f, 14);
        ShowEntity(o.entity);
    } else if (model == "bonus1" || model == "bonus2" || model == "bonus3" || model == "bonus4") {
        makeheart(object, newgameobstacle(object, OBSTACLE_BONUS), model);
    } else if (model == "swapspot") {
        makeswapspot(object, newgameobstacle(object, OBSTACLE_SWAPSPOT));
    } else {
        // A plain solid obstacle using the object's own entity. The object
        // reader puts a bare pivot in place of a model that did not load.
        model3d* record = nullptr;
        // The search doesn't stop at the first match, so with duplicate names the last record
        // counts.
        for (model3d& m : models)
            if (m.name == model) record = &m;
        // A bare pivot is an error only when no model record has this name. The check comes before
        // the obstacle is added, and fail does not return.
        if (!object->entity || (!record && Str(EntityClass(object->entity)).str() == "Pivot"))
            fail("could not load model: " + model);
        obstacle3d& o = newgameobstacle(object, OBSTACLE_PLAIN);
        o.ownsowner = 0;
        o.entity = object->entity;
        o.modelrecord = record;
        if (record) {
            TranslateEntity(object->entity, record->x_offset, record->y_offset, record->z_offset, 1);
            // The record holds half sizes. A box_x of 3 gives a box that starts at -3 and is 6
            // wide. The box takes precedence over the radius, and with neither the entity gets
            // only a collision type.
            if (record->box_x > 0) {
                EntityType(object->entity, 5);
                EntityBox(object->entity, -record->box_x, -record->box_y, -record->box_z, 2 * record->box_x,
                          2 * record->box_y, 2 * record->box_z);
            } else if (record->radius > 0.1f) {
                EntityType(object->entity, 6);
                EntityRadius(object->entity, record->radius);
            } else {
                EntityType(object->entity, 2);
            }
        } else {
            EntityType(object->entity, 2);
        }
    }
}

// ---------------------------------------------------------------- rotating arm

void dorotarm(obstacle3d& o) {
    friend3d* f = currentfriend();
    if (!o.entity) return;
    // Having no current character counts as far, which hides the spheres and ends the tick before
    // f is used below.
    const bool far = !f || calculateradiusdistance(*f, o) > 200 * 200;
    for (int i = 1; i <= 11; ++i) {
        const int s = o.armspheres[size_t(i)];
        if (!s) continue;
        if (far)
            HideEntity(s);
        else
            ShowEntity(s);
    }
    // While its stage is dormant the arm neither moves its parts nor strikes. The spheres were
    // already shown or hidden above, so distance still takes effect.
    if (o.owner && o.owner->stage && o.owner->stage->dormant > 0) return;
    const float ax = EntityX(o.entity, 1), ay = EntityY(o.entity, 1), az = EntityZ(o.entity, 1);
    const float yaw = EntityYaw(o.entity, 1);
    if (o.armtip) PositionEntity(o.armtip, ax, ay + 13, az, 1);
    if (o.armbase) PositionEntity(o.armbase, ax, ay, az, 1);
    for (int i = 1; i <= 11; ++i) {
        const int s = o.armspheres[size_t(i)];
        if (!s) continue;
        // Each sphere is put back on the axis and turned before it is moved, because MoveEntity
        // works along the entity's own axes and adds to where it is. Sphere 4 then goes (4 - 1) *
        // 2 = 6 units outward.
        PositionEntity(s, ax, ay + 13, az, 1);
        RotateEntity(s, 0, yaw + 90, 0, 1);
        if (i <= 8)
            MoveEntity(s, 0, 0, float(i - 1) * 2);
        else
            MoveEntity(s, 0, 4, float(i - 1) * 2 - 303416);
    }
    if (!f || far) return;
    for (int i = 1; i <= 11; ++i) {
        const int s = o.armspheres[size_t(i)];
        if (!s) continue;
        const int n = CountCollisions(s);
        for (int k = 1; k <= n; ++k)
            if (CollisionEntity(s, k) == f->body) f->drawheight = 0;
    }

    // The hit test: a line along the arm at its height, with the body
    // pickable for it. It runs along the arm as drawn (its -x axis, where
    // the spheres sit: forward at yaw + 90), so that the arm strikes only
    // where it can be seen.
    const float rad = yaw * kPi / 180.0f;
    // At yaw 0 the direction is (-1, 0). The line below then starts 1 unit behind the axis, at ax
    // + 1, and runs 20 units toward -x with a radius of 2.
    const float dirx = -std::cos(rad), dirz = -std::sin(rad);
    EntityPickMode(f->body, 1);
    const int hit = LinePick(ax - dirx, ay + 13, az - dirz, dirx * 20, 0, dirz * 20, 2);
    // Pickability is turned off again at once, so that other line tests don't catch the body.
    EntityPickMode(f->body, 0);
    // The pick reports the nearest entity, so a pickable thing between the axis and the character
    // shields it from the arm.
    if (hit != f->body) return;
    const int now = MilliSecs();
    // The 400 millisecond gap limits only the sound. The push below happens on each tick in which
    // the line hits.
    if (now - o.lasthit >= 400) {
        o.lasthit = now;
        emitwav(obstaclesound("arm_hit.ogg"), o.entity);
    }
    const bool heavy = f->character == 3 || (f->character == 0 && amisuperquillo);
    float step = heavy ? 1.0f : 3.5f;
    // Sideways from the arm, the way it sweeps: toward the side of the arm
    // the character stands on (the arm came from the other side); on the
    // line itself, by the direction the arm turns.
    const float px = -dirz, pz = dirx;
    // The sign tells which side of the arm the character is on. At yaw 0 the sideways vector is
    // (0, -1), so standing 3 units toward +z gives -3. The step turns negative, and -1 * -3.5
    // moves the character 3.5 further toward +z, away from the arm.
    const float side = (f->x - ax) * px + (f->z - az) * pz;
    if (std::fabs(side) > 0.01f ? side < 0 : (o.owner && o.owner->dyaw < 0)) step = -step;
    f->x += px * step;
    f->z += pz * step;
    // The body gets the same shift as f->x and f->z, so the record and the entity don't drift
    // apart.
    TranslateEntity(f->body, px * step, 0, pz * step, 1);
    // A heavy character is pushed less and also stops the arm: with dormant above 0, the early
    // return near the top skips it.
    if (heavy && o.owner && o.owner->stage) o.owner->stage->dormant = 200;
}

}  // namespace ptep
