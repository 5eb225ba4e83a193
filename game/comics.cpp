// game/comics.cpp: comics. A comic is a folder of page pictures ("frame N"
// and "speech N") with "coords.txt" giving each page's frame and speech
// bubble rectangles in pixels of an 800 x 600 page. Pages fade in one after
// another; the one under the mouse lights up and shows its speech bubble.
// "comicdone" moves on to the next comic of a series or ends the comic.
#include <algorithm>
#include <cmath>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "io/filesystem.h"
#include "io/streams.h"
#include "language/str.h"
#include "language/strings.h"
#include "language/system_commands.h"

namespace ptep {

// Turns a comic folder into sprites run by the general object stages, and keeps one record per
// page to find them again. initcomics fills the list, updatecomics lights pages from the mouse
// position, and comicdone either loads the next folder or ends the comic. The objects can
// disappear independently of these records, so their pointers are checked through alive before
// use. A comic that fails to load sets a pending flag, which the next updatecomics call turns into
// a normal ending.
std::list<comicframe> comicframes;
// The folder exactly as passed to initcomics; it is compared with literal paths and used to derive
// the next comic's name.
std::string currentcomic;

namespace {

// Set when a comic could not be shown: the next tick ends it like a last page.
int comicendpending = 0;

// Compares addresses without dereferencing o, which may already be deleted. The entity must match
// too, because a new object could occupy the same address.
object3d* alive(object3d* o, int entity) {
    if (!o) return nullptr;
    for (object3d& x : objects)
        if (&x == o && x.entity == entity) return o;
    return nullptr;
}

// Accepts folders with or without a trailing separator: showcomic passes one, comicdone does not.
std::string comicfile(const std::string& folder, const std::string& file) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + file;
    return folder + "\\" + file;
}

// Where the mouse is, in overlay units.
void mouseoverlay(float& x, float& y) {
    const float w = float(std::max(1, GraphicsWidth())), h = float(std::max(1, GraphicsHeight()));
    x = std::clamp(float(MouseX()) * 200.0f / w - 100.0f, -100.0f, 100.0f);
    y = std::clamp(75.0f - float(MouseY()) * 150.0f / h, -75.0f, 75.0f);
}

// Ends the comic: every object leaves, the pages go, the menu steps on.
void endcomic() {
    const std::string finished = currentcomic;
    sendallstages("terminator");
    destroycomics();
    // This one comic also enters the high scores and leaves by a different skip code.
    if (finished == "comics\\concscreen3") {
        addtohighscores();
        endlevelskips = -4;
    } else {
        endlevelskips = -2;
    }
}

}  // namespace

// Builds a page as three chained stages at one fixed spot: coming in, a repeating hold, and a
// terminator. The hold lasts until destroycomics clears its repeat. w and h are half sizes, and
// texture 0 asks for a plain black sprite.
object3d* createcomicsprite(int texture, float x, float y, float w, float h, int order, int backing) {
    int sprite;
    if (texture) {
        sprite = brightsprite(CreateSprite(pivot1));
        EntityTexture(sprite, texture);
    } else {
        sprite = brightsprite(LoadSprite(Str("sprites\\black.png"), 1, pivot1));
        if (!sprite) sprite = brightsprite(CreateSprite(pivot1));
        EntityColor(sprite, 0, 0, 0);
    }
    ScaleSprite(sprite, w, h);
    HideEntity(sprite);
    object3d* o = addcodeobject(sprite, backing ? "comicbacking" : "comicpage");
    // Order -210 is what identifies a speech bubble here, so any other sprite given that order
    // would get the bubble's stage settings.
    const bool speech = order == -210;
    objectstage* in = addcodestage(*o, nullptr, backing ? 0.0f : 60.0f, 30, x, y, 0, x, y, 0, 0, 1, speech ? 0 : 1,
                                   float(order), "", 0);
    objectstage* hold = addcodestage(*o, in, 0, 30, x, y, 0, x, y, 0, 1, 1, speech ? 0 : 1, float(order), "", 1);
    objectstage* end = addcodestage(*o, hold, 0, 20, x, y, 0, x, y, 0, 1, 0, speech ? 0 : 1, float(order),
                                    "terminator", 0);
    end->last = 1;
    o->x = x;
    o->y = y;
    PositionEntity(sprite, x, y, 0);
    EntityAlpha(sprite, 0);
    return o;
}

