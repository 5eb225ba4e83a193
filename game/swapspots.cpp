// game/swapspots.cpp: the swap-spot menu. Standing on an armed swap spot
// opens a backing with one picture per character (locked ones greyed) and a
// cancel button; clicking a picture swaps the controlled character to it.
// While the menu is open the character stands still.
#include <algorithm>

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
#include "language/str.h"

namespace ptep {

// Opening the menu runs through initswapspot, which records the character, then fills the backing
// and the item slots with objects that carry their own stage chains and, for unlocked pictures,
// hover and click events. A click comes back through swapspotclick, which swaps by the event's
// parameter and hands over to closemenu. Between the two, updateswapspots holds the character
// still. The state kept here is plain pointers into lists owned elsewhere, so they are checked
// against those lists before use, and inswapspot guards both opening and closing.
friend3d* swapspotfriend = nullptr;
int swapspotpointer = 0;

namespace {

struct swapspotitem {
    object3d* object = nullptr;
    objectstage* pause = nullptr;
    objectstage* end = nullptr;
};
// Indexed by slot number 1 to 6, so element 0 stays empty. Slot 5 is not filled by initswapspot;
// its null object makes the loops skip it.
swapspotitem items[8];
object3d* backing = nullptr;

// Drops the pointers without deleting the objects, which lets the pictures finish fading after
// closemenu has let go of them.
void forgetitems() {
    for (swapspotitem& i : items) i = {};
    backing = nullptr;
}

// Compares addresses without reading through the pointer, so it can be asked about an object that
// has already been deleted.
bool stillthere(const object3d* o) {
    return o && std::any_of(objects.begin(), objects.end(), [o](const object3d& x) { return &x == o; });
}

// Three stages for a menu picture: slide in over 30 ticks, hold, fade out.
void menustages(object3d& o, float x, float y, swapspotitem* item) {
    // The slide starts 150 below the resting place: slot 3 rests at y 30 and therefore starts at
    // -120.
    objectstage* in = newstage(nullptr);
    in->first = 1;
    in->duration = 30;
    in->startx = x;
    in->starty = y - 150;
    in->endx = x;
    in->endy = y;
    in->startz = in->endz = 0.001f;
    objectstage* hold = newstage(in);
    hold->duration = 1;
    hold->startx = hold->endx = x;
    hold->starty = hold->endy = y;
    hold->startz = hold->endz = 0.001f;
    // The hold stage repeats on itself, so its duration of 1 does not end the menu; closemenu
    // moves the object on to the fade.
    hold->repeatstart = hold->repeatend = 1;
    objectstage* out = newstage(hold);
    out->duration = 10;
    out->startx = out->endx = x;
    out->starty = out->endy = y;
    out->startz = out->endz = 0.001f;
    out->fades = 1;
    out->startalpha = 1;
    out->endalpha = 0;
    out->last = 1;
    o.stage = in;
    // The backing passes null here, which is why closemenu has to find its fade by walking the
    // chain.
    if (item) {
        item->pause = hold;
        item->end = out;
    }
}

void closemenu() {
    for (int slot = 1; slot <= 6; ++slot) {
        swapspotitem& i = items[slot];
        if (!stillthere(i.object) || !i.end) continue;
        i.end->last = 1;
        // Jumping straight to the fade works from the slide as well as from the hold. Elapsed goes
        // back to 0 so that the fade runs from its beginning.
        i.object->stage = i.end;
        i.end->elapsed = 0;
        deleteownerevents(i.object);
    }
    if (stillthere(backing) && backing->stage) {
        // The fade is the last link that menustages builds, so the end of the chain is the stage
        // wanted.
        objectstage* s = backing->stage;
        while (s->next) s = s->next;
        s->last = 1;
        backing->stage = s;
        s->elapsed = 0;
    }
    // The menu's pointer.
    for (auto it = objects.begin(); it != objects.end();) {
        object3d& o = *it;
        // The iterator moves on before the delete, because deleteobject may remove the element it
        // stood on.
        ++it;
        if (o.kind == 4) deleteobject(&o);
    }
    playwav(obstaclesound("swap_spot_return.ogg"));
    inswapspot = 0;
    swapspotfriend = nullptr;
    forgetitems();
}

}  // namespace

int loadprecachedsprite(const std::string& path) {
    int texture = 0;
    const std::string wanted = lower(path);
    // Paths are compared without regard to case, and when a path is listed twice the later entry
    // wins. Without a match the picture is loaded from its file.
    for (const precachedtexture& p : precachedtextures)
        if (lower(p.path) == wanted) texture = p.texture;
    if (texture) {
        const int sprite = brightsprite(CreateSprite(pivot1));
        EntityTexture(sprite, texture);
        return sprite;
    }
    return brightsprite(LoadSprite(Str(path), 2, pivot1));
}

void addbacking() {
    objects.emplace_back();
    object3d& o = objects.back();
    o.model = "swapspotbacking";
    o.entity = loadprecachedsprite("sprites\\swapspots\\backing.png");
    if (!o.entity) o.entity = brightsprite(CreateSprite(pivot1));
    SpriteViewMode(o.entity, 2);
    RotateEntity(o.entity, -90, 0, 0);
    ScaleSprite(o.entity, 64, 64);
    EntityOrder(o.entity, -15);
    menustages(o, 0, 0, nullptr);
    // Undoes the slide that menustages set up (it would start at y -150), so the backing fades in
    // where it stands.
    o.stage->starty = 0;
    o.stage->fades = 1;
    o.stage->startalpha = 0;
    o.stage->endalpha = 1;
    o.pausetime = 1;
    // The address is kept while addswapspotitem appends more objects, so the objects container
    // must not move its elements.
    backing = &o;
}

void addswapspotitem(int slot, const std::string& picture, const std::string& name, int available) {
    static const struct {
        float x, y;
    } kPlaces[7] = {{0, 0}, {0, -30}, {40, 0}, {0, 30}, {-40, 0}, {0, 0}, {66.75f, -44.5f}};
    // Slots index both kPlaces and items; a number outside 1 to 6 is ignored before anything is
    // created.
    if (slot < 1 || slot > 6) return;
    objects.emplace_back();
    object3d& o = objects.back();
    o.model = name;
    o.name = name;
    o.useradius = 1;
    o.pausetime = 1;
    // One picture per layer: the first two share the normal image, the third and fourth have their
    // own. A locked character shows the same locked image in all four.
    const std::string files[4] = {available ? picture + "_01.png" : picture + "_locked.png",
                                  available ? picture + "_01.png" : picture + "_locked.png",
                                  available ? picture + "_02.png" : picture + "_locked.png",
                                  available ? picture + "_03.png" : picture + "_locked.png"};
    int* parts[4] = {&o.entity, &o.altmodel1, &o.altmodel2, &o.altmodel3};
    const float scale = name == "cancel" ? 16.0f : 32.0f;
    for (int k = 0; k < 4; ++k) {
        int e = loadprecachedsprite(files[k]);
        if (!e) e = brightsprite(CreateSprite(pivot1));
        RotateEntity(e, -90, 0, 0);
        SpriteViewMode(e, 2);
        ScaleSprite(e, scale, scale);
        EntityOrder(e, -20 - k);
        // The third layer starts fully transparent, although its sprite exists from the start.
        if (k == 2) EntityAlpha(e, 0);
        *parts[k] = e;
    }
    const float x = kPlaces[slot].x, y = kPlaces[slot].y;
    o.x = x;
    // Matches the start of the slide stage, so the object is already in position before its first
    // stage runs.
    o.y = y - 150;
    menustages(o, x, y, &items[slot]);
    items[slot].object = &o;
    // A locked picture gets no events, so it can be seen but not chosen.
    if (!available) return;
    event3d hover;
    hover.type = EVENT_MOUSE_OVER;
    hover.action = 1003;
    hover.owner = &o;
    hover.radius = 12;
    hover.hovertrigger = 1;
    hover.basescale = 16;
    // Both events carry the hold stage, not the slide or the fade. The parameter is the name that
    // swapspotclick later passes to swaptocharacter.
    hover.stage = items[slot].pause;
    hover.parameter = name;
    hover.pausetime = 1;
    events.push_back(hover);
    event3d click;
    click.type = EVENT_CLICK;
    click.action = 1002;
    click.owner = &o;
    click.radius = 11;
    click.stage = items[slot].pause;
    click.parameter = name;
    click.pausetime = 1;
    events.push_back(click);
}

void initswapspot(friend3d* f) {
    if (inswapspot || !f) return;
    skipflip = 2;
    inswapspot = 1;
    swapspotfriend = f;
    forgetitems();
    addbacking();
    addswapspotitem(6, "sprites\\swapspots\\cancel_but", "cancel", 1);
    addswapspotitem(1, "sprites\\swapspots\\qh_qh", "quillo", 1);
    // In the tutorial all characters can be chosen, whatever the availability checks say.
    const bool tutorial = contains(lower(currentxmlfile), "tutorial");
    addswapspotitem(2, "sprites\\swapspots\\qh_vlka", "velka", tutorial || velkaavailable());
    addswapspotitem(3, "sprites\\swapspots\\qh_mrtllo", "mrtollo", tutorial || mrtolloavailable());
    addswapspotitem(4, "sprites\\swapspots\\qh_hul", "hulmer", tutorial || hulmeravailable());
    playwav(obstaclesound("swap_spot_activate.ogg"));
    addpausepointer();
}

void swapspotclick(event3d& ev) {
    if (!inswapspot) return;
    friend3d* f = swapspotfriend;
    // The character may have been removed while the menu was open, so its address is looked up
    // among the living friends before it is touched.
    const bool known = std::any_of(friends.begin(), friends.end(), [f](const friend3d& x) { return &x == f; });
    if (f && known && ev.parameter != "cancel") {
        swaptocharacter(*f, ev.parameter);
        f->liveticks = 0;
    }
    // Reached for cancel and for a vanished character too, so a click on the menu closes it in
    // either case.
    closemenu();
}

void swapspotover(event3d&) { skipflip = 2; }

void swapspotcancel() {
    if (inswapspot) closemenu();
}

void updateswapspots() {
    if (!inswapspot) return;
    for (int slot = 1; slot <= 6; ++slot) {
        object3d* o = items[slot].object;
        if (!stillthere(o)) continue;
        for (int e : {o->entity, o->altmodel1, o->altmodel2, o->altmodel3})
            if (e) SpriteViewMode(e, 1);
    }
    outofswapspot = 0;
    if (friend3d* f = swapspotfriend) {
        const bool known = std::any_of(friends.begin(), friends.end(), [f](const friend3d& x) { return &x == f; });
        // Zeroed on each call while the menu is open, since other code may have set a speed in the
        // meantime.
        if (known) f->vx = f->vy = f->vz = 0;
    }
}

// For when the objects themselves are going away: nothing is deleted or faded, and inswapspot is
// left to the caller.
void forgetswapspots() {
    forgetitems();
    swapspotfriend = nullptr;
    swapspotpointer = 0;
}

}  // namespace ptep
