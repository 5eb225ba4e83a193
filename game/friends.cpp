// game/friends.cpp: the characters. Reading and copying them, their input
// (arrow keys, the mouse pointer scheme, fire buttons), one logic tick of
// movement on top of the collision sweep, the animation state machine, the
// shadow and edge sensors, the rescue bubble and safety points, the goal,
// the warp fade and swapping to another character. The camera rig is in
// camera.cpp.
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
#include "game/hud.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "game/profiles.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "io/filesystem.h"
#include "language/math_commands.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

// Reads the characters of a level from the current XML and then advances each non-template one by
// a tick at a time. A tick goes from dofriends through dofriend to domove and animfriend. Movement
// spans two ticks: domove ends by placing the body at a target, UpdateWorld sweeps it there
// against the world, and the next domove takes velocity and contacts from where the sweep left it.
// Templates stay hidden in the same list and serve as sources for copyfriend and swaptocharacter.
// The drawing code must wrap its capture and render in dofriendhackstart and dofriendhackfinish,
// because between ticks the body rests at a sweep result, not at its drawing height.
std::list<friend3d> friends;
// activesafetypoint points into this list. Elements of a std::list keep their address when others
// are added, so the pointer holds until deletesafetypoints clears both together.
std::list<safetypoint> safetypoints;
safetypoint* activesafetypoint = nullptr;
// checkcollisions sets globalboard to the last plain board touched and jumponfire reads it later
// in the same tick. outofswapspot counts ticks up to 999 and blocks the pointer while it is below
// 55. buzzerclock grows once per starttick, so it runs faster when several characters move.
int fcount = 0, protagcounter = 1, globalboard = 0, superjump = 0, outofswapspot = 999, buzzerclock = 0,
    jumpboosted = 0;
// pointerx and pointerz are an offset from the controlled body, held to a length of 24.
// pointerdistance is the part of that length beyond a dead zone, rescaled to 0..24.
float pointerx = 0, pointerz = 0, pointerdistance = 0;
// A multiple of 45 from 0 to 360, so the pointer steers in eight directions.
int pointerangle = 0;

namespace {

float dsin(float deg) { return std::sin(deg * kPi / 180.0f); }
float dcos(float deg) { return std::cos(deg * kPi / 180.0f); }
float datan2(float y, float x) { return std::atan2(y, x) * 180.0f / kPi; }

// Dance steps of the idle animation: 131 steps of "dance0", then the end mark.
void filldancetable() {
    // Entry 132 is written below, so at least 133 items are needed. Entry 0 is left alone because
    // the dance index starts at 1.
    if (dancearray.items.size() < 133) dancearray.dim(256);
    for (int i = 1; i <= 131; ++i) dancearray(i) = 0;
    // animfriend sends the index back to 1 when it meets this mark; without it the index would run
    // past the table.
    dancearray(132) = -1;
}

// The era word of the current file, empty when it is in no era folder.
std::string eraword() {
    // The match is on any part of the path, and the first era in the list wins when several occur.
    const std::string file = lower(currentxmlfile);
    for (const char* era : {"prehistoric", "medieval", "future", "bonus"})
        if (contains(file, era)) return era;
    return "";
}

int makesensor(int body) {
    // The pivot hangs on the body and has collision type 3, which the rules set in gamestartup
    // sweep against types 2, 5 and 6. doshadow drops it to find the ground.
    const int s = CreatePivot(body);
    EntityType(s, 3);
    EntityRadius(s, 0.0140625f);
    return s;
}

// A puff of bubbles around the character's body (rescue bubble appearing or bursting).
void bubblepuff(const friend3d& f, int count) {
    const float x = EntityX(f.body, 1), y = EntityY(f.body, 1), z = EntityZ(f.body, 1);
    for (int i = 0; i < count; ++i)
        addparticle(bubbleparticles, x + Rnd(-3, 3), y + Rnd(-3, 3), z + Rnd(-3, 3), Rnd(-0.6f, 0.6f),
                    Rnd(-0.2f, 1.2f), Rnd(-0.6f, 0.6f), 25, 1, 0, 1, 2, 0, 0, -0.05f);
}

// One sparkle shed by the body; a larger one now and then.
void sparkle(particlegroup* group, const friend3d& f) {
    // Rand includes both ends, so one sparkle in five is the large one.
    const float size = Rand(1, 5) == 1 ? 3.0f : 1.5f;
    addparticle(group, EntityX(f.body, 1) + Rnd(-2, 2), EntityY(f.body, 1) + Rnd(-2, 3),
                EntityZ(f.body, 1) + Rnd(-2, 2), 0, Rnd(0.1f, 0.4f), 0, 20, 1, 0, size, 0, 0, 180, 0);
}

// The rescue bubble around the body at height y (Hulmer's sits behind and
// below his middle).
void placebubble(const friend3d& f, float y) {
    // The 2.5 units are taken against the facing: at facing 0 the bubble sits 2.5 lower in x, at
    // facing 90 it sits 2.5 lower in z.
    if (!f.bubble) return;
    if (f.character == 3)
        PositionEntity(f.bubble, EntityX(f.body, 1) - 2.5f * dcos(f.facing), y - 2,
                       EntityZ(f.body, 1) - 2.5f * dsin(f.facing), 1);
    else
        PositionEntity(f.bubble, EntityX(f.body, 1), y, EntityZ(f.body, 1), 1);
}

// Without a profile the difficulty counts as 1, which leaves offerbubble a limit of 3 - 1 = 2
// bubbles.
int sizeofdifficulty() { return currentplayerprofile ? currentplayerprofile->difficulty : 1; }

}  // namespace

bool introrunning() {
    // The intro belongs to the stage of the object that moves the camera; with no such object, or
    // one without a stage, no intro is running.
    const object3d* mover = cameramover();
    return mover && mover->stage && mover->stage->intro;
}

// ---------------------------------------------------------------- boards

bool boardforentity(int entity, boardmotion& out) {
    // Entity 0 and entities that are no board give false and leave out untouched, so callers must
    // test the result before they use it.
    const object3d* o = entity ? getboard(entity) : nullptr;
    if (!o) return false;
    // The board's frictions and how its stage moved and turned it this tick.
    out.xfriction = o->xfriction;
    out.zfriction = o->zfriction;
    out.x = EntityX(entity, 1);
    out.z = EntityZ(entity, 1);
    out.dx = o->dx;
    out.dy = o->dy;
    out.dz = o->dz;
    out.dyaw = o->dyaw;
    return true;
}

// ---------------------------------------------------------------- reading

void readanim(friend3d& f) {
    anim3d a;
    a.name = xmlvalue("name");
    // The full name is the key getanim searches by. readfriend builds it again after all
    // attributes are read, and the sequence number is filled in later by makesequences.
    a.fullname = f.name + a.name;
    a.start = xmlintvalue("start");
    a.end = xmlintvalue("end");
    a.rate = xmlfloatvalue("rate");
    a.loop = xmlintvalue("loop");
    a.transition = xmlfloatvalue("transition");
    a.dust = xmlintvalue("dust");
    f.anims.push_back(a);
}

void copyanim(friend3d& to, const anim3d& from) {
    anim3d a = from;
    // The sequence number is carried over unchanged. swaptocharacter relies on that because it
    // doesn't extract again, while readfriend replaces it through makesequences.
    a.fullname = to.name + a.name;
    to.anims.push_back(a);
}

void makesequences(friend3d& f) {
    // The frame ranges are cut out of the body's own animation, so this must run after the body is
    // final.
    if (!f.body) return;
    for (anim3d& a : f.anims) a.sequence = ExtractAnimSeq(f.body, a.start, a.end);
}

