// tools/game_assets/pictures.cpp: every picture of the game drawn from
// shapes: the loading screen and logos, menu and pause buttons, heads-up
// icons, particles, shadows, the era base textures and background pieces,
// level-name plates. The comics are drawn in comics.cpp with the figures
// and shapes shared from here.
#include <cmath>
#include <cstdio>
#include <functional>

#include "core/maths/angles.h"
#include "tools/game_assets/gamedata.h"

namespace gamedata {

namespace {

// Colours carry alpha in the top byte and the three colour channels below it, which is why the
// code further down masks with 0x00FFFFFF and shifts by 24.
const Argb kWhite = rgb(255, 255, 255), kInk = rgb(40, 30, 60), kClear = 0;

// Set by makePictures before it draws anything. save joins it to the relative name as plain text,
// so the folder must come with its trailing separator.
std::string gOut;
// Stays true only while every write succeeds; makePictures resets it and returns it.
bool gOk = true;
// writePng stands on the left of && on purpose: the other way round, one failed write would
// short-circuit all the later ones and their pictures would not be written.
void save(const Canvas& c, const std::string& rel) { gOk = writePng(c, gOut + rel) && gOk; }

// The hero: a round pond creature with big eyes and fins, drawn into a box.
void drawCharacter(Canvas& c, float cx, float cy, float r, Argb body, Argb belly, int kind) {
    // Later shapes cover earlier ones, so the order runs from back to front. Sizes are fractions
    // of r, and the drawing goes well past the body circle: fins reach 1.45 r to either side and
    // the hat 1.45 r above. With r = 40 at x = 64 the fins span 6 to 122, which just suits a 128
    // pixel canvas.
    c.ellipse(cx, cy + r * 1.02f, r * 0.9f, r * 0.18f, rgb(0, 0, 0, 70));  // ground shadow
    // fins / ears
    c.triangle(cx - r * 0.95f, cy - r * 0.2f, cx - r * 1.45f, cy - r * 0.75f, cx - r * 0.6f, cy - r * 0.7f, shade(body, 0.8f));
    c.triangle(cx + r * 0.95f, cy - r * 0.2f, cx + r * 1.45f, cy - r * 0.75f, cx + r * 0.6f, cy - r * 0.7f, shade(body, 0.8f));
    c.ball(cx, cy, r, body);
    // The belly's own alpha is thrown away and replaced by 0xD0, so a little of the body's shading
    // still shows through.
    c.ellipse(cx, cy + r * 0.35f, r * 0.6f, r * 0.5f, (belly & 0x00FFFFFFu) | 0xD0000000u);
    // s takes the values -1 and 1, mirroring one eye about cx. Pupils and glints sit closer to the
    // centre than the whites, and white, ink, white must be drawn in that order to stay visible.
    for (int s = -1; s <= 1; s += 2) {
        c.disc(cx + s * r * 0.35f, cy - r * 0.3f, r * 0.27f, kWhite);
        c.disc(cx + s * r * 0.33f, cy - r * 0.27f, r * 0.13f, kInk);
        c.disc(cx + s * r * 0.29f, cy - r * 0.32f, r * 0.05f, kWhite);
    }
    // The mouth is two strokes meeting at the middle. y grows downwards, so the meeting point at
    // 0.28 r lies lower than the ends at 0.15 r and the mouth smiles.
    c.line(cx - r * 0.25f, cy + r * 0.15f, cx, cy + r * 0.28f, r * 0.07f, kInk);
    c.line(cx, cy + r * 0.28f, cx + r * 0.25f, cy + r * 0.15f, r * 0.07f, kInk);
    // Kind 0 matches no branch and stays plain. The extras have fixed colours, so a caller that
    // changes body and belly does not change them.
    if (kind == 1) {  // Velka: a bow
        c.triangle(cx, cy - r * 0.9f, cx - r * 0.45f, cy - r * 1.15f, cx - r * 0.45f, cy - r * 0.65f, rgb(255, 80, 150));
        c.triangle(cx, cy - r * 0.9f, cx + r * 0.45f, cy - r * 1.15f, cx + r * 0.45f, cy - r * 0.65f, rgb(255, 80, 150));
        c.disc(cx, cy - r * 0.9f, r * 0.13f, rgb(255, 140, 190));
    } else if (kind == 2) {  // Mr. Tollo: a top hat and moustache
        c.rect(cx - r * 0.55f, cy - r * 0.95f, cx + r * 0.55f, cy - r * 0.82f, rgb(50, 40, 60));
        c.rect(cx - r * 0.35f, cy - r * 1.45f, cx + r * 0.35f, cy - r * 0.9f, rgb(60, 50, 70));
        // The red band overlaps the crown, which spans 1.45 r to 0.9 r above the centre, so it has
        // to be drawn after it.
        c.rect(cx - r * 0.35f, cy - r * 1.05f, cx + r * 0.35f, cy - r * 0.95f, rgb(220, 60, 60));
        c.ellipse(cx - r * 0.15f, cy + r * 0.08f, r * 0.2f, r * 0.08f, rgb(90, 60, 40));
        c.ellipse(cx + r * 0.15f, cy + r * 0.08f, r * 0.2f, r * 0.08f, rgb(90, 60, 40));
    } else if (kind == 3) {  // Hulmer: horns
        c.triangle(cx - r * 0.5f, cy - r * 0.75f, cx - r * 0.8f, cy - r * 1.35f, cx - r * 0.2f, cy - r * 0.9f, rgb(250, 240, 210));
        c.triangle(cx + r * 0.5f, cy - r * 0.75f, cx + r * 0.8f, cy - r * 1.35f, cx + r * 0.2f, cy - r * 0.9f, rgb(250, 240, 210));
    }
}

// The row is the same number as the kind given to drawCharacter; column 0 is the body and column 1
// the belly. The rows, the branches above and the name lists in pauseAndSwap must keep one order.
const Argb kCharacterColours[4][2] = {
    {rgb(80, 200, 90), rgb(230, 255, 190)},    // Quillo
    {rgb(170, 110, 240), rgb(240, 220, 255)},  // Velka
    {rgb(240, 150, 60), rgb(255, 235, 200)},   // Mr. Tollo
    {rgb(90, 140, 230), rgb(210, 230, 255)},   // Hulmer
};

// A menu button in its three looks: normal, hovered (brighter, gold rim) and
// selected (a tick in the corner).
Canvas buttonPicture(int w, int h, const std::string& label, Argb colour, int look) {
    Canvas c(w, h);
    // Proportional to the height but at least 2 pixels: 64 high gives about 4.6, and a 30 high
    // pause button about 2.1.
    const float border = std::max(2.0f, h / 14.0f);
    // The hovered look first fills the whole area with gold; the face is then inset by 3 pixels
    // instead of 1, and what stays uncovered is the rim.
    if (look == 1) c.roundRect(0, 0, w, h, h * 0.35f, rgb(255, 220, 60));
    const Argb face = look == 1 ? mix(colour, kWhite, 0.25f) : colour;
    c.button(look == 1 ? 3 : 1, look == 1 ? 3 : 1, w - (look == 1 ? 3 : 1), h - (look == 1 ? 3 : 1), h * 0.32f, face, border);
    // Takes the smaller of two letter sizes: the one that fits the label across, with two spare
    // units and three borders, and the one that keeps the text to half the height. At 256 x 64 the
    // height limit is 32 / 7, about 4.57, and 242.3 / 4.57 is 53, so labels wider than 51 units
    // shrink to fit the width.
    const float cell = std::min((w - 3 * border) / (Canvas::textWidth(label, 1) + 2), h * 0.5f / 7);
    c.textCentred(w / 2.0f, h / 2.0f, label, cell, kWhite, shade(colour, 0.35f));
    if (look == 2) {
        // Drawn after the label, so the badge stays whole where a long label reaches the corner.
        c.disc(w - h * 0.3f, h * 0.3f, h * 0.24f, rgb(255, 255, 255));
        // The tick is a short stroke down and a longer one up; both share the point (w - 0.33 h,
        // 0.4 h), so move them together.
        c.line(w - h * 0.42f, h * 0.3f, w - h * 0.33f, h * 0.4f, h * 0.07f, rgb(40, 170, 60));
        c.line(w - h * 0.33f, h * 0.4f, w - h * 0.17f, h * 0.18f, h * 0.07f, rgb(40, 170, 60));
    }
    return c;
}

void saveButtonSet(const std::string& base, int w, int h, const std::string& label, Argb colour) {
    for (int look = 0; look < 3; ++look) {
        // "_01.png" is seven characters plus the terminator, exactly eight bytes. A number of
        // three digits would be cut short by snprintf.
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "_%02d.png", look + 1);
        save(buttonPicture(w, h, label, colour, look), base + suffix);
    }
}

// Makes a round spot that fades to nothing at the edge; the alpha of the colour passed in sets the
// peak strength.
Canvas glow(int size, Argb colour) {
    Canvas c(size, size);
    const float r = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Distance of the pixel's centre, hence the added 0.5, from the middle of the picture:
            // 0 there, 1 where the circle touches the sides, and more than 1 in the corners.
            const float d = std::hypot(x + 0.5f - r, y + 0.5f - r) / r;
            // Beyond the circle 1 - d is negative, and pow with a fractional exponent would give
            // NaN, so those pixels are set to 0 before it is called.
            const float a = d >= 1 ? 0 : std::pow(1 - d, 1.6f);
            // Only alpha varies; the colour channels stay the same even in fully transparent
            // pixels. With a colour alpha of 200, halfway out gives 0.5 to the power 1.6, about
            // 0.33, so 66. No pixel centre lies exactly in the middle of an even size, so at size
            // 64 an alpha of 255 peaks at 246.
            c.at(x, y) = (colour & 0x00FFFFFFu) | (Argb(std::lround(a * float(colour >> 24))) << 24);
        }
    return c;
}

