// game/loading.cpp: the loading screen that reads the start-up files one per
// frame, then the logo sequence. Overlay sprites sit in front of their own
// camera at z = 0, where 100 units span half the screen width (x -100..100,
// y -75..75). Everything made here is freed before the main menu starts.
#include <vector>

#include "audio/audio.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "game/game.h"
#include "graphics/graphics.h"
#include "graphics/images.h"
#include "input/input.h"
#include "io/filesystem.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

// Draws one frame, reads one start-up file, changes the pictures, and repeats for five steps
// before fading out and running the logos. load() builds all the sprites first and keeps the logos
// hidden, then makes the camera that every later frame needs. Sprite handles travel in one
// loadingscreen record; fadeout frees the moving pictures and texts, and load() frees the rest.
// The shared flag `loading` stays 1 until the last step clears it, just before the main menu is
// read.
float loadinterpolate(float a, float b, float t) { return (b - a) * t + a; }

// Smallest power of two not below n, found by doubling: 219 gives 256, 256 stays 256, and 0 or
// less gives 1. The 1 << 30 bound stops the doubling before int overflows.
int pow2(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p *= 2;
    return p;
}

// One side length for both axes: 219 x 62 gives 256 and 64, so the result is 256.
int pow2combined(int w, int h) {
    const int a = pow2(w), b = pow2(h);
    return a > b ? a : b;
}

// A sprite reaches its scale to each side of its centre, so 800 x 600 gives 1024 / 8 = 128, a
// square 256 units wide at a quarter unit per texel.
void scaleloadingsprite(int sprite, int w, int h) {
    const float size = float(pow2combined(w, h)) / 8.0f;
    ScaleSprite(sprite, size, size);
}