void copyfriend(friend3d& to, const friend3d& from) {
    // The assignment below overwrites the whole record, so the name and the protagonist mark are
    // put aside first. Everything else read before the copy attribute is lost, which means
    // attributes meant to override the template must come after it in the file.
    const std::string name = to.name;
    const int protagonist = to.protagonist;
    to = from;
    to.name = name.empty() ? from.name : name;
    to.protagonist = protagonist;
    to.templ = 0;
    // The copy owns entities of its own.
    to.body = from.body ? CopyEntity(from.body) : 0;
    to.shadow = from.shadow ? CopyEntity(from.shadow) : 0;
    // These numbers still name the template's entities after the assignment. Clearing them makes
    // the later set-up create new ones; if they were kept, deletefriend would free the same
    // entities for both characters.
    to.bubble = 0;
    to.trail = CreatePivot();
    to.arrow = 0;
    to.portal = 0;
    for (int& s : to.sensors) s = 0;
    to.anims.clear();
    for (const anim3d& a : from.anims) copyanim(to, a);
    to.slidechannel = 0;
}

void readfriend() {
    filldancetable();
    if (xmltag() != "friend") return;
    friends.emplace_back();
    friend3d& f = friends.back();
    f.jumpspeed = 3.4f;
    // The six box values are gathered here and handed over when the depth arrives, so depth has to
    // be the last box attribute, and the model has to be read before it.
    float box[6] = {0, 0, 0, 0, 0, 0};

    // Attributes act in file order. A copy replaces what came before it, and the limits are
    // multiplied by the model scale known at that moment, so the model must precede them.
    for (xmlv* v = xmlfirstvalue(); v; v = xmlnextvalue()) {
        const float fv = v->floatvalue;
        const int iv = v->intvalue;
        const std::string& tv = v->textvalue;
        switch (v->id) {
        case XML_COPY: {
            std::string from = tv;
            if (from == "global_hero") from = "global_quillo";
            if (from == "auto_protag") {
                // fcount is the number of characters read before this one. With protagcounter 1 an
                // even count gives global_patty and an odd one global_petey; with protagcounter 0
                // the two are exchanged.
                const bool even = fcount % 2 == 0;
                from = (even == (protagcounter == 1)) ? "global_patty" : "global_petey";
            }
            if (friend3d* t = getfriendbyname(from)) {
                copyfriend(f, *t);
            } else {
                DebugLog(Str("No character template " + from));
            }
            break;
        }
        case XML_NAME: f.name = tv; break;
        case XML_NO_SLIDE: f.noslide = iv; break;
        case XML_MODEL: {
            const std::string model = tv == "hero" ? "quillo" : tv;
            // A copy may already have supplied a body, which is freed before the new model takes
            // its place.
            if (f.body) FreeEntity(f.body);
            f.body = getmodel(model);
            f.fade = 1.0f;
            f.modelscale = getmodelscale(model);
            if (!f.trail) f.trail = CreatePivot();
            if (model == "velka") f.character = 1;
            if (model == "mrtollo") f.character = 2;
            if (model == "hulmer") f.character = 3;
            break;
        }
        case XML_PROTAGONIST: f.protagonist = iv; break;
        case XML_X: f.x = fv; break;
        // The file's second axis is depth and its third points down: y="30" z="-20" puts the
        // character at z 30 and height 20.
        case XML_Y: f.z = fv; break;
        case XML_Z: f.y = -fv; break;
        case XML_ATTRACTIONRADIUS: f.attraction = fv; break;
        case XML_SHADOW_MODEL: {
            // A shadow made for the era is tried first, such as the model name followed by
            // "_medieval". The plain name serves when there is no era or no such model.
            const std::string era = eraword();
            if (f.shadow) FreeEntity(f.shadow);
            f.shadow = era.empty() ? 0 : getmodel(tv + "_" + era);
            if (!f.shadow) f.shadow = getmodel(tv);
            for (int& s : f.sensors)
                if (!s) s = CreatePivot();
            break;
        }
        case XML_SPEED: f.speed = fv; break;
        case XML_RUN_SPEED: f.runspeed = fv; break;
        // Both fields are needed, since dofriend restores thrust from basethrust after every tick.
        case XML_ACCELERATION: f.basethrust = f.thrust = fv; break;
        case XML_DECAY: f.decay = fv; break;
        case XML_MIN_X: f.minx = fv * f.modelscale; break;
        case XML_MAX_X: f.maxx = fv * f.modelscale; break;
        case XML_MIN_Y: f.miny = fv * f.modelscale; break;
        case XML_MAX_Y: f.maxy = fv * f.modelscale; break;
        case XML_MIN_Z: f.minz = fv * f.modelscale; break;
        case XML_MAX_Z: f.maxz = fv * f.modelscale; break;
        case XML_BOX_X: box[0] = fv; break;
        case XML_BOX_Y: box[1] = fv; break;
        case XML_BOX_Z: box[2] = fv; break;
        case XML_BOX_W: box[3] = fv; break;
        case XML_BOX_H: box[4] = fv; break;
        case XML_BOX_D:
            box[5] = fv;
            if (f.body) EntityBox(f.body, box[0], box[1], box[2], box[3], box[4], box[5]);
            break;
        case XML_X_DRIFT: f.xdrift = fv; break;
        case XML_Z_DRIFT: f.zdrift = fv; break;
        case XML_GRAVITY: f.gravity = fv; break;
        case XML_NONPROTAGONISTTWEAK: f.nonprotagonisttweak = iv; break;
        case XML_FALL_TWEAK: f.drawheight = fv; break;
        case XML_WIN_SOUND: f.winsound = loadwav(tv); break;
        case XML_JUMP_SOUND: f.jumpsound = loadwav(tv); break;
        case XML_NO_JUMP_SOUND: f.nojumpsound = loadwav(tv); break;
        case XML_LAND_SOUND: f.landsound = loadwav(tv); break;
        case XML_FALL_SOUND: f.fallsound = loadwav(tv); break;
        case XML_WOBBLE_SOUND: f.wobblesound = loadwav(tv); break;
        case XML_SLIDE_SOUND:
            f.slidesound = loadwav(tv);
            loopwav(f.slidesound);
            break;
        case XML_WALK_SOUND_1: f.walksound1 = loadwav(tv); break;
        case XML_WALK_SOUND_2: f.walksound2 = loadwav(tv); break;
        case XML_RUN_SOUND: f.runsound = loadwav(tv); break;
        case XML_SPEED_SOUND: f.speedsound = loadwav(tv); break;
        case 0:
            // "run_sound2"; other unknown attributes only when they name a sound file.
            if (v->name == "run_sound2" || contains(lower(tv), ".ogg") || contains(lower(tv), ".wav"))
                f.runsound2 = loadwav(tv);
            break;
        case XML_GLOBAL: f.templ = iv; break;
        case XML_JUMP_SPEED: f.jumpspeed = fv; break;
        case XML_FREEZE: f.freeze = iv; break;
        case XML_CUTSCENE: f.cutsceneradius = fv; break;
        default: break;
        }
    }

    // A copied animation list takes the name given after the copy.
    for (anim3d& a : f.anims) a.fullname = f.name + a.name;
    // The child elements are consumed up to the closing tag, so readfriends continues with the
    // next character.
    while (xmlnext() && xmltag() != "/friend") {
        if (xmltag() == "anim") readanim(f);
        if (xmltag() == "cutscene_sound") {
            cutscenesound3d c;
            c.frame = xmlfloatvalue("frame");
            c.sound = loadwav(xmlvalue("sound"));
            f.cutscenesounds.push_back(c);
        }
    }
    if (!f.body) {
        // Without a model the character still takes part, as an invisible body.
        DebugLog(Str("Character without a model: " + f.name));
        f.body = CreateMesh();
    }
    makesequences(f);

    if (!f.bubble) {
        f.bubble = getmodel("models\\bubble.k3d");
        if (f.bubble) {
            EntityAlpha(f.bubble, 0);
            ScaleEntity(f.bubble, 8, 8, 8);
        }
    }
    miscfriendloadcode(f);
    if (f.templ) {
        HideEntity(f.body);
        // miscfriendloadcode has just attached the shadow and sensors to the body; a template's
        // are taken off again.
        if (f.shadow) EntityParent(f.shadow, 0);
        for (int s : f.sensors)
            if (s) EntityParent(s, 0);
    } else {
        PositionEntity(f.body, f.x, f.y, f.z, 1);
        ShowEntity(f.body);
        // Model copies start hidden; the bubble is shown at alpha 0 so that
        // a rescue only has to raise its alpha.
        if (f.bubble) ShowEntity(f.bubble);
    }
    f.state = 10;
    if (f.protagonist && !f.templ) {
        f.arrow = getmodel("dir");
        resetmousestuff();
    }
    globalboard = 0;
    // No sound frame lies beyond 9999, so the first tick plays no cutscene sound and merely
    // records the animation's real time.
    f.lastanimtime = 9999;
    // Above the 55 ticks for which input is locked, so a character just read can be steered at
    // once. The lock applies when liveticks goes back to 0, as after a bubble bursts.
    f.liveticks = 120;
    ++fcount;
}

