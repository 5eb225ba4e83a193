// game/obstacles.cpp: reading, copying, looking up and deleting obstacles,
// their per-tick motion (falling into place, sine motions, shadows, arming)
// and what each kind does when the character touches it. Game objects are
// made in gameobjects.cpp, catapult shots in cannonshots.cpp and the
// swap-spot menu in swapspots.cpp.
#include <algorithm>
#include <cmath>

#include "audio/audio.h"
#include "engine3d/animation/animation_commands.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/game.h"
#include "input/input.h"
#include "io/filesystem.h"
#include "language/math_commands.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

// Keeps the live obstacles and the templates they are copied from in one list, and carries each
// record from level file to deletion. Reading appends a record and leaves its entity ready to
// fall. The tick walk then lets it drop until it collides with something, settles it, and from
// there moves it and counts its arming. Contacts, whether found in the tick or reported from
// outside, go through one dispatcher that switches on the kind. Templates take no part in ticks or
// contacts. A contact can delete the record being handled, so pointers and iterators must be used
// with care after one.
std::list<obstacle3d> obstacles;
// The last id handed out. Ids start at 1 and stay unique until the list is emptied, which
// doobstacles needs to find its place again after a deletion.
int obstacleid = 0;
// The starting clock for the next obstacle that bobs in y. It runs from 0 to 30 and then wraps.
int gsincounter = 0;