void initcomics(const std::string& folder, int flag) {
    (void)flag;
    currentcomic = folder;
    incomics = 1;
    comicendpending = 0;
    const int file = ReadFile(Str(comicfile(folder, "coords.txt")));
    if (!file) {
        // A comic without its page list cannot be shown: it ends at the next
        // tick as if its last page had been read.
        DebugLog(Str("Comic without coords.txt: " + folder));
        comicendpending = 1;
        return;
    }
    // Gives 0 past the end of the file, so a short list yields zero rectangles instead of a failed
    // read.
    auto number = [file]() { return Eof(file) ? 0.0f : _kvStrToFloat(ReadLine(file)); };
    // The first number is the page count; the clamp keeps the page index used below within 1 to
    // 10.
    const int pages = std::clamp(toint(number()), 0, 10);
    MoveMouse(128, 108);
    for (int i = 1; i <= pages; ++i) {
        comicframe c;
        c.number = i;
        float v[8];
        for (float& x : v) x = number();
        // Shrinks the 800 x 600 page to 640 x 480 and centres it with margins of 80 and 60: x 0
        // becomes 80 and x 800 becomes 720. Sizes are scaled but not shifted.
        c.framex = v[0] * 0.8f + 80;
        c.framey = v[1] * 0.8f + 60;
        c.framew = v[2] * 0.8f;
        c.frameh = v[3] * 0.8f;
        c.speechx2 = v[4] * 0.8f + 80;
        c.speechy2 = v[5] * 0.8f + 60;
        c.speechw = v[6] * 0.8f;
        c.speechh = v[7] * 0.8f;
        c.frametexture = LoadTexture(Str(comicfile(folder, "frame" + std::to_string(i) + ".png")), 50);
        c.speechtexture = LoadTexture(Str(comicfile(folder, "speech" + std::to_string(i) + ".png")), 50);
        comictextures(i) = c.frametexture;
        speechtextures(i) = c.speechtexture;
        // Converts a top-left pixel rectangle to an overlay centre and half sizes. A full page, by
        // now 80, 60, 640, 480, gives half sizes 80 and 60 and centre (0, 0).
        auto place = [](float x, float y, float w, float h, float& ox, float& oy, float& hw, float& hh) {
            hw = w / 800 * 100;
            hh = h / 600 * 75;
            ox = (x / 800 - 0.5f) * 200 + hw;
            oy = -(y / 600 - 0.5f) * 150 - hh;
        };
        float fx, fy, fw, fh, sx, sy, sw, sh;
        place(c.framex, c.framey, c.framew, c.frameh, fx, fy, fw, fh);
        place(c.speechx2, c.speechy2, c.speechw, c.speechh, sx, sy, sw, sh);
        comicx(i) = fx;
        comicy(i) = fy;
        speechx(i) = sx;
        speechy(i) = sy;
        // One backing, made with the first page, covers the whole 200 x 150 view for all pages.
        if (i == 1) {
            c.backing = createcomicsprite(0, 0.001f, 0.001f, 100, 75, -150, 1);
            c.backingentity = c.backing->entity;
        }
        // A picture that did not load must not reach createcomicsprite, where texture 0 would make
        // a black sprite.
        if (c.frametexture) {
            c.frame = createcomicsprite(c.frametexture, fx, fy, fw, fh, -200, 0);
            c.frameentity = c.frame->entity;
        }
        if (c.speechtexture) {
            c.speech = createcomicsprite(c.speechtexture, sx, sy, sw, sh, -210, 0);
            c.speechentity = c.speech->entity;
        }
        // The list stores a copy, so the record is added only after its objects and entities are
        // filled in.
        comicframes.push_back(c);
    }
    CloseFile(file);

    if (folder == "comics\\open1") {
        const int sprite = brightsprite(LoadSprite(Str("sprites\\comics\\qh_comic_inst.png"), 3, pivot1));
        if (sprite) {
            ScaleSprite(sprite, 16, 16);
            HideEntity(sprite);
            object3d* o = addcodeobject(sprite, "comicinstructions");
            // The instructions slide from y 120, above the top edge at 75, down to 45, wait there,
            // and go back up.
            objectstage* s = addcodestage(*o, nullptr, 60, 30, 0.001f, 120, 0, 0.001f, 45, 0, 1, 1, 0, -250, "", 0);
            s = addcodestage(*o, s, 0, 90, 0.001f, 45, 0, 0.001f, 45, 0, 1, 1, 0, -250, "", 0);
            addcodestage(*o, s, 0, 30, 0.001f, 45, 0, 0.001f, 120, 0, 1, 1, 0, -250, "terminator", 0)->last = 1;
            PositionEntity(sprite, 0.001f, 120, 0);
        }
    }
}

