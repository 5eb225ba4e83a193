// game/pause.cpp: the pause menu opened with Esc in a level: a darkened
// backing, the resume / main menu / quit buttons, the two volume sliders and
// a mouse pointer. While it is open only pause-time objects and events run.
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/game.h"
#include "game/hud.h"

namespace ptep {

// The darkened backing behind the pause menu, from the precached picture.
void addpausedbacking() {
    if (pausedbacking) return;
    pausedbacking = brightsprite(CreateSprite(pivot1));
    EntityTexture(pausedbacking, getprecachedtexture("sprites\\paused\\pause_bg.png"));
    SpriteViewMode(pausedbacking, 2);
    RotateEntity(pausedbacking, -90, 0, 0);
    ScaleSprite(pausedbacking, 64, 64);
    EntityOrder(pausedbacking, -15);
    PositionEntity(pausedbacking, 0, 0, 0);
}

int gamepaused() { return inpausemenu; }

void initpausemenu() {
    if (!contains(currentxmlfile, "levels") || instats || ingameover || inpausemenu) return;
    skipflip = 2;
    inpausemenu = 1;
    addpausedbacking();
    addpausesprite("mnmenu_but", 0, 30, 97, 53, 2001);
    addpausesprite("resume_but", 0, 20, 130, 59, 2002);
    addpausesprite("quit_but", 0, 10, 90, 58, 2003);
    addpausesprite("mus_sfx", 0, -20, 231, 133, 0);
    addpausesprite("slider", 0, -15, 50, 4, 3008, musicvolumeconf, "slidergadget", 4);
    addpausesprite("slider", 0, -35, 50, 4, 3009, soundvolumeconf, "slidergadget", 4);
    addpausepointer();
}

void updatepaused() {
    if (!inpausemenu) return;
    if (pausedbacking) {
        SpriteViewMode(pausedbacking, 1);
        EntityOrder(pausedbacking, -15);
        EntityAlpha(pausedbacking, 1);
        ShowEntity(pausedbacking);
    }
    keeppausespritesinview();
}

void destroypausemenu() {
    if (pausedbacking && pivot1) FreeEntity(pausedbacking);
    pausedbacking = 0;
    destroypausesprites();
    inpausemenu = 0;
}

}  // namespace ptep