void readfriends() {
    while (xmlnext() && xmltag() != "/friends")
        if (xmltag() == "friend") readfriend();
    // Flipping between 1 and 0 exchanges the two auto_protag characters the next time a group is
    // read.
    protagcounter = 1 - protagcounter;
}

// The set-up shared by reading and swapping: shadow, sensors, bubble and
// body collision.
void miscfriendloadcode(friend3d& f) {
    // The shadow is laid flat by the 90 degree pitch, which also makes its own forward axis point
    // down; doshadow uses that to drop it. Type 3 lets it stop on the ground as the sensors do.
    if (f.shadow) {
        SpriteViewMode(f.shadow, 2);
        RotateEntity(f.shadow, 90, 0, 0);
        EntityType(f.shadow, 3);
        EntityRadius(f.shadow, 1);
        EntityParent(f.shadow, f.body);
    }
    for (int& s : f.sensors) {
        // Sensors may already exist, made by readfriend or kept over a swap, so new ones are
        // created just for the empty places, and all four are attached to the present body.
        if (!s) s = makesensor(f.body);
        EntityParent(s, f.body);
        EntityType(s, 3);
        EntityRadius(s, 0.0140625f);
    }
    if (f.body) EntityShininess(f.body, 0.2f);
    // placeforsweep falls back to the drift when the speed is smaller. A drift that isn't zero
    // keeps the trail pivot from landing exactly on a resting body.
    if (f.zdrift == 0) f.zdrift = -0.0005f;
    EntityType(f.body, 1);
    // A cutscene radius replaces the usual 2.9 and means no shadow; doshadow tests the same field
    // so that it stays invisible.
    if (f.cutsceneradius != 0) {
        EntityRadius(f.body, f.cutsceneradius);
        if (f.shadow) EntityAlpha(f.shadow, 0);
    } else {
        EntityRadius(f.body, 2.9f);
    }
    if (f.drawheight == 0) f.drawheight = 4.9f;
}

// ---------------------------------------------------------------- lookups

friend3d* getfriendbyname(const std::string& name) {
    // The first character of that name wins, and templates are found too, which copying and
    // swapping depend on.
    for (friend3d& f : friends)
        if (f.name == name) return &f;
    return nullptr;
}

friend3d* currentfriend() {
    for (friend3d& f : friends)
        if (f.protagonist) return &f;
    return nullptr;
}

int issuperquillo() {
    const friend3d* f = currentfriend();
    // The super state counts just while character 0 is the one under control; swapping to another
    // suspends its effect without clearing it.
    return f && f->character == 0 && amisuperquillo ? 1 : 0;
}

int controlledfriendexists() { return currentfriend() ? 1 : 0; }

anim3d* getanim(friend3d& f, const std::string& name) {
    for (anim3d& a : f.anims)
        if (a.fullname == name) return &a;
    return nullptr;
}

std::string animname(int state, friend3d& f) {
    static const char* const kNames[] = {"walk", "run", "skid", "leap", "float", "nothing", "fall", "slide",
                                         "",     "flap", "dance", "wobble_left", "wobble_right", "wobble_front",
                                         "wobble_back", "celebrate", "", "", "time_ran_out"};
    // States 8, 16 and 17 have an empty name, so the lookup in animfriend normally finds nothing
    // and the running animation goes on. State 10 takes its number from the dance table: an entry
    // of 0 gives "dance0".
    if (state < 0 || state > 18) return "";
    if (state == 10) return "dance" + std::to_string(dancearray(f.danceindex < 1 ? 1 : f.danceindex));
    return kNames[state];
}

// ---------------------------------------------------------------- input

float getdeltax() {
    // These are DirectInput scan codes: 203 left and 205 right here, 200 up and 208 down in
    // getdeltaz. When both opposite keys are held, the one tested first wins.
    if (KeyDown(203)) return -1;
    if (KeyDown(205)) return 1;
    return 0;
}

float getdeltaz() {
    if (KeyDown(200)) return 1;
    if (KeyDown(208)) return -1;
    return 0;
}

// The offset is measured from the screen centre: on a screen 800 wide, a mouse at 450 gives (450 -
// 400) / 5 = 10. It must be read before getmousedeltaz, which puts the mouse back in the centre.
float getmousedeltax() { return (float(MouseX()) - screen_width / 2) / 5; }

float getmousedeltaz() {
    // Screen y grows downwards, so the difference is turned round and moving the mouse up gives a
    // positive z.
    const float d = (screen_height / 2 - float(MouseY())) / 5;
    MoveMouse(toint(screen_width / 2), toint(screen_height / 2));
    return d;
}

void resetmousestuff() {
    MoveMouse(toint(screen_width / 2), toint(screen_height / 2));
    pointerx = pointerz = 0;
    pointerdistance = 0;
}

int getfirehit() {
    // The test stops at the first input that answers, so the hit counts of the inputs after it
    // aren't read in this call.
    return KeyHit(57) || KeyHit(29) || KeyHit(157) || KeyHit(28) || MouseHit(1) || MouseHit(2) || JoyHit(0, 0) ||
                   JoyHit(1, 0)
               ? 1
               : 0;
}

int getfire() {
    return KeyDown(57) || KeyDown(29) || KeyDown(157) || KeyDown(28) || MouseDown(1) || MouseDown(2) ||
                   JoyDown(0, 0) || JoyDown(1, 0)
               ? 1
               : 0;
}

void dofriendpointer(friend3d& f) {
    if (inswapspot || inpausemenu || outofswapspot < 55) {
        pointerx = 0;
        if (outofswapspot < 55) MoveMouse(toint(screen_width / 2), toint(screen_height / 2));
        return;
    }
    // Inside the dead zone, and just past it, the pointer shrinks by 3 percent a tick and so
    // creeps back to the body when the mouse rests.
    if (pointerdistance < 12.5f) {
        pointerx *= 0.97f;
        pointerz *= 0.97f;
    }
    pointerx += getmousedeltax();
    pointerz += getmousedeltaz();
    // A held arrow key wipes the pointer, so the two ways of steering never add up.
    if (getdeltax() != 0 || getdeltaz() != 0) pointerx = pointerz = 0;
    float d = std::sqrt(pointerx * pointerx + pointerz * pointerz);
    if (d > 24) {
        pointerx *= 24 / d;
        pointerz *= 24 / d;
        d = 24;
    }
    if (f.arrow) {
        // The arrow fades in with the distance: 0.25 at 8 units, 0.5 at 16, and no stronger beyond
        // that.
        EntityAlpha(f.arrow, displaycursor ? (d > 16 ? 0.5f : d / 32) : 0);
    }
    const float angle = datan2(pointerz, pointerx);
    // Adding 360 makes the angle positive, and adding 22 before the whole-number division rounds
    // to the nearest 45. An angle of 100 gives 122 / 45 = 2, so 90; an angle of -30 becomes 330
    // and gives 352 / 45 = 7, so 315.
    pointerangle = ((int(angle + 360) % 360) + 22) / 45 * 45;
    // The first 12 units do nothing. A length of 18 gives 12, which readsteering turns into half
    // strength, and the full 24 gives 24, full strength.
    pointerdistance = d > 12 ? (d - 12) * 2 : 0;
}