Canvas bubble(int size, Argb tint) {
    Canvas c(size, size);
    // One pixel less than half the size, and the centre at r + 1, keep a clear margin around the
    // bubble.
    const float r = size / 2.0f - 1;
    // The alpha in tint is ignored: the inside gets 0x60 and the rim 0xE0, so whatever lies behind
    // shows mostly through the middle.
    c.disc(r + 1, r + 1, r, (tint & 0x00FFFFFFu) | 0x60000000u);
    c.ring(r + 1, r + 1, r, size / 14.0f, (mix(tint, kWhite, 0.4f) & 0x00FFFFFFu) | 0xE0000000u);
    // The centre is at r + 1, so 0.65 r puts the large highlight up and to the left, and 1.4 r
    // puts the small glint down and to the right.
    c.ellipse(r * 0.65f, r * 0.6f, r * 0.28f, r * 0.18f, rgb(255, 255, 255, 230));
    c.disc(r * 1.4f, r * 1.45f, r * 0.08f, rgb(255, 255, 255, 200));
    return c;
}

Canvas heart(int size, Argb colour) {
    Canvas c(size, size);
    // The shape is laid out on a 64 x 64 grid, and s stretches it to the size asked for.
    const float s = size / 64.0f;
    c.disc(22 * s, 24 * s, 14 * s, colour);
    c.disc(42 * s, 24 * s, 14 * s, colour);
    // The top edge at row 29 runs from 9 to 55, inside the outer sides of the two lobes (8 and
    // 56), so the outline passes from the discs into the point at (32, 56) without a step.
    c.triangle(9 * s, 29 * s, 55 * s, 29 * s, 32 * s, 56 * s, colour);
    c.ellipse(20 * s, 19 * s, 5 * s, 3.5f * s, rgb(255, 255, 255, 190));
    return c;
}

