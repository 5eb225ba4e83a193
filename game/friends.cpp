// game/friends.cpp: the characters and the camera rig. Characters are still
// to come: their elements are read past, and the camera rig is a fixed
// camera looking at the overlay plane. The capture hack that draws
// characters at their previous height already works over the list.
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/game.h"

namespace ptep {

std::list<friendrecord> friends;

void readfriend() {
    while (xmlnext() && xmltag() != "/friend") {
    }
}

void readfriends() {
    while (xmlnext() && xmltag() != "/friends")
        if (xmltag() == "friend") readfriend();
}

void dofriends() {}

void deletefriends(int keep) {
    for (auto it = friends.begin(); it != friends.end();) {
        if (keep && it->templ) {
            ++it;
            continue;
        }
        if (it->body) FreeEntity(it->body);
        it = friends.erase(it);
    }
}

void dofriendhackstart() {
    for (friendrecord& f : friends) {
        if (f.templ || !f.body) continue;
        f.savedy = EntityY(f.body);
        PositionEntity(f.body, EntityX(f.body), f.y, EntityZ(f.body));
    }
}

void dofriendhackfinish() {
    for (friendrecord& f : friends) {
        if (f.templ || !f.body) continue;
        PositionEntity(f.body, EntityX(f.body), f.savedy, EntityZ(f.body));
    }
}

void readcamera() {
    if (!camera) {
        camera = CreateCamera(pivot2);
        CameraClsMode(camera, 0, 1);
        CameraRange(camera, 20, 1500);
        if (fogset) {
            CameraFogMode(camera, 1);
            CameraFogColor(camera, float(fogred), float(foggreen), float(fogblue));
            CameraFogRange(camera, 400, 800);
        }
        // Overlays parented to pivot1 sit on the plane 100 units ahead,
        // where x -100..100 spans the screen.
        if (pivot1) PositionEntity(pivot1, 0, 0, 100);
    }
    while (xmlnext() && xmltag() != "/camera") {
    }
}

void docamera() { camerarigdx = 0; }
void deletecameramover() {}
void deletesafetypoints() {}

int controlledfriendexists() {
    for (const friendrecord& f : friends)
        if (f.controlled) return 1;
    return 0;
}

}  // namespace ptep