void dofriendpointer2(friend3d& f) {
    if (!f.arrow) return;
    PositionEntity(f.arrow, EntityX(f.body, 1) + pointerx, EntityY(f.body, 1), EntityZ(f.body, 1) + pointerz, 1);
    RotateEntity(f.arrow, 0, float(pointerangle), 0, 1);
    ShowEntity(f.arrow);
}

// ---------------------------------------------------------------- ticks

void dofriends() {
    for (friend3d& f : friends)
        if (!f.templ) dofriend(f);
    if (outofswapspot < 999) ++outofswapspot;
}

void dofriend(friend3d& f) {
    // While input is locked, the mouse is held in the centre so that movement made meanwhile
    // doesn't count as steering afterwards.
    if (f.protagonist && (f.liveticks < 55 || introrunning())) {
        resetmousestuff();
        sparkle(superparticles, f);
    }
    if (f.protagonist && f.character == 0 && amisuperquillo) sparkle(super2particles, f);
    if (!f.protagonist && f.portal) {
        f.portalangle += 1;
        RotateEntity(f.portal, 0, 0, f.portalangle);
        PositionEntity(f.portal, EntityX(f.body, 1), EntityY(f.body, 1) + 6, EntityZ(f.body, 1), 1);
        if (f.shadow) HideEntity(f.shadow);
    }
    // In the swap-spot menu nothing moves; the character idles, and animfriend below still runs.
    if (inswapspot)
        f.state = 10;
    else
        domove(f);
    animfriend(f);
    // A change to thrust lasts until here. To alter it for good, basethrust must be changed, as
    // celebrate does.
    f.thrust = f.basethrust;
    f.lastspeed = f.speed;
}

// ---------------------------------------------------------------- movement
// One tick of a character's movement, in the order domove runs the steps.