Canvas star(int size, Argb colour, int points, float inner) {
    Canvas c(size, size);
    // inner is the distance of the notches from the centre as a fraction of r, while the tips are
    // fixed at 0.95 r. At size 64 with 0.45 the notches lie at 14.4 pixels and the tips at 30.4.
    const float r = size / 2.0f, cx = r, cy = r;
    for (int i = 0; i < points; ++i) {
        // Subtracting a quarter turn puts the first tip straight up. a0 is a tip, a1 the notch
        // after it and a2 the next tip: with 5 points, tips are 72 degrees apart and the notches
        // 36 degrees after each. The two triangles below fill centre, tip, notch and centre,
        // notch, next tip.
        const float a0 = 2 * kPi * i / points - kPi / 2, a1 = a0 + kPi / points, a2 = a0 + 2 * kPi / points;
        c.triangle(cx, cy, cx + std::cos(a0) * r * 0.95f, cy + std::sin(a0) * r * 0.95f, cx + std::cos(a1) * r * inner,
                   cy + std::sin(a1) * r * inner, colour);
        c.triangle(cx, cy, cx + std::cos(a1) * r * inner, cy + std::sin(a1) * r * inner, cx + std::cos(a2) * r * 0.95f,
                   cy + std::sin(a2) * r * 0.95f, colour);
    }
    return c;
}

// A word plate: a rounded panel with a word, for labels and titles.
Canvas plate(int w, int h, const std::string& word, Argb panel, Argb letters, float cell) {
    Canvas c(w, h);
    // A panel colour with zero alpha means no panel at all, just the word on the empty canvas;
    // menu uses this for its labels by passing 0.
    if (panel >> 24) c.button(2, 2, w - 2, h - 2, h * 0.3f, panel, std::max(2.0f, h / 16.0f));
    c.textCentred(w / 2.0f, h / 2.0f, word, cell, letters);
    return c;
}

// Era base textures: tiled surfaces the boards are painted with.
Canvas baseTexture(int e) {
    const Era& er = era(e);
    Canvas c(256, 256);
    // A fixed seed, different for each era. Adding or removing a draw shifts all the random values
    // after it, so a small change can move the rest of the pattern.
    Rng rng(101 + e);
    switch (e) {
        case 0:  // sandstone with grass speckles and pebbles
            c.fill(rgb(222, 180, 120));
            for (int i = 0; i < 70; ++i)
                c.disc(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(4, 12), mix(rgb(200, 150, 95), rgb(240, 205, 150), rng.uniform(0, 1)));
            for (int i = 0; i < 120; ++i) {
                const float x = rng.uniform(0, 256), y = rng.uniform(0, 256);
                // The y of the far end is smaller by 5 to 10, so the blades point upwards and lean
                // at most 3 pixels to either side.
                c.line(x, y, x + rng.uniform(-3, 3), y - rng.uniform(5, 10), 2.5f, er.ground);
            }
            break;
        case 1:  // castle bricks
            c.fill(rgb(150, 150, 160));
            for (int row = 0; row < 8; ++row)
                for (int col = -1; col < 5; ++col) {
                    // Odd rows shift by half a brick. Columns start at -1 so that the shift leaves
                    // no gap on the left: there the first brick starts at -32 and shows its right
                    // half.
                    const float x = col * 64 + (row % 2) * 32, y = row * 32;
                    // A 2 pixel inset on every side leaves the fill colour as mortar, 4 pixels
                    // wide between neighbours.
                    c.roundRect(x + 2, y + 2, x + 62, y + 30, 5, mix(rgb(190, 185, 200), rgb(215, 205, 190), rng.uniform(0, 1)));
                }
            break;
        case 2:  // glowing panels
            c.fill(rgb(40, 50, 90));
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col) {
                    const float x = col * 64, y = row * 64;
                    // The 3 pixel inset leaves dark seams 6 pixels wide between panels, including
                    // across the join when the picture repeats.
                    c.roundRect(x + 3, y + 3, x + 61, y + 61, 8, rgb(70, 90, 150));
                    c.roundRect(x + 8, y + 8, x + 56, y + 12, 2, er.ground);
                    c.disc(x + 52, y + 52, 4, er.accent);
                }
            break;
        case 3:  // candy stripes with sprinkles
            // Diagonal stripes: (x + y) / 32 is whole-number division, so the colour changes every
            // 32 steps. The pattern repeats every 64 pixels, which divides 256, so the stripes
            // meet where tiles join.
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) c.at(x, y) = ((x + y) / 32) % 2 ? rgb(255, 190, 220) : rgb(255, 245, 250);
            for (int i = 0; i < 60; ++i) {
                const float x = rng.uniform(0, 256), y = rng.uniform(0, 256);
                const Argb cols[4] = {rgb(80, 180, 255), rgb(255, 210, 40), rgb(120, 220, 90), rgb(170, 90, 230)};
                c.line(x, y, x + 6, y + 3, 3, cols[rng.next() % 4]);
            }
            break;
    }
    return c;
}

