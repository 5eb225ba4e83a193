// game/obstacles_read.cpp: making obstacles from "obstacle" elements of a
// level file, copies of templates and earlier obstacles, the models and
// sounds they load, and finding obstacles by name or entity. Their per-tick
// motion and contact effects are in obstacles.cpp.
#include <algorithm>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/game.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "io/filesystem.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

namespace {

// The decoration model a numeric model name stands for in the current era.
std::string decorationmodel(const std::string& digits) {
    // The model name is a fixed prefix per era plus one digit of the number: the first digit for
    // "tutorial", the third for "medieval", the fourth for "future" and the second otherwise. So
    // "1203" gives tutdec1, meddec0, futdec3 or prehistdec2. A number too short for its era reads
    // as 0 there: "12" in "medieval" gives meddec0.
    const std::string era = currentxmlnameoverridden();
    auto digit = [&](size_t i) { return i < digits.size() ? std::string(1, digits[i]) : std::string("0"); };
    if (era == "tutorial") return "tutdec" + digit(0);
    if (era == "medieval") return "meddec" + digit(2);
    if (era == "future") return "futdec" + digit(3);
    return "prehistdec" + digit(1);
}

// Empty text is not a number, and neither is text with a sign or a decimal point, so such model
// names go to getmodel unchanged.
bool isnumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The nearest earlier obstacle of the kind given.
obstacle3d* previousofkind(const obstacle3d* o, int kind) {
    // The scan runs forward and keeps overwriting its find until it reaches o, so the last match
    // before o wins. Null when nothing earlier has the kind, which copyobstacle then ignores.
    obstacle3d* found = nullptr;
    for (obstacle3d& x : obstacles) {
        if (&x == o) break;
        if (x.kind == kind) found = &x;
    }
    return found;
}

// Templates count as previous obstacles too. The first obstacle in the list has none and gets
// null.
obstacle3d* previousobstacle(const obstacle3d* o) {
    obstacle3d* found = nullptr;
    for (obstacle3d& x : obstacles) {
        if (&x == o) break;
        found = &x;
    }
    return found;
}

int kindfortype(const std::string& type) {
    static const struct {
        const char* name;
        int kind;
    } kTypes[] = {{"warp", OBSTACLE_WARP},     {"fountain", OBSTACLE_FOUNTAIN}, {"decoration", OBSTACLE_DECORATION},
                  {"bonus", OBSTACLE_BONUS},   {"bumper", OBSTACLE_BUMPER},     {"arrowl", OBSTACLE_ARROWL},
                  {"arrowr", OBSTACLE_ARROWR}, {"arrowf", OBSTACLE_ARROWF},     {"arrowb", OBSTACLE_ARROWB}};
    for (const auto& t : kTypes)
        if (type == t.name) return t.kind;
    // An unknown type is not fatal: it is logged and the obstacle goes on as a plain one.
    DebugLog(Str("Unknown obstacle type " + type + ": a plain obstacle"));
    return OBSTACLE_PLAIN;
}

particlegroup* particlegroupnamed(const std::string& name) {
    // Other names are looked up by picture, with "1.png" added: "bubble" finds the group made from
    // "bubble1.png". A name without a group falls back to the hearts after a log line.
    if (name == "heart") return heartparticles;
    if (particlegroup* g = getparticlegroup(name + "1.png")) return g;
    DebugLog(Str("No particle group " + name));
    return heartparticles;
}

}  // namespace

// ---------------------------------------------------------------- models and sounds

int obstaclesound(const std::string& name) {
    // An empty name means no sound was asked for, so it returns 0 without the log line a missing
    // file gets.
    if (name.empty()) return 0;
    if (FileType(Str(sounddir + name)) != 1) {
        DebugLog(Str("Missing sound " + sounddir + name));
        return 0;
    }
    return loadwav(name);
}

std::string obstaclemodelpath(const std::string& base, std::initializer_list<const char*> extensions) {
    // The order of the extensions is their priority, since the first existing file ends the
    // search.
    for (const char* ext : extensions) {
        const std::string path = base + ext;
        if (FileType(Str(path)) == 1) return path;
    }
    return "";
}

// ---------------------------------------------------------------- reading