namespace {

int arrowtouched = 0;  // an arrow was touched this tick (keeps its loop playing)

void logline(const std::string& text) { DebugLog(Str(text)); }

// Besides zero this rules out pivot1, so neither freeentity nor addbonuses ever frees that handle.
bool placeable(int entity) { return entity != 0 && entity != pivot1; }

// Multiplies the scores in collect. Difficulty 0 gives 1; with no profile loaded the factor is 2.
int difficultyfactor() { return (currentplayerprofile ? currentplayerprofile->difficulty : 1) + 1; }

// A three-stage message line: slides in after `dormant` ticks, holds for
// `shown` ticks, slides out.
void messageline(const std::string& text, float y, int dormant, int shown) {
    const std::string ys = std::to_string(y);
    const std::string in = "duration=\"5\" dormant=\"" + std::to_string(dormant) + "\" start_x=\"-200\" start_y=\"" +
                           ys + "\" start_z=\"0\" end_x=\"0\" end_y=\"" + ys + "\" end_z=\"0\"";
    // The start is 0.001 because objectstage takes a start of 0 to mean "where the entity is when
    // the stage begins". The tiny value pins the line to the centre instead.
    const std::string hold = "duration=\"" + std::to_string(shown) + "\" start_x=\"0.001\" start_y=\"" + ys +
                             "\" start_z=\"0\" end_x=\"0.001\" end_y=\"" + ys + "\" end_z=\"0\"";
    const std::string out = "duration=\"5\" start_x=\"0.001\" start_y=\"" + ys + "\" start_z=\"0\" end_x=\"200\" end_y=\"" +
                            ys + "\" end_z=\"0\" name=\"term2\"";
    // The texts family may not be there: a missing text is no error.
    (void)printtext3d("yellow1", text, 1.5f, 0.5f, 0, in, hold, out, 0, 0, 0, 1, 0, -50, 0);
}

// Pairs each line with a height. If there are fewer heights than lines, the rest are shown at
// height 0. All lines share the same delay and holding time.
void messages(std::initializer_list<const char*> lines, std::initializer_list<float> ys, int dormant, int shown) {
    auto y = ys.begin();
    for (const char* line : lines) {
        messageline(line, y != ys.end() ? *y : 0.0f, dormant, shown);
        if (y != ys.end()) ++y;
    }
}

// Takes the handle by reference and zeroes it, so a second call on the same field does nothing. A
// field holding pivot1 is cleared without freeing it.
void freeentity(int& entity) {
    if (placeable(entity)) FreeEntity(entity);
    entity = 0;
}

// The decoration model a numeric model name stands for in the current era.
std::string decorationmodel(const std::string& digits) {
    // The era picks which digit counts: the first for the tutorial, the second for any era not
    // named here, the third for medieval, the fourth for future. "3142" gives meddec4 in medieval;
    // "31" is too short for future and gives futdec0.
    const std::string era = currentxmlnameoverridden();
    auto digit = [&](size_t i) { return i < digits.size() ? std::string(1, digits[i]) : std::string("0"); };
    if (era == "tutorial") return "tutdec" + digit(0);
    if (era == "medieval") return "meddec" + digit(2);
    if (era == "future") return "futdec" + digit(3);
    return "prehistdec" + digit(1);
}

// An empty text is no number, and a sign or a dot also disqualifies it, so such model names are
// looked up unchanged.
bool isnumber(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The nearest earlier obstacle of the kind given.
obstacle3d* previousofkind(const obstacle3d* o, int kind) {
    // The list is in reading order and the walk stops at the obstacle itself, so the last match
    // kept is the nearest one. The result is null when there is none, which copyobstacle accepts.
    obstacle3d* found = nullptr;
    for (obstacle3d& x : obstacles) {
        if (&x == o) break;
        if (x.kind == kind) found = &x;
    }
    return found;
}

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
    logline("Unknown obstacle type " + type + ": a plain obstacle");
    return OBSTACLE_PLAIN;
}

// A group is looked up by its first picture, so "star" searches for "star1.png". Unknown names
// fall back to the heart group instead of failing the obstacle.
particlegroup* particlegroupnamed(const std::string& name) {
    if (name == "heart") return heartparticles;
    if (particlegroup* g = getparticlegroup(name + "1.png")) return g;
    logline("No particle group " + name);
    return heartparticles;
}

// Particles of a group on a half circle of the radius around a point.
void halfcircle(particlegroup* g, float x, float y, float z, float radius) {
    if (!g) return;
    // Seven particles, 30 degrees apart. The sine is never negative over this range, so the arc
    // lies on the +z side of the point.
    for (int a = 0; a <= 180; a += 30)
        addparticle(g, x + qcos(float(a)) * radius, y, z + qsin(float(a)) * radius, 0, 0.3f, 0, 30, 1, 0, 3, 5, 0,
                    0, 0);
}

// Advances one axis by a tick. The clock runs from 0 to period - 1 and is scaled to degrees: with
// a period of 40, clock 10 gives 90 degrees, the full amplitude above the base. The base is passed
// by value because callers may pass the same field as base and as output. Without a period the
// output is just the base.
void sinemotion(int& clock, int period, float amplitude, float base, float& out) {
    if (period <= 0) {
        out = base;
        return;
    }
    clock = (clock + 1) % period;
    out = base + qsin(float(toint(float(clock) * 360.0f / float(period)))) * amplitude;
}

void showonce(obstacle3d& o, void (*show)()) {
    if (o.messageshown) return;
    // Set before showing and not cleared here, so a contact repeated every tick still gives one
    // message per obstacle.
    o.messageshown = 1;
    show();
}

// A gate's message for the wrong character, every 40 ticks.
void wrongcharacter(obstacle3d& o, const char* text) {
    // doobstacle counts this down once a tick. Gates are dispatched every tick the character is
    // past them, so without the wait the lines would pile up.
    if (o.messagewait > 0) return;
    o.messagewait = 40;
    messages({text}, {0}, 0, 40);
}

void collect(obstacle3d* o, friend3d* f) {
    // Copied out first because deleteobstacle erases the record; o must not be touched after that
    // call.
    const int sound = o->sound, bonus = o->bonus;
    particlegroup* group = o->particles ? o->particles : heartparticles;
    // Played from pivot2 or the character's body, since the obstacle's own entity is about to be
    // freed.
    if (sound) emitwav(sound, pivot2 ? pivot2 : f->body);
    deleteobstacle(o);
    ++heartscollected;
    const int k = difficultyfactor();
    int score = 0;
    // With difficulty 1 the factor is 2, so an extra life scores 400, a double bubble 200, and
    // more time or an ordinary heart 100.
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
        // Capped at 99: a clock at 95 gains only 4.
        leveltime = std::min(leveltime + 10, 99);
        messages({"MORE}TIME!"}, {0}, 0, 60);
        break;
    default:
        score = k * 50;
        halfcircle(group, f->x, f->y, f->z, 5);
        break;
    }
    if (currentplayerprofile) currentplayerprofile->pendingscore += score;
    // The last heart of a bonus level wins it at once.
    if (bonuslevel && heartscollected >= totalhearts && f->state != 15) celebrate(*f, *f);
}