void loadingScreen() {
    const std::string d = "sprites/loading/";
    Canvas bg(512, 512);
    bg.vgradient(rgb(90, 200, 255), rgb(255, 230, 150));
    Rng rng(7);
    // Positions go up to 480 and sizes up to 60, so a bubble may hang over the right or bottom
    // edge, where paste has to cut it off.
    for (int i = 0; i < 14; ++i) bg.paste(bubble(int(rng.uniform(20, 60)), rgb(200, 240, 255)), int(rng.uniform(0, 480)), int(rng.uniform(0, 480)));
    // The centre is below the last row, so only the upper part shows as a hill. It comes after the
    // bubbles and covers those that reach it.
    bg.ellipse(256, 560, 420, 170, rgb(110, 200, 100));
    save(bg, d + "ldng_bg.png");
    Canvas hero(256, 256);
    drawCharacter(hero, 128, 140, 70, kCharacterColours[0][0], kCharacterColours[0][1], 0);
    save(hero, d + "ldng_qh_00.png");
    for (int f = 0; f < 2; ++f) {
        Canvas rays(256, 256);
        for (int i = 0; i < 12; ++i) {
            // Twelve rays 30 degrees apart, each 7.5 degrees wide. Frame 1 is turned by 15
            // degrees, half the spacing, so its rays fall in the gaps of frame 0.
            const float a = 2 * kPi * i / 12 + f * kPi / 12, b = a + kPi / 24;
            rays.triangle(128, 128, 128 + std::cos(a) * 128, 128 + std::sin(a) * 128, 128 + std::cos(b) * 128,
                          128 + std::sin(b) * 128, rgb(255, 250, 200, 120));
        }
        char name[64];
        // The loading frames are numbered from 00, unlike the button looks, which start at 01.
        std::snprintf(name, sizeof name, "ldng_ray_%02d.png", f);
        save(rays, d + name);
        Canvas vortex(256, 256);
        for (int arm = 0; arm < 4; ++arm)
            for (int k = 0; k < 40; ++k) {
                // Along an arm t goes from 0 to 0.975: the angle winds on by almost 4 radians
                // while the distance grows from 12 to about 119 and the dots below from 3 to about
                // 12. Frame 1 is turned by 0.4 radians.
                const float t = k / 40.0f, a = arm * kPi / 2 + t * 4 + f * 0.4f, r = 12 + t * 110;
                vortex.disc(128 + std::cos(a) * r, 128 + std::sin(a) * r, 3 + t * 9, mix(rgb(120, 80, 255, 220), rgb(80, 220, 255, 120), t));
            }
        std::snprintf(name, sizeof name, "ldng_vrtx_%02d.png", f);
        save(vortex, d + name);
        std::snprintf(name, sizeof name, "ldng_vrtx_glo_%02d.png", f);
        save(glow(256, f ? rgb(200, 180, 255, 200) : rgb(160, 230, 255, 200)), d + name);
    }
    const char* words[6] = {"LOADING", "LOADING.", "LOADING..", "LOADING...", "LOADING....", "READY!"};
    for (int i = 0; i < 6; ++i) {
        Canvas t(256, 64);
        // Starts at a fixed left edge rather than centred, so the word keeps its place from frame
        // to frame as the dots are added.
        t.text(8, 16, words[i], 3.6f, i == 5 ? rgb(255, 220, 60) : kWhite);
        char name[64];
        std::snprintf(name, sizeof name, "ldng_txt_%02d.png", i);
        save(t, d + name);
    }
    Canvas baked(256, 256);
    baked.vgradient(rgb(70, 170, 250), rgb(250, 220, 140));
    drawCharacter(baked, 128, 120, 50, kCharacterColours[0][0], kCharacterColours[0][1], 0);
    baked.textCentred(128, 212, "LOADING", 4, kWhite);
    save(baked, d + "loading_baked.png");
}

void logos() {
    const std::string d = "sprites/logos/";
    // One badge drawn whole; the two pictures that slide in from the sides
    // both come to rest at the centre, so each holds the whole picture's
    // frame with only its own half drawn: the left half of the word in one,
    // the right half in the other, the rest see-through.
    Canvas whole(512, 256);
    whole.button(20, 48, 492, 208, 60, rgb(255, 140, 60), 8);
    // Covers the right half of the button inside its border: the top, right and bottom edges and
    // the corner radius are the button's own, less the border of 8.
    whole.roundRect(256, 56, 484, 200, 52, rgb(70, 160, 255));
    whole.textCentred(256, 128, "VEXA", 11, kWhite, rgb(40, 30, 80));
    Canvas a(512, 256), b(512, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x) (x < 256 ? a : b).at(x, y) = whole.at(x, y);
    save(a, d + "logovexaa.png");
    save(b, d + "logovexab.png");
    Canvas legal(128, 128);
    legal.textCentred(64, 64, "VEXA GAMES", 1.8f, kWhite, rgb(20, 20, 40));
    save(legal, d + "vexa_legal_line.png");
    Canvas pub(512, 256);
    pub.button(16, 48, 496, 208, 60, rgb(250, 190, 40), 8);
    pub.textCentred(256, 128, "POND PRESS", 7, kWhite, rgb(150, 90, 10));
    save(pub, d + "logopublisher.png");
    Canvas dev(512, 256);
    const Argb balls[4] = {rgb(255, 90, 90), rgb(255, 200, 50), rgb(80, 210, 110), rgb(80, 160, 255)};
    // The centres 106, 206, 306 and 406 balance about 256; the odd ones sit 30 pixels higher.
    for (int i = 0; i < 4; ++i) dev.ball(106 + i * 100, 80 - (i % 2) * 30, 38, balls[i]);
    dev.textCentred(256, 190, "TOCK 4 JUMP", 7, kWhite, rgb(30, 90, 60));
    save(dev, d + "logotock4jump.png");
}