void updatecomics() {
    if (comicendpending) {
        comicendpending = 0;
        endcomic();
        return;
    }
    if (!incomics) return;
    float mx, my;
    mouseoverlay(mx, my);
    // The bottom right corner lights no page, even where one lies beneath it.
    const bool excluded = mx > 80 && my < -65;
    bool anyalive = false;
    bool lit = false;
    for (comicframe& c : comicframes) {
        object3d* frame = alive(c.frame, c.frameentity);
        object3d* speech = alive(c.speech, c.speechentity);
        if (frame || speech) anyalive = true;
        if (!frame) continue;
        // A page still in its first stage cannot light up yet.
        const bool faded = frame->stage && !frame->stage->first;
        const float hw = c.framew / 800 * 100, hh = c.frameh / 600 * 75;
        // Uses the same half sizes as place in initcomics, around the object's centre. Only the
        // first match in list order is lit, so overlapping pages never light together.
        const bool under = !excluded && !lit && faded && std::fabs(mx - frame->x) <= hw &&
                           std::fabs(my - frame->y) <= hh;
        if (under) {
            lit = true;
            // Rises by 20 a call, from 0 to 150 in eight calls, and falls at the same rate once
            // the mouse leaves.
            c.highlight = std::min(150, c.highlight + 20);
        } else {
            c.highlight = std::max(0, c.highlight - 20);
        }
        // Brightness runs from 105 to 255 while the bubble's opacity runs from 0 to 1: a highlight
        // of 60 gives shade 165 and alpha 0.4.
        const float shade = float(105 + c.highlight);
        EntityColor(frame->entity, shade, shade, shade);
        if (speech) EntityAlpha(speech->entity, float(c.highlight) / 150.0f);
    }
    // The pages went with their level section: the comic is over.
    if (!comicframes.empty() && !anyalive) {
        // This ending skips endcomic, so no skip code is set and no scores are added.
        comicframes.clear();
        incomics = 0;
    }
}

void destroycomics() {
    for (comicframe& c : comicframes) {
        for (auto [o, e] : {std::pair{c.frame, c.frameentity}, std::pair{c.speech, c.speechentity},
                            std::pair{c.backing, c.backingentity}}) {
            object3d* live = alive(o, e);
            if (!live || !live->stage) continue;
            // End the hold: the page moves on to its leaving stage.
            if (live->stage->repeatend) {
                live->stage->repeatend = 0;
                live->stage->repeatstart = 0;
            }
        }
    }
    // Only the records go; the objects remain in the object list to play out their leaving stages.
    comicframes.clear();
    incomics = 0;
}

void comicdone() {
    std::string next;
    const std::string& c = currentcomic;
    if (c == "comics\\payoffvelka" || c == "comics\\payoffhul" || c == "comics\\payofftollo") {
        // After a payoff comic the series continues only when all three characters are available;
        // otherwise next stays empty and the comic ends.
        if (velkaavailable() && mrtolloavailable() && hulmeravailable()) next = "comics\\alllev1";
    } else if (!c.empty()) {
        // Raises the final digit by one: "comics\open1" becomes "comics\open2", and a final 9
        // becomes 10.
        next = c.substr(0, c.size() - 1) + std::to_string(_kvStrToInt(Str(c.substr(c.size() - 1))) + 1);
    }
    // File type 2 is a folder; when the next number has none, the series is over.
    if (!next.empty() && FileType(Str(next)) == 2) {
        // The next comic of the series replaces this one.
        for (comicframe& f : comicframes)
            for (auto [o, e] : {std::pair{f.frame, f.frameentity}, std::pair{f.speech, f.speechentity},
                                std::pair{f.backing, f.backingentity}})
                if (object3d* live = alive(o, e)) deleteobject(live);
        // Emptied before loading because initcomics appends to the list. The old pages were
        // deleted outright above, without their leaving stages.
        comicframes.clear();
        initcomics(next, 1);
        return;
    }
    endcomic();
}

void showcomic(const std::string& parameter) {
    // Any parameter other than "comic" selects the second folder.
    initcomics(parameter == "comic" ? "comics\\AllLev01\\" : "comics\\AllLev02\\", 0);
}

void forgetcomics() {
    // Drops the bookkeeping alone: unlike comicdone, it deletes no objects.
    comicframes.clear();
    currentcomic.clear();
    comicendpending = 0;
}

}  // namespace ptep