void copyobstacle(obstacle3d* to, const obstacle3d* from) {
    // A null on either side leaves the target as it was, so callers may pass the result of a
    // failed search directly. Name, owner, id and the template flag are not copied: a copy of a
    // template is an obstacle in play unless its own element says otherwise, and a search by name
    // still finds the source.
    if (!to || !from) return;
    to->kind = from->kind;
    to->placement = from->placement;
    to->basex = from->basex;
    to->basey = from->basey;
    to->basez = from->basez;
    to->x = from->x;
    to->y = from->y;
    to->z = from->z;
    to->xclock = from->xclock;
    to->yclock = from->yclock;
    to->zclock = from->zclock;
    to->xamplitude = from->xamplitude;
    to->yamplitude = from->yamplitude;
    to->zamplitude = from->zamplitude;
    to->xperiod = from->xperiod;
    to->yperiod = from->yperiod;
    to->zperiod = from->zperiod;
    to->xpush = from->xpush;
    to->ypush = from->ypush;
    to->zpush = from->zpush;
    to->spin = from->spin;
    to->radius2 = from->radius2;
    to->radius = from->radius;
    to->boxed = from->boxed;
    to->points = from->points;
    to->scale = from->scale;
    to->destination = from->destination;
    to->sound = from->sound;
    to->ringticks = from->ringticks;
    to->modelrecord = from->modelrecord;
    to->spritemodel = from->spritemodel;
    to->model = from->model;
    to->particles = from->particles;
    to->copyname = from->copyname;
    to->bumper = from->bumper;
    to->animated = from->animated;
    // The target's old entity goes first, or it would be left behind when the copy replaces it.
    // The copy gets an entity of its own and stays hidden until readobstacle places it; a source
    // without an entity leaves the target with 0.
    freeobstacleentity(to->entity);
    if (from->entity) {
        to->entity = CopyEntity(from->entity);
        HideEntity(to->entity);
    }
}