namespace {

// The input a tick steers with, on the ground plane.
struct steering {
    // The length is up to 1 from the pointer, and about 1.41 when two arrow keys are held for a
    // diagonal.
    float x = 0, z = 0;
};

// A waiting character with a portal stays where it was put: on a board it
// goes back to its anchor, elsewhere its place becomes the anchor.
void holdonportal(friend3d& f) {
    if (f.onboard) {
        PositionEntity(f.body, f.anchorx, f.anchory, f.anchorz, 1);
    } else {
        f.anchorx = EntityX(f.body, 1);
        f.anchory = EntityY(f.body, 1);
        f.anchorz = EntityZ(f.body, 1);
    }
}

void takebodyposition(friend3d& f) {
    f.x = EntityX(f.body, 1);
    f.y = EntityY(f.body, 1);
    f.z = EntityZ(f.body, 1);
}

// A frozen character that got to z 200 and height 150 has reached the
// cliffhanger: the heads-up display goes and every object hears it, once.
// True then, and the character does not move.
bool reachedcliffhanger(const friend3d& f) {
    if (f.freeze && f.z >= 200 && f.y >= 150) {
        if (!cliffhangered) {
            headsupon = 0;
            cliffhangered = 1;
            sendallstages("cliffhanger");
        }
        return true;
    }
    return false;
}

void starttick(friend3d& f, bool controlled) {
    f.tickstartx = f.x;
    f.tickstarty = f.y;
    f.tickstartz = f.z;
    ++buzzerclock;
    if (controlled && f.arrow) dofriendpointer(f);
    // placeforsweep shows the body again later in the tick. Any exit added between the two would
    // leave the character hidden, which is why domove makes its early returns before this call.
    HideEntity(f.body);
}

// Rescue bubble: carry the character up, then over its safe point.
void carryinbubble(friend3d& f) {
    // The height decides the phase: the bubble rises 2 units a tick until it is 10 above the safe
    // point, then moves sideways at 11 above it.
    if (f.inbubble && EntityY(f.body, 1) >= f.safey + 10) {
        const float bx = EntityX(f.body, 1), bz = EntityZ(f.body, 1);
        const float ox = f.safex - bx, oz = f.safez - bz;
        const float d = std::sqrt(ox * ox + oz * oz);
        // Over the safe point (within the unit it snaps across) the bubble
        // bursts. An exact match alone would never come while held keys or
        // leftover speed nudge the body each tick, and the character would
        // hang in the bubble for good.
        if (d <= 1) {
            if (f.bubble) EntityAlpha(f.bubble, 0);
            // Type 1 gives the body its collisions back, and liveticks 0 begins the 55 ticks
            // without steering while it drops to the ground.
            EntityType(f.body, 1);
            f.liveticks = 0;
            f.inbubble = 0;
            playwav(getwav("training_bubble_burst.ogg"));
            bubblepuff(f, 10);
        }
        float nx = f.safex, nz = f.safez;
        if (d > 1) {
            // The 4 units of a tick are shared between the axes by direction: with offsets 30 and
            // 40 the distance is 50 and the steps are 2.4 and 3.2, together 4 long.
            nx = tendtowards(bx, f.safex, 4 * std::fabs(ox) / d);
            nz = tendtowards(bz, f.safez, 4 * std::fabs(oz) / d);
        }
        PositionEntity(f.body, nx, f.safey + 11, nz, 1);
        f.vx = f.vy = f.vz = 0;
    } else if (f.inbubble) {
        TranslateEntity(f.body, 0, 2, 0, 1);
    }
}

// Falling with nothing below: a rescue bubble when one is left.
void offerbubble(friend3d& f) {
    const int below = LinePick(EntityX(f.body, 1), EntityY(f.body, 1) + 10, EntityZ(f.body, 1), 0, -1000, 0, 10);
    const bool overnet = trainingnets && f.y > trainingmaxy;
    // The limit depends on difficulty: 3 bubbles at 0, 2 at 1 and 1 at 2. No bubble comes while
    // training nets are on and the character is still above trainingmaxy.
    if (!below && !overnet && f.bubblesused < 3 - sizeofdifficulty()) {
        if (f.bubble) EntityAlpha(f.bubble, 0.8f);
        ++f.bubblesused;
        playwav(getwav("training_bubble_appear.ogg"));
        bubblepuff(f, 20);
        // gamestartup sets no collision rule for type 970, so a carried body passes through
        // everything until the burst sets type 1.
        EntityType(f.body, 970);
        f.inbubble = 1;
    }
}

// The controlled character fell below the world: the first time a rescue
// bubble, then the end of a bonus level, a life, or the game.
void fellbelowworld(friend3d& f) {
    if (f.bubblesused == 0) {
        f.inbubble = 1;
        f.bubblesused = 1;
        EntityType(f.body, 970);
        if (f.bubble) EntityAlpha(f.bubble, 0.8f);
    } else if (bonuslevel) {
        f.vx = f.vy = f.vz = 0;
        f.thrust = f.basethrust = f.gravity = f.decay = 0;
        f.y = 799;
        // State 18 keeps domove from coming here again on the next tick and keeps
        // velocityfromsweep from giving the body new speed.
        f.state = 18;
        EntityAlpha(f.body, 0);
        createstats("NO}BONUS!");
        ++currentlevel;
    } else if (currentplayerprofile && currentplayerprofile->lives > 1) {
        --currentplayerprofile->lives;
        newlevel = -1;
    } else {
        if (currentplayerprofile) currentplayerprofile->lives = 0;
        dogameover();
    }
}

// Velocity from where the sweep left the body.
void velocityfromsweep(friend3d& f) {
    if (f.state != 15 && f.state != 18) {
        // The distance really covered becomes the speed, so whatever a wall stopped is lost. f.x,
        // f.y and f.z must still be the start of the sweep, so takebodyposition has to wait until
        // after this for the controlled character.
        f.vx = EntityX(f.body, 1) - f.x;
        f.vz = EntityZ(f.body, 1) - f.z;
        f.vy = EntityY(f.body, 1) - f.y + f.gravity;
        if (f.character == 2 || (f.character == 0 && amisuperquillo)) {
            // placeforsweep multiplied the step for these characters, and dividing restores the
            // plain speed. With a multiplier of 1.5, a speed of 2 moves 3 and reads back as 2;
            // otherwise it would grow every tick.
            f.vx /= mrtollorunmultiplier;
            f.vz /= mrtollorunmultiplier;
        }
    }
}

// The keys or the pointer: weaker while sliding, none at the start of a life,
// halved in mud and scaled down while stunned; the mud mark and one tick of
// the stun are used up here.
steering readsteering(friend3d& f, bool controlled) {
    float ix = 0, iz = 0;
    if (f.state != 15 && controlled && !introrunning()) {
        ix = getdeltax();
        iz = getdeltaz();
        // The pointer steers just when no arrow key is held.
        if (ix == 0 && iz == 0 && pointerdistance != 0) {
            ix = pointerdistance / 24 * dcos(float(pointerangle));
            iz = pointerdistance / 24 * dsin(float(pointerangle));
        }
    }
    if (f.state == 7 || f.state == 2) {
        ix /= 2.5f;
        iz /= 2.5f;
    }
    if (f.liveticks < 55) ix = iz = 0;
    if (f.mud) {
        ix /= 2;
        iz /= 2;
        f.mud = 0;
    }
    if (f.stun) {
        // The factor recovers as the stun runs out: 0 at 30 or more, 0.5 at 15, nearly 1 at 1.
        const float k = std::max(0.0f, float(30 - f.stun) / 30);
        ix *= k;
        iz *= k;
        --f.stun;
    }
    return {ix, iz};
}

// Contacts and landing.
void countcontacts(friend3d& f, bool controlled) {
    // velocityfromsweep has already added a tick of gravity; taking it off again gives the real
    // fall speed for the landing test.
    const float oldvy = f.vy - f.gravity;
    if (f.contacts == 0) {
        f.contacts = float(CountCollisions(f.body));
        if (f.contacts > 0) {
            f.fallsaid = 0;
            // airticks still holds the length of the fall, because checkcollisions resets it later
            // in the tick. Short drops of 12 ticks or fewer make no landing sound.
            if (controlled && oldvy < -1 && leveltime > 0 && f.airticks > 12) emitwav(f.landsound, f.body);
        }
    } else {
        f.contacts = float(CountCollisions(f.body));
    }
}

// A waiting character calls out when the controlled one (next in the list)
// comes near.
void calloutwhennear(friend3d& f) {
    // The character is found by address, and the controlled one must be its direct successor, so
    // the order of characters in the level file matters.
    auto it = std::find_if(friends.begin(), friends.end(), [&](const friend3d& o) { return &o == &f; });
    if (it != friends.end() && ++it != friends.end() && it->protagonist && std::fabs(it->x - f.x) < 100 &&
        std::fabs(it->y - f.y) < 100 && std::fabs(it->z - f.z) < 100 && leveltime > 0) {
        if (FileType(Str(sounddir + "overhere.ogg")) == 1) playwav(loadwav("overhere.ogg"));
        f.calledout = 1;
    }
}

// Fire jumps off the board stood on (twice as high on a jump boost, higher
// for the characters that can jump in the air, a buzz for one that cannot
// jump) or, for the characters that can, once more in the air. A jump boost
// lasts one tick.
void jumponfire(friend3d& f, bool controlled) {
    // getfirehit comes last so that a press isn't used up while the other conditions forbid a
    // jump.
    if (controlled && f.liveticks >= 55 && !introrunning() && !f.wasonwarp && f.state != 16 && f.state != 17 &&
        getfirehit()) {
        const bool airpress =
            !LinePick(EntityX(f.body, 1), EntityY(f.body, 1), EntityZ(f.body, 1), 0, -(10 + 2.9f), 0, 0);
        boardmotion board;
        const bool onboard = f.airborne == 0 && globalboard && boardforentity(globalboard, board);
        const bool canairjump = f.character == 1 || (f.character == 0 && amisuperquillo);
        if (onboard && !airpress) {
            // A character already rising as fast as a jump can't start another one.
            if (f.jumpspeed != 0 && f.vy < f.jumpspeed + board.dy) {
                // The board's rise is added to each kind of jump: with a jump speed of 3.4 on a
                // board rising 0.5, a plain jump gives 3.9 and a boosted one 7.3.
                if (jumpboosted || superjump)
                    f.vy = f.jumpspeed * 2 + board.dy;
                else if (canairjump)
                    f.vy = f.jumpspeed * velkajumpheight + board.dy;
                else
                    f.vy = f.jumpspeed + board.dy;
                f.vx += board.dx;
                f.vz += board.dz;
                // No state is 999, so animfriend restarts the jump animation even when the state
                // was already 9. Clearing contacts below keeps it from ending the jump in the same
                // tick.
                f.laststate = 999;
                f.state = 9;
                f.contacts = 0;
                f.jumptime = MilliSecs();
                f.doublejumped = 0;
                emitwav(f.jumpsound, pivot2 ? pivot2 : f.body);
            } else if (f.jumpspeed == 0 && buzzerclock > 50) {
                emitwav(f.nojumpsound, f.body);
                buzzerclock = 0;
            }
        } else if (canairjump && !f.doublejumped && MilliSecs() - f.jumptime > 50) {
            f.doublejumped = 1;
            // The present rise is cut to 0.5 before the extra height is added, while a fall counts
            // in full. An air jump during a quick rise thus gains little, and one during a fast
            // drop may just slow it.
            f.vy = f.vy > 0.5f ? 0.5f + velkaextrajumpheight : f.vy + velkaextrajumpheight;
        }
    }
    jumpboosted = 0;
}

// Speed, the input's length and heading, and the body turned to where it moves.
void facemotion(friend3d& f, steering in, bool controlled) {
    const float oldspeed = f.speed;
    f.speed = std::sqrt(f.vx * f.vx + f.vz * f.vz);
    if (oldspeed <= 6 && f.speed > 6 && controlled) emitwav(f.speedsound, f.body);
    f.inputlength = std::sqrt(in.x * in.x + in.z * in.z);
    f.inputangle = datan2(in.z, in.x);
    // Below 0.05 on both axes the old facing is kept; the angle of a tiny leftover speed would
    // make a resting character twitch.
    if (std::fabs(f.vx) >= 0.05f || std::fabs(f.vz) >= 0.05f) f.facing = datan2(f.vz, f.vx);
    RotateEntity(f.body, 0, f.facing + 180, 0, 1);
}

// The body is shown raised where it stands, then put at the target of the
// next sweep.
void placeforsweep(friend3d& f) {
    // Raise the body so that the next sweep starts above the ground.
    PositionEntity(f.body, f.x, f.y + f.drawheight, f.z, 1);
    ShowEntity(f.body);
    // This comes before the trail and the target are worked out because a warp can change
    // position, velocity and drift here.
    dofade(f);
    if (f.trail) {
        const float tx = std::fabs(f.vx) > std::fabs(f.xdrift) ? f.vx : f.xdrift;
        const float tz = std::fabs(f.vz) > std::fabs(f.zdrift) ? f.vz : f.zdrift;
        PositionEntity(f.trail, f.x - tx, f.y, f.z - tz, 1);
    }

    // The target of the next sweep.
    const float k = (f.character == 2 || (f.character == 0 && amisuperquillo)) ? mrtollorunmultiplier : 1.0f;
    // Showing the body before this line fixes the start of the sweep, and this line fixes its end.
    // The difference from f.x, f.y and f.z is what velocityfromsweep measures next tick.
    PositionEntity(f.body, f.x + f.vx * k, f.y + f.vy, f.z + f.vz * k, 1);
    // The body is drawn at this target's x and z and at height y (see
    // dofriendhackstart); a carried character collides with nothing, so the
    // bubble can go there now instead of trailing a tick behind.
    if (f.inbubble) placebubble(f, f.y);
}

// Goal characters with an attraction radius pull the controlled one in.
void pulltowardsgoal(friend3d& f) {
    for (friend3d& g : friends) {
        if (g.protagonist || g.templ || toint(g.attraction) == 0) continue;
        const float dx = g.x - f.x, dy = g.y - f.y, dz = g.z - f.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The pull of 0.5 units shifts the sweep target, so walls still stop it and it turns into
        // speed on the next tick. The test for a distance above 0 avoids dividing by zero.
        if (d > 0 && d < g.attraction) TranslateEntity(f.body, dx / d * 0.5f, dy / d * 0.5f, dz / d * 0.5f, 1);
    }
}

}  // namespace