void bump(obstacle3d& o, friend3d& f) {
    // The push grows with the distance from the bumper's centre, and the clamp bounds it on every
    // axis, so a contact far from the centre of a large bumper cannot throw the character
    // arbitrarily hard.
    const float dx = std::clamp(f.x - o.x, -8.0f, 8.0f);
    const float dy = std::clamp(f.y - o.y, -8.0f, 8.0f);
    const float dz = std::clamp(f.z - o.z, -8.0f, 8.0f);
    // Character 3 and the super form of character 0 are thrown far less. For vx 3 and an offset of
    // 5, they leave with 0.25 + 0.42 = 0.67, the others with 1 + 1.67 = 2.67. The vertical speed
    // is replaced rather than blended, so falling speed does not weaken the bounce.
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

void warp(obstacle3d& o, friend3d& f) {
    // Arming is counted in doobstacle while the character is away, so a character that has just
    // arrived does not warp straight back. The count is spent here even when the character's state
    // refuses the warp.
    if (o.armed > 4) {
        o.armed = 0;
        if (!f.wasonwarp && f.state != 16 && f.state != 17) {
            if (o.sound) emitwav(o.sound, o.entity);
            f.state = 16;
            // Snaps the character to the warp's centre, so the sequence starts from the same place
            // wherever the edge was touched.
            f.x = o.x;
            f.y = o.y;
            f.z = o.z;
            f.warpto = o.destination;
            if (!o.destination.empty() && !getobstaclebyname(o.destination))
                logline("Warp destination " + o.destination + " does not exist: the character comes back here");
        }
    }
    // Set on every contact, whether or not a warp starts, and only after wasonwarp has been tested
    // above.
    f.onwarp = 1;
}

}  // namespace

// ---------------------------------------------------------------- small helpers

int obstaclesound(const std::string& name) {
    // Returns 0 for an empty name or a missing file. Callers test for 0 before playing, so a
    // missing sound only costs a log line.
    if (name.empty()) return 0;
    if (FileType(Str(sounddir + name)) != 1) {
        logline("Missing sound " + sounddir + name);
        return 0;
    }
    return loadwav(name);
}

std::string obstaclemodelpath(const std::string& base, std::initializer_list<const char*> extensions) {
    // The order of the extensions is their priority: the first file that exists wins.
    for (const char* ext : extensions) {
        const std::string path = base + ext;
        if (FileType(Str(path)) == 1) return path;
    }
    return "";
}

float calculateradiusdistance(const friend3d& f, const obstacle3d& o) {
    // The result is the squared distance, height included, so limits must be squared too: 225
    // means 15 units and 289 means 17.
    const float dx = f.x - o.x, dy = f.y - o.y, dz = f.z - o.z;
    return dx * dx + dy * dy + dz * dz;
}

// ---------------------------------------------------------------- reading

void copyobstacle(obstacle3d* to, const obstacle3d* from) {
    // Copies appearance, motion and behaviour, but not the identity: name, id, owner, template
    // flag and bonus stay those of the target. A null source is ordinary here, as when the first
    // obstacle asks to copy the previous one.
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
    // The target's old entity goes first, so source and target must differ; otherwise the source
    // entity would be freed before it is copied. Lookups by previous obstacle cannot return the
    // target, and the copy by name checks for it.
    freeentity(to->entity);
    if (from->entity) {
        // Each record gets an entity of its own, because deleteobstacle frees it with the record.
        // The copy stays hidden until readobstacle shows it.
        to->entity = CopyEntity(from->entity);
        HideEntity(to->entity);
    }
}