void pauseAndSwap() {
    Canvas bg(256, 256, rgb(20, 20, 50, 170));
    bg.roundRect(16, 16, 240, 240, 30, rgb(60, 70, 140, 200));
    bg.textCentred(128, 40, "PAUSED", 4, rgb(255, 230, 90));
    save(bg, "sprites/paused/pause_bg.png");
    // The game draws each pause picture as a square of the next power of two
    // above its listed size, one picture pixel per screen pixel at 800 x 600,
    // and takes clicks in a box of the listed width and half its height: so
    // each button sits at that size in the middle of a transparent square.
    // Listed sizes: menu 97 x 53, resume 130 x 59, quit 90 x 58 (their
    // centres 40 pixels apart), the music and sound label 231 x 133.
    struct PauseButton {
        const char* file;
        const char* label;
        int w, h, square;
        Argb colour;
    };
    const PauseButton pauseButtons[] = {{"mnmenu_but", "MENU", 97, 53, 128, rgb(70, 150, 240)},
                                        {"resume_but", "RESUME", 130, 59, 256, rgb(80, 190, 90)},
                                        {"quit_but", "QUIT", 90, 58, 128, rgb(230, 80, 80)}};
    for (const PauseButton& b : pauseButtons)
        for (int look = 0; look < 3; ++look) {
            Canvas square(b.square, b.square);
            // Whole-number halving: 53 gives 26 + 4 = 30 and 59 gives 29 + 4 = 33. The drawn
            // button is thus 4 rows taller than half the listed height.
            const int bh = b.h / 2 + 4;
            square.paste(buttonPicture(b.w, bh, b.label, b.colour, look), (b.square - b.w) / 2, (b.square - bh) / 2);
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "_%02d.png", look + 1);
            save(square, std::string("sprites/paused/") + b.file + suffix);
        }
    // The label's centre is 80 pixels below the screen's; the two volume
    // sliders ride at 60 and 140 below it, 110 pixels either way, so their
    // tracks lie 20 above and 60 below the label's centre.
    Canvas label(256, 256);
    // The picture's centre is row 128, so 20 above it gives 108 and 60 below it gives 188. If the
    // sliders move in the game, these two rows have to follow.
    for (int track : {108, 188}) {
        // From 18 to 238 is 128 plus and minus 110, the full travel of the slider.
        label.roundRect(18, float(track - 3), 238, float(track + 3), 3, rgb(255, 255, 255, 170));
        label.textCentred(128, float(track - 18), track == 108 ? "MUSIC" : "SOUND", 2, kWhite);
    }
    save(label, "sprites/paused/mus_sfx.png");
    for (int look = 0; look < 3; ++look) {
        Canvas s(64, 64);
        // Only the hovered look differs; the first and third pictures are the same.
        s.ball(32, 32, 26, look == 1 ? rgb(255, 220, 60) : rgb(250, 150, 40));
        char name[64];
        std::snprintf(name, sizeof name, "sprites/paused/slider_%02d.png", look + 1);
        save(s, name);
    }
    Canvas back(256, 256, rgb(20, 30, 60, 150));
    back.ring(128, 128, 100, 10, rgb(255, 255, 255, 160));
    back.textCentred(128, 128, "SWAP!", 4, rgb(255, 230, 90));
    save(back, "sprites/swapspots/backing.png");
    // square: the swap menu draws its items as squares, with the third
    // picture always in front, so that one shows the button as it is
    saveButtonSet("sprites/swapspots/cancel_but", 128, 128, "CANCEL", rgb(230, 80, 80));
    // Must come after saveButtonSet, which has just written the ticked look under this same name;
    // this call replaces it with the plain one.
    save(buttonPicture(128, 128, "CANCEL", rgb(230, 80, 80), 0), "sprites/swapspots/cancel_but_03.png");
    // Both lists are indexed by k together with kCharacterColours, and k is also the kind that is
    // drawn, so their order is tied to that table.
    const char* names[4] = {"qh_qh", "qh_vlka", "qh_mrtllo", "qh_hul"};
    const char* words[4] = {"QUILLO", "VELKA", "TOLLO", "HULMER"};
    for (int k = 0; k < 4; ++k) {
        for (int look = 0; look < 4; ++look) {
            Canvas c(128, 128);
            // Looks 0 to 2 are normal, hovered and selected; look 3 is the locked picture with
            // grey body and belly. It still passes k, so the bow, hat or horns keep their own
            // colours.
            const bool locked = look == 3;
            c.disc(64, 64, 62, look == 1 ? rgb(255, 220, 60) : rgb(255, 255, 255, 220));
            // Radius 56 over the disc of 62 leaves a 6 pixel rim, gold when hovered. The selected
            // look lays its green ring over that rim at the end.
            c.disc(64, 64, 56, locked ? rgb(120, 120, 130) : mix(kCharacterColours[k][1], kWhite, 0.3f));
            drawCharacter(c, 64, 62, 30, locked ? rgb(90, 90, 100) : kCharacterColours[k][0],
                          locked ? rgb(150, 150, 160) : kCharacterColours[k][1], k);
            c.textCentred(64, 112, locked ? "LOCKED" : words[k], 1.6f, kWhite);
            if (look == 2) c.ring(64, 64, 62, 6, rgb(60, 200, 80));
            char suffix[16];
            // The locked format has no place for the number; printf functions ignore surplus
            // arguments. "_locked.png" needs 12 bytes, hence the larger buffer than for the
            // buttons.
            std::snprintf(suffix, sizeof suffix, locked ? "_locked.png" : "_%02d.png", look + 1);
            save(c, std::string("sprites/swapspots/") + names[k] + suffix);
        }
    }
}