void domove(friend3d& f) {
    if (instats || f.templ) return;
    const bool controlled = f.protagonist != 0;

    if (!controlled && f.portal) holdonportal(f);
    placebubble(f, EntityY(f.body, 1));
    ++f.liveticks;
    // A waiting character takes its position before velocityfromsweep runs, so it measures no
    // movement: horizontal speed starts from zero each tick and vy is just gravity. It still rides
    // boards, because checkcollisions moves f.x and f.z.
    if (!controlled) takebodyposition(f);
    if (reachedcliffhanger(f)) return;

    starttick(f, controlled);
    carryinbubble(f);
    if (f.vy < -4 && !f.inbubble) offerbubble(f);
    if (controlled && f.y < -800 && f.state != 18 && !f.inbubble) fellbelowworld(f);
    velocityfromsweep(f);
    if (controlled) dofriendtraining(f);
    // From here f.x, f.y and f.z are the start of this tick's movement; checkcollisions shifts
    // them with a board and placeforsweep builds the target on them.
    takebodyposition(f);

    const steering in = readsteering(f, controlled);
    countcontacts(f, controlled);
    if (!controlled && !f.calledout) calloutwhennear(f);
    // Last tick's mark is kept before it is cleared, and jumponfire refuses a jump while it is
    // set.
    f.wasonwarp = f.onwarp;
    f.onwarp = 0;
    f.airborne = checkcollisions(f, in.x, in.z);
    jumponfire(f, controlled);
    facemotion(f, in, controlled);
    placeforsweep(f);
    if (controlled) pulltowardsgoal(f);

    if (f.fade > 0) doshadow(f);
    // The fall sound plays once; countcontacts clears the mark when the character touches
    // something again.
    if (!f.fallsaid && f.vy < -10 && f.y < -50) {
        f.fallsaid = 1;
        emitwav(f.fallsound, f.body);
    }
    dofriendpointer2(f);
}

int checkcollisions(friend3d& f, float ix, float iz) {
    superjump = 0;
    // The result is 0 when a board is touched and 1 otherwise; domove stores it in airborne. The
    // edge flags read below were set by doshadow on the tick before.
    int result = 1;
    globalboard = 0;
    const int n = CountCollisions(f.body);
    const bool edge = f.edge[0] || f.edge[1] || f.edge[2];
    if (n > 0) {
        f.airticks = 0;
        for (int i = 1; i <= n; ++i) {
            const int e = CollisionEntity(f.body, i);
            boardmotion board;
            const bool isboard = boardforentity(e, board);
            obstacle3d* obstacle = getobstacle(e);
            if (isboard && !obstacle) {
                f.onboard = 1;
                const float fx = board.xfriction * (edge ? 4 : 1), fz = board.zfriction * (edge ? 4 : 1);
                // Friction takes a share of the speed and thrust adds a fixed amount, so speed
                // settles where they balance: friction 0.04 and thrust 0.2 at full input give 0.2
                // / 0.04 = 5. Near an edge friction is four times as strong, which gives a quarter
                // of that. It runs once per contact.
                f.vx = f.vx - f.vx * fx + ix * f.thrust;
                f.vz = f.vz - f.vz * fz + iz * f.thrust;
                result = 0;
                globalboard = e;
                // A turning board swings the character round its centre: a turn of 90 degrees
                // takes a place 10 units along x to 10 units along z.
                if (board.dyaw != 0) {
                    const float c = dcos(board.dyaw), s = dsin(board.dyaw);
                    const float rx = f.x - board.x, rz = f.z - board.z;
                    f.x = board.x + rx * c - rz * s;
                    f.z = board.z + rx * s + rz * c;
                }
                // The start position is moved, not the speed, so riding a board doesn't count as
                // running when velocity is measured from f.x on the next tick.
                f.x += board.dx;
                f.z += board.dz;
                // movingstate subtracts this from vy, so a descending lift isn't taken for a
                // slope.
                if (board.dy != 0) f.carry = board.dy;
                continue;
            }
            // Touching another character's body completes the level. celebrate sets state 15, so a
            // second contact in this loop can't complete it again.
            for (friend3d& o : friends) {
                if (&o == &f || o.templ || o.body != e) continue;
                if (f.state != 15 && f.state != 18) celebrate(f, o);
            }
            const float fr = isboard ? board.xfriction * (edge ? 4 : 1) : 0.04f;
            if (isboard) result = 0;
            f.vx = f.vx - f.vx * fr + ix * f.thrust;
            f.vz = f.vz - f.vz * fr + iz * f.thrust;
            // The obstacle acts after friction and thrust, so speed it gives isn't reduced by this
            // contact.
            if (obstacle) dispatchobstacle(obstacle, &f);
        }
    } else {
        ++f.airticks;
        // The first three ticks without contact change nothing, so small bumps don't interrupt a
        // run. After that there is 5 percent drag and two thirds of the thrust.
        if (f.airticks >= 4) {
            f.vx = f.vx - 0.05f * f.vx + (f.thrust / 1.5f) * ix;
            f.vz = f.vz - 0.05f * f.vz + (f.thrust / 1.5f) * iz;
            if (std::fabs(f.vy) > 1) f.state = 9;
            f.carry = 0;
        }
    }
    return result;
}

// ---------------------------------------------------------------- training and safety points

void dofriendtraining(friend3d& f) {
    // This must come first, because an active safety point overrides the place remembered further
    // down.
    safetypointupdate(f);
    const float x = EntityX(f.body, 1), y = EntityY(f.body, 1), z = EntityZ(f.body, 1);
    // The probe looks where the body would be in 10 ticks, from 50 above to 100 below it. At a
    // speed of 2 that is 20 units ahead. With training edges on, missing ground cuts the speed to
    // a fifth.
    if (!LinePick(x + 10 * f.vx, y + 50, z + 10 * f.vz, 0, -150, 0)) {
        if (trainingedges) {
            f.vx *= 0.2f;
            f.vz *= 0.2f;
        }
    } else if (!f.inbubble) {
        // A place is remembered as safe just when there is also ground 30 ticks ahead, so a rescue
        // doesn't return the character to the brink it was rushing towards.
        if (LinePick(x + 30 * f.vx, y + 50, z + 30 * f.vz, 0, -150, 0)) {
            f.safex = x;
            f.safey = y;
            f.safez = z;
        }
    }
    if (activesafetypoint) {
        f.safex = activesafetypoint->x;
        f.safey = activesafetypoint->y + 1.5f;
        f.safez = activesafetypoint->z;
    }
}

void addsafetypoint(float x, float y, float z) {
    safetypoint p{x, y, z, 0};
    // Finding nothing leaves ground at 0, and safetypointupdate tries again each tick, for
    // instance when a board arrives there later.
    p.ground = LinePick(x, y, z, 0, -50, 0, 10);
    safetypoints.push_back(p);
}