obstacle3d* readobstacle(object3d* owner) {
    obstacles.emplace_back();
    // References into a std::list stay valid while others are added or removed, so this one and
    // the pointer returned hold until this very record is erased.
    obstacle3d& o = obstacles.back();
    o.placement = -1;
    float box[6] = {0, 0, 0, 0, 0, 0};
    // Values take effect in the order they are read, and that order matters. A copy overwrites the
    // fields set before it, a new model replaces the entity that earlier alpha, box or scale
    // values were applied to, and mirrors, offsets and rotation change only the position known so
    // far.
    for (xmlv* v = xmlfirstvalue(); v; v = xmlnextvalue()) {
        const float f = v->floatvalue;
        const std::string& text = v->textvalue;
        switch (v->id) {
        case XML_COPY: {
            const obstacle3d* from = getobstaclebyname(text);
            if (from && from != &o) {
                copyobstacle(&o, from);
                o.copyname = text;
            } else {
                logline("No obstacle " + text + " to copy");
            }
            break;
        }
        case XML_COPY_PREV: copyobstacle(&o, previousobstacle(&o)); break;
        // Uses the kind as set so far, so the type has to come before this value.
        case XML_COPY_PREV_TYPE: copyobstacle(&o, previousofkind(&o, o.kind)); break;
        case XML_MODEL: {
            // Drops the entity of an earlier copy or model, so a copied obstacle can be given
            // another look.
            freeentity(o.entity);
            std::string model = text;
            if (model == "shadow1") model += "_" + currentxmlnameoverridden();
            if (isnumber(model)) model = decorationmodel(model);
            o.model = model;
            // Cleared before getmodel because the sprite flag is read back from this global
            // afterwards; an old value would make a mesh be scaled as a sprite.
            lastmodelsprite = 0;
            if (model == "shadow2_bumper2") {
                std::string path =
                    obstaclemodelpath(modeldir + "obstacles\\bumper_" + currentxmlnameoverridden(), {".k3d"});
                // The bumper of the current era is preferred, with the common one as fallback.
                if (path.empty()) path = obstaclemodelpath(modeldir + "obstacles\\bumper", {".k3d"});
                o.entity = path.empty() ? 0 : LoadMesh(Str(path));
                if (o.entity) ScaleEntity(o.entity, 3, 3, 3);
                o.spritemodel = 0;
            } else {
                o.entity = getmodel(model);
                o.spritemodel = o.entity ? lastmodelsprite : 0;
                o.modelrecord = o.entity ? lastmodel : nullptr;
            }
            if (!o.entity) logline("No model " + model + " for an obstacle");
            // Templates are kept without a parent. The same is done when the global flag is read,
            // so model and flag may come in either order.
            if (o.entity && o.templ) EntityParent(o.entity, 0);
            break;
        }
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
        // becomes -15. The offset values above are added as they stand, without shift or flip.
        // Position and base change together throughout, so that sine motions swing around the
        // right point.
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
        case XML_BOX_D:
            box[5] = f;
            // The box is applied when its depth is read, so the other five numbers and the model
            // have to come earlier.
            if (o.entity) EntityBox(o.entity, box[0], box[1], box[2], box[3], box[4], box[5]);
            o.boxed = 1;
            break;
        case XML_SCALE:
            // Multiplied by the model's own scale, so the model must be known first: 2 on a model
            // scale of 0.5 gives 1.
            o.scale = f * getmodelscale(o.model);
            if (o.entity) {
                if (o.spritemodel)
                    ScaleSprite(o.entity, o.scale, o.scale);
                else
                    ScaleEntity(o.entity, o.scale, o.scale, o.scale);
            }
            break;
        case XML_SOUND:
            if (!text.empty()) o.sound = obstaclesound(text);
            break;
        case XML_RADIUS2:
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
            // Turns the position around the world's vertical axis. The new values go through
            // temporaries because z needs the old x: x 10, z 0 turned by 90 degrees becomes x 0, z
            // 10. The base turns with it.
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
            // A clock of 0 counts as not yet set. An obstacle drawing 0 therefore draws again at
            // its next value and gets 1, while a clock copied from a running obstacle is kept,
            // leaving both in step.
            o.yclock = gsincounter;
            gsincounter = gsincounter >= 30 ? 0 : gsincounter + 1;
        }
    }
    // Counted after the loop, when kind and template flag are final. collect compares
    // heartscollected with this total to end a bonus level.
    if (!o.templ && o.kind == OBSTACLE_BONUS) ++totalhearts;
    o.id = ++obstacleid;
    if (o.entity) HideEntity(o.entity);
    o.owner = owner;
    if (!o.templ) {
        // An obstacle without a model still needs an entity, since falling, contact and position
        // all work through one.
        if (!o.entity) o.entity = CreatePivot();
        // Parent first, then position, both in world space: the coordinates read are not relative
        // to the owner.
        EntityParent(o.entity, owner ? owner->entity : 0, 1);
        PositionEntity(o.entity, o.x, o.y, o.z, 1);
        // This collision type and radius serve the fall only; doobstacle replaces the type once
        // the obstacle has landed.
        EntityType(o.entity, 4);
        EntityRadius(o.entity, std::max(o.radius, 0.1f));
        ShowEntity(o.entity);
        // Restarts the placement, since a copy may have brought over the settled state of its
        // source.
        o.placement = -1;
    }
    return &o;
}

