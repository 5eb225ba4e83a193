// game/camera.cpp: the camera rig. pivot2 follows the controlled character;
// pivot1, its child, carries the camera 100 units behind it and the overlay
// sprites on its own plane; the pointer object follows the mouse.
#include <algorithm>

#include "audio/audio.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/game.h"
#include "graphics/graphics.h"
#include "input/input.h"

namespace ptep {

namespace {
int listener = 0;
}

void readcamera() {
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
    lastcamerax = lastcameray = lastcameraz = 9999.0f;
    // The mover's stages are not run yet: its children are read past.
    while (xmlnext() && xmltag() != "/camera") {
    }
}

void docamera() {
    camerarigdx = 0;
    friend3d* f = currentfriend();
    if (!f || f->templ || !f->body || !pivot2) return;
    const float bx = EntityX(f->body, 1), by = EntityY(f->body, 1), bz = EntityZ(f->body, 1);
    if (by <= -150) return;
    const float tx = bx, ty = by - 5, tz = bz + 20;
    const float px = EntityX(pivot2, 1), py = EntityY(pivot2, 1), pz = EntityZ(pivot2, 1);
    if (lastcamerax == 9999.0f) {
        PositionEntity(pivot2, tx, ty, tz, 1);
    } else {
        PositionEntity(pivot2, px + (tx - px) / 10, py + (ty - py) / 10, pz + (tz - pz) / 10, 1);
    }
    camerarigdx = EntityX(pivot2, 1) - px;
    lastcamerax = EntityX(pivot2, 1);
    lastcameray = EntityY(pivot2, 1);
    lastcameraz = EntityZ(pivot2, 1);
}

void deletecameramover() { listener = 0; }

void dopointer(object3d& o) {
    if (!o.entity || screen_width <= 0 || screen_height <= 0) return;
    const float x = std::clamp(float(MouseX()) * 200 / screen_width - 100, -100.0f, 100.0f);
    const float y = std::clamp(75 - float(MouseY()) * 150 / screen_height, -75.0f, 75.0f);
    PositionEntity(o.entity, x, y, EntityZ(o.entity));
    gmousex = x;
    gmousey = y;
}

}  // namespace ptep