void hudAndSprites() {
    Canvas pointer(64, 64);
    // The dark triangle goes first and the smaller yellow one on top, leaving a dark outline. The
    // tip is near the top left corner.
    pointer.triangle(4, 4, 52, 28, 24, 52, rgb(40, 30, 60));
    pointer.triangle(10, 10, 44, 28, 25, 44, rgb(255, 230, 60));
    save(pointer, "sprites/pointer.png");
    Canvas dir(64, 64);  // the direction arrow under the controlled character
    dir.triangle(32, 2, 60, 40, 4, 40, rgb(255, 255, 255, 230));
    // The shaft starts at row 38, two rows inside the head, so no gap appears between them.
    dir.rect(22, 38, 42, 62, rgb(255, 255, 255, 230));
    save(dir, "sprites/dir.png");
    save(Canvas(32, 32, rgb(0, 0, 0)), "sprites/black.png");
    Canvas mud(128, 128);
    Rng rng(3);
    mud.disc(64, 64, 60, rgb(110, 75, 40, 230));
    for (int i = 0; i < 25; ++i) mud.disc(rng.uniform(20, 108), rng.uniform(20, 108), rng.uniform(3, 10), rgb(140, 95, 55, 220));
    save(mud, "sprites/chex_mud.png");
    save(glow(64, rgb(0, 0, 0, 170)), "sprites/shadow.png");
    // The same fade as the ordinary shadow at twice the size in pixels; only the resolution
    // differs.
    save(glow(128, rgb(0, 0, 0, 170)), "sprites/shadow_hulmer.png");
    Canvas lives(128, 128);
    drawCharacter(lives, 64, 66, 40, kCharacterColours[0][0], kCharacterColours[0][1], 0);
    save(lives, "sprites/hud/qh_liv.png");
    Canvas x(32, 32);
    // Both wide dark strokes come before both narrow white ones; drawn pair by pair, the second
    // dark stroke would cut through the white cross.
    x.line(7, 7, 25, 25, 6, kInk);
    x.line(25, 7, 7, 25, 6, kInk);
    x.line(8, 8, 24, 24, 3, kWhite);
    x.line(24, 8, 8, 24, 3, kWhite);
    save(x, "sprites/hud/x.png");
    save(bubble(64, rgb(120, 210, 255)), "sprites/hud/qh_bbl.png");
    // particles and pick-ups
    save(bubble(64, rgb(150, 220, 255)), "sprites/bubble1.png");
    save(heart(64, rgb(255, 80, 120)), "sprites/heart1.png");
    {
        Canvas r(64, 64);
        r.ring(32, 32, 30, 6, rgb(160, 255, 255, 230));
        save(r, "sprites/ring2.png");
    }
    save(star(64, rgb(255, 240, 120), 5, 0.45f), "sprites/super.png");
    save(glow(64, rgb(255, 200, 255, 230)), "sprites/super2.png");
    save(bubble(128, rgb(100, 200, 255)), "sprites/pickup_bubble.png");
    {
        Canvas c = bubble(128, rgb(255, 150, 200));
        c.textCentred(64, 64, "1UP", 4, kWhite, rgb(180, 40, 100));
        save(c, "sprites/plus_one.png");
        Canvas d = bubble(128, rgb(255, 220, 80));
        d.textCentred(64, 64, "X2", 5, kWhite, rgb(170, 110, 0));
        save(d, "sprites/double_bubble.png");
        Canvas t = bubble(128, rgb(120, 240, 140));
        t.textCentred(64, 64, "+10", 4, kWhite, rgb(30, 120, 50));
        save(t, "sprites/more_time.png");
    }
    // the level goal portal
    {
        Canvas p(128, 128);
        // Radii run 62, 53, 44, 35, 26, 17, a step of 9 with rings 6 wide. Dividing by 5.0f makes
        // the mix run from 0 on the outer ring to exactly 1 on the inner one.
        for (int i = 0; i < 6; ++i) p.ring(64, 64, 62 - i * 9, 6, mix(rgb(255, 230, 80), rgb(120, 80, 255), i / 5.0f));
        save(p, "sprites/levelendportal.png");
        save(glow(128, rgb(255, 240, 180, 220)), "sprites/levelendportaladd.png");
        save(glow(128, rgb(255, 255, 255, 255)), "sprites/levelendportalfull.png");
    }
    // story-map glow frames
    for (int f = 0; f < 3; ++f) {
        char name[80];
        std::snprintf(name, sizeof name, "sprites/storymenu/qhlit_sm_lbut_gl%02d.png", f);
        // The alphas are 140, 190 and 240. A fourth frame at this step would give 290, more than a
        // byte can hold.
        save(glow(64, rgb(255, 240, 120, 140 + 50 * f)), name);
    }
    Canvas inst(128, 128);
    inst.button(4, 24, 124, 104, 20, rgb(255, 240, 200), 4);
    inst.textCentred(64, 52, "CLICK", 2.2f, rgb(250, 140, 40));
    inst.textCentred(64, 76, "TO GO ON", 2.2f, rgb(250, 140, 40));
    save(inst, "sprites/comics/qh_comic_inst.png");
    save(Canvas(64, 64, rgb(10, 10, 30, 200)), "sprites/gameover_bg.png");
    // The game shows this sprite square: the words are stacked on a square plate.
    Canvas over(256, 256);
    over.button(6, 6, 250, 250, 60, rgb(230, 70, 80), 8);
    over.textCentred(128, 88, "GAME", 9, kWhite);
    over.textCentred(128, 168, "OVER", 9, kWhite);
    save(over, "sprites/gameover.png");
}

// Level-name plates: "sprites/levelnames/" + era letter + number.
void levelNames() {
    // The index is the era number, shared with words and era(e), so the three must keep the same
    // order; n is the level number on the plate and in the file name.
    const char letters[4] = {'p', 'm', 'f', 'b'};
    const char* words[4] = {"STONE AGE", "CASTLES", "FUTURE", "BONUS"};
    // The game picks the plate by the number in the level's file name:
    // plates for the first six levels of every era.
    for (int e = 0; e < 4; ++e)
        for (int n = 1; n <= 6; ++n) {
            Canvas c(512, 128);
            c.button(4, 8, 508, 120, 40, era(e).accent, 6);
            c.textCentred(256, 64, std::string(words[e]) + " " + std::to_string(n), 7, kWhite, shade(era(e).accent, 0.4f));
            save(c, std::string("sprites/levelnames/") + letters[e] + std::to_string(n) + ".png");
        }
}

