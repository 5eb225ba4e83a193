// game/overlays.cpp: overlays made in code: the loading overlay, the
// game-over picture, the level-name picture at a level's start, and the
// pause menu's buttons, sliders and pointer. Each is a stage object on
// pivot1 whose stages fade and slide it in, hold, and take it away.
#include <cctype>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "game/events.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "graphics/images.h"
#include "io/filesystem.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

namespace {

// A pause sprite with its hold stage and the stage that takes it away.
struct pausedsprite {
    object3d* object = nullptr;
    // Kept beside the pointer so that alive can tell this object from a later one at the same
    // address.
    int entity = 0;
    objectstage* pausestage = nullptr;
    objectstage* endstage = nullptr;
};
// Filled by addpausesprite and emptied by destroypausesprites or forgetoverlays. The objects can
// go away in the meantime, so each use checks them with alive first.
std::list<pausedsprite> pausedsprites;
object3d* pausepointer = nullptr;
int pausepointerentity = 0;

// The object at o when it still exists with that entity.
object3d* alive(object3d* o, int entity) {
    if (!o) return nullptr;
    // The pointer is only compared with objects in the list and not followed, since it may point
    // to one already deleted. The entity must match as well, because a new object can take over a
    // freed address.
    for (object3d& x : objects)
        if (&x == o && x.entity == entity) return o;
    return nullptr;
}

// The precached picture of the pause menu; 0 when the data lacks it (the
// sprite is then drawn plain rather than ending the game).
int pausetexture(const std::string& file) {
    // Both paths are put in lower case, so the case of a file name does not matter.
    const std::string path = lower("sprites\\paused\\" + file);
    for (const precachedtexture& t : precachedtextures)
        if (lower(t.path) == path) return t.texture;
    return 0;
}

int pausepicture(const std::string& file, float scale) {
    const int sprite = brightsprite(CreateSprite(pivot1));
    if (const int texture = pausetexture(file)) EntityTexture(sprite, texture);
    ScaleSprite(sprite, scale, scale);
    RotateEntity(sprite, -90, 0, 0);
    // Mode 2 leaves the sprite at its own rotation, here tipped by 90 degrees.
    // keeppausespritesinview switches it to mode 1, which faces the camera.
    SpriteViewMode(sprite, 2);
    HideEntity(sprite);
    return sprite;
}

event3d& addpauseevent(object3d* owner, objectstage* stage, int type, int action) {
    events.emplace_back();
    event3d& ev = events.back();
    ev.type = type;
    ev.action = action;
    ev.owner = owner;
    ev.stage = stage;
    ev.pausetime = 1;
    return ev;
}

int levelnumber(const std::string& file) {
    // Finds the last run of digits, searching from the end: "medieval12.xml" gives 12, and a name
    // without digits gives 0.
    size_t end = file.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(file[end - 1]))) --end;
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(file[start - 1]))) --start;
    // At most nine digits are converted, which keeps std::stoi within the range of an int.
    return start == end ? 0 : std::stoi(file.substr(start, std::min<size_t>(end - start, 9)));
}

}  // namespace

// ---------------------------------------------------------------- loading and game over

void addloadingsprite(int fadein) {
    // The flag asks for one loading picture and is cleared once taken up. Without pivot1 it stays
    // set, so a later call can still serve it.
    if (!dostartoflevelloadingscreen || !pivot1) return;
    dostartoflevelloadingscreen = 0;
    const int sprite = brightsprite(getmodel("loadingbaked"));
    if (!sprite) return;
    ScaleSprite(sprite, 128, 128);
    if (loadingspritetex) EntityTexture(sprite, loadingspritetex);
    EntityParent(sprite, pivot1, 0);
    object3d* o = addcodeobject(sprite, "loadingbaked");
    o->pausetime = 1;
    // With fadein the alpha rises from 0 to 1 over 30, then holds for 20 and 30, the last stage at
    // order 0. Without it the picture starts opaque, holds for 30 and 40 and fades out over 30.
    // The entity's alpha is set to the first stage's start value, so it does not show wrongly
    // before the stage runs.
    if (fadein) {
        objectstage* s = addcodestage(*o, nullptr, 0, 30, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 0, 1, 1, -1500, "", 0);
        s = addcodestage(*o, s, 0, 20, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 1, 1, 1, -1500, "", 0);
        addcodestage(*o, s, 0, 30, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 1, 1, 1, 0, "", 0)->last = 1;
        EntityAlpha(sprite, 0);
    } else {
        objectstage* s = addcodestage(*o, nullptr, 0, 30, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 1, 1, 1, -1500, "", 0);
        s = addcodestage(*o, s, 0, 40, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 1, 1, 1, -1500, "", 0);
        addcodestage(*o, s, 0, 30, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 1, 0, 1, -1500, "", 0)->last = 1;
        EntityAlpha(sprite, 1);
    }
    // Lower orders are drawn later, so -1500 puts this over the game-over picture at -1000 and the
    // pause sprites at -20.
    EntityOrder(sprite, -1500);
    o->lastorder = -1500;
    PositionEntity(sprite, 0.001f, 0.001f, 0);
    ShowEntity(sprite);
}