void readobstacle() { readobstacle(nullptr); }

// ---------------------------------------------------------------- lookups

obstacle3d* getobstaclebyname(const std::string& name) {
    // Unnamed obstacles hold an empty name, so without this test an empty search would return the
    // first of them. Among duplicates the earliest read wins.
    if (name.empty()) return nullptr;
    for (obstacle3d& o : obstacles)
        if (o.name == name) return &o;
    return nullptr;
}

obstacle3d* getobstacle(int entity) {
    // Records without an arm base or an entity hold 0 there, so a zero handle must not be searched
    // for. A hit on the arm's base counts as a hit on the obstacle itself.
    if (!entity) return nullptr;
    for (obstacle3d& o : obstacles)
        if (o.entity == entity || (o.armbase && o.armbase == entity)) return &o;
    return nullptr;
}

// ---------------------------------------------------------------- deleting

void deleteobstacle(obstacle3d* o) {
    if (!o) return;
    // The pointer is compared by address before anything is read through it, so a second deletion
    // of a record already erased ends here.
    const auto it = std::find_if(obstacles.begin(), obstacles.end(), [o](const obstacle3d& x) { return &x == o; });
    if (it == obstacles.end()) return;
    // Entries in show3ds hold bare handles, so they are removed before the entities behind them
    // are freed.
    for (int e : {o->entity, o->shadow, o->armbase, o->armtip, o->arrow})
        if (e) show3ds.remove_if([e](const show3d& s) { return s.entity == e; });
    for (int& s : o->armspheres) freeentity(s);
    freeentity(o->shadow);
    freeentity(o->armtip);
    freeentity(o->armbase);
    freeentity(o->arrow);
    freeentity(o->projectile);
    // Both values are taken now, as the record is erased before the owner is dealt with. Only an
    // obstacle with ownsowner set takes its object along.
    object3d* owner = o->ownsowner ? o->owner : nullptr;
    const int ownerentity = owner ? owner->entity : (o->owner ? o->owner->entity : 0);
    if (o->entity == ownerentity) o->entity = 0;  // the object frees its own entity
    freeentity(o->entity);
    obstacles.erase(it);
    if (owner) {
        // The object's own deletion comes back here; there is nothing left to do then.
        deleteobject(owner);
    }
}

void deleteobstacles(int all) {
    for (auto it = obstacles.begin(); it != obstacles.end();) {
        // With all at 0 the templates survive, so obstacles read later can still copy them.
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
    // Only when nothing is left may the ids start over. Restarting beside surviving templates
    // would hand out duplicates, and doobstacles finds its next obstacle by id.
    if (all) obstacleid = 0;
}

void obstacleownergone(const object3d* object) {
    if (!object) return;
    for (auto it = obstacles.begin(); it != obstacles.end();) {
        obstacle3d& o = *it;
        ++it;
        // Clears the link, since doobstacle adds the attached object's position every tick and
        // would read a deleted object.
        if (o.attached == object) o.attached = nullptr;
        if (o.owner != object) continue;
        // The obstacle goes with its object; its entity may be the object's own.
        o.ownsowner = 0;
        // With ownsowner cleared the deletion does not go back to the object. The owner pointer is
        // still set so that a shared entity can be recognised and left alone, which means the
        // object must still exist during this call.
        deleteobstacle(&o);
        it = obstacles.begin();
    }
}

void hideobstacleshadows() {
    for (obstacle3d& o : obstacles) {
        if (!o.shadow || !o.entity) continue;
        // A shadow this far down found no ground beneath its obstacle, so it is made invisible.
        if (EntityY(o.shadow, 1) < EntityY(o.entity, 1) - 500) EntityAlpha(o.shadow, 0);
    }
}

// ---------------------------------------------------------------- per tick

void doobstacles() {
    // The flag tells of contacts since the previous tick. It is tested before being cleared, so
    // the arrow sound stops after one whole tick without a touch.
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
        // If the next obstacle has gone as well, or there was none (-1 matches no id), the search
        // yields the end and this tick's walk stops.
        it = std::find_if(obstacles.begin(), obstacles.end(), [nextid](const obstacle3d& x) { return x.id == nextid; });
    }
}

