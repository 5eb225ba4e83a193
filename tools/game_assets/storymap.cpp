// tools/game_assets/storymap.cpp: the story map's pictures and the level
// name plates.
//
// The story map is the main menu's section with the four eras: a backing
// with one panel per era, the era titles, a numbered button per level
// (per era: "<era>_story_empty<n>", which the game swaps for the locked,
// ticked and super-ticked pictures by the profile's progress), the hover
// and selection rings, the instruction strip and the progress messages.
// Its layout, in overlay units (x -100..100, y -75..75), is shared with
// data/mainmenu.xml: era e has its panel centre at x = -50 (prehistoric,
// future) or 50 (medieval, bonus), its title at y = 68 (top row) or 3
// (bottom row), and level n at column c = (n - 1) % 5, row r = (n - 1) / 5,
// snaking: x = centre + (r odd ? 2 - c : c - 2) * 18, y = title - 13 - 13 r.
#include <cstdio>
#include <string>

#include "tools/game_assets/gamedata.h"
#include "tools/game_assets/levels.h"

namespace gamedata {

namespace {

const Argb kWhite = rgb(255, 255, 255), kInk = rgb(40, 30, 60);
std::string gOut;
bool gOk = true;
void save(const Canvas& c, const std::string& rel) { gOk = writePng(c, gOut + rel) && gOk; }

const char* const kWords[4] = {"prehistoric", "medieval", "future", "bonus"};
// Overlay positions of the layout (see the file comment).
float panelX(int e) { return e % 2 ? 50.0f : -50.0f; }
float titleY(int e) { return e < 2 ? 68.0f : 3.0f; }
void buttonAt(int e, int n, float& x, float& y) {
    const int c = (n - 1) % 5, r = (n - 1) / 5;
    x = panelX(e) + float(r % 2 ? 2 - c : c - 2) * 18;
    y = titleY(e) - 13 - 13.0f * float(r);
}

// A round level button: a shaded disc filling 60 % of the picture.
Canvas disc(Argb colour) {
    Canvas c(64, 64);
    c.disc(32, 33, 21, rgb(0, 0, 0, 80));
    c.ball(32, 31, 20, colour);
    c.ring(32, 31, 20, 2.5f, shade(colour, 0.5f));
    return c;
}

Canvas message(const std::string& a, const std::string& b, Argb panel) {
    Canvas c(512, 128);
    c.button(6, 6, 506, 122, 30, panel, 5);
    c.textCentred(256, b.empty() ? 64 : 44, a, 3.2f, kWhite, shade(panel, 0.4f));
    if (!b.empty()) c.textCentred(256, 86, b, 3.2f, kWhite, shade(panel, 0.4f));
    return c;
}

void storyMap() {
    // the backing: a parchment-like board with one panel per era and the
    // dotted path that joins its levels (square, as textures like it; the
    // sprite stretches it to the 4:3 screen, so round dots are drawn tall)
    const int W = 1024, H = 1024;
    auto px = [&](float x) { return (x + 100) / 200 * float(W); };
    auto py = [&](float y) { return (75 - y) / 150 * float(H); };
    Canvas back(W, H);
    back.vgradient(rgb(250, 236, 200), rgb(236, 210, 160));
    for (int e = 0; e < 4; ++e) {
        const Era& er = era(e);
        const float x0 = px(panelX(e) - 48), x1 = px(panelX(e) + 48), y0 = py(titleY(e) + 6), y1 = py(titleY(e) - 58);
        back.roundRect(x0 + 6, y0 + 8, x1 + 6, y1 + 8, 30, rgb(0, 0, 0, 50));
        back.roundRect(x0, y0, x1, y1, 30, shade(er.ground, 0.55f));
        back.roundRect(x0 + 6, y0 + 6, x1 - 6, y1 - 6, 26, er.skyLow);
        Canvas sky(int(x1 - x0 - 16), int((y1 - y0) * 0.45f));
        sky.vgradient(er.sky, er.skyLow);
        back.paste(sky, int(x0 + 8), int(y0 + 8));
        float lx = 0, ly = 0;
        for (int n = 1; n <= 20; ++n) {
            float x, y;
            buttonAt(e, n, x, y);
            if (n > 1)
                for (int d = 1; d < 6; ++d) {
                    const float t = float(d) / 6;
                    back.ellipse(px(lx + (x - lx) * t), py(ly + (y - ly) * t), 4, 5.3f, shade(er.accent, 0.8f));
                }
            lx = x, ly = y;
        }
    }
    save(back, "sprites/storymenu/storybacking.png");

    for (int e = 0; e < 4; ++e) {
        const Era& er = era(e);
        Canvas t(512, 128);
        t.button(8, 16, 504, 112, 36, er.accent, 5);
        t.textCentred(256, 64, eraTitle(e), 7, kWhite, shade(er.accent, 0.35f));
        save(t, std::string("sprites/storymenu/text_") + kWords[e] + ".png");
        for (int n = 1; n <= 20; ++n) {
            Canvas b = disc(er.accent);
            b.textCentred(32, 31, std::to_string(n), n < 10 ? 3.2f : 2.6f, kWhite, kInk);
            save(b, std::string("sprites/storymenu/") + kWords[e] + "_story_empty" + std::to_string(n) + ".png");
        }
    }
    {
        Canvas locked = disc(rgb(150, 150, 160));
        locked.roundRect(22, 30, 42, 46, 3, rgb(250, 210, 80));
        locked.ring(32, 28, 7, 3, rgb(250, 210, 80));
        locked.disc(32, 37, 2.5f, kInk);
        save(locked, "sprites/storymenu/story_llocked.png");
        Canvas ticked = disc(rgb(90, 200, 90));
        ticked.textCentred(32, 31, "%", 4, kWhite, kInk);
        save(ticked, "sprites/storymenu/story_tticked.png");
        Canvas super = disc(rgb(255, 200, 40));
        super.textCentred(32, 31, "&", 4, rgb(240, 60, 90), kInk);
        save(super, "sprites/storymenu/story_spticked.png");
        Canvas hover(64, 64);
        hover.ring(32, 31, 24, 5, rgb(255, 255, 255, 220));
        save(hover, "sprites/storymenu/story_hover.png");
        Canvas select(64, 64);
        select.ring(32, 31, 25, 6, rgb(255, 230, 60));
        select.ring(32, 31, 25, 2, rgb(200, 120, 20));
        save(select, "sprites/storymenu/story_select.png");
        // what the instructions and messages turn into once shown: next to
        // nothing (a faint veil, so that it is still a picture)
        save(Canvas(16, 16, rgb(255, 255, 255, 1)), "sprites/storymenu/prehistoric_story_lempty.png");
    }
    save(message("PICK A LEVEL AND PRESS GO", "OR CLICK IT TWICE", rgb(90, 160, 230)), "sprites/storymenu/storyinstructions.png");
    save(message("THE BONUS ERA IS OPEN!", "", rgb(240, 120, 190)), "sprites/storymenu/completemessage.png");
    save(message("ALL ERAS MASTERED!", "SUPER QUILLO IN BONUS!", rgb(250, 170, 40)), "sprites/storymenu/masteredmessage.png");
    save(message("SUPER QUILLO IS HERE!", "", rgb(140, 90, 230)), "sprites/storymenu/supermessage.png");
}

// Level-name plates, shown as a level starts: "sprites/levelnames/" + era
// letter + number, the era and number above the level's name.
void levelNames() {
    const char letters[4] = {'p', 'm', 'f', 'b'};
    for (int e = 0; e < 4; ++e) {
        const Era& er = era(e);
        for (int n = 1; n <= 20; ++n) {
            Canvas c(512, 128);
            c.button(4, 8, 508, 120, 40, er.accent, 6);
            c.textCentred(256, 40, std::string(eraTitle(e)) + " " + std::to_string(n), 4, er.light, shade(er.accent, 0.4f));
            c.textCentred(256, 84, levelName(e, n), 5, kWhite, shade(er.accent, 0.4f));
            save(c, std::string("sprites/levelnames/") + letters[e] + std::to_string(n) + ".png");
        }
    }
}

}  // namespace

bool makeStoryMap(const std::string& out) {
    gOut = out;
    gOk = true;
    storyMap();
    levelNames();
    if (!gOk) std::fprintf(stderr, "make_gamedata: cannot write the story map\n");
    return gOk;
}

}  // namespace gamedata