void safetypointupdate(friend3d& f) {
    // While the bubble carries the character, its destination must not change.
    if (f.inbubble || safetypoints.empty()) return;
    for (safetypoint& p : safetypoints)
        if (!p.ground) p.ground = LinePick(p.x, p.y, p.z, 0, -20, 0);
    const int under = LinePick(EntityX(f.body, 1), EntityY(f.body, 1), EntityZ(f.body, 1), 0, -20, 0);
    const bool all = contains(currentxmlfile, "levels\\future\\5") || contains(currentxmlfile, "levels\\future\\14");
    safetypoint* best = nullptr;
    float bestd = 0;
    for (safetypoint& p : safetypoints) {
        // Outside the two levels named above, a point counts just when it lies over the same
        // entity as the character. If none does, the earlier point stays active.
        if (!all && (!under || p.ground != under)) continue;
        const float dx = p.x - f.x, dy = p.y - f.y, dz = p.z - f.z;
        // Squared distances are enough to find the nearest point.
        const float d = dx * dx + dy * dy + dz * dz;
        if (!best || d < bestd) {
            best = &p;
            bestd = d;
        }
    }
    if (best && best != activesafetypoint) {
        activesafetypoint = best;
        DebugLog(Str(std::to_string(best->x) + "," + std::to_string(best->y) + "," + std::to_string(best->z)));
    }
}

void deletesafetypoints() {
    safetypoints.clear();
    activesafetypoint = nullptr;
}

// ---------------------------------------------------------------- animation

namespace {

int anyedge(const friend3d& f) {
    // The sensors match the wobble states 11 to 14 in order, and the first one set wins. 0 means
    // no edge.
    for (int i = 0; i < 4; ++i)
        if (f.edge[i]) return 11 + i;
    return 0;
}

bool skidding(const friend3d& f) {
    if (f.inputlength == 0) return false;
    float d = std::fabs(f.inputangle - f.facing);
    // Both angles run from -180 to 180, so their difference can reach 360 and the range around 180
    // means opposite directions. Input 170 with facing -170 gives 340, really 20 degrees apart,
    // and is no skid.
    return d > 140 && d < 220;
}

int movingstate(const friend3d& f, int fallback) {
    if (skidding(f)) return 2;
    // Without input, dropping faster than gravity alone explains means a slope. With a gravity of
    // -0.2 the slide begins when vy less the board's own rise is under -0.5.
    if (f.gravity * 2.5f > f.vy - f.carry && f.inputlength == 0) return 7;
    if (int w = anyedge(f)) return w;
    if (f.speed > f.runspeed) return 1;
    return fallback;
}

}  // namespace

void animfriend(friend3d& f) {
    const int before = f.state;
    switch (f.state) {
    case 0:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        if (f.speed < 0.05f) {
            const int w = anyedge(f);
            f.state = w ? w : 10;
        } else {
            f.state = movingstate(f, 0);
        }
        // When a dance step has ended, -1 makes the state look new, so the block further down
        // moves on to the next step.
        if (before == 10 && f.state == 10 && f.body && !Animating(f.body)) f.laststate = -1;
        break;
    case 1:
    case 2: f.state = movingstate(f, 0); break;
    case 7:
        if (f.speed < 0.4f || (f.speed < 1.6f && f.vy > f.gravity * 1.01f && f.inputlength > 0)) f.state = 0;
        break;
    case 9:
        if (f.contacts > 0)
            f.state = 2;
        else if (f.body && !Animating(f.body))
            f.state = 4;
        break;
    case 4:
        if (f.contacts > 0) f.state = 2;
        break;
    case 15: {
        float yaw = EntityYaw(f.body, 1);
        // Each tick covers a sixth of the turn left towards 90: from 30 it goes to (150 + 90) / 6
        // = 40. Within 3 degrees it stops.
        if (yaw < 87 || yaw > 93) RotateEntity(f.body, 0, (5 * yaw + 90) / 6, 0, 1);
        break;
    }
    default: break;
    }

    // laststate still holds the state of the tick before, so this ends the slide sound on leaving
    // a slide or skid. A change between those two stops it here and starts it again below.
    if (f.state != f.laststate && f.laststate != -1 && (f.laststate == 7 || f.laststate == 2)) {
        stopwavchannel(f.slidechannel);
        f.slidechannel = 0;
    }
    if (f.state == 1) {
        // A stride is 10 counts, with steps heard at 2 and 6. Character 2 counts by two, so its
        // steps come twice as often; the increment has to hit 2 and 6 exactly.
        f.stepcount += f.character == 2 ? 2 : 1;
        if (!inswapspot) {
            if (f.stepcount == 2) emitwav(f.runsound, f.body);
            if (f.stepcount == 6) emitwav(f.runsound2, f.body);
        }
        if (f.stepcount >= 10) f.stepcount -= 10;
    }
    if ((f.state == 7 || f.state == 2) && f.state != f.laststate && !f.noslide && !gamepaused() && !inswapspot &&
        !f.slidechannel)
        f.slidechannel = emitwav(f.slidesound, f.body);
    if (f.state >= 11 && f.state <= 14 && leveltime > 0 && f.gravity != 0 && MilliSecs() - f.lastwobble > 1500) {
        f.lastwobble = MilliSecs();
        emitwav(f.wobblesound, f.body);
    }
    if (f.state != f.laststate) {
        if (f.state == 10) {
            ++f.danceindex;
            if (f.danceindex < 1 || dancearray(f.danceindex) == -1) f.danceindex = 1;
        }
        if (anim3d* a = getanim(f, f.name + animname(f.state, f))) {
            Animate(f.body, a->loop, a->rate, a->sequence, a->transition);
        }
        // The state is noted even when no animation of that name exists, so the search isn't
        // repeated every tick.
        f.laststate = f.state;
    }
    if (f.body && !f.cutscenesounds.empty()) {
        const float t = AnimTime(f.body);
        // A sound plays when its frame was passed since the last tick: going from 10 to 12.5 plays
        // frame 12 but not frame 10, which has had its turn.
        for (const cutscenesound3d& c : f.cutscenesounds)
            if (c.frame > f.lastanimtime && c.frame <= t) emitwav(c.sound, f.body);
        f.lastanimtime = t;
    }
}

// ---------------------------------------------------------------- shadow and sensors

void doshadow(friend3d& f) {
    float h[4];
    // The last sweep has dropped the sensors, so their height under the body is read before they
    // are lifted and dropped again. The ground found is therefore one tick old.
    for (int i = 0; i < 4; ++i) h[i] = f.sensors[i] ? EntityY(f.sensors[i], 1) - EntityY(f.body, 1) : 0;
    for (int& e : f.edge) e = 0;
    static const float kOffsets[4][3] = {{-0.9f, 3, 0}, {0.9f, 3, 0}, {0, 3, -0.9f}, {0, 3, 0.9f}};
    for (int i = 0; i < 4; ++i) {
        if (!f.sensors[i]) continue;
        HideEntity(f.sensors[i]);
        PositionEntity(f.sensors[i], kOffsets[i][0], kOffsets[i][1], kOffsets[i][2]);
        ShowEntity(f.sensors[i]);
        // Shown above the ground and then moved far down, the sensor is stopped by the sweep on
        // the first surface under it.
        TranslateEntity(f.sensors[i], 0, -10000, 0, 1);
    }
    if (f.shadow) {
        HideEntity(f.shadow);
        if (f.character == 3)
            PositionEntity(f.shadow, f.x, f.y + 3, f.z + 3, 1);
        else
            PositionEntity(f.shadow, 0, 3, 0);
        RotateEntity(f.shadow, 90, 0, 0, 1);
        ShowEntity(f.shadow);
        MoveEntity(f.shadow, 0, 0, 10000);
        // Opposite sensors are 1.8 apart, so their height difference gives the slope: -3 and -4.8
        // differ by 1.8, a tilt of 45 degrees.
        TurnEntity(f.shadow, datan2(h[2] - h[3], 1.8f), datan2(h[0] - h[1], 1.8f), 0);
    }
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        // A sensor that fell more than 9000 met no ground. One such sensor, the fourth included,
        // is enough to hide the shadow.
        if (f.sensors[i] && h[i] < -9000) {
            all = false;
            if (i < 3) f.edge[i] = 1;  // the fourth sensor sets no flag
        }
    }
    if (f.shadow) EntityAlpha(f.shadow, all && f.state != 16 && f.state != 17 && f.cutsceneradius == 0 ? 1 : 0);
}