void doobstacle(obstacle3d& o) {
    friend3d* f = currentfriend();
    if (o.messagewait > 0) --o.messagewait;
    if (o.arrow) {
        // Seven degrees a tick, about 51 ticks for one swing of a fifth of a unit up and down.
        o.arrowangle += 7;
        PositionEntity(o.arrow, 0, qsin(o.arrowangle) / 5, 0);
    }

    // The shadow drops onto whatever lies below.
    if (o.shadow && o.entity) {
        // Judges where last tick's drop ended: more than 800 units down means no ground was met,
        // and the shadow is all but invisible.
        EntityAlpha(o.shadow, EntityY(o.shadow, 1) < EntityY(o.entity, 1) - 800 ? 0.01f : 0.9f);
        PositionEntity(o.shadow, EntityX(o.entity, 1), EntityY(o.entity, 1) + 5, EntityZ(o.entity, 1), 1);
        // Forgets the collision state after the jump back up, so that only the long drop below is
        // tested against the ground.
        ResetEntity(o.shadow);
        TranslateEntity(o.shadow, 0, -100000, 0, 1);
        TranslateEntity(o.shadow, 0, 0.2f, 0, 1);
    }

    // Set anew every tick. Until the count at the end of this function reaches 5 the warp has no
    // collision type, so a character standing on it causes no contact.
    if (o.kind == OBSTACLE_WARP && o.entity) EntityType(o.entity, o.armed > 4 ? 5 : 0);

    if (o.kind == OBSTACLE_SWAPSPOT && o.arrow) {
        ++o.hintticks;
        const std::string file = lower(currentxmlfile);
        int number = 0;
        // Joins all digits of the file name, so "level12" gives 12. The arrow is shown in
        // tutorials and for numbers 1 to 4.
        for (char c : file)
            if (c >= '0' && c <= '9') number = number * 10 + (c - '0');
        if (contains(file, "tutorial") || (number > 0 && number < 5)) {
            // Full for the first 230 ticks, then fading out over 90: at tick 275 the alpha is 1 -
            // 45/90 = 0.5.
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
            // This gate also ends its area: once no live collectable remains, or the key is hit,
            // the character celebrates. State 15 is excluded so that it does not start again every
            // tick.
            bool heartsleft = false;
            for (const obstacle3d& h : obstacles)
                if (h.collectable && !h.templ) heartsleft = true;
            if ((!heartsleft || KeyHit(9)) && f->state != 15) celebrate(*f, *f);
        }
        // The character the gate lets through; -1 marks the strips that only inform. The enclosing
        // range test relies on these kinds being neighbours in their enum.
        const int own = o.kind == OBSTACLE_VELKAONLY ? 1 : o.kind == OBSTACLE_HULMERONLY ? 3
                        : o.kind == OBSTACLE_MRTOLLOONLY ? 2 : -1;
        // For the wrong character the box becomes a wall 50 high; for the right one, or on an info
        // strip, it is practically flat. It is reset every tick because the current character can
        // change.
        const float h = (own >= 0 && f->character != own) ? 50.0f : 0.01f;
        if (o.kind == OBSTACLE_VELKAONLY || o.kind == OBSTACLE_MRTOLLOONLY)
            EntityBox(o.entity, -0.5f, 0, -70, 1, h, 140);
        else
            EntityBox(o.entity, -70, 0, -0.5f, 140, h, 1);
        // The crossing is tested by position, not by collision, because the flat box need not be
        // touched. Two gates are crossed along x, the rest towards +z, within 90 units of the
        // centre. It holds on every tick beyond the line, so the handlers limit their own
        // messages.
        const float gx = EntityX(o.entity, 1), gz = EntityZ(o.entity, 1);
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
        // For an attached obstacle the base is an offset from the object, not a place in the
        // world.
        o.x = o.basex + o.attached->x;
        o.y = o.basey + o.attached->y;
        o.z = o.basez + o.attached->z;
    }

    if (o.kind == OBSTACLE_CANNON && o.entity && f) {
        PointEntity(o.entity, f->body);
        const float yaw = EntityYaw(o.entity) + 180;
        RotateEntity(o.entity, 0, yaw, 0);
        // The owner's stage also turns the entity. Giving it the same start and end yaw keeps the
        // chain from turning the cannon away from its target.
        if (o.owner && o.owner->stage) o.owner->stage->yawstart = o.owner->stage->yawend = yaw;
        ++o.cannonticks;
        const float d2 = calculateradiusdistance(*f, o);
        // After at least 60 ticks since the last shot, and within 200 units, the chance is 1 in 31
        // each tick, so shots come about every 90 ticks but not in a fixed rhythm.
        if (Rand(0, 30) == 15 && d2 < 200 * 200 && o.cannonticks > 60) {
            o.cannonticks = 0;
            createcannonshot(o);
            if (o.animated) Animate(o.entity, 3);
        }
    }

    if (o.kind == OBSTACLE_MUD) {
        // Waits three ticks after the obstacle appears, then tests every character within 20
        // units, not just the current one.
        if (++o.ticks > 3)
            for (friend3d& c : friends)
                if (!c.templ && calculateradiusdistance(c, o) < 20 * 20) dispatchobstacle(&o, &c);
    }

    if (o.kind == OBSTACLE_BONUS && o.collectable) {
        // Zero means not drawn yet, which is why the random range starts at 1.
        if (o.phase == 0) o.phase = Rnd(1, 360);
        if (o.entity) {
            // Read back from the entity before the distance test, since a parent may have carried
            // it along.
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
        // Placement runs from -1 (just read) through 0 (falling) to 1 (settled). The idle tick
        // lets the engine process the new position before collisions are looked at.
        o.placement = 0;
    } else if (o.placement == 0) {
        if (!o.entity) {
            o.placement = 1;
        } else if (CountCollisions(o.entity) > 0) {
            const int touched = CollisionEntity(o.entity, 1);
            // Landing on a board makes the board its owner and parent, so it moves along from then
            // on. The global flag keeps its place in the world.
            if (object3d* board = getboard(touched)) {
                o.owner = board;
                EntityParent(o.entity, board->entity, 1);
            }
            // The type after landing depends on the shape read: none for a box, 5 without a second
            // radius, and 6 with that radius otherwise.
            if (o.boxed)
                EntityType(o.entity, 0);
            else if (o.radius2 == 0)
                EntityType(o.entity, 5);
            else {
                EntityType(o.entity, 6);
                EntityRadius(o.entity, o.radius2);
            }
            // The landing point becomes the new base; otherwise a bobbing obstacle would jump back
            // to the height it was read at.
            o.basex = o.x = EntityX(o.entity, 1);
            o.basey = o.y = EntityY(o.entity, 1);
            o.basez = o.z = EntityZ(o.entity, 1);
            o.placement = 1;
        } else if (EntityY(o.entity, 1) < -100000) {
            // Nothing below: it stays where it was read.
            PositionEntity(o.entity, o.basex, o.basey, o.basez, 1);
            EntityType(o.entity, 0);
            o.placement = 1;
        } else {
            // Falls 50 units a tick until something is hit. From height 0 it takes about 2000
            // ticks to reach the limit where the search is given up.
            TranslateEntity(o.entity, 0, -50, 0, 1);
        }
    } else {
        const bool moves = o.xperiod > 0 || o.yperiod > 0 || o.zperiod > 0 || o.attached;
        if (moves) {
            // An attached obstacle swings around the position just worked out from its object, any
            // other around its fixed base.
            sinemotion(o.xclock, o.xperiod, o.xamplitude, o.attached ? o.x : o.basex, o.x);
            sinemotion(o.yclock, o.yperiod, o.yamplitude, o.attached ? o.y : o.basey, o.y);
            sinemotion(o.zclock, o.zperiod, o.zamplitude, o.attached ? o.z : o.basez, o.z);
            // An entity shared with the owner is left to the owner's own motion; setting it here
            // as well would make the two compete.
            if (o.entity && !(o.owner && o.owner->entity == o.entity)) PositionEntity(o.entity, o.x, o.y, o.z, 1);
        } else if (o.entity && !o.attached) {
            // Without motion of its own the obstacle may still ride on a parent, so the record
            // follows the entity to keep the distance tests right.
            o.x = EntityX(o.entity, 1);
            o.y = EntityY(o.entity, 1);
            o.z = EntityZ(o.entity, 1);
        }
        if (o.spin != 0 && o.entity) TurnEntity(o.entity, 0, o.spin, 0);
        if (o.kind == OBSTACLE_FOUNTAIN) {
            // The owner's speed is added so that the bubbles keep up with a moving fountain.
            const float dx = o.owner ? o.owner->dx : 0, dy = o.owner ? o.owner->dy : 0, dz = o.owner ? o.owner->dz : 0;
            addparticle(bubbleparticles, o.x, o.y, o.z, Rnd(-0.3f, 0.3f) + dx, Rnd(1.5f, 3.6f) + dy,
                        Rnd(-0.3f, 0.3f) + dz, 20, 1.7f, 0, 1, 1, 0, 0, -0.2f);
        }
        if (o.kind == OBSTACLE_WARP && ++o.ringticks >= 10) {
            o.ringticks = 0;
            addparticle(ringparticles, o.x, o.y + 0.1f, o.z, 0, 0.5f, 0, 40, 1, 0, 4, 4, 0, 0, 0);
        }
        if (f && o.armed < 5) {
            // Each tick with the character beyond 15 units (warps) or 17 (others) adds one, and
            // coming closer does not reset the count. A warp needs all five; a swap spot only asks
            // for more than zero, so one tick is enough.
            const float limit = o.kind == OBSTACLE_WARP ? 225.0f : 289.0f;
            if (calculateradiusdistance(*f, o) > limit) ++o.armed;
        }
    }
}

// ---------------------------------------------------------------- contact effects

void dispatchobstacle(obstacle3d* o, friend3d* f) {
    if (!o || !f || o->templ) return;
    switch (o->kind) {
    case OBSTACLE_FOUNTAIN:
    case OBSTACLE_ARROWL:
    case OBSTACLE_ARROWR:
    case OBSTACLE_ARROWF:
    case OBSTACLE_ARROWB:
        // Added on every contact, so the push builds up for as long as the character stays on the
        // obstacle.
        f->vx += o->xpush;
        f->vy += o->ypush;
        f->vz += o->zpush;
        if (o->kind == OBSTACLE_FOUNTAIN) {
            if (o->sound) emitwav(o->sound, o->entity);
        } else {
            arrowtouched = 1;
            // Contacts come in every tick, so the loop is started only when none is playing. The
            // flag set above keeps doobstacles from stopping it.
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
        // The characters that bumpers barely move are not slowed by mud either.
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
        // Noted on every contact, even one that is ignored. Standing on the spot keeps the gaps
        // under 100 ms, so the menu opens only on a fresh contact after a pause.
        o->lastcontact = now;
        if (now - previous < 100) break;
        if (o->armed && f->protagonist && calculateradiusdistance(*f, *o) < 225) {
            initswapspot(f);
            // Spent on opening, so the character has to move away and let the spot arm again
            // first.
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
        // Only hearts made from a named copy can turn into a bonus, and one that already has a
        // bonus is not drawn again.
        if (o.templ || o.kind != OBSTACLE_BONUS || o.copyname.empty() || o.bonus != 0) continue;
        const int r = toint(Rnd(1, 100));
        const char* model = nullptr;
        const char* sound = nullptr;
        int bonus = 0;
        // Roughly 1 heart in 100 becomes an extra life, 10 a double bubble and 4 more time; the
        // rest stay as they are.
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
        // Must be settled while the old handle is still in place; the owner is given the new one
        // below.
        const bool objectowned = o.owner && o.owner->entity == old;
        EntityParent(picture, old ? GetParent(old) : 0, 1);
        if (old) PositionEntity(picture, EntityX(old, 1), EntityY(old, 1), EntityZ(old, 1), 1);
        // The same collision setup as in readobstacle, so that the new picture can still fall into
        // place.
        EntityType(picture, 4);
        EntityRadius(picture, std::max(o.radius, 0.1f));
        ShowEntity(picture);
        o.entity = picture;
        o.bonus = bonus;
        o.sound = obstaclesound(sound);
        if (objectowned) {
            // Without this the object would keep a freed handle, and deleteobstacle would no
            // longer see that the entity is shared.
            o.owner->entity = picture;
        }
        // Freed last, because parent and position were taken from it above.
        if (placeable(old)) FreeEntity(old);
    }
}

void forgetobstacles() {
    // Drops the records only. Unlike deleteobstacles it frees no entities and tells no owners, so
    // it does not replace a normal clean-up while those are still in use.
    obstacles.clear();
    obstacleid = 0;
    gsincounter = 0;
    arrowtouched = 0;
    forgetcannonshots();
}

}  // namespace ptep
