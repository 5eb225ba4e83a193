// game/objects.cpp: stage objects. Reading "object", "board", "gameboard" and
// "gameobject" elements with their stage chains and filters, evaluating the
// current stage of every object once per logic tick, the named jumps, and
// freeing objects with everything they own. The object list owns the
// entities; the stage list owns the stages, each chain lying contiguously in
// it in chain order.
#include <algorithm>
#include <cmath>

#include "engine3d/brush/brush.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "game/profiles.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "language/math_commands.h"
#include "language/str.h"

namespace ptep {

// Builds objects from data elements and runs them through timed stages. The group readers call
// readobject for each child; it appends the record, applies attributes in file order, then links
// stages through newstage and readstage. Each tick doobjects lets dofilters turn the current
// stage's elapsed time into position, alpha and rotation, then advances the time and moves on,
// loops back or deletes the object. Lists are used because objects and stages are referred to by
// raw pointers, which must survive insertions. Reading also shares globals such as executeonce,
// the obstacle offsets and the pointers to the two newest stages.
std::list<object3d> objects;
std::list<objectstage> objectstages;
// readobject raises these for model names containing "story", and a "reset" model sets all four
// back to 0.
int levelcountprehistoric, levelcountmedieval, levelcountfuture, levelcountbonus;
// An object's child elements write the offsets and flips. readboards restores them before each
// board, so one board's settings don't carry over to the next.
float obstacleoffsetx, obstacleoffsety, obstacleoffsetz;
float obstacleflipx = 1, obstacleflipy = 1, obstacleflipz = 1;
float playerprofiley;

namespace {

// The stage made before the newest one ("copy_prev"), and the newest.
objectstage* stagebeforelast = nullptr;
// Both pointers span objects, so "copy_prev" in an object's first stage can reach a stage of the
// object read before it.
objectstage* neweststage = nullptr;

bool ismesh(int entity) { return entity && Str(EntityClass(entity)).str() == "Mesh"; }

// pivot1 is shared as the parent of many entities, so it must outlive any single object that
// refers to it.
void freeentity(int entity) {
    if (entity && entity != pivot1) FreeEntity(entity);
}

// The neighbours' links are not repaired, so stages are removed this way only as part of a whole
// chain. The two remembered pointers are cleared before the node goes.
void deletestage(objectstage* s) {
    if (stagebeforelast == s) stagebeforelast = nullptr;
    if (neweststage == s) neweststage = nullptr;
    const auto it = std::find_if(objectstages.begin(), objectstages.end(),
                                 [s](const objectstage& x) { return &x == s; });
    if (it != objectstages.end()) objectstages.erase(it);
}

// Frees the stages of the chain that holds s.
void deletechain(objectstage* s) {
    if (!s) return;
    while (s->prev) s = s->prev;
    while (s) {
        // The link has to be saved first, because deletestage destroys the node that holds it.
        objectstage* next = s->next;
        deletestage(s);
        s = next;
    }
}

// Start coordinates left at 0 mean "where the entity is now".
void takezerostarts(object3d& o, objectstage* s) {
    // An object that ended a stage at x 12 and enters one with start 0 and end 20 moves from 12 to
    // 20. The captured value overwrites the stored start, so later passes through the stage reuse
    // it.
    if (!o.entity) return;
    if (s->startx == 0) s->startx = EntityX(o.entity);
    if (s->starty == 0) s->starty = EntityY(o.entity);
    if (s->startz == 0) s->startz = EntityZ(o.entity);
}

// This tests held state, not a fresh press, so a button already down when the caller starts to
// look counts at once.
bool fireheld() {
    return KeyDown(57) || KeyDown(29) || KeyDown(157) || KeyDown(28) || MouseDown(1) || MouseDown(2) ||
           JoyDown(0, 0) || JoyDown(1, 0);
}

// The reader stops on the closing tag itself, or at the end of the data, so the caller's next
// xmlnext continues behind the skipped element.
void skipto(const std::string& closing) {
    while (xmlnext() && xmltag() != closing) {
    }
}

// Any of the four closings ends an object, whichever tag opened it. A nested game object consumes
// its own closing, so that one doesn't end the outer object.
bool isobjectclosing(const std::string& tag) {
    return tag == "/object" || tag == "/board" || tag == "/gameboard" || tag == "/gameobject";
}

// Frees what a discarded object made so far and drops its record.
void discard(std::list<object3d>::iterator it) {
    // Used only while attributes are being read, before events, obstacles or glow sprites can
    // exist; deleteobject handles those for finished objects. The iterator and any reference to
    // the object are dead afterwards.
    deletechain(it->stage);
    it->stage = nullptr;
    for (int e : {it->entity, it->altmodel1, it->altmodel2, it->altmodel3, it->extra}) freeentity(e);
    objects.erase(it);
}

void orderobject(object3d& o, float order) {
    const int n = toint(order);
    if (!o.altmodel1) {
        if (o.entity) EntityOrder(o.entity, n);
        return;
    }
    // Lower orders are drawn later, in front. With order -10 the swapped layout gives altmodel3
    // -11, altmodel1 -13, the entity -14 and altmodel2 -15, so altmodel2 ends up on top. Otherwise
    // the entity and altmodel1 share -10, altmodel2 gets -11 and altmodel3 gets -12.
    if (o.swapaltmodels) {
        if (o.entity) EntityOrder(o.entity, n - 4);
        EntityOrder(o.altmodel1, n - 3);
        if (o.altmodel2) EntityOrder(o.altmodel2, n - 5);
        if (o.altmodel3) EntityOrder(o.altmodel3, n - 1);
    } else {
        if (o.entity) EntityOrder(o.entity, n);
        EntityOrder(o.altmodel1, n);
        if (o.altmodel2) EntityOrder(o.altmodel2, n - 1);
        if (o.altmodel3) EntityOrder(o.altmodel3, n - 2);
    }
}

void glowtick(object3d& o) {
    ++o.glowticks;
    // Frame 0 is held for 13 ticks and the others for 7. Starting upwards from 0 the frames run 0,
    // 1, 2, 1, 0 and then 0 again, since stepping below 0 only turns the direction. One cycle thus
    // takes 13 + 7 + 7 + 7 + 13 = 47 ticks.
    if ((o.glowticks > 6 && o.glowframe > 0) || o.glowticks > 12) {
        o.glowticks = 0;
        if (o.glowdir == 0) {
            if (++o.glowframe > 2) {
                o.glowframe = 1;
                o.glowdir = 1;
            }
        } else if (--o.glowframe < 0) {
            o.glowframe = 0;
            o.glowdir = 0;
        }
    }
    // Only the current frame's sprite is visible, and it is moved to the entity each tick because
    // it isn't parented to it.
    const int sprites[3] = {o.glowsprite1, o.glowsprite2, o.glowsprite3};
    for (int i = 0; i < 3; ++i) {
        if (!sprites[i]) continue;
        if (i == o.glowframe && o.entity) {
            ShowEntity(sprites[i]);
            PositionEntity(sprites[i], EntityX(o.entity), EntityY(o.entity), EntityZ(o.entity));
        } else {
            HideEntity(sprites[i]);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- stages

objectstage* newstage(objectstage* after) {
    // With a predecessor the stage goes directly behind it rather than at the list's end. A nested
    // game object may have appended its own chain in the meantime, and the outer chain must still
    // stay in one piece.
    auto pos = objectstages.end();
    if (after) {
        pos = std::find_if(objectstages.begin(), objectstages.end(),
                           [after](const objectstage& x) { return &x == after; });
        if (pos != objectstages.end()) ++pos;
    }
    objectstage* s = &*objectstages.emplace(pos);
    if (after) {
        s->next = after->next;
        if (after->next) after->next->prev = s;
        after->next = s;
        s->prev = after;
    }
    // The shift happens on every creation, so readstage must run before another stage is made for
    // "copy_prev" to find the right source.
    stagebeforelast = neweststage;
    neweststage = s;
    return s;
}

// Copies timing, path, alpha, order, repeat marks, name and cosease. Sound, interpolation, the
// other filters and the chain links are not taken over, and the progress and end marks are cleared
// so that a copied last stage doesn't end the new chain.
void copystage(objectstage* to, const objectstage* from) {
    if (!to || !from) return;
    to->dormant = from->dormant;
    to->duration = from->duration;
    to->startx = from->startx;
    to->starty = from->starty;
    to->startz = from->startz;
    to->endx = from->endx;
    to->endy = from->endy;
    to->endz = from->endz;
    to->startalpha = from->startalpha;
    to->endalpha = from->endalpha;
    to->fades = from->fades;
    to->order = from->order;
    to->repeatstart = from->repeatstart;
    to->repeatend = from->repeatend;
    to->name = from->name;
    to->cosease = from->cosease;
    to->elapsed = 0;
    to->first = 0;
    to->last = 0;
}

// The search covers the stages of all objects and takes the first match in list order. A null
// result is harmless to the copy, which ignores it.
objectstage* getstagebyname2(const std::string& name) {
    for (objectstage& s : objectstages)
        if (s.name == name) return &s;
    return nullptr;
}

void readstage(objectstage* s, object3d* object, int boardcoords) {
    (void)object;
    // The stage made before this one, when it still exists.
    objectstage* previous = nullptr;
    for (objectstage& x : objectstages)
        if (&x == stagebeforelast) previous = &x;
    // Attributes act in file order. A copy overwrites what was read before it and is itself
    // overridden by what follows, and a rotation turns only the coordinates known by then.
    for (xmlv* v = xmlfirstvalue(); v; v = xmlnextvalue()) {
        const float f = v->floatvalue;
        switch (v->id) {
        case XML_COPY: copystage(s, getstagebyname2(v->textvalue)); break;
        case XML_COPY_PREV: copystage(s, previous); break;
        case XML_DORMANT: s->dormant = f; break;
        case XML_DURATION: s->duration = f; break;
        case XML_START_X: s->startx = f; break;
        // In board coordinates the file's y runs along world z, and its z along negative world y:
        // start_y 5 and start_z 2 give startz 5 and starty -2. The end coordinates follow the same
        // rule.
        case XML_START_Y: (boardcoords ? s->startz : s->starty) = f; break;
        case XML_START_Z: (boardcoords ? s->starty : s->startz) = boardcoords ? -f : f; break;
        case XML_END_X: s->endx = f; break;
        case XML_END_Y: (boardcoords ? s->endz : s->endy) = f; break;
        case XML_END_Z: (boardcoords ? s->endy : s->endz) = boardcoords ? -f : f; break;
        case XML_START_ALPHA:
            // Either alpha attribute switches fading on; without one, dofilters leaves the
            // entity's alpha alone.
            s->startalpha = f;
            s->fades = 1;
            break;
        case XML_END_ALPHA:
            s->endalpha = f;
            s->fades = 1;
            break;
        case XML_ORDER: s->order = f; break;
        case XML_REPEAT_START: s->repeatstart = v->intvalue; break;
        case XML_REPEAT_END: s->repeatend = v->intvalue; break;
        case XML_NAME: s->name = v->textvalue; break;
        case XML_SOUND: s->sound = loadwav(v->textvalue); break;
        // Turns start and end about the vertical axis through the origin: x 10, z 0 rotated by 90
        // degrees becomes x 0, z 10. All four results are computed before any is stored, since
        // each needs the old x and z.
        case XML_ROTATED: {
            const float c = qcos(f), sn = qsin(f);
            const float sx = s->startx * c - s->startz * sn, sz = s->startz * c + s->startx * sn;
            const float ex = s->endx * c - s->endz * sn, ez = s->endz * c + s->endx * sn;
            s->startx = sx;
            s->startz = sz;
            s->endx = ex;
            s->endz = ez;
            break;
        }
        case XML_COOLINTERPOLATE: s->interpolation = v->intvalue; break;
        default: break;
        }
    }
    s->elapsed = 0;
    s->first = 0;
    s->last = 0;
}

// Several filters can be put on one stage, because each type writes its own fields. The four power
// and root types are the exception: they share ease, so the last one read wins.
void assignfilter(objectstage* s) {
    if (!s) return;
    const std::string type = xmlvalue("type");
    const float period = xmlfloatvalue("period"), amplitude = xmlfloatvalue("amplitude"),
                offset = xmlfloatvalue("offset");
    const float anglestart = xmlfloatvalue("angle_start"), angleend = xmlfloatvalue("angle_end");
    // dofilters reads 1 and 2 as a number of squarings, while 0.5 and 0.1 are only marks that
    // select a root.
    if (type == "squared") s->ease = 1;
    if (type == "cubed") s->ease = 2;
    if (type == "square_root") s->ease = 0.5f;
    if (type == "cubed_root") s->ease = 0.1f;
    if (type == "sined") s->sinedperiod = period;
    if (type == "arc_sined") s->arcsinedperiod = period;
    auto wobble = [&](float& p, float& a, float& o) {
        p = period;
        a = amplitude;
        o = offset;
    };
    if (type == "x_sin") wobble(s->xsinperiod, s->xsinamplitude, s->xsinoffset);
    if (type == "y_sin") wobble(s->ysinperiod, s->ysinamplitude, s->ysinoffset);
    if (type == "z_sin") wobble(s->zsinperiod, s->zsinamplitude, s->zsinoffset);
    if (type == "x_cos") wobble(s->xcosperiod, s->xcosamplitude, s->xcosoffset);
    auto twist = [&](float& a, float& b) {
        a = anglestart;
        b = angleend;
    };
    // Angles that are both 0 are taken by dofilters as no twist at all.
    if (type == "x_twist") twist(s->pitchstart, s->pitchend);
    if (type == "y_twist") twist(s->yawstart, s->yawend);
    if (type == "z_twist") twist(s->rollstart, s->rollend);
    if (type == "p2_x_twist") twist(s->rigpitchstart, s->rigpitchend);
    if (type == "p2_y_twist") twist(s->rigyawstart, s->rigyawend);
    if (type == "music_fade") s->musicfade = 1;
}

// ---------------------------------------------------------------- reading objects

object3d* readobject(int boardcoords, int nested, int pickmode) {
    // The tag is kept now because reading children moves the reader on, and the closing name is
    // needed if the element is skipped.
    const std::string tag = xmltag();
    const std::string closing = "/" + tag;
    // The flag is global: once any object with a "once" attribute has been read, every element
    // with once set to 1 is passed over while the flag stays set. Callers must expect null.
    if (executeonce && xmlintvalue("once") == 1) {
        skipto(closing);
        return nullptr;
    }
    objects.emplace_back();
    const auto it = std::prev(objects.end());
    object3d& o = *it;
    // These remember which handles are sprites, because lastmodelsprite is overwritten by the next
    // getmodel call and the sprite calls below must not reach meshes.
    int mainsprite = 0, altsprite[3] = {0, 0, 0};
    bool lockedstory = false;
    int* alts[3] = {&o.altmodel1, &o.altmodel2, &o.altmodel3};

    // Attribute order matters: type, stretch and scale act on the entity at once, so the model has
    // to come before them. Likewise y_scale uses the x_scale, swapaltmodels and alternative models
    // read so far.
    for (xmlv* v = xmlfirstvalue(); v; v = xmlnextvalue()) {
        const float f = v->floatvalue;
        const std::string& text = v->textvalue;
        switch (v->id) {
        case XML_MODEL: {
            std::string model = text;
            o.name = model;
            // These names produce no object, only a side effect or nothing. After the discard
            // neither the record nor references to it may be used, hence the immediate return.
            if (model == "null" || model == "reset" || model == "comic") {
                if (model == "reset")
                    levelcountprehistoric = levelcountmedieval = levelcountfuture = levelcountbonus = 0;
                if (model == "comic" && !startingcomicbook.empty()) {
                    // The name is copied and cleared before the call, so anything initcomics runs
                    // already finds it empty.
                    const std::string comic = startingcomicbook;
                    startingcomicbook.clear();
                    initcomics(comic, 0);
                }
                discard(it);
                skipto(closing);
                return nullptr;
            }
            // The order of these two tests matters: path3 and path4 become path2, which would be
            // folded on into path1 if this test came second. The object's name keeps the text from
            // the file.
            if (model == "generic_path1" || model == "generic_path2") model = "generic_path1";
            if (model == "generic_path3" || model == "generic_path4") model = "generic_path2";
            if (contains(model, "story")) {
                if (contains(model, "prehistoric")) ++levelcountprehistoric;
                if (contains(model, "medieval")) ++levelcountmedieval;
                if (contains(model, "future")) ++levelcountfuture;
                if (contains(model, "bonus")) ++levelcountbonus;
            }
            // The profile name is shown in 3D letters that follow the
            // object's stages (made once they are read); the object itself
            // is an empty pivot.
            if (model == "name") model = "pivot";
            // For a "name" element model is now "pivot" while name still says "name". That pair is
            // what the end of this function checks before it prints the profile name.
            o.model = model;
            // The story-map button of the first open level not yet done glows.
            if (contains(model, "empty")) {
                o.glow = buttonglow(model);
                lockedstory = buttonlocked(model) != 0;
            }
            // Cleared because getmodel leaves the flag untouched for pivots and for meshes loaded
            // straight from disc.
            lastmodelsprite = 0;
            o.entity = getmodel(model);
            mainsprite = model == "pivot" ? 0 : lastmodelsprite;
            // A model that can't be found is replaced by a pivot, so the rest of the reading can
            // count on an entity. The pivot gets no pick mode.
            if (!o.entity) {
                o.entity = CreatePivot();
                mainsprite = 0;
            } else {
                EntityPickMode(o.entity, pickmode, 1);
            }
            break;
        }
        case XML_ALTMODEL1:
        case XML_ALTMODEL2:
        case XML_ALTMODEL3: {
            // The index relies on the three ids being consecutive. A repeated attribute frees the
            // earlier copy before taking a new one.
            const int k = v->id - XML_ALTMODEL1;
            freeentity(*alts[k]);
            lastmodelsprite = 0;
            *alts[k] = getmodel(text);
            // A template that failed to load can still set the sprite flag, so the flag counts
            // only when a copy was made.
            altsprite[k] = *alts[k] ? lastmodelsprite : 0;
            break;
        }
        case XML_SWAPALTMODELS: o.swapaltmodels = 1; break;
        case XML_USERADIUS: o.useradius = 1; break;
        case XML_DESTINATION: o.destination = text; break;
        case XML_TYPE:
            if (!o.entity) break;
            // Kind 4 is placed by dopointer, not by its stages. The handle at -1, 1 makes the
            // sprite's top left corner its position.
            if (text == "pointer") {
                EntityParent(o.entity, pivot1);
                EntityOrder(o.entity, -1000);
                if (mainsprite) HandleSprite(o.entity, -1, 1);
                o.kind = 4;
            } else if (text == "sprite") {
                EntityParent(o.entity, pivot1, 1);
            }
            break;
        case XML_X: o.x = f; break;
        case XML_Y: (boardcoords ? o.z : o.y) = f; break;
        case XML_Z: (boardcoords ? o.y : o.z) = boardcoords ? -f : f; break;
        case XML_XSTRETCH:
            // The factor is wanted size over current size: xstretch 10 on a mesh 4 wide scales by
            // 2.5. Flat or empty meshes are left alone to avoid dividing by zero.
            if (ismesh(o.entity) && MeshWidth(o.entity) > 0) ScaleMesh(o.entity, f / MeshWidth(o.entity), 1, 1);
            break;
        case XML_YSTRETCH:
            // The file's y stretch acts on the mesh's depth and its z stretch on the height, in
            // line with board coordinates.
            if (ismesh(o.entity) && MeshDepth(o.entity) > 0) ScaleMesh(o.entity, 1, 1, f / MeshDepth(o.entity));
            break;
        case XML_ZSTRETCH:
            if (ismesh(o.entity) && MeshHeight(o.entity) > 0) ScaleMesh(o.entity, 1, f / MeshHeight(o.entity), 1);
            break;
        case XML_X_SCALE:
        // The x value is only stored here. Nothing is scaled until the matching y attribute
        // arrives, so x has to come first.
        case XML_X_POW2SCALE: o.xscale = f; break;
        case XML_Y_SCALE:
        case XML_Y_POW2SCALE: {
            o.yscale = f;
            float sx = o.xscale, sy = o.yscale;
            // Both axes take the larger of the two pow2 results, so the sprite stays square.
            if (v->id == XML_Y_POW2SCALE) sx = sy = float(std::max(pow2(toint(o.xscale)), pow2(toint(o.yscale))));
            if (o.model == "slidergadget") sx = sy = 4;
            o.spritescalex = sx;
            o.spritescaley = sy;
            const bool button = o.swapaltmodels != 0;
            if (mainsprite) {
                // With swapaltmodels set or a locked story button the main sprite ignores the
                // requested size. altmodel1 and altmodel2 still use it, and altmodel3 does so
                // unless swapaltmodels is set.
                if (button || lockedstory)
                    ScaleSprite(o.entity, 8, 8);
                else
                    ScaleSprite(o.entity, sx, sy);
                SpriteViewMode(o.entity, 2);
            }
            if (o.altmodel1 && altsprite[0]) {
                ScaleSprite(o.altmodel1, sx, sy);
                SpriteViewMode(o.altmodel1, 1);
            }
            if (o.altmodel3 && altsprite[2]) {
                if (button)
                    ScaleSprite(o.altmodel3, 8, 8);
                else
                    ScaleSprite(o.altmodel3, sx, sy);
                SpriteViewMode(o.altmodel3, 1);
            }
            if (o.altmodel2 && altsprite[1]) {
                ScaleSprite(o.altmodel2, sx, sy);
                // altmodel2 starts all but invisible. The stage fades don't bring it up, since
                // dofilters applies alpha only to the entity, the glow sprites and altmodel3.
                EntityAlpha(o.altmodel2, 0.001f);
                SpriteViewMode(o.altmodel2, 1);
            }
            break;
        }
        case XML_NAME: o.name = text; break;
        case XML_ONCE: executeonce = 1; break;
        case XML_FRICTION: o.xfriction = o.zfriction = f; break;
        case XML_X_FRICTION: o.xfriction = f; break;
        case XML_Z_FRICTION: o.zfriction = f; break;
        case XML_COLOR: o.color = text; break;
        case XML_DEPENDS_FIRST:
            // The first object that carries this attribute uses the flag up and stays; those read
            // later are dropped until the flag is set again.
            if (firstlevelloaded) {
                firstlevelloaded = 0;
            } else {
                discard(it);
                skipto(closing);
                return nullptr;
            }
            break;
        default: break;
        }
    }
    if (!o.entity) o.entity = CreatePivot();

    objectstage* firststage = nullptr;
    objectstage* laststage = nullptr;
    while (xmlnext()) {
        const std::string child = xmltag();
        if (isobjectclosing(child)) break;
        if (child == "stage") {
            // The stage has to be made before it is read, because creation decides which stage
            // "copy_prev" refers to.
            objectstage* s = newstage(laststage);
            readstage(s, &o, boardcoords);
            if (!firststage) {
                firststage = s;
                // Set after readstage, which clears the first and last marks.
                s->first = 1;
                o.stage = s;
                // Copies from getmodel arrive hidden, so an object whose first stage is dormant is
                // not shown here.
                if (s->dormant == 0) ShowEntity(o.entity);
                if (o.kind == 4) {
                    dopointer(o);
                } else {
                    // The first stage's coordinates are used literally, zeros included, and
                    // replace any x, y and z attributes.
                    PositionEntity(o.entity, s->startx, s->starty, s->startz);
                    o.x = s->startx;
                    o.y = s->starty;
                    o.z = s->startz;
                }
            }
            laststage = s;
            o.stage = s;  // events read next belong to this stage
        } else if (child == "filter") {
            // A filter belongs to the stage read just before it; one that comes before any stage
            // is ignored.
            assignfilter(laststage);
        } else if (child == "obstacleoffset") {
            obstacleoffsetx = xmlfloatvalue("x");
            obstacleoffsety = xmlfloatvalue("y");
            obstacleoffsetz = xmlfloatvalue("z");
        } else if (child == "obstacleflip") {
            // Any nonzero value becomes a factor of -1, so the attribute acts as a switch and its
            // size doesn't matter.
            obstacleflipx = xmlfloatvalue("x") != 0 ? -1.0f : 1.0f;
            obstacleflipy = xmlfloatvalue("y") != 0 ? -1.0f : 1.0f;
            obstacleflipz = xmlfloatvalue("z") != 0 ? -1.0f : 1.0f;
        } else if (child == "gameobject" && !nested) {
            // Both attributes must be fetched before readobject, which moves the reader past this
            // element.
            const float attraction = xmlfloatvalue("attraction_radius");
            const int tweak = xmlintvalue("nonprotagonisttweak");
            if (object3d* g = readobject(boardcoords, 1, pickmode)) readgameobject(g, &o, attraction, tweak);
        } else if (child == "obstacle") {
            readobstacle(&o);
        } else if (child == "event") {
            readevent(&o);
        }
    }

    if (laststage) {
        laststage->last = 1;
        // During reading the current stage followed the newest one for the benefit of events; it
        // goes back to the start before the first tick.
        o.stage = firststage;
        if (firststage->fades) {
            o.alpha = firststage->startalpha;
            // Applied at once, so a fading object doesn't appear at its old alpha before it is
            // first evaluated.
            EntityAlpha(o.entity, o.alpha);
        }
    } else {
        // Without a stage the object stands still where its attributes put it.
        PositionEntity(o.entity, o.x, o.y, o.z);
        ShowEntity(o.entity);
    }
    RotateEntity(o.entity, 0, 0, 0);
    if (o.name == "name" && o.model == "pivot") printprofilename(o);
    if (o.glow) {
        static const char* const glowfiles[3] = {"sprites\\storymenu\\qhlit_sm_lbut_gl00.png",
                                                 "sprites\\storymenu\\qhlit_sm_lbut_gl01.png",
                                                 "sprites\\storymenu\\qhlit_sm_lbut_gl02.png"};
        int* glows[3] = {&o.glowsprite1, &o.glowsprite2, &o.glowsprite3};
        for (int i = 0; i < 3; ++i) {
            // A picture that fails to load leaves 0 in its slot, which glowtick skips.
            const int g = brightsprite(LoadSprite(Str(glowfiles[i]), 2, pivot1));
            *glows[i] = g;
            if (!g) continue;
            EntityBlend(g, 3);
            EntityOrder(g, -200);
            ScaleSprite(g, 8, 8);
            HideEntity(g);
        }
    }
    for (int* a : alts)
        if (*a) RotateEntity(*a, 45, 0, 0);
    return &o;
}

namespace {
// Reads a group of boards or game objects up to its closing tag.
template <class F>
void readgroup(const std::string& child, const std::string& closing, F each) {
    // The callback reads its element up to and including the closing tag, so this loop sees only
    // the group's direct children. Other elements are passed over.
    while (xmlnext()) {
        const std::string tag = xmltag();
        if (tag == closing) break;
        if (tag == child) each();
    }
}
}  // namespace

void readboards() {
    readgroup("board", "/boards", [] {
        obstacleoffsetx = obstacleoffsety = obstacleoffsetz = 0;
        obstacleflipx = obstacleflipy = obstacleflipz = 1;
        object3d* o = readobject(0, 0, 2);
        if (!o) return;
        // The kind is set after reading; doobjects uses it to stop boards from advancing.
        o->kind = 1;
        EntityType(o->entity, 2);
        EntityPickMode(o->entity, 2);
        paintgameboardobject(o, 1);
    });
    // Runs after the loop, when every board of the group is in the object list.
    addbonuses();
}

void readgameboards() {
    readgroup("gameboard", "/gameboards", [] {
        object3d* o = readobject(1, 0, 2);
        if (!o) return;
        // readobject stored y and z swapped for board coordinates; this exchanges them in the
        // record without moving the entity.
        std::swap(o->y, o->z);
        o->kind = 1;
        o->xfriction *= 0.2f;
        o->zfriction *= 0.2f;
        EntityType(o->entity, 2);
        EntityPickMode(o->entity, 2);
        paintgameboardobject(o, 0);
    });
}

void readgameobjects() {
    readgroup("gameobject", "/gameobjects", [] {
        const float attraction = xmlfloatvalue("attraction_radius");
        const int tweak = xmlintvalue("nonprotagonisttweak");
        // Null means the element was skipped or discarded, and then there is nothing to set up.
        if (object3d* o = readobject(1, 0, 0)) readgameobject(o, nullptr, attraction, tweak);
    });
}

void paintgameboardobject(object3d* o, int board) {
    if (!o || !ismesh(o->entity)) return;
    // overridetimeperiod is tried before the file's folder, and bonus levels are recognised by
    // folder only. When nothing matches, base stays 0 and textured surfaces keep their own
    // texture.
    int base = 0;
    if (overridetimeperiod == "prehistoric")
        base = prehisttex;
    else if (overridetimeperiod == "medieval")
        base = medievaltex;
    else if (overridetimeperiod == "future")
        base = futuretex;
    else if (contains(currentxmlfile, "prehistoric\\"))
        base = prehisttex;
    else if (contains(currentxmlfile, "medieval\\"))
        base = medievaltex;
    else if (contains(currentxmlfile, "future\\"))
        base = futuretex;
    else if (contains(currentxmlfile, "bonus\\"))
        base = bonustex;
    // Only a six-character color counts, and it reaches only surfaces without a texture, as
    // textured ones take the branch for the era texture.
    const bool coloured = o->color.size() == 6;
    const int r = coloured ? extractr(o->color) : 0, g = coloured ? extractg(o->color) : 0,
              b = coloured ? extractb(o->color) : 0;
    const int count = CountSurfaces(o->entity);
    for (int i = 1; i <= count; ++i) {
        const int surface = GetSurface(o->entity, i);
        const int brush = GetSurfaceBrush(surface);
        const int texture = brush ? GetBrushTexture(brush, 0) : 0;
        if (texture) {
            if (base) PaintSurface(surface, base);
            // GetSurfaceBrush and GetBrushTexture hand out handles that the caller must free, or
            // each painted surface would leak a pair.
            FreeTexture(texture);
        } else if (coloured) {
            const int vertices = CountVertices(surface);
            for (int v = 0; v < vertices; ++v) VertexColor(surface, v, float(r), float(g), float(b));
            if (!board && brush) {
                BrushColor(brush, float(r), float(g), float(b));
                PaintSurface(surface, brush);
            }
        }
        if (brush) FreeBrush(brush);
    }
}

// ---------------------------------------------------------------- evaluation

int dofilters(object3d* o) {
    if (!o || !o->stage) return 0;
    objectstage* s = o->stage;
    // The stage's own counter is used up: dormant 3 skips three ticks and starts on the fourth.
    // Nothing restores it, so a repeated stage isn't dormant again.
    if (s->dormant > 0) {
        s->dormant -= 1;
        return 0;
    }
    // Elapsed 0 marks a fresh entry, so the sound and the show entry happen once per pass. As it
    // is set to 1 at once, a stage of duration 4 shows t 0.25, 0.5, 0.75 and 1, and never its
    // exact start.
    if (s->elapsed == 0) {
        if (s->sound) emitwav(s->sound, o->entity);
        s->elapsed = 1;
        if (o->kind != 2) addshowentity(o->entity, s->fades ? s->startalpha : 1.0f, o->name);
    }
    // A stage of no length shows its end in its one evaluation.
    float t = s->duration > 0 ? s->elapsed / s->duration : 1.0f;
    // The first matching branch wins, so ease hides the later filters. For t 0.5, ease 1 gives
    // 0.25, ease 2 gives 0.0625, the 0.5 mark gives about 0.707, and the 0.1 mark takes an eighth
    // root, about 0.917.
    if (s->ease == 0.5f) {
        t = std::sqrt(t);
    } else if (s->ease == 0.1f) {
        t = std::sqrt(std::sqrt(std::sqrt(t)));
    } else if (s->ease > 0) {
        for (int i = toint(s->ease); i > 0; --i) t *= t;
    } else if (s->sinedperiod > 0) {
        // The period is in degrees: 90 rises from 0 to 1 over the stage, while 180 goes out and
        // returns to the start.
        t = qsin(t * s->sinedperiod);
    } else if (s->cosease) {
        // Starts and ends slowly: t 0.25 becomes about 0.146 and t 0.5 stays 0.5.
        t = 1.0f - (qcos(t * 180.0f) + 1.0f) / 2.0f;
    } else if (s->arcsinedperiod > 0) {
        t = ASin(std::clamp(t * s->arcsinedperiod, -1.0f, 1.0f));
    }
    // Interpolation shapes the position only; alpha and rotation below use t. The sine filter can
    // make t negative, so the square root is guarded.
    const float k = s->interpolation == 0 ? t : s->interpolation == 1 ? std::sqrt(std::max(t, 0.0f)) : t * t;
    float px = s->startx + (s->endx - s->startx) * k;
    float py = s->starty + (s->endy - s->starty) * k;
    float pz = s->startz + (s->endz - s->startz) * k;

    if (o->model == "profilebacking" || o->model == "highscorebacking") {
        for (object3d& a : objects) {
            if (!a.attached) continue;
            // Start and end are both set, so the attached object's own evaluation gives the same
            // height: attachy 3 with py 10 puts it at 13.
            if (a.stage) a.stage->starty = a.stage->endy = a.attachy + py;
            if (a.entity) PositionEntity(a.entity, EntityX(a.entity), a.attachy + py, EntityZ(a.entity));
        }
        playerprofiley = py;
    }

    if (s->fades) {
        const float a = s->startalpha + (s->endalpha - s->startalpha) * t;
        o->alpha = a;
        for (int e : {o->entity, o->glowsprite1, o->glowsprite2, o->glowsprite3, o->altmodel3})
            if (e) EntityAlpha(e, a);
    }

    // Waves are added on top of the path. The period is the number of full waves per stage: with
    // period 2, amplitude 3 and no offset, t 0.125 gives the sine of 90 degrees and adds 3.
    if (s->xsinperiod != 0) px += qsin((t * 360.0f + s->xsinoffset) * s->xsinperiod) * s->xsinamplitude;
    if (s->ysinperiod != 0) {
        if (s->ysinticks != 0) {
            // This clock runs apart from the stage's progress. At half a step per evaluation, with
            // ysinticks 60 and period 1, one wave takes 120 evaluations.
            s->ysinclock += 0.5f;
            py += qsin(((s->ysinclock / s->ysinticks) * 360.0f + s->ysinoffset) * s->ysinperiod) * s->ysinamplitude;
        } else {
            py += qsin((t * 360.0f + s->ysinoffset) * s->ysinperiod) * s->ysinamplitude;
        }
    }
    if (s->zsinperiod != 0) pz += qsin((t * 360.0f + s->zsinoffset) * s->zsinperiod) * s->zsinamplitude;
    if (s->xcosperiod != 0) px += qcos((t * 360.0f + s->xcosoffset) * s->xcosperiod) * s->xcosamplitude;

    if (o->kind != 4) {
        if (o->sliderlock) px = 0;
        // A slider value of 0 shifts the gadget by -27.5, 0.5 by nothing and 1 by 27.5. The shift
        // reaches only the entities; the object's own x leaves it out.
        const float offset = o->model == "slidergadget" ? (o->slidervalue - 0.5f) * 55.0f : 0.0f;
        if (o->entity) PositionEntity(o->entity, px + offset, py, pz);
        if (o->altmodel1)
            for (int e : {o->altmodel1, o->altmodel2, o->altmodel3})
                if (e) PositionEntity(e, px + offset, py, pz);
    }
    // The deltas hold this evaluation's movement, so they have to be taken before the old position
    // is overwritten.
    o->dx = px - o->x;
    o->dy = py - o->y;
    o->dz = pz - o->z;
    o->x = px;
    o->y = py;
    o->z = pz;

    bool turned = false;
    auto twist = [&](float a, float b, float& angle, float& delta) {
        // Without a twist the angle keeps its last value and only the delta is cleared.
        // RotateEntity is then skipped unless another axis turns.
        if (a == 0 && b == 0) {
            delta = 0;
            return;
        }
        const float next = a + (b - a) * t;
        delta = next - angle;
        angle = next;
        turned = true;
    };
    twist(s->pitchstart, s->pitchend, o->pitch, o->dpitch);
    twist(s->yawstart, s->yawend, o->yaw, o->dyaw);
    twist(s->rollstart, s->rollend, o->roll, o->droll);
    if (turned && o->entity) RotateEntity(o->entity, o->pitch, o->yaw, o->roll);
    // pivot2 is turned in world space. Each call reads the other axis back and passes it on, so
    // yaw and pitch twists can run together, while roll is forced to 0.
    if (pivot2 && (s->rigyawstart != 0 || s->rigyawend != 0))
        RotateEntity(pivot2, EntityPitch(pivot2, 1), s->rigyawstart + (s->rigyawend - s->rigyawstart) * t, 0, 1);
    if (pivot2 && (s->rigpitchstart != 0 || s->rigpitchend != 0))
        RotateEntity(pivot2, s->rigpitchstart + (s->rigpitchend - s->rigpitchstart) * t, EntityYaw(pivot2, 1), 0,
                     1);

    // The order is applied only when it differs from the last one used, not on every tick.
    if (s->order != o->lastorder) {
        orderobject(*o, s->order);
        o->lastorder = s->order;
    }
    return 1;
}

void doobjects(int pausedonly) {
    if (instats) {
        ++instats;
        // The screen ends at count 160, or earlier if fire is held after count 30. Jumping to 180
        // moves the counter past both conditions, so this can't trigger twice.
        if (instats == 160 || (instats > 30 && instats < 160 && fireheld())) {
            instats = 180;
            skipflip = 2;
            startselectedpendingfile = "mainmenu";
            sendallstages("terminator");
        }
    }
    for (auto it = objects.begin(); it != objects.end();) {
        object3d& o = *it;
        // Taken before the evaluation, because deleteobject may erase the node the iterator stands
        // on.
        auto next = std::next(it);
        // Glowing runs even when pausedonly holds the object's stages still. It comes before
        // dofilters, so the glow uses the position of the last evaluation.
        if (o.glow) glowtick(o);
        if (pausedonly == 0 || o.pausetime) {
            if (dofilters(&o)) {
                objectstage* s = o.stage;
                // Boards hold still while the character celebrates; the
                // camera mover runs at double speed.
                const bool celebrating = !friends.empty() && friends.back().state == 15;
                if (o.kind != 1 || !celebrating) s->elapsed += 1;
                if (o.kind == 2) s->elapsed += 1;
                // The comparison is strict, so the tick on which elapsed equals duration is still
                // shown and the end position is reached.
                if (s->elapsed > s->duration) {
                    if (s->repeatend) {
                        s->elapsed = 0;
                        objectstage* c = s;
                        // Goes back to the nearest repeatstart, or to the first stage, rewinding
                        // each one passed. With stages A, B (repeatstart) and C (repeatend), C is
                        // followed by B and A runs only once. A stage with both marks repeats
                        // itself.
                        while (!c->repeatstart && !c->first && c->prev) {
                            c = c->prev;
                            c->elapsed = 0;
                        }
                        o.stage = c;
                    } else if (s->last || !s->next) {
                        // Running off the end of the chain removes the object; one that should
                        // stay needs a repeatend.
                        deleteobject(&o);
                        it = next;
                        continue;
                    } else {
                        o.stage = s->next;
                        // The entity still stands where the finished stage left it, which is what
                        // zero starts pick up.
                        takezerostarts(o, o.stage);
                    }
                }
            }
            // Runs even when dofilters returned 0, so a pointer keeps being updated while its
            // stage is dormant.
            if (o.kind == 4) dopointer(o);
        }
        it = next;
    }
    menupagerules();
}

// ---------------------------------------------------------------- jumps and lookups

void getstagebyname(object3d* o, const std::string& name) {
    // The search starts at the current stage and only goes forward, so earlier stages can't be
    // reached. If the current stage has the name, it is restarted; without a match the object
    // carries on unchanged.
    if (!o || !o->stage) return;
    objectstage* c = o->stage;
    while (c->name != name && !c->last && c->next) c = c->next;
    if (c->name != name) return;
    o->stage = c;
    c->elapsed = 0;
    takezerostarts(*o, c);
}

void sendallstages(const std::string& name) {
    // Objects without a stage of this name ahead of them are unaffected.
    for (object3d& o : objects) getstagebyname(&o, name);
}

void terminateallobjects() { sendallstages("terminator"); }

// The level's first tick starts every object's current stage from its beginning.
void resetobjectstages() {
    for (object3d& o : objects)
        if (o.stage) o.stage->elapsed = 0;
}

void deleteobject(object3d* o) {
    if (!o) return;
    // The obstacle and event calls receive the object's address, so they come before the stages
    // and the record are destroyed.
    obstacleownergone(o);
    deleteownerevents(o);
    deletechain(o->stage);
    o->stage = nullptr;
    const int entity = o->entity;
    // show3ds keeps raw entity handles, so its entries must go before the entity is freed.
    if (entity) show3ds.remove_if([entity](const show3d& s) { return s.entity == entity; });
    // The camera mover's entity is pivot1, which the file load frees.
    for (int e : {o->kind == 2 ? 0 : o->entity, o->altmodel1, o->altmodel2, o->altmodel3, o->glowsprite1,
                  o->glowsprite2, o->glowsprite3, o->extra})
        freeentity(e);
    // Erasing comes last, since the fields are still read above; the caller's pointer is invalid
    // from here on.
    const auto it = std::find_if(objects.begin(), objects.end(), [o](const object3d& x) { return &x == o; });
    if (it != objects.end()) objects.erase(it);
}

void deleteobjects() {
    while (!objects.empty()) deleteobject(&objects.front());
    // Removes stages no object pointed to. Clearing the list bypasses deletestage, so the two
    // remembered pointers have to be reset by hand.
    objectstages.clear();
    stagebeforelast = neweststage = nullptr;
}

object3d* findobjectbymodel(const std::string& model) {
    // Compares the name after readobject's replacements, so a "name" element is found as "pivot".
    // The earliest object read wins.
    for (object3d& o : objects)
        if (o.model == model) return &o;
    return nullptr;
}

int objectwithmodelexists(const std::string& model) { return findobjectbymodel(model) ? 1 : 0; }

void addshowentity(int entity, float alpha, const std::string& name) {
    if (entity) show3ds.push_back({entity, alpha, name});
}

object3d* getboard(int entity) {
    object3d* found = nullptr;
    // There is no early exit, so if several objects share the entity, the last one in the list is
    // returned.
    for (object3d& o : objects)
        if (o.entity == entity) found = &o;
    return found;
}

}  // namespace ptep
