// game/camera.cpp: the camera rig. pivot2 follows the controlled character;
// pivot1, its child, carries the camera 100 units behind it and the overlay
// sprites on its own plane; the pointer object follows the mouse.
#include <algorithm>

#include "audio/audio.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/objects.h"
#include "graphics/graphics.h"
#include "input/input.h"

namespace ptep {

namespace {
// Reads a level's camera section into a mover object whose stages place pivot1, and moves pivot2
// after the controlled character on each docamera call. The two motions add up because pivot1
// hangs under pivot2. readcamera has to run first: it resets the follow position that docamera
// tests. dopointer is separate and only turns mouse pixels into overlay units.
int listener = 0;
}

void readcamera() {
    // Fog and background are applied only when the camera is made; a camera that already exists
    // keeps its settings.
    if (!camera) {
        camera = CreateCamera(pivot1);
        CameraClsMode(camera, 0, 1);
        CameraRange(camera, 20, 1500);
        if (fogset) {
            CameraFogMode(camera, 1);
            CameraFogColor(camera, float(fogred), float(foggreen), float(fogblue));
            CameraFogRange(camera, 400, 800);
        }
        const std::string background = xmlvalue("background_color");
        if (!background.empty())
            CameraClsColor(camera, float(extractr(background)), float(extractg(background)),
                           float(extractb(background)));
        PositionEntity(camera, 0, 0, -100);
        listener = CreateListener(camera, 0.001f, 1, 1);
    }
    if (pivot2) PositionEntity(pivot2, 0, 0, 0);
    // 9999 marks "no position yet": the next docamera jumps to the character instead of gliding
    // there from the origin.
    lastcamerax = lastcameray = lastcameraz = 9999.0f;

    // The camera mover: an object whose entity is pivot1, so its stages
    // place and turn the camera around pivot2.
    deletecameramover();
    objects.emplace_back();
    object3d& mover = objects.back();
    mover.kind = 2;
    mover.entity = pivot1;
    mover.name = "camera";
    // Read before the loop, since xmlnext moves on from the camera tag that carries them.
    const int repeatstart = xmlintvalue("repeat_start");
    const int repeatend = xmlintvalue("repeat_end");
    objectstage* last = nullptr;
    while (xmlnext() && xmltag() != "/camera") {
        const std::string child = xmltag();
        if (child == "stage") {
            objectstage* st = newstage(last);
            readstage(st, &mover, 0);
            st->intro = xmlintvalue("intro");
            st->repeatstart = repeatstart;
            st->repeatend = repeatend;
            if (st->name == "terminator") st->endx = st->endy = st->endz = 0;
            if (!last) {
                st->first = 1;
                PositionEntity(pivot1, st->startx, st->starty, st->startz);
                mover.x = st->startx, mover.y = st->starty, mover.z = st->startz;
            }
            last = st;
            mover.stage = st;  // events read next belong to this stage
        } else if (child == "filter" && last) {
            // A filter applies to the stage read just before it; one that comes before any stage
            // is skipped.
            assignfilter(last);
            last->pitchstart = last->pitchend = 40;
        } else if (child == "event") {
            readevent(&mover);
        }
    }
    if (!last) {
        deletecameramover();
        return;
    }
    last->last = 1;
    // Walks back from the last stage read to the one flagged first, so the mover starts at the
    // beginning.
    objectstage* first = last;
    while (first->prev && !first->first) first = first->prev;
    mover.stage = first;
}

object3d* cameramover() {
    for (object3d& o : objects)
        if (o.kind == 2) return &o;
    return nullptr;
}

void docamera() {
    // Zeroed first, so each early return below reports no sideways movement.
    camerarigdx = 0;
    friend3d* f = currentfriend();
    if (!f || f->templ || !f->body || !pivot2) return;
    const float bx = EntityX(f->body, 1), by = EntityY(f->body, 1), bz = EntityZ(f->body, 1);
    // Once the character has fallen this low the rig stays where it is instead of following it
    // down.
    if (by <= -150) return;
    const float tx = bx, ty = by - 5, tz = bz + 20;
    const float px = EntityX(pivot2, 1), py = EntityY(pivot2, 1), pz = EntityZ(pivot2, 1);
    if (lastcamerax == 9999.0f) {
        PositionEntity(pivot2, tx, ty, tz, 1);
    } else {
        // Covers a tenth of the remaining distance per call: from 0 towards 50 it goes to 5, then
        // 9.5, slowing as it nears.
        PositionEntity(pivot2, px + (tx - px) / 10, py + (ty - py) / 10, pz + (tz - pz) / 10, 1);
    }
    camerarigdx = EntityX(pivot2, 1) - px;
    lastcamerax = EntityX(pivot2, 1);
    lastcameray = EntityY(pivot2, 1);
    lastcameraz = EntityZ(pivot2, 1);
}

void deletecameramover() {
    // The mover's entity is pivot1, which outlives it.
    while (object3d* mover = cameramover()) {
        mover->entity = 0;
        deleteobject(mover);
    }
}

void dopointer(object3d& o) {
    const float w = float(std::max(1, GraphicsWidth())), h = float(std::max(1, GraphicsHeight()));
    // The view spans -100 to 100 across and -75 to 75 upwards, so y is flipped: in an 800 x 600
    // window pixel (400, 300) gives (0, 0) and (800, 0) gives (100, 75).
    const float x = std::clamp(float(MouseX()) * 200.0f / w - 100.0f, -100.0f, 100.0f);
    const float y = std::clamp(75.0f - float(MouseY()) * 150.0f / h, -75.0f, 75.0f);
    gmousex = x;
    gmousey = y;
    if (o.entity) PositionEntity(o.entity, x, y, EntityZ(o.entity));
}

}  // namespace ptep