// Backgrounds: sky sheets, clouds and era things that drift behind levels.
void backgrounds() {
    // Runs to kEraCount, not to a fixed 4; an era past 3 would take the rounded hills and the
    // balloon in its fixed orange.
    for (int e = 0; e < kEraCount; ++e) {
        const Era& er = era(e);
        const std::string w = er.word;
        Canvas sky(256, 256);
        sky.vgradient(er.sky, er.skyLow);
        save(sky, "sprites/backgrounds/" + w + "_sky.png");
        Canvas hills(512, 128);
        Rng rng(200 + e);
        for (int i = 0; i < 6; ++i) {
            // Steps of 100 with up to 20 pixels of shift spread six shapes over the 512 pixel
            // width without an even rhythm.
            const float x = i * 100.0f + rng.uniform(-20, 20);
            if (e == 2) {
                const float top = rng.uniform(10, 60);
                hills.roundRect(x, top, x + 70, 130, 6, shade(er.sky, 1.4f));
                // Window strips every 20 rows from 12 below the roof, as long as they start above
                // row 120: a top of 40 gives rows 52, 72, 92 and 112.
                for (float y = top + 12; y < 120; y += 20) hills.rect(x + 10, y, x + 60, y + 6, er.accent);
            } else if (e == 1) {
                hills.rect(x, 50, x + 60, 128, rgb(170, 170, 190));
                // The roof juts out 6 pixels past the wall on both sides, and its base at 52
                // overlaps the wall's top at 50 so that no sky shows between them.
                hills.triangle(x - 6, 52, x + 66, 52, x + 30, rng.uniform(0, 20), er.accent);
            } else {
                // Centred on the bottom edge, so only the upper half shows. The shade cycles
                // through 0.8, 0.9 and 1.0 to keep neighbouring hills apart.
                hills.ellipse(x + 40, 128, 90, rng.uniform(50, 110), shade(er.ground, 0.8f + 0.1f * (i % 3)));
            }
        }
        save(hills, "sprites/backgrounds/" + w + "_hills.png");
        Canvas thing(128, 128);
        switch (e) {
            case 0:  // a palm-like fern
                thing.line(64, 128, 60, 50, 8, rgb(140, 90, 50));
                // Five leaves at x = 28, 46, 64, 82 and 100, with y = 46 in the middle and 8 lower
                // for each step outwards, which makes the crown droop.
                for (int k = 0; k < 5; ++k) thing.ellipse(64 + (k - 2) * 18, 46 + std::abs(k - 2) * 8, 24, 9, er.ground);
                break;
            case 1:  // a pennant
                thing.line(30, 120, 30, 10, 5, rgb(120, 90, 60));
                thing.triangle(32, 12, 110, 30, 32, 50, er.accent);
                break;
            case 2:  // a star
                thing.paste(star(128, rgb(255, 250, 200), 4, 0.25f), 0, 0);
                break;
            default:  // a balloon
                thing.ball(64, 54, 44, e == 3 ? er.accent : rgb(255, 180, 60));
                thing.line(64, 98, 64, 128, 2, kInk);
                break;
        }
        save(thing, "sprites/backgrounds/" + w + "_thing.png");
    }
    Canvas cloud(256, 128);
    cloud.disc(80, 80, 40, rgb(255, 255, 255, 230));
    cloud.disc(130, 60, 52, rgb(255, 255, 255, 230));
    cloud.disc(180, 82, 38, rgb(255, 255, 255, 230));
    // Fills the flat underside: it joins the centres of the outer discs and ends at row 120, the
    // lowest row of both (80 + 40 and 82 + 38).
    cloud.rect(80, 80, 180, 120, rgb(255, 255, 255, 230));
    save(cloud, "sprites/backgrounds/cloud.png");
}