void addgameoversprite() {
    const int sprite = brightsprite(getmodel("gameoversprite"));
    if (!sprite) return;
    ScaleSprite(sprite, 64, 64);
    object3d* o = addcodeobject(sprite, "gameoversprite");
    o->pausetime = 1;
    // Fades in over 30, holds for 200 and fades out over 30. No position changes: start and end
    // are the same in each stage.
    objectstage* s = addcodestage(*o, nullptr, 0, 30, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 0, 1, 1, -1000, "", 0);
    s = addcodestage(*o, s, 0, 200, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 1, 1, 1, -1000, "", 0);
    addcodestage(*o, s, 0, 30, 0.001f, 0.001f, 0, 0.001f, 0.001f, 0, 1, 0, 1, -1000, "", 0)->last = 1;
    PositionEntity(sprite, 0.001f, 0.001f, 0);
    EntityAlpha(sprite, 0);
}

// ---------------------------------------------------------------- level name

bool addintrotextsprite(const std::string& path, int hold) {
    // The file is loaded as an image only to learn its size in pixels, since a texture may be
    // resized when loaded. The sprite then keeps the picture's proportions: 512 by 128 pixels
    // gives a scale of 64 by 16.
    const int image = LoadImage(Str(path));
    if (!image) return false;
    const float w = float(ImageWidth(image)), h = float(ImageHeight(image));
    FreeImage(image);
    const int sprite = brightsprite(LoadSprite(Str(path), 3, pivot1));
    if (!sprite) return false;
    ScaleSprite(sprite, w / 8, h / 8);
    HideEntity(sprite);
    object3d* o = addcodeobject(sprite, "introtext");
    const float y = 40;
    objectstage* s = addcodestage(*o, nullptr, 0, 30, 0.001f, y, 0, 0.001f, y, 0, 0, 1, 1, -5, "", 0);
    // The hold can arrive as 0, as half of a very short camera stage does once cut to an integer;
    // the stage then lasts 1.
    s = addcodestage(*o, s, 0, float(std::max(1, hold)), 0.001f, y, 0, 0.001f, y, 0, 1, 1, 1, -5, "", 0);
    addcodestage(*o, s, 0, 30, 0.001f, y, 0, 0.001f, y, 0, 1, 0, 1, -5, "", 0)->last = 1;
    PositionEntity(sprite, 0.001f, y, 0);
    EntityAlpha(sprite, 0);
    return true;
}

void createintrotext() {
    std::string era;
    const std::string file = lower(currentxmlfile);
    // The first match wins, so a path with both "future" and "bonus" counts as "future". Files
    // that match nothing, such as a tutorial, show no level name.
    if (contains(file, "future"))
        era = "f";
    else if (contains(file, "bonus"))
        era = "b";
    else if (contains(file, "prehistoric"))
        era = "p";
    else if (contains(file, "medieval"))
        era = "m";
    if (era.empty()) return;
    // Half the camera mover's current stage; a minute's half without one.
    int hold = 30;
    // If several objects qualify, the last in the list sets the time. A stage lasting 240 gives a
    // hold of 120.
    for (object3d& o : objects)
        if (o.kind == 2 && o.stage) hold = toint(o.stage->duration / 2);
    // The picture is named by era letter and level number: "medieval3.xml" leads to "m3.png". A
    // missing picture just means no text.
    const std::string path = "sprites\\levelnames\\" + era + std::to_string(levelnumber(currentxmlfile)) + ".png";
    if (FileType(Str(path)) != 1) return;
    addintrotextsprite(path, hold);
}

// ---------------------------------------------------------------- pause menu