namespace {

const std::string kLoadingDir = "sprites\\loading\\";
const std::string kLogoDir = "sprites\\logos\\";

// A picture the loading screen cannot do without. The file is tested
// first: a sprite whose picture does not load would show as a white square.
int needsprite(const std::string& path, int flags) {
    // FileType gives 1 for a file and 2 for a folder, so a folder of that name counts as missing
    // too.
    const int sprite = FileType(Str(path)) == 1 ? brightsprite(LoadSprite(Str(path), flags)) : 0;
    if (!sprite) fail("Unable to load " + path);
    return sprite;
}

// An optional picture: 0 when its file is missing.
int optionalsprite(const std::string& path, int flags) {
    return FileType(Str(path)) == 1 ? brightsprite(LoadSprite(Str(path), flags)) : 0;
}

// Width and height of a picture file, 0 x 0 when it does not load.
void picturesize(const std::string& path, int& w, int& h) {
    // The picture is loaded again as a plain image just to measure it, and freed before returning.
    const int image = LoadImage(Str(path));
    w = image ? ImageWidth(image) : 0;
    h = image ? ImageHeight(image) : 0;
    if (image) FreeImage(image);
}

// An 800 x 600 picture gets scale 100 x 75 and fills the screen; 128 x 128 gets 16 x 16.
void scalelogo(int sprite, int w, int h) {
    ScaleSprite(sprite, loadinterpolate(0, 100, float(w) / 800.0f), loadinterpolate(0, 75, float(h) / 600.0f));
}

// Returns the logo hidden, so that the loading frames do not show it, or 0 for a missing optional
// one, which showlogo and the final clean-up both skip.
int loadlogo(const std::string& file, int flags, bool optional) {
    const std::string path = kLogoDir + file;
    const int sprite = optional ? optionalsprite(path, flags) : needsprite(path, flags);
    if (!sprite) return 0;
    int w, h;
    picturesize(path, w, h);
    scalelogo(sprite, w, h);
    HideEntity(sprite);
    // A negative order is drawn after order 0, which puts the logo over the background that stays
    // up until load() ends.
    EntityOrder(sprite, -1);
    return sprite;
}

// The buffer is cleared after the flip, so the next frame starts empty.
void loadingframe() {
    UpdateWorld(1.0f);
    RenderWorld(1.0f);
    Flip(1);
    Cls();
}

// Alpha of a picture that fades in over [in, in + 30), stays until `out`
// and fades out over [out, out + 30); negative when hidden.
float logoalpha(int t, int in, int out) {
    // With in = 0 and out = 170, t = 15 gives 0.5, t = 170 still gives 1, t = 185 gives 0.5 and t
    // = 200 is hidden.
    if (t < in || t >= out + 30) return -1;
    if (t < in + 30) return float(t - in) / 30.0f;
    if (t < out) return 1.0f;
    return float(out + 30 - t) / 30.0f;
}

void showlogo(int sprite, float alpha) {
    if (!sprite) return;
    if (alpha < 0) {
        HideEntity(sprite);
        return;
    }
    ShowEntity(sprite);
    EntityAlpha(sprite, alpha);
}

// Holds handles without freeing them. Each pair is two frames of one picture, shown in turn; texts
// has one caption per step plus the one used while fading out.
struct loadingscreen {
    int camera = 0, background = 0;
    int character[2] = {}, rays[2] = {}, vortex[2] = {}, glow[2] = {};
    int texts[6] = {};
    std::vector<int> animated() const {
        return {character[0], character[1], rays[0], rays[1], vortex[0], vortex[1], glow[0], glow[1]};
    }
};

void makeloadingscreen(loadingscreen& s) {
    loadingspritetex = LoadTexture(Str(kLoadingDir + "loading_baked.png"), 3);
    s.background = needsprite(kLoadingDir + "ldng_bg.png", 1);
    scaleloadingsprite(s.background, 800, 600);
    // The character names the same file twice: it looks still while the other pairs flicker, yet
    // the loops can treat all four alike.
    const char* pairs[4][2] = {{"ldng_qh_00.png", "ldng_qh_00.png"},
                               {"ldng_ray_00.png", "ldng_ray_01.png"},
                               {"ldng_vrtx_00.png", "ldng_vrtx_01.png"},
                               {"ldng_vrtx_glo_00.png", "ldng_vrtx_glo_01.png"}};
    int* slots[4] = {s.character, s.rays, s.vortex, s.glow};
    // Runs parallel to pairs and slots. Lower orders are drawn later, so from the front come
    // character, glow, vortex and rays.
    const int orders[4] = {-5, -2, -3, -4};
    for (int k = 0; k < 4; ++k) {
        for (int f = 0; f < 2; ++f) {
            const std::string path = kLoadingDir + pairs[k][f];
            const int sprite = needsprite(path, 3);
            int w, h;
            picturesize(path, w, h);
            scaleloadingsprite(sprite, w, h);
            EntityOrder(sprite, orders[k]);
            if (f == 1) HideEntity(sprite);
            slots[k][f] = sprite;
        }
    }
    for (int f = 0; f < 2; ++f) {
        // The fractions count from the left and top edges: 0.55625 across is x = 11.25 and 0.695
        // down is y = -29.25.
        PositionEntity(s.rays[f], loadinterpolate(-100, 100, 0.55625f), loadinterpolate(75, -75, 0.695f), 0);
        PositionEntity(s.character[f], loadinterpolate(-100, 100, 0.23f), loadinterpolate(75, -75, 0.81666666f), 0);
    }
    for (int n = 0; n < 6; ++n) {
        s.texts[n] = needsprite(kLoadingDir + "ldng_txt_0" + std::to_string(n) + ".png", 3);
        scalelogo(s.texts[n], 219, 62);
        PositionEntity(s.texts[n], 0, -60, 0);
        EntityOrder(s.texts[n], -10);
        if (n) HideEntity(s.texts[n]);
    }
}

void loadingstep(loadingscreen& s, int step) {
    switch (step) {
    case 1: readdatabenign("decorations.xml"); break;
    case 2:
        precachedir("sprites\\paused\\");
        readdatabenign("levelheader.xml");
        break;
    case 3:
        precachedir("sprites\\swapspots\\");
        readdatabenign("globals_ice_full.xml");
        break;
    case 4: readdatabenign("obstacles.xml"); break;
    default:
        // Cleared before the read, because loadmodel copies this flag into each model and
        // deletemodels spares the models that carry it.
        loading = 0;
        readdata("mainmenu");
        return;
    }
    // Caption n appears after step n has been read, so it is on screen while step n + 1 is read.
    // The last step returns early and leaves the captions to fadeout.
    for (int n = 0; n < 6; ++n) (n == step ? ShowEntity : HideEntity)(s.texts[n]);
    const int shown = step % 2;
    for (int* pair : {s.character, s.rays, s.vortex, s.glow}) {
        ShowEntity(pair[shown]);
        HideEntity(pair[1 - shown]);
    }
}

void fadeout(loadingscreen& s) {
    const int start = MilliSecs();
    for (int elapsed = 0; elapsed < 1400; elapsed = MilliSecs() - start) {
        // Falls from 1 to 0 in the first 1000 ms, for example 0.75 after 250 ms, while the loop
        // runs on to 1400 ms.
        const float alpha = 1.0f - float(elapsed) / 1000.0f;
        for (int sprite : s.animated()) EntityAlpha(sprite, alpha);
        for (int n = 0; n < 5; ++n) HideEntity(s.texts[n]);
        ShowEntity(s.texts[5]);
        EntityAlpha(s.texts[5], alpha);
        loadingframe();
    }
    for (int sprite : s.animated()) FreeEntity(sprite);
    for (int sprite : s.texts) FreeEntity(sprite);
    loadingframe();
    loadingframe();
}

void logosequence(int jingle, int publisher, int brand[3], int developer) {
    // Drops clicks stored up during loading, which would otherwise end the logos at once.
    MouseHit(1);
    const int start = MilliSecs();
    bool jingled = false;
    for (;;) {
        // Counts 80 ticks a second, so the end at 600 comes after about 7.5 seconds.
        int t = toint(float((MilliSecs() - start) / 10) * 0.8f);
        // Without a publisher logo the clock starts where the brand logos begin.
        if (!publisher) t += 200;
        if (t > 600) break;
        // The single | reads every counter, so that no hit is left over for the menu as || would
        // allow.
        if (KeyHit(1) | MouseHit(1) | MouseHit(2) | MouseHit(3)) break;

        showlogo(publisher, logoalpha(t, 0, 170));
        const float brandalpha = logoalpha(t, 200, 370);
        for (int k = 0; k < 3; ++k) showlogo(brand[k], brandalpha);
        // The two halves start 120 units out, beyond the screen edge at 100, and meet in the
        // middle at t = 230.
        const float slide = t < 230 ? float(230 - t) * 4.0f : 0.0f;
        PositionEntity(brand[0], -slide, 0, 0);
        PositionEntity(brand[1], slide, 0, 0);
        PositionEntity(brand[2], 0, -67.5f, 0);
        const float devalpha = logoalpha(t, 400, 570);
        showlogo(developer, devalpha);
        // The flag is set even without a sound; it keeps the jingle to one playing while alpha
        // stays at 1.
        if (devalpha >= 1.0f && !jingled) {
            if (jingle) PlaySound(jingle);
            jingled = true;
        }
        RenderWorld(1.0f);
        Flip(1);
        Cls();
    }
}

}  // namespace