// Main-menu furniture: the title, buttons (three looks each) and panels.
void menu() {
    Canvas title(512, 256);
    title.textCentred(256, 60, "QUILLO", 10, rgb(120, 230, 90), rgb(20, 80, 30));
    title.textCentred(256, 140, "POND TRIALS 2", 6, rgb(255, 220, 60), rgb(120, 60, 10));
    title.textCentred(256, 210, "EPOCH PANIC", 5, rgb(255, 120, 180), rgb(110, 20, 70));
    save(title, "sprites/menu/title.png");
    struct B {
        const char* file;
        const char* label;
        Argb colour;
    };
    // Each row gives three files through saveButtonSet, with file as the base name. The loop takes
    // the array's own length, so a new button needs only a new row.
    const B buttons[] = {
        {"play", "PLAY", rgb(80, 190, 90)},         {"tutorial", "TUTORIAL", rgb(70, 160, 240)},
        {"options", "OPTIONS", rgb(160, 110, 230)},  {"scores", "SCORES", rgb(250, 170, 40)},
        {"help", "HELP", rgb(60, 190, 200)},         {"credits", "CREDITS", rgb(240, 120, 170)},
        {"quit", "QUIT", rgb(230, 80, 80)},          {"back", "BACK", rgb(120, 130, 150)},
        {"go", "GO!", rgb(80, 200, 90)},             {"prehistoric", "STONE AGE", era(0).accent},
        {"medieval", "CASTLES", era(1).accent},      {"future", "FUTURE", rgb(60, 170, 220)},
        {"bonus", "BONUS", era(3).accent},           {"fullscreen", "FULL", rgb(70, 160, 240)},
        {"windowed", "WINDOW", rgb(70, 160, 240)},   {"easy", "EASY", rgb(80, 190, 90)},
        {"medium", "MEDIUM", rgb(250, 170, 40)},     {"hard", "HARD", rgb(230, 80, 80)},
        {"arrowon", "ARROW ON", rgb(60, 190, 200)},  {"arrowoff", "ARROW OFF", rgb(60, 190, 200)},
        {"ok", "OK", rgb(80, 190, 90)},              {"cancel", "CANCEL", rgb(230, 80, 80)},
        {"next", "NEXT", rgb(70, 160, 240)},         {"prev", "PREV", rgb(70, 160, 240)},
    };
    for (const B& b : buttons) saveButtonSet(std::string("sprites/menu/") + b.file, 256, 64, b.label, b.colour);
    // The mark on the chosen option: the game shows it as a small square
    // over the middle of the button, so it is a soft light spot in a gold
    // ring that the label still reads through.
    Canvas mark = glow(64, rgb(255, 255, 255, 210));
    mark.ring(32, 32, 28, 5, rgb(255, 200, 40, 255));
    save(mark, "sprites/menu/optmark.png");
    Canvas panel(256, 256);
    panel.button(4, 4, 252, 252, 40, rgb(255, 250, 235, 235), 6);
    save(panel, "sprites/menu/panel.png");
    const char* labels[][2] = {{"label_options", "OPTIONS"}, {"label_scores", "HIGH SCORES"}, {"label_help", "HOW TO PLAY"},
                               {"label_credits", "CREDITS"}, {"label_name", "YOUR NAME?"}, {"label_eras", "PICK AN ERA"},
                               {"label_display", "DISPLAY"}, {"label_difficulty", "DIFFICULTY"}};
    // l[0] is the file name and l[1] the word. The 0 is a fully transparent panel, so plate draws
    // the word alone.
    for (auto& l : labels) save(plate(512, 64, l[1], 0, rgb(255, 230, 90), 5), std::string("sprites/menu/") + l[0] + ".png");
    Canvas help(512, 256);
    help.button(4, 4, 508, 252, 40, rgb(255, 250, 235, 235), 6);
    help.textCentred(256, 50, "ARROWS OR MOUSE: MOVE", 3, rgb(70, 160, 240));
    help.textCentred(256, 100, "SPACE OR CLICK: JUMP", 3, rgb(80, 190, 90));
    help.textCentred(256, 150, "COLLECT THE BUBBLES", 3, rgb(250, 140, 40));
    help.textCentred(256, 200, "REACH THE PORTAL!", 3, rgb(230, 80, 120));
    save(help, "sprites/menu/help_page.png");
    Canvas credits(512, 256);
    credits.button(4, 4, 508, 252, 40, rgb(255, 250, 235, 235), 6);
    credits.textCentred(256, 70, "MADE BY", 3, rgb(160, 110, 230));
    credits.textCentred(256, 128, "TOCK 4 JUMP", 5, rgb(250, 140, 40));
    credits.textCentred(256, 190, "THANKS FOR PLAYING!", 3, rgb(80, 190, 90));
    save(credits, "sprites/menu/credits_page.png");
    Canvas backdrop(512, 512);
    backdrop.vgradient(rgb(100, 200, 255), rgb(200, 245, 255));
    {
        Rng rng(77);
        // The bubbles stop at y = 400, higher than on the loading screen, and the two hills drawn
        // afterwards cover any that reach down to them.
        for (int i = 0; i < 18; ++i)
            backdrop.paste(bubble(int(rng.uniform(16, 56)), rgb(255, 255, 255)), int(rng.uniform(0, 480)), int(rng.uniform(0, 400)));
        backdrop.ellipse(120, 540, 260, 130, rgb(120, 210, 100));
        backdrop.ellipse(420, 560, 260, 140, rgb(90, 190, 90));
    }
    save(backdrop, "sprites/menu/backdrop.png");
    Canvas ground(512, 128);
    ground.vgradient(rgb(120, 210, 100), rgb(60, 150, 60));
    save(ground, "sprites/menu/ground.png");
}

}  // namespace

// kind & 3 folds any number into 0 to 3, so the table is never read out of range and colours and
// extras always agree: 5 draws the same figure as 1.
void drawFriend(Canvas& c, float cx, float cy, float r, int kind) {
    drawCharacter(c, cx, cy, r, kCharacterColours[kind & 3][0], kCharacterColours[kind & 3][1], kind & 3);
}
// These three only pass their arguments on: the helpers sit in the unnamed namespace and cannot be
// called from another source file by name.
Canvas glowPicture(int size, Argb colour) { return glow(size, colour); }
Canvas bubblePicture(int size, Argb tint) { return bubble(size, tint); }
Canvas starPicture(int size, Argb colour, int points, float inner) { return star(size, colour, points, inner); }

// Returns true only if every picture was written; after a failure the remaining pictures are still
// attempted. The drawing functions make their own canvases and seed their own generators, so their
// order does not matter, but gOut and gOk must be set first. Both are shared, so two runs must not
// overlap.
bool makePictures(const std::string& out) {
    gOut = out;
    gOk = true;
    loadingScreen();
    logos();
    pauseAndSwap();
    hudAndSprites();
    levelNames();
    backgrounds();
    menu();
    // Only the first four eras, the ones baseTexture has a case for; any other number would give a
    // picture with nothing drawn on it. The write again comes before && so that it always happens.
    for (int e = 0; e < 4; ++e) gOk = writePng(baseTexture(e), out + "models/" + era(e).word + "base.png") && gOk;
    return gOk;
}

}  // namespace gamedata