void addpausesprite(const std::string& name, float x, float y, float w, float h, int action, float value,
                    const std::string& entityname, float scale) {
    (void)scale;
    if (!pivot1) return;
    // Action 0 marks a plain label with one picture and neither hover nor click events. Anything
    // else is a control with pictures _01 to _03.
    const bool label = action == 0;
    const bool slider = entityname == "slidergadget";
    const float size = float(pow2combined(toint(w), toint(h))) / 8;
    // One scale serves both axes, so the sprite is square whatever w and h are. The separate
    // extents go into xscale and yscale below: w 256 and h 64 give 32 and 4.
    const float spritescale = slider ? 4 : size;
    object3d* o;
    if (label) {
        o = addcodeobject(pausepicture(name + ".png", spritescale), name);
    } else {
        // A slider's object takes the name "slidergadget" in place of the picture's, and
        // keeppausespritesinview recognises it by that.
        o = addcodeobject(pausepicture(name + "_01.png", spritescale), slider ? entityname : name);
        o->altmodel1 = pausepicture(name + "_01.png", spritescale);
        o->altmodel2 = pausepicture(name + "_02.png", spritescale);
        o->altmodel3 = pausepicture(name + "_03.png", spritescale);
        EntityAlpha(o->altmodel2, 0);
        HideEntity(o->altmodel3);
    }
    o->pausetime = 1;
    o->xscale = slider ? 27.5f : w / 8;
    o->yscale = slider ? 4 : h / 16;
    o->slidervalue = value;
    o->spritescalex = o->spritescaley = spritescale;

    // Every sprite starts 150 above its row near x 0 and slides to its own place while fading in.
    // The end stage lifts it by 150 again and fades it out.
    objectstage* in = addcodestage(*o, nullptr, 0, 30, 0.001f, y + 150, 0, x == 0 ? 0.001f : x, y, 0, 0, 1, 1,
                                   -20, "", 0);
    objectstage* hold =
        addcodestage(*o, in, 0, 30, x == 0 ? 0.001f : x, y, 0, x == 0 ? 0.001f : x, y, 0, 1, 1, 1, -20, "", 1);
    objectstage* end = addcodestage(*o, hold, 0, 30, x == 0 ? 0.001f : x, y, 0, x == 0 ? 0.001f : x, y + 150, 0, 1,
                                    0, 1, -20, "pauseclose", 0);
    end->interpolation = 2;
    end->last = 1;
    // The object starts where the first stage does, and transparent, so it does not flash at its
    // resting place.
    o->x = in->startx;
    o->y = in->starty;
    PositionEntity(o->entity, o->x, o->y, 0);
    EntityAlpha(o->entity, 0);

    if (!label) {
        // Hover and click are tied to the hold stage, not to the slides in and out. The event for
        // the end stage further down is added for labels as well.
        event3d& hover = addpauseevent(o, hold, 1, -50);
        hover.radius = 5;
        hover.hovertrigger = 1;
        addpauseevent(o, hold, 0, action);
    }
    addpauseevent(o, end, 2, 3007);
    pausedsprites.push_back({o, o->entity, hold, end});
}

void addpausepointer() {
    // There is at most one pointer: a second call while it is alive does nothing.
    if (!pivot1 || alive(pausepointer, pausepointerentity)) return;
    const int sprite = brightsprite(LoadSprite(Str("sprites\\pointer.png"), 50, pivot1));
    if (!sprite) return;
    ScaleSprite(sprite, 10, 10);
    // Moves the handle to the sprite's top left corner, so the position marks the arrow's tip
    // rather than the middle of the picture. Order -100 draws it over the buttons at -20.
    HandleSprite(sprite, -1, 1);
    EntityOrder(sprite, -100);
    object3d* o = addcodeobject(sprite, "pausepointer");
    o->kind = 4;
    o->pausetime = 1;
    o->lastorder = -100;
    ShowEntity(sprite);
    pausepointer = o;
    pausepointerentity = sprite;
}

void keeppausespritesinview() {
    if (pausedbacking) SpriteViewMode(pausedbacking, 1);
    if (object3d* p = alive(pausepointer, pausepointerentity)) SpriteViewMode(p->entity, 1);
    for (pausedsprite& ps : pausedsprites) {
        object3d* o = alive(ps.object, ps.entity);
        if (!o) continue;
        // The alternative pictures are sprites of their own and need the same mode, or a control
        // would tilt when its picture changes. Labels have none and their zeros are skipped.
        for (int e : {o->entity, o->altmodel1, o->altmodel2, o->altmodel3})
            if (e) SpriteViewMode(e, 1);
        if (o->model == "slidergadget") o->dx = o->dy = o->dz = 0;
    }
}

void destroypausesprites() {
    for (pausedsprite& ps : pausedsprites) {
        object3d* o = alive(ps.object, ps.entity);
        if (!o) continue;
        bool owned = false;
        // The end stage is used only if it still hangs in the object's chain, searched both ways
        // from the current stage. Just addresses are compared, so a stage already freed is not
        // touched; an object without a stage is passed over.
        for (objectstage* s = o->stage; s; s = s->prev) owned = owned || s == ps.endstage;
        for (objectstage* s = o->stage; s; s = s->next) owned = owned || s == ps.endstage;
        if (!owned) continue;
        o->stage = ps.endstage;
        ps.endstage->elapsed = 0;
        // The exit starts from where the sprite is now. One closed while still sliding in at y 95,
        // with its rest at 20, goes from 95 up to 170 instead of first jumping to 20.
        ps.endstage->startx = EntityX(o->entity);
        ps.endstage->starty = EntityY(o->entity);
    }
    // The objects live on to play their end stage but are no longer tracked, so a second call does
    // not restart it. The pointer has no such stage and is deleted at once.
    pausedsprites.clear();
    if (object3d* p = alive(pausepointer, pausepointerentity)) deleteobject(p);
    pausepointer = nullptr;
    pausepointerentity = 0;
}

void forgetoverlays() {
    // Drops the records only: the objects and entities they name are neither freed nor sent to
    // their end stage.
    pausedsprites.clear();
    pausepointer = nullptr;
    pausepointerentity = 0;
}

}  // namespace ptep
