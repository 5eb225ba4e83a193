// tools/game_assets/comics.cpp: the comic folders. Each folder holds
// "coords.txt" (the page count, then per page the frame's x, y, w, h and the
// speech bubble's x, y, w, h in pixels of an 800 x 600 comic) and per page
// "frameN.png" (a scene: era scenery, the characters, props and an optional
// caption) and "speechN.png" (a speech bubble with our lettering, its tail
// pointing at the speaker).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/maths/angles.h"
#include "tools/game_assets/gamedata.h"

namespace gamedata {

namespace {

const Argb kWhite = rgb(255, 255, 255), kInk = rgb(40, 30, 60);

enum Prop : unsigned {
    kPortal = 1,     // a swirling portal
    kTumble = 2,     // speed lines and stars: falling through time
    kHearts = 4,     // floating bubbles
    kStars = 8,      // sparkles
    kQuestion = 16,  // question marks over the figures
    kParty = 32,     // bunting and confetti
    kTrophy = 64,    // a golden cup
    kHeart = 128,    // a big heart
};

struct Figure {
    int kind;          // 0 Quillo, 1 Velka, 2 Mr. Tollo, 3 Hulmer
    float x, y, size;  // centre and radius as fractions of the picture height (x of its width)
};

struct Panel {
    int era;  // scenery: 0 prehistoric, 1 medieval, 2 future, 3 bonus, 4 home pond
    unsigned props;
    std::vector<Figure> figures;
    int speaker;  // index into figures the bubble points at
    const char* line1;
    const char* line2;
    const char* caption;  // a box in the frame's corner, or nullptr
};

struct Comic {
    const char* folder;
    bool grid;  // four wide frames in two rows, else three square frames in a row
    std::vector<Panel> panels;
};

// Scenery of an era across the whole picture.
void scenery(Canvas& c, int e) {
    const Era& er = era(e);
    const float w = float(c.w), h = float(c.h);
    c.vgradient(er.sky, er.skyLow);
    Rng rng(uint32_t(300 + e * 7 + c.w));
    switch (e) {
        case 0:  // a smoking volcano and ferns
            c.triangle(w * 0.55f, h * 0.78f, w * 1.05f, h * 0.78f, w * 0.8f, h * 0.3f, rgb(150, 100, 80));
            c.triangle(w * 0.75f, h * 0.36f, w * 0.85f, h * 0.36f, w * 0.8f, h * 0.3f, rgb(255, 120, 40));
            for (int i = 0; i < 3; ++i) c.disc(w * (0.78f + 0.03f * i), h * (0.24f - 0.07f * i), h * (0.04f + 0.015f * i), rgb(240, 235, 230, 200));
            for (int k = 0; k < 4; ++k) c.ellipse(w * 0.12f + (k - 1.5f) * h * 0.07f, h * 0.58f, h * 0.07f, h * 0.025f, er.ground);
            c.line(w * 0.12f, h * 0.8f, w * 0.12f, h * 0.58f, h * 0.025f, rgb(140, 90, 50));
            break;
        case 1:  // a castle with flags
            for (int t = 0; t < 3; ++t) {
                const float x = w * (0.55f + 0.15f * t), top = h * (t == 1 ? 0.28f : 0.4f);
                c.rect(x, top, x + w * 0.1f, h * 0.8f, rgb(200, 200, 215));
                c.triangle(x - w * 0.02f, top, x + w * 0.12f, top, x + w * 0.05f, top - h * 0.12f, er.accent);
            }
            c.rect(w * 0.55f, h * 0.52f, w * 0.95f, h * 0.8f, rgb(185, 185, 200));
            c.roundRect(w * 0.7f, h * 0.62f, w * 0.8f, h * 0.8f, w * 0.04f, rgb(120, 80, 50));
            break;
        case 2:  // towers with lit windows and a ringed planet
            for (int t = 0; t < 5; ++t) {
                const float x = w * (0.05f + 0.2f * t), top = h * rng.uniform(0.25f, 0.5f);
                c.roundRect(x, top, x + w * 0.13f, h * 0.85f, 4, rgb(80, 70, 160));
                for (float y = top + 8; y < h * 0.75f; y += 14) c.rect(x + 5, y, x + w * 0.13f - 5, y + 5, er.ground);
            }
            c.ball(w * 0.85f, h * 0.18f, h * 0.08f, er.accent);
            c.ring(w * 0.85f, h * 0.18f, h * 0.12f, h * 0.015f, rgb(255, 255, 255, 180));
            break;
        case 3:  // balloons and candy hills
            for (int b = 0; b < 4; ++b) {
                const float x = w * (0.15f + 0.23f * b), y = h * rng.uniform(0.12f, 0.3f);
                const Argb cols[4] = {rgb(255, 90, 120), rgb(255, 210, 60), rgb(90, 200, 255), rgb(150, 220, 90)};
                c.line(x, y + h * 0.06f, x, y + h * 0.2f, 1.5f, kInk);
                c.ball(x, y, h * 0.06f, cols[b]);
            }
            c.ellipse(w * 0.2f, h * 0.85f, w * 0.35f, h * 0.25f, rgb(255, 190, 220));
            c.ellipse(w * 0.8f, h * 0.85f, w * 0.35f, h * 0.22f, rgb(255, 240, 180));
            break;
        default:  // reeds by the home pond
            for (int r = 0; r < 4; ++r) c.line(w * (0.06f + 0.03f * r), h * 0.85f, w * (0.05f + 0.035f * r), h * 0.55f, 2.5f, rgb(70, 140, 60));
            break;
    }
    c.ellipse(w * 0.5f, h * 1.05f, w * 0.75f, h * 0.28f, er.ground);
    c.ellipse(w * 0.5f, h * 1.02f, w * 0.7f, h * 0.2f, mix(er.ground, kWhite, 0.15f));
    if (e == 4) {  // the pond with lily pads in the meadow
        c.ellipse(w * 0.5f, h * 0.93f, w * 0.42f, h * 0.06f, rgb(80, 170, 230));
        c.ellipse(w * 0.32f, h * 0.93f, w * 0.05f, h * 0.015f, rgb(90, 190, 90));
        c.ellipse(w * 0.66f, h * 0.94f, w * 0.04f, h * 0.013f, rgb(90, 190, 90));
    }
}

void props(Canvas& c, unsigned p, uint32_t seed) {
    const float w = float(c.w), h = float(c.h);
    Rng rng(seed);
    if (p & kPortal) {
        const float cx = w * 0.72f, cy = h * 0.45f, r = h * 0.26f;
        c.paste(glowPicture(int(r * 2.6f), rgb(200, 160, 255, 230)), int(cx - r * 1.3f), int(cy - r * 1.3f));
        for (int arm = 0; arm < 3; ++arm)
            for (int k = 0; k < 24; ++k) {
                const float t = k / 24.0f, a = arm * 2 * kPi / 3 + t * 5, rr = r * (0.1f + 0.85f * t);
                c.disc(cx + std::cos(a) * rr, cy + std::sin(a) * rr, h * (0.01f + 0.025f * t),
                       mix(rgb(255, 255, 255, 240), rgb(120, 80, 255, 200), t));
            }
    }
    if (p & kTumble) {
        for (int i = 0; i < 9; ++i) {
            const float x = rng.uniform(0, w), y = rng.uniform(0, h);
            c.line(x, y, x + h * 0.25f, y - h * 0.25f, 3, rgb(255, 255, 255, 170));
        }
    }
    if (p & (kStars | kTumble)) {
        for (int i = 0; i < 6; ++i) {
            const int size = int(h * rng.uniform(0.06f, 0.12f));
            c.paste(starPicture(size, rgb(255, 240, 120), 5, 0.45f), int(rng.uniform(0, w - size)), int(rng.uniform(0, h * 0.5f)));
        }
    }
    if (p & kHearts) {
        for (int i = 0; i < 5; ++i) {
            const int size = int(h * rng.uniform(0.08f, 0.14f));
            c.paste(bubblePicture(size, rgb(150, 220, 255)), int(rng.uniform(0, w - size)), int(rng.uniform(0, h * 0.55f)));
        }
    }
    if (p & kParty) {
        for (int k = 0; k < 10; ++k) {  // bunting across the top
            const float x = w * k / 10.0f;
            const Argb cols[3] = {rgb(255, 90, 120), rgb(255, 210, 60), rgb(90, 200, 255)};
            c.triangle(x, h * 0.05f, x + w * 0.1f, h * 0.05f, x + w * 0.05f, h * 0.16f, cols[k % 3]);
        }
        c.line(0, h * 0.05f, w, h * 0.05f, 2, kInk);
        for (int i = 0; i < 40; ++i) {
            const float x = rng.uniform(0, w), y = rng.uniform(h * 0.15f, h * 0.7f);
            const Argb cols[4] = {rgb(255, 90, 120), rgb(255, 210, 60), rgb(90, 200, 255), rgb(150, 220, 90)};
            c.rect(x, y, x + 4, y + 6, cols[rng.next() % 4]);
        }
    }
    if (p & kTrophy) {
        const float cx = w * 0.5f, top = h * 0.12f, s = h * 0.2f;
        c.ellipse(cx, top + s * 0.4f, s * 0.6f, s * 0.55f, rgb(255, 200, 40));
        c.ring(cx - s * 0.6f, top + s * 0.4f, s * 0.2f, s * 0.07f, rgb(230, 170, 20));
        c.ring(cx + s * 0.6f, top + s * 0.4f, s * 0.2f, s * 0.07f, rgb(230, 170, 20));
        c.rect(cx - s * 0.12f, top + s * 0.9f, cx + s * 0.12f, top + s * 1.2f, rgb(230, 170, 20));
        c.roundRect(cx - s * 0.4f, top + s * 1.15f, cx + s * 0.4f, top + s * 1.35f, 4, rgb(160, 100, 40));
        c.ellipse(cx - s * 0.2f, top + s * 0.2f, s * 0.12f, s * 0.2f, rgb(255, 250, 200, 200));
    }
    if (p & kHeart) {
        const float cx = w * 0.5f, cy = h * 0.22f, s = h * 0.1f;
        c.disc(cx - s * 0.5f, cy, s * 0.6f, rgb(255, 80, 120));
        c.disc(cx + s * 0.5f, cy, s * 0.6f, rgb(255, 80, 120));
        c.triangle(cx - s * 1.05f, cy + s * 0.2f, cx + s * 1.05f, cy + s * 0.2f, cx, cy + s * 1.3f, rgb(255, 80, 120));
    }
}

Canvas framePicture(const Panel& p, int w, int h, uint32_t seed) {
    Canvas c(w, h);
    Canvas scene(w - 16, h - 16);
    scenery(scene, p.era);
    props(scene, p.props & ~unsigned(kQuestion), seed);
    for (const Figure& f : p.figures) {
        const float x = f.x * float(scene.w), y = f.y * float(scene.h), r = f.size * float(scene.h);
        drawFriend(scene, x, y, r, f.kind);
        if (p.props & kQuestion) scene.textCentred(x + r * 0.7f, y - r * 1.9f, "?", std::max(2.0f, r / 9), rgb(255, 230, 60));
    }
    if (p.caption) {
        const float cell = std::min(1.8f, float(scene.w - 30) / Canvas::textWidth(p.caption, 1));
        const float tw = Canvas::textWidth(p.caption, cell);
        scene.roundRect(6, 6, 18 + tw, 12 + 7 * cell + 6, 6, rgb(255, 240, 170));
        scene.text(12, 12, p.caption, cell, kInk, rgb(255, 240, 170));
    }
    // a white frame with an ink rim around the scene
    c.roundRect(0, 0, float(w), float(h), 14, kInk);
    c.roundRect(3, 3, float(w - 3), float(h - 3), 12, kWhite);
    c.paste(scene, 8, 8);
    return c;
}

// A speech bubble: one or two lines of lettering, the tail toward the
// speaker (left or right half of the frame below it).
Canvas speechPicture(const Panel& p, bool tailRight) {
    Canvas c(256, 128);
    const float tx = tailRight ? 190.0f : 66.0f;
    c.roundRect(2, 2, 254, 98, 34, kInk);
    c.triangle(tx - 22, 90, tx + 22, 90, tx + (tailRight ? 26 : -26), 126, kInk);
    c.roundRect(6, 6, 250, 94, 30, kWhite);
    c.triangle(tx - 17, 88, tx + 17, 88, tx + (tailRight ? 22 : -22), 120, kWhite);
    const std::string a = p.line1 ? p.line1 : "", b = p.line2 ? p.line2 : "";
    const float widest = std::max(Canvas::textWidth(a, 1), Canvas::textWidth(b, 1));
    const float cell = std::min(2.8f, 212.0f / std::max(widest, 1.0f));
    if (b.empty()) {
        c.textCentred(128, 50, a, cell, kInk, kWhite);
    } else {
        c.textCentred(128, 32, a, cell, kInk, kWhite);
        c.textCentred(128, 68, b, cell, kInk, kWhite);
    }
    return c;
}

bool writeComic(const std::string& out, const Comic& comic) {
    const std::string dir = out + "comics/" + comic.folder + "/";
    std::string coords = std::to_string(comic.panels.size()) + "\n";
    bool ok = true;
    for (size_t i = 0; i < comic.panels.size(); ++i) {
        const Panel& p = comic.panels[i];
        int fx, fy, fw, fh, pw, ph;
        if (comic.grid) {  // 2 x 2: wide frames, bubbles over their upper middle
            fx = 20 + int(i % 2) * 390, fy = 100 + int(i / 2) * 260, fw = 370, fh = 185, pw = 512, ph = 256;
        } else {  // three square frames across, bubbles above them
            fx = 16 + int(i) * 262, fy = 150, fw = 256, fh = 256, pw = 256, ph = 256;
        }
        const uint32_t seed = uint32_t(1000 + i * 31 + comic.panels.size() * 7 + std::string(comic.folder).size() * 131);
        const bool tailRight = !p.figures.empty() && p.figures[size_t(p.speaker)].x > 0.5f;
        const int sw = comic.grid ? 200 : 240, sh = comic.grid ? 100 : 120;
        const int sx = comic.grid ? fx + (tailRight ? 150 : 20) : fx + 8, sy = comic.grid ? fy - 80 : fy - 110;
        const std::string n = std::to_string(i + 1);
        ok = writePng(framePicture(p, pw, ph, seed), dir + "frame" + n + ".png") && ok;
        ok = writePng(speechPicture(p, tailRight), dir + "speech" + n + ".png") && ok;
        char line[160];
        std::snprintf(line, sizeof line, "%d\n%d\n%d\n%d\n%d\n%d\n%d\n%d\n", fx, fy, fw, fh, sx, sy, sw, sh);
        coords += line;
    }
    return writeText(dir + "coords.txt", coords) && ok;
}

// The comics the game asks for. The first ones open the story (the tutorial
// queues "open1"; "open2" follows it), one payoff comic for each friend found
// at the end of an era, "alllev1" when all three are found, the two story
// recaps of the story map ("AllLev01", "AllLev02") and the conclusion
// ("concscreen1" to "concscreen3") after the last bonus level.
std::vector<Comic> comics() {
    constexpr int Q = 0, V = 1, T = 2, H = 3;
    return {
        {"open1", false,
         {{4, 0, {{Q, 0.3f, 0.68f, 0.17f}}, 0, "WHAT A SUNNY DAY", "AT THE POND!", "ONE MORNING..."},
          {4, kPortal, {{Q, 0.28f, 0.68f, 0.17f}}, 0, "A PORTAL?!", "WHERE DOES IT GO?", nullptr},
          {4, kPortal | kStars, {{Q, 0.55f, 0.55f, 0.15f}}, 0, "LET'S FIND OUT!", nullptr, nullptr}}},
        {"open2", true,
         {{2, kTumble | kPortal, {{Q, 0.3f, 0.45f, 0.2f}}, 0, "WHOOOOA!", nullptr, "THROUGH TIME..."},
          {0, kQuestion, {{Q, 0.3f, 0.66f, 0.2f}}, 0, "WHERE AM I?", nullptr, "THE STONE AGE!"},
          {4, kQuestion, {{V, 0.2f, 0.62f, 0.18f}, {T, 0.5f, 0.62f, 0.18f}, {H, 0.8f, 0.6f, 0.22f}}, 1,
           "MY FRIENDS ARE", "LOST IN TIME!", "MEANWHILE..."},
          {0, kHearts, {{Q, 0.65f, 0.64f, 0.2f}}, 0, "I'LL FIND THEM!", "GO, GO, GO!", nullptr}}},
        {"payoffvelka", false,
         {{0, kQuestion, {{V, 0.5f, 0.66f, 0.17f}}, 0, "HELLO? IS ANYONE", "THERE?", "IN THE STONE AGE"},
          {0, kHeart, {{Q, 0.28f, 0.68f, 0.15f}, {V, 0.72f, 0.68f, 0.15f}}, 1, "QUILLO! YOU", "FOUND ME!", nullptr},
          {0, kStars, {{V, 0.5f, 0.55f, 0.17f}}, 0, "I CAN JUMP TWICE", "IN THE AIR!", "VELKA JOINS!"}}},
        {"payofftollo", false,
         {{1, kQuestion, {{T, 0.5f, 0.66f, 0.17f}}, 0, "I SAY! WHICH WAY", "IS HOME?", "AT THE CASTLE"},
          {1, kHeart, {{Q, 0.28f, 0.68f, 0.15f}, {T, 0.72f, 0.68f, 0.15f}}, 1, "JOLLY GOOD", "TO SEE YOU!", nullptr},
          {1, kTumble, {{T, 0.5f, 0.6f, 0.17f}}, 0, "AND I RUN", "VERY FAST!", "MR. TOLLO JOINS!"}}},
        {"payoffhul", false,
         {{2, kQuestion, {{H, 0.5f, 0.64f, 0.2f}}, 0, "HULMER IS LOST", "IN THE FUTURE.", "IN THE BIG CITY"},
          {2, kHeart, {{Q, 0.25f, 0.7f, 0.14f}, {H, 0.7f, 0.64f, 0.2f}}, 1, "QUILLO! BIG HUG!", nullptr, nullptr},
          {2, kStars, {{H, 0.5f, 0.62f, 0.2f}}, 0, "I'M SO HEAVY,", "NOTHING BUMPS ME!", "HULMER JOINS!"}}},
        {"alllev1", true,
         {{4, kHearts, {{Q, 0.2f, 0.64f, 0.16f}, {V, 0.4f, 0.64f, 0.15f}, {T, 0.6f, 0.64f, 0.15f}, {H, 0.82f, 0.62f, 0.19f}}, 0,
           "WE ARE ALL", "TOGETHER AGAIN!", "AT LAST!"},
          {3, kPortal, {{Q, 0.25f, 0.66f, 0.2f}}, 0, "ANOTHER PORTAL!", nullptr, nullptr},
          {3, kParty, {{V, 0.3f, 0.64f, 0.18f}, {T, 0.65f, 0.64f, 0.18f}}, 1, "A WORLD OF SWEETS", "AND SURPRISES!", nullptr},
          {3, kStars, {{Q, 0.5f, 0.6f, 0.2f}}, 0, "THE BONUS WORLD", "IS OPEN!", "TRY IT NOW!"}}},
        {"AllLev01", false,
         {{4, kPortal, {{Q, 0.28f, 0.68f, 0.15f}}, 0, "IT ALL STARTED", "WITH A PORTAL...", "THE STORY SO FAR"},
          {0, kQuestion, {{V, 0.3f, 0.66f, 0.14f}, {T, 0.72f, 0.66f, 0.14f}}, 0, "MY FRIENDS WERE", "LOST IN TIME.", nullptr},
          {2, kHearts, {{Q, 0.5f, 0.62f, 0.17f}}, 0, "I COLLECT BUBBLES", "TO FIND THEM!", nullptr}}},
        {"AllLev02", false,
         {{4, kHeart, {{Q, 0.2f, 0.68f, 0.12f}, {V, 0.42f, 0.68f, 0.12f}, {T, 0.62f, 0.68f, 0.12f}, {H, 0.84f, 0.66f, 0.15f}}, 0,
           "WE FOUND EACH", "OTHER AGAIN!", "THE STORY SO FAR"},
          {3, kPortal, {{H, 0.3f, 0.64f, 0.17f}}, 0, "NOW THE BONUS", "WORLD AWAITS!", nullptr},
          {3, kParty, {{V, 0.5f, 0.6f, 0.17f}}, 0, "COLLECT EVERY", "BUBBLE IN TIME!", nullptr}}},
        {"concscreen1", false,
         {{3, kParty, {{Q, 0.3f, 0.66f, 0.15f}, {H, 0.72f, 0.64f, 0.17f}}, 0, "WE DID IT!", nullptr, "THE LAST BUBBLE!"},
          {3, kPortal | kStars, {{V, 0.28f, 0.66f, 0.15f}}, 0, "LOOK! A PORTAL", "HOME!", nullptr},
          {2, kTumble, {{Q, 0.3f, 0.4f, 0.12f}, {T, 0.6f, 0.55f, 0.12f}}, 1, "HOLD ON TO", "YOUR HAT!", nullptr}}},
        {"concscreen2", false,
         {{4, kHearts, {{Q, 0.3f, 0.68f, 0.15f}}, 0, "HOME AT LAST!", nullptr, "BACK AT THE POND"},
          {4, kHeart, {{V, 0.3f, 0.68f, 0.14f}, {T, 0.7f, 0.68f, 0.14f}}, 0, "THANK YOU,", "QUILLO!", nullptr},
          {4, kStars, {{H, 0.5f, 0.64f, 0.19f}}, 0, "LET'S HAVE", "A PARTY!", nullptr}}},
        {"concscreen3", false,
         {{4, kParty, {{Q, 0.25f, 0.7f, 0.13f}, {V, 0.5f, 0.7f, 0.12f}, {T, 0.75f, 0.7f, 0.12f}}, 0, "HOORAY!", nullptr, "THE END"},
          {4, kTrophy | kStars, {{H, 0.5f, 0.72f, 0.14f}}, 0, "YOU ARE A", "TIME HERO!", nullptr},
          {4, kHearts, {{Q, 0.5f, 0.64f, 0.17f}}, 0, "THANKS FOR", "PLAYING!", nullptr}}},
    };
}

}  // namespace

bool makeComics(const std::string& out) {
    bool ok = true;
    for (const Comic& c : comics()) ok = writeComic(out, c) && ok;
    return ok;
}

}  // namespace gamedata