// ---------------------------------------------------------------- warp fade, goal, swap

void dofade(friend3d& f) {
    if (f.state == 16) {
        pointerx = pointerz = pointerdistance = 0;
        // Fading out takes 20 ticks of 0.05, and state 17 takes as many to fade back in.
        f.fade -= 0.05f;
        f.vx = 0;
        f.vy = -0.5f;
        f.vz = 0;
        // With the speed at zero, placeforsweep uses the drift for the trail, which circles three
        // times while its radius shrinks with the fade.
        f.xdrift = qcos(f.fade * 1080) * f.fade;
        f.zdrift = qsin(f.fade * 1080) * f.fade;
        if (f.fade <= 0) {
            f.fade = 0;
            EntityType(f.body, 0);
            f.state = 17;
        }
    } else if (f.state == 17) {
        // True on the first tick of state 17 alone, since the fade rises right after. The jump to
        // the target thus happens while the character is invisible.
        if (f.fade <= 0) {
            bool arrived = false;
            for (const object3d& o : objects) {
                if (o.name != f.warpto || !o.entity) continue;
                f.x = EntityX(o.entity, 1);
                f.y = EntityY(o.entity, 1) + 2.9f;
                f.z = EntityZ(o.entity, 1);
                // The target gives up its collisions so that the character can stand in its place.
                EntityType(o.entity, 0);
                PositionEntity(f.body, f.x, f.y + f.drawheight, f.z, 1);
                arrived = true;
                break;
            }
            // A warp obstacle of that name (an unknown name leaves the character where it is).
            if (obstacle3d* w = arrived ? nullptr : getobstaclebyname(f.warpto); w && w->entity) {
                f.x = EntityX(w->entity, 1);
                f.y = EntityY(w->entity, 1) + 2.9f;
                f.z = EntityZ(w->entity, 1);
                PositionEntity(f.body, f.x, f.y + f.drawheight, f.z, 1);
            }
            EntityType(f.body, 1);
        }
        f.fade += 0.05f;
        if (f.fade >= 1) {
            f.fade = 1;
            f.state = 0;
            f.xdrift = 0;
            f.zdrift = -0.0005f;
        }
    }
    if (f.body && (f.state == 16 || f.state == 17)) EntityAlpha(f.body, f.fade);
}

void celebrate(friend3d& f, friend3d& other) {
    for (friend3d* c : {&f, &other}) {
        c->state = 15;
        c->vx = c->vy = c->vz = 0;
        // basethrust must be cleared too, or dofriend would restore thrust at the end of the tick.
        c->thrust = c->basethrust = c->gravity = 0;
        EntityType(c->body, 0);
    }
    emitwav(f.winsound, f.body);
    createstats(heartscollected >= totalhearts ? "LEVEL}MASTERED}&" : "LEVEL}COMPLETE}%");
    ++currentlevel;
}

void swaptocharacter(friend3d& f, const std::string& name) {
    static const char* const kNames[] = {"quillo", "velka", "mrtollo", "hulmer"};
    int number = -1;
    for (int i = 0; i < 4; ++i)
        if (name == kNames[i]) number = i;
    if (number < 0) return;
    friend3d* t = getfriendbyname("global_" + name);
    // The swap depends on a loaded template; without one the character stays as it is, since
    // nothing has been changed yet.
    if (!t || !t->body) {
        DebugLog(Str("No character template global_" + name));
        return;
    }
    f.character = number;
    // The old body is kept until the end. The shadow and sensors are its children and have to be
    // moved to the new body before it is freed.
    const int oldbody = f.body;
    HideEntity(oldbody);
    f.body = CopyEntity(t->body);
    f.name = t->name;
    f.anims.clear();
    for (const anim3d& a : t->anims) copyanim(f, a);
    // Four sounds come from the template; the others, and values such as speed, jump speed and
    // gravity, stay those of the character being changed.
    f.runsound = t->runsound;
    f.runsound2 = t->runsound2;
    f.landsound = t->landsound;
    f.jumpsound = t->jumpsound;
    if (f.bubble) FreeEntity(f.bubble);
    f.bubble = getmodel("models\\bubble.k3d");
    if (f.bubble) {
        EntityAlpha(f.bubble, 0);
        EntityOrder(f.bubble, -1);
        const float s = number == 3 ? 11.0f : (number == 1 || number == 2) ? 10.0f : 8.0f;
        ScaleEntity(f.bubble, s, s, s);
        ShowEntity(f.bubble);
    }
    if (f.shadow) EntityParent(f.shadow, 0);
    for (int s : f.sensors)
        if (s) EntityParent(s, 0);
    if (f.drawheight == 0) f.drawheight = 5.0f;
    miscfriendloadcode(f);
    PositionEntity(f.body, f.x, f.y, f.z, 1);
    ShowEntity(f.body);
    // This makes animfriend start the animation on the new body even though the state hasn't
    // changed.
    f.laststate = -1;
    animfriend(f);
    FreeEntity(oldbody);
    // This must follow miscfriendloadcode, which gives every body the usual radius.
    if (number == 3) EntityRadius(f.body, 5.51f, 2.9f);
}

// ---------------------------------------------------------------- deleting

void deletefriend(friend3d& f) {
    stopwavchannel(f.slidechannel);
    // The body comes last because the shadow and sensors hang on it and freeing a parent frees its
    // children. Each number is cleared so that it can't be used again.
    for (int* e : {&f.shadow, &f.sensors[0], &f.sensors[1], &f.sensors[2], &f.sensors[3], &f.trail, &f.bubble,
                   &f.arrow, &f.portal, &f.body}) {
        if (*e) FreeEntity(*e);
        *e = 0;
    }
}

void deletefriends(int all) {
    for (auto it = friends.begin(); it != friends.end();) {
        // With all at 0 the templates survive for the next level, while the safety points are
        // removed in either case.
        if (!all && it->templ) {
            ++it;
            continue;
        }
        deletefriend(*it);
        it = friends.erase(it);
    }
    deletesafetypoints();
}

// Draw every character at its tick position while the world is captured.
void dofriendhackstart() {
    for (friend3d& f : friends) {
        if (f.templ || !f.body) continue;
        // Just the height is exchanged: the body is drawn at f.y, and dofriendhackfinish puts the
        // saved height back. The calls must come in pairs, with no tick between them, or the next
        // velocity would be measured from the wrong height.
        f.savedy = EntityY(f.body);
        PositionEntity(f.body, EntityX(f.body), f.y, EntityZ(f.body));
    }
}

void dofriendhackfinish() {
    for (friend3d& f : friends) {
        if (f.templ || !f.body) continue;
        PositionEntity(f.body, EntityX(f.body), f.savedy, EntityZ(f.body));
    }
}

float tendtowards(float value, float target, float step) {
    // A step under 0.01 jumps straight to the target, and a step longer than the way left doesn't
    // overshoot: from 10 towards 13, a step of 2 gives 12 and a step of 4 gives 13.
    if (step < 0.01f || step > std::fabs(target - value)) return target;
    return value < target ? value + step : value - step;
}

}  // namespace ptep