obstacle3d* readobstacle(object3d* owner) {
    // The obstacle joins the list before its values are read, so the searches for earlier
    // obstacles can stop at it. Values are applied in the order they come in the element: a copy
    // overwrites what was read before it, and later values adjust the copy.
    obstacles.emplace_back();
    obstacle3d& o = obstacles.back();
    o.placement = -1;
    float box[6] = {0, 0, 0, 0, 0, 0};
    for (xmlv* v = xmlfirstvalue(); v; v = xmlnextvalue()) {
        const float f = v->floatvalue;
        const std::string& text = v->textvalue;
        switch (v->id) {
        case XML_COPY: {
            const obstacle3d* from = getobstaclebyname(text);
            // If the name was read before the copy, the search can return this very obstacle.
            // Copying it onto itself would free the entity that is to be copied.
            if (from && from != &o) {
                copyobstacle(&o, from);
                o.copyname = text;
            } else {
                DebugLog(Str("No obstacle " + text + " to copy"));
            }
            break;
        }
        case XML_COPY_PREV: copyobstacle(&o, previousobstacle(&o)); break;
        // Uses the kind known so far, so the type has to come before this value; without it the
        // search is for plain obstacles.
        case XML_COPY_PREV_TYPE: copyobstacle(&o, previousofkind(&o, o.kind)); break;
        case XML_MODEL: {
            // Frees an entity that came from an earlier copy or model value in the same element.
            freeobstacleentity(o.entity);
            std::string model = text;
            // This shadow has one model per era: in "future" the name becomes "shadow1_future".
            if (model == "shadow1") model += "_" + currentxmlnameoverridden();
            if (isnumber(model)) model = decorationmodel(model);
            o.model = model;
            // Cleared before loading because it is read back afterwards to tell sprites from
            // meshes; a value left from an earlier model would send this one down the wrong
            // scaling path.
            lastmodelsprite = 0;
            if (model == "shadow2_bumper2") {
                // The era's own bumper mesh is preferred and the common one is the fallback. The
                // scale of 3 set here is replaced if a scale value follows.
                std::string path =
                    obstaclemodelpath(modeldir + "obstacles\\bumper_" + currentxmlnameoverridden(), {".k3d"});
                if (path.empty()) path = obstaclemodelpath(modeldir + "obstacles\\bumper", {".k3d"});
                o.entity = path.empty() ? 0 : LoadMesh(Str(path));
                if (o.entity) ScaleEntity(o.entity, 3, 3, 3);
                o.spritemodel = 0;
            } else {
                o.entity = getmodel(model);
                o.spritemodel = o.entity ? lastmodelsprite : 0;
                o.modelrecord = o.entity ? lastmodel : nullptr;
            }
            if (!o.entity) DebugLog(Str("No model " + model + " for an obstacle"));
            // A template's entity gets no parent, so it is not freed along with one. XML_GLOBAL
            // does the same, which covers either order of the two values.
            if (o.entity && o.templ) EntityParent(o.entity, 0);
            break;
        }
        // Offsets add to what is already there, so they belong after the absolute coordinate or
        // the copy they shift. Position and base move together here and in the cases below.
        case XML_X_OFFSET:
            o.x += f;
            o.basex += f;
            break;
        case XML_Y_OFFSET:
            o.y += f;
            o.basey += f;
            break;
        case XML_Z_OFFSET:
            o.z += f;
            o.basez += f;
            break;
        // The level offset is added before the flip: 10 with an offset of 5 and a flip of -1
        // becomes -15. Offsets read later are added as they stand, without the flip.
        case XML_X: o.x = o.basex = (f + obstacleoffsetx) * obstacleflipx; break;
        case XML_Y: o.y = o.basey = (f + obstacleoffsety) * obstacleflipy; break;
        case XML_Z: o.z = o.basez = (f + obstacleoffsetz) * obstacleflipz; break;
        case XML_X_MIRROR:
            o.x = -o.x;
            o.basex = -o.basex;
            break;
        case XML_Y_MIRROR:
            o.y = -o.y;
            o.basey = -o.basey;
            break;
        case XML_Z_MIRROR:
            o.z = -o.z;
            o.basez = -o.basez;
            break;
        case XML_TYPE: o.kind = kindfortype(text); break;
        case XML_NAME: o.name = text; break;
        case XML_DESTINATION: o.destination = text; break;
        case XML_VIEW_MODE:
            // Only sprites have a view mode, so meshes and obstacles without an entity ignore the
            // value.
            if (o.entity && o.spritemodel) {
                SpriteViewMode(o.entity, v->intvalue);
                HandleSprite(o.entity, 0, 0);
            }
            break;
        case XML_SHININESS:
            if (o.entity) EntityShininess(o.entity, f);
            break;
        case XML_ALPHA:
            if (o.entity) EntityAlpha(o.entity, f);
            break;
        case XML_RADIUS: o.radius = f; break;
        case XML_BOX_X: box[0] = f; break;
        case XML_BOX_W: box[3] = f; break;
        case XML_BOX_Y: box[1] = f; break;
        case XML_BOX_H: box[4] = f; break;
        case XML_BOX_Z: box[2] = f; break;
        // The depth completes the box and applies it, so it must come last of the six; a corner or
        // size not read by then counts as 0.
        case XML_BOX_D:
            box[5] = f;
            if (o.entity) EntityBox(o.entity, box[0], box[1], box[2], box[3], box[4], box[5]);
            o.boxed = 1;
            break;
        case XML_SCALE:
            // The scale is multiplied by the model's own: 2 on a model scaled 1.5 gives 3. The
            // model must therefore be known first, from a model value or a copy.
            o.scale = f * getmodelscale(o.model);
            if (o.entity) {
                if (o.spritemodel)
                    ScaleSprite(o.entity, o.scale, o.scale);
                else
                    ScaleEntity(o.entity, o.scale, o.scale, o.scale);
            }
            break;
        case XML_SOUND:
            // Empty text keeps a sound that came with a copy.
            if (!text.empty()) o.sound = obstaclesound(text);
            break;
        case XML_RADIUS2:
            // For an obstacle copied from a bumper the source's radius2 stands and the element
            // cannot change it.
            if (!o.bumper) o.radius2 = f;
            break;
        case XML_X_SIN_AMPLITUDE: o.xamplitude = f; break;
        case XML_Y_SIN_AMPLITUDE: o.yamplitude = f; break;
        case XML_Z_SIN_AMPLITUDE: o.zamplitude = f; break;
        case XML_X_SIN_PERIOD: o.xperiod = toint(f); break;
        case XML_Y_SIN_PERIOD: o.yperiod = toint(f); break;
        case XML_Z_SIN_PERIOD: o.zperiod = toint(f); break;
        case XML_X_PUSH: o.xpush = f; break;
        case XML_Y_PUSH: o.ypush = f; break;
        case XML_Z_PUSH: o.zpush = f; break;
        case XML_ROTATION_SPEED: o.spin = f; break;
        case XML_X_ANGLE:
            o.pitch = f;
            if (o.entity) RotateEntity(o.entity, f, EntityYaw(o.entity), 0);
            break;
        case XML_ORDER:
            if (o.entity) EntityOrder(o.entity, v->intvalue);
            break;
        case XML_POINTS: o.points = xmlintvalue("points"); break;
        case XML_ROTATED: {
            // Turns the position and the base around the world's vertical axis. The new values are
            // worked out before any is stored, as each needs both old ones. For a quarter turn
            // (cosine 0, sine 1) x 10, z 0 becomes x 0, z 10.
            const float c = qcos(f), s = qsin(f);
            const float x = o.x * c - o.z * s, z = o.z * c + o.x * s;
            const float bx = o.basex * c - o.basez * s, bz = o.basez * c + o.basex * s;
            o.x = x;
            o.z = z;
            o.basex = bx;
            o.basez = bz;
            break;
        }
        case XML_GLOBAL:
            o.templ = v->intvalue != 0 ? 1 : 0;
            if (o.templ && o.entity) EntityParent(o.entity, 0);
            break;
        case XML_PARTICLE_GROUP: o.particles = particlegroupnamed(text); break;
        default: break;
        }
        // Obstacles bobbing up and down start at staggered points of their motion.
        if (o.yperiod != 0 && o.yclock == 0) {
            // The counter runs from 0 to 30 and wraps, so neighbours start apart. A clock that is
            // already running, such as a copied one, is kept, and the copy moves in step with its
            // source.
            o.yclock = gsincounter;
            gsincounter = gsincounter >= 30 ? 0 : gsincounter + 1;
        }
    }
    // Counted after the loop, when both the kind and the template flag are final. Templates are
    // never in play and would make the total too high.
    if (!o.templ && o.kind == OBSTACLE_BONUS) ++totalhearts;
    o.id = ++obstacleid;
    if (o.entity) HideEntity(o.entity);
    o.owner = owner;
    if (!o.templ) {
        // An obstacle without a model still needs an entity for its position, parent and
        // collisions, so it gets an invisible pivot.
        if (!o.entity) o.entity = CreatePivot();
        // The parent is set and the position given in world space, so coordinates in the level
        // file mean the same with or without an owner.
        EntityParent(o.entity, owner ? owner->entity : 0, 1);
        PositionEntity(o.entity, o.x, o.y, o.z, 1);
        EntityType(o.entity, 4);
        // The collision radius is at least 0.1, also when the element gives none.
        EntityRadius(o.entity, std::max(o.radius, 0.1f));
        ShowEntity(o.entity);
        // Undoes a placement copied from an obstacle that had already settled, so the copy waits
        // its tick and falls into place itself.
        o.placement = -1;
    }
    return &o;
}

void readobstacle() { readobstacle(nullptr); }

// ---------------------------------------------------------------- lookups

obstacle3d* getobstaclebyname(const std::string& name) {
    // Unnamed obstacles hold an empty name, so without this check an empty search would return the
    // first of them.
    if (name.empty()) return nullptr;
    // With duplicate names the earliest read wins.
    for (obstacle3d& o : obstacles)
        if (o.name == name) return &o;
    return nullptr;
}

obstacle3d* getobstacle(int entity) {
    // 0 means no entity, and it would otherwise match any obstacle that has none, such as a
    // template without a model.
    if (!entity) return nullptr;
    for (obstacle3d& o : obstacles)
        if (o.entity == entity || (o.armbase && o.armbase == entity)) return &o;
    return nullptr;
}

}  // namespace ptep
