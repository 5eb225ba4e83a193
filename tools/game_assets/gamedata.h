// tools/game_assets/gamedata.h: what the game-data generator's parts share:
// an RGBA drawing surface with a few friendly shapes and a chunky bitmap
// font, file writers (PNG, Ogg Vorbis, K3D, text) and the three families of
// generated data. Everything is deterministic: no clocks, no global random
// state, the same bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvload {
struct K3dScene;
}

namespace gamedata {

// Colour as 0xAARRGGBB.
using Argb = uint32_t;
constexpr Argb rgb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return (Argb(a) << 24) | (Argb(r) << 16) | (Argb(g) << 8) | Argb(b);
}
Argb mix(Argb a, Argb b, float t);  // t = 0 gives a, 1 gives b (alpha too)
Argb shade(Argb c, float f);        // scales red, green, blue by f (clamped)

// A small deterministic random stream (xorshift), seeded per picture/sound.
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        return s;
    }
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() % 100000) / 100000.0f; }
};

struct Canvas {
    int w, h;
    std::vector<Argb> px;
    Canvas(int width, int height, Argb fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
    Argb& at(int x, int y) { return px[size_t(y) * w + x]; }
    // Source-over blend of one pixel with coverage `cover` (0..1).
    void blend(int x, int y, Argb c, float cover = 1.0f);
    void fill(Argb c);
    void vgradient(Argb top, Argb bottom);
    void rect(float x0, float y0, float x1, float y1, Argb c);
    // Rounded box with a darker outline of `border` pixels and a lit top half.
    void button(float x0, float y0, float x1, float y1, float radius, Argb c, float border = 4);
    void roundRect(float x0, float y0, float x1, float y1, float radius, Argb c);
    void disc(float cx, float cy, float r, Argb c);
    void ring(float cx, float cy, float r, float width, Argb c);
    // A shaded ball: light from the upper left, a white highlight.
    void ball(float cx, float cy, float r, Argb c);
    void ellipse(float cx, float cy, float rx, float ry, Argb c);
    void triangle(float ax, float ay, float bx, float by, float cx, float cy, Argb c);
    void line(float ax, float ay, float bx, float by, float width, Argb c);
    // Chunky text: 5 x 7 cells of `cell` pixels, with a dark outline.
    // Returns the width drawn. Unknown characters draw as blanks.
    float text(float x, float y, const std::string& s, float cell, Argb c, Argb outline = rgb(40, 30, 60));
    static float textWidth(const std::string& s, float cell);
    void textCentred(float cx, float cy, const std::string& s, float cell, Argb c, Argb outline = rgb(40, 30, 60));
    // One character of the same font with cells of cellw x cellh pixels and
    // an outline `grow` pixels wide; (x, y) is the top left of its 5 x 7 cells.
    void glyphCell(float x, float y, char ch, float cellw, float cellh, float grow, Argb c, Argb outline);
    // Blends `src` onto this canvas with its top-left corner at (x, y).
    void paste(const Canvas& src, int x, int y);
};
bool glyphKnown(char c);
// How many words were drawn partly outside their picture (a generator fault).
int clippedTexts();

bool writePng(const Canvas& c, const std::string& path);
bool writeText(const std::string& path, const std::string& text);
// Mono float samples in -1..1 at `rate` Hz, Ogg Vorbis with a fixed stream
// serial so that the bytes are the same on every run.
bool writeOgg(const std::vector<float>& samples, int rate, const std::string& path, float quality = 0.3f);
// A model scene as a text .x file (frames, meshes, normals, texture
// coordinates, materials; no animation).
std::string xText(const kvload::K3dScene& scene);
bool writeXFile(const kvload::K3dScene& scene, const std::string& path);
// Makes every folder of `path` up to its last component.
void makeParents(const std::string& path);

// Shared drawings: a character (0 Quillo, 1 Velka, 2 Mr. Tollo, 3 Hulmer)
// as a round figure of radius r centred at (cx, cy), a soft glow, a soap
// bubble and a star.
void drawFriend(Canvas& c, float cx, float cy, float r, int kind);
Canvas glowPicture(int size, Argb colour);
Canvas bubblePicture(int size, Argb tint);
Canvas starPicture(int size, Argb colour, int points, float inner);

// The generator families; each writes below `out` (which ends in '/') and
// returns false after printing what went wrong.
bool makePictures(const std::string& out);
bool makeModels(const std::string& out);
bool makeSounds(const std::string& out);
bool makeFonts(const std::string& out);
bool makeComics(const std::string& out);

// The four eras and the tutorial: their words, colours and palette.
struct Era {
    const char* word;
    Argb sky, skyLow, ground, accent, light;
};
const Era& era(int i);  // 0 prehistoric, 1 medieval, 2 future, 3 bonus, 4 tutorial
constexpr int kEraCount = 5;

}  // namespace gamedata