void load() {
    loading = 1;
    const int jingle = LoadSound(Str("audio\\tock4jump.ogg"));
    loadingscreen s;
    makeloadingscreen(s);

    int brand[3];
    brand[2] = loadlogo("vexa_legal_line.png", 3, false);
    // Replaces the scale loadlogo took from the picture's own size.
    scalelogo(brand[2], 128, 128);
    brand[0] = loadlogo("logovexaa.png", 51, false);
    brand[1] = loadlogo("logovexab.png", 51, false);
    const int publisher = loadlogo("logopublisher.png", 3, true);
    const int developer = loadlogo("logotock4jump.png", 3, false);

    s.camera = CreateCamera();
    // From 100 units away the default zoom sees 100 units to each side, which matches the sprite
    // coordinates.
    PositionEntity(s.camera, 0, 0, -100);

    for (int step = 1; step <= 5; ++step) {
        loadingframe();
        loadingstep(s, step);
    }
    fadeout(s);
    logosequence(jingle, publisher, brand, developer);

    for (int sprite : {brand[0], brand[1], brand[2], publisher, developer})
        if (sprite) FreeEntity(sprite);
    if (jingle) FreeSound(jingle);
    FreeEntity(s.camera);
    FreeEntity(s.background);
}

}  // namespace ptep
