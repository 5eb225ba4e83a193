// tools/game_assets/canvas.cpp: the drawing surface, its shapes and the
// chunky 5 x 7 font the pictures use for their words, plus the file writers.
#include <FreeImage.h>
#include <sys/stat.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tools/game_assets/gamedata.h"

namespace gamedata {

namespace {

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Coverage of a pixel centre at signed distance d from an edge (inside < 0).
float coverage(float d) { return clamp01(0.5f - d); }

// Each row must be exactly 5 characters, because lit indexes columns 0 to 4 without looking at the
// string's length. Column 0 is the left edge and row 0 the top.
struct Glyph {
    char c;
    const char* rows[7];
};

// One row per line, '#' lit. Letters, digits and the punctuation the
// pictures and the 3D fonts need.
const Glyph kGlyphs[] = {
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'B', {"#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'F', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'J', {"  ###", "   # ", "   # ", "   # ", "   # ", "#  # ", " ##  "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'M', {"#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"}},
    {'N', {"#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"}},
    {'O', {" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'Q', {" ### ", "#   #", "#   #", "#   #", "# # #", "#  # ", " ## #"}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'U', {"#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "}},
    {'V', {"#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
    {'X', {"#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"}},
    {'Y', {"#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'Z', {"#####", "    #", "   # ", "  #  ", " #   ", "#    ", "#####"}},
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {'!', {"  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "     ", "  #  "}},
    {'?', {" ### ", "#   #", "    #", "   # ", "  #  ", "     ", "  #  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'\'', {"  #  ", "  #  ", " #   ", "     ", "     ", "     ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'^', {"     ", " # # ", "  #  ", " # # ", "     ", "     ", "     "}},  // a small cross: "of"
    {'&', {" # # ", "#####", "#####", "#####", " ### ", "  #  ", "     "}},  // a heart
    {'%', {"     ", "    #", "   ##", "# ## ", "###  ", " #   ", "     "}},  // a tick
    {'@', {"     ", " #   ", " ##  ", " ### ", " ##  ", " #   ", "     "}},  // the marker of a name being edited
    {'`', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
    {' ', {"     ", "     ", "     ", "     ", "     ", "     ", "     "}},
};

// Lower case shares the capitals' pictures. A character without an entry gives null, which lit
// treats as entirely unlit, so it draws as a blank that still takes up its width.
const Glyph* glyph(char c) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return &g;
    return nullptr;
}

bool lit(const Glyph* g, int col, int row) {
    return g && col >= 0 && col < 5 && row >= 0 && row < 7 && g->rows[row][col] == '#';
}

}  // namespace

// Lets a caller find characters that would otherwise be drawn as silent blanks. The space and the
// backquote count as known although their pictures are empty.
bool glyphKnown(char c) { return glyph(c) != nullptr; }

// Interpolates the four channels separately, alpha included, so mixing towards an opaque colour
// also makes the result more opaque. A channel going from 100 to 255 at t = 0.45 becomes 169.75,
// rounded to 170.
Argb mix(Argb a, Argb b, float t) {
    t = clamp01(t);
    Argb out = 0;
    for (int s = 0; s < 32; s += 8) {
        const float x = float((a >> s) & 255), y = float((b >> s) & 255);
        out |= Argb(std::lround(x + (y - x) * t)) << s;
    }
    return out;
}

// Scales the colour channels and keeps alpha as it is. Factors above 1 are allowed: at 1.2 a
// channel of 200 becomes 240, and 230 would become 276 and is held at 255 so it cannot spill into
// the next channel.
Argb shade(Argb c, float f) {
    Argb out = c & 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= Argb(std::clamp(std::lround(float((c >> s) & 255) * f), 0l, 255l)) << s;
    return out;
}

// Source-over blending with colours that are not premultiplied by alpha. Pixels outside the
// picture are dropped here, so shapes and pasted pictures may hang over an edge.
void Canvas::blend(int x, int y, Argb c, float cover) {
    if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
    const float sa = float(c >> 24) / 255.0f * clamp01(cover);
    if (sa <= 0) return;
    Argb& d = at(x, y);
    const float da = float(d >> 24) / 255.0f;
    // Dividing by the combined alpha keeps colours from darkening on transparent ground. A source
    // channel of 200 at half cover over an opaque 100 gives 150; over a fully transparent pixel it
    // stays 200 and the alpha becomes 128.
    const float oa = sa + da * (1 - sa);
    Argb out = Argb(std::lround(oa * 255)) << 24;
    for (int s = 0; s < 24; s += 8) {
        const float sc = float((c >> s) & 255), dc = float((d >> s) & 255);
        const float v = oa > 0 ? (sc * sa + dc * da * (1 - sa)) / oa : 0;
        out |= Argb(std::clamp(std::lround(v), 0l, 255l)) << s;
    }
    d = out;
}

void Canvas::fill(Argb c) { std::fill(px.begin(), px.end(), c); }

// Overwrites the pixels, alpha included, instead of blending.
void Canvas::vgradient(Argb top, Argb bottom) {
    for (int y = 0; y < h; ++y) {
        // Dividing by h - 1 gives the last row exactly the bottom colour; a picture one row high
        // would divide zero by zero, so it takes the top colour.
        const Argb c = mix(top, bottom, h > 1 ? float(y) / float(h - 1) : 0);
        for (int x = 0; x < w; ++x) at(x, y) = c;
    }
}

void Canvas::rect(float x0, float y0, float x1, float y1, Argb c) { roundRect(x0, y0, x1, y1, 0, c); }

// Works out each pixel centre's signed distance to the rounded box and lets coverage turn it into
// a one-pixel soft edge: full at -0.5, half at 0, nothing at 0.5. Edges on whole coordinates
// therefore come out sharp.
void Canvas::roundRect(float x0, float y0, float x1, float y1, float r, Argb c) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, hx = (x1 - x0) / 2, hy = (y1 - y0) / 2;
    // A radius above half the shorter side would make the corner arcs overlap: a 20 x 10 box asked
    // for 8 gets 5.
    r = std::min({r, hx, hy});
    // The soft edge reaches half a pixel past the shape, so the scan takes a margin of one pixel
    // around it, cut to the picture. The other shapes do the same.
    for (int y = std::max(0, int(y0) - 1); y < std::min(h, int(y1) + 2); ++y)
        for (int x = std::max(0, int(x0) - 1); x < std::min(w, int(x1) + 2); ++x) {
            // qx and qy measure from the inner box left after taking r off each side. Beyond it on
            // both axes, the length of (ox, oy) gives the round corner; inside it, the larger
            // negative value gives the depth. With a box from 0 to 10 and r = 0, pixel 9 has d =
            // -0.5 and is full, pixel 10 has 0.5 and is empty.
            const float qx = std::fabs(x + 0.5f - cx) - (hx - r), qy = std::fabs(y + 0.5f - cy) - (hy - r);
            const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
            const float d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
            blend(x, y, c, coverage(d));
        }
}

// Three layers, each blended over the one before, so their order matters: a dark rim of the full
// size, the face inset by border, and a paler gloss over the upper half. The gloss has its alpha
// set to 0x80, about half, to let the face show through.
void Canvas::button(float x0, float y0, float x1, float y1, float r, Argb c, float border) {
    roundRect(x0, y0, x1, y1, r, shade(c, 0.45f));
    roundRect(x0 + border, y0 + border, x1 - border, y1 - border, r - border, c);
    const float mid = (y0 + y1) / 2;
    roundRect(x0 + border * 2, y0 + border * 1.5f, x1 - border * 2, mid, (r - border) * 0.8f,
              (mix(c, rgb(255, 255, 255), 0.45f) & 0x00FFFFFFu) | 0x80000000u);
}

// Both radii must be non-zero, since the offsets are divided by them.
void Canvas::ellipse(float cx, float cy, float rx, float ry, Argb c) {
    for (int y = std::max(0, int(cy - ry) - 1); y < std::min(h, int(cy + ry) + 2); ++y)
        for (int x = std::max(0, int(cx - rx) - 1); x < std::min(w, int(cx + rx) + 2); ++x) {
            const float dx = (x + 0.5f - cx) / rx, dy = (y + 0.5f - cy) / ry;
            // The distance is exact for a circle and approximate otherwise. With rx = 20 and ry =
            // 10, a point 21 along the long axis gets 0.05 * 10 = 0.5 although it lies 1 pixel
            // out, so the edge is softer at the long ends.
            const float d = (std::sqrt(dx * dx + dy * dy) - 1) * std::min(rx, ry);
            blend(x, y, c, coverage(d));
        }
}

void Canvas::disc(float cx, float cy, float r, Argb c) { ellipse(cx, cy, r, r, c); }

// r is the outer radius and the band lies inside it: r = 10 with width 4 covers 6 to 10, measured
// as distance from the middle line at 8.
void Canvas::ring(float cx, float cy, float r, float width, Argb c) {
    for (int y = std::max(0, int(cy - r) - 1); y < std::min(h, int(cy + r) + 2); ++y)
        for (int x = std::max(0, int(cx - r) - 1); x < std::min(w, int(cx + r) + 2); ++x) {
            const float d = std::fabs(std::hypot(x + 0.5f - cx, y + 0.5f - cy) - (r - width / 2)) - width / 2;
            blend(x, y, c, coverage(d));
        }
}

void Canvas::ball(float cx, float cy, float r, Argb c) {
    for (int y = std::max(0, int(cy - r) - 1); y < std::min(h, int(cy + r) + 2); ++y)
        for (int x = std::max(0, int(cx - r) - 1); x < std::min(w, int(cx + r) + 2); ++x) {
            const float dx = (x + 0.5f - cx) / r, dy = (y + 0.5f - cy) / r;
            const float d2 = dx * dx + dy * dy;
            // Skips the corners of the scanned square. The limit lies about 9.5 percent outside
            // the rim, leaving room for the soft edge: at r = 6 that is 0.57 pixels, where
            // coverage has already reached 0.
            if (d2 > 1.2f) continue;
            // Height of the sphere's surface at this pixel. Rim pixels have d2 slightly above 1,
            // and the floor of 0 keeps the square root valid.
            const float nz = std::sqrt(std::max(0.0f, 1 - d2));
            // The light comes from the upper left and the front, as y grows downwards. The
            // direction's length is about 0.997, so the brightness factor below runs from 0.45 in
            // shadow to roughly 1.2; the middle of the ball, at 0.62, gets about 0.915.
            const float lambert = std::max(0.0f, -0.5f * dx - 0.6f * dy + 0.62f * nz);
            Argb s = shade(c, 0.45f + 0.75f * lambert);
            // The high power confines the highlight to a small spot: it is about 0.93 facing the
            // light and practically 0 at the middle of the ball.
            const float highlight = std::pow(std::max(0.0f, lambert), 24.0f);
            // The white carries c's own alpha, so the highlight does not change how transparent
            // the ball is.
            s = mix(s, rgb(255, 255, 255, c >> 24), highlight);
            blend(x, y, s, coverage((std::sqrt(d2) - 1) * r));
        }
}

void Canvas::triangle(float ax, float ay, float bx, float by, float cx, float cy, Argb c) {
    const float x0 = std::min({ax, bx, cx}), x1 = std::max({ax, bx, cx});
    const float y0 = std::min({ay, by, cy}), y1 = std::max({ay, by, cy});
    // Twice the signed area. Its sign gives the winding, which sgn cancels so that corners may
    // come in either order. Zero means the corners lie on one line; returning then also avoids
    // edges of zero length, which edge would divide by.
    const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0) return;
    const float sgn = area > 0 ? 1.0f : -1.0f;
    // Distance in pixels from the infinite line through u and v, thanks to the division by len.
    // For corners (0,0), (10,0), (0,10) the point (2,3) gets -3 from the first edge.
    auto edge = [&](float px, float py, float ux, float uy, float vx, float vy) {
        const float ex = vx - ux, ey = vy - uy, len = std::hypot(ex, ey);
        return sgn * ((py - uy) * ex - (px - ux) * ey) / len;  // > 0 outside
    };
    for (int y = std::max(0, int(y0) - 1); y < std::min(h, int(y1) + 2); ++y)
        for (int x = std::max(0, int(x0) - 1); x < std::min(w, int(x1) + 2); ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            // A point is inside only when it is inside all three edges, so the largest distance
            // decides.
            const float d = std::max({edge(px, py, bx, by, ax, ay), edge(px, py, cx, cy, bx, by),
                                      edge(px, py, ax, ay, cx, cy)});
            blend(x, y, c, coverage(d));
        }
}

void Canvas::line(float ax, float ay, float bx, float by, float width, Argb c) {
    const float x0 = std::min(ax, bx) - width, x1 = std::max(ax, bx) + width;
    const float y0 = std::min(ay, by) - width, y1 = std::max(ay, by) + width;
    // The floor on the squared length keeps the division below valid when both ends coincide; the
    // line then becomes a dot of diameter width.
    const float vx = bx - ax, vy = by - ay, l2 = std::max(1e-6f, vx * vx + vy * vy);
    for (int y = std::max(0, int(y0)); y < std::min(h, int(y1) + 1); ++y)
        for (int x = std::max(0, int(x0)); x < std::min(w, int(x1) + 1); ++x) {
            const float px = x + 0.5f - ax, py = y + 0.5f - ay;
            // Position of the nearest point along the segment, 0 at a and 1 at b. Clamping it
            // measures pixels past an end from that end, which gives the line round caps.
            const float t = std::clamp((px * vx + py * vy) / l2, 0.0f, 1.0f);
            blend(x, y, c, coverage(std::hypot(px - t * vx, py - t * vy) - width / 2));
        }
}

// Each character advances 6 cells, 5 for the glyph and 1 for the gap, and the gap after the last
// one is taken off: two characters at cell 4 are 2 * 24 - 4 = 44 wide. An empty string gives
// -cell.
float Canvas::textWidth(const std::string& s, float cell) { return float(s.size()) * 6 * cell - cell; }

namespace {
// Raised by Canvas::text and read through clippedTexts; nothing resets it, so it counts over the
// whole run.
int gClippedTexts = 0;
}

int clippedTexts() { return gClippedTexts; }

// Text that does not fit is reported and counted but still drawn, with blend dropping what falls
// outside. Returns the width whether or not it fitted.
float Canvas::text(float x, float y, const std::string& s, float cell, Argb c, Argb outline) {
    if (x < 0 || y < 0 || x + textWidth(s, cell) > float(w) || y + 7 * cell > float(h)) {
        std::fprintf(stderr, "make_gamedata: \"%s\" does not fit its %d x %d picture\n", s.c_str(), w, h);
        ++gClippedTexts;
    }
    // Outline pass first (each lit cell grown by a third of a cell), then
    // the letters with a lighter top half.
    const float grow = std::max(1.0f, cell * 0.35f);
    // The outlines of the whole string have to come before any letter, because a grown box reaches
    // over neighbouring cells and would cover letters already drawn.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < s.size(); ++i) {
            const Glyph* g = glyph(s[i]);
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col) {
                    if (!lit(g, col, row)) continue;
                    // With x = 10 and cell = 4, column 2 of the second character starts at 10 + (6
                    // + 2) * 4 = 42.
                    const float gx = x + (float(i) * 6 + col) * cell, gy = y + row * cell;
                    // The letter squares grow by half a pixel so that neighbours overlap. At a
                    // fractional cell size such as 2.5, two half-covered edges would blend to only
                    // 75 percent and let the outline show as a seam.
                    if (pass == 0)
                        roundRect(gx - grow, gy - grow, gx + cell + grow, gy + cell + grow, grow, outline);
                    else
                        rect(gx - 0.5f, gy - 0.5f, gx + cell + 0.5f, gy + cell + 0.5f,
                             row < 3 ? mix(c, rgb(255, 255, 255), 0.3f) : c);
                }
        }
    return textWidth(s, cell);
}

// Draws one character like text does, but with separate cell width and height and a growth chosen
// by the caller. It makes no check that the glyph fits, so clippedTexts is not affected.
void Canvas::glyphCell(float x, float y, char ch, float cellw, float cellh, float grow, Argb c, Argb outline) {
    const Glyph* g = glyph(ch);
    for (int pass = 0; pass < 2; ++pass)
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!lit(g, col, row)) continue;
                const float gx = x + col * cellw, gy = y + row * cellh;
                if (pass == 0)
                    roundRect(gx - grow, gy - grow, gx + cellw + grow, gy + cellh + grow, grow, outline);
                else
                    rect(gx - 0.5f, gy - 0.5f, gx + cellw + 0.5f, gy + cellh + 0.5f,
                         row < 3 ? mix(c, rgb(255, 255, 255), 0.3f) : c);
            }
}

// A glyph is 7 cells high, hence 3.5 above the centre. Two characters at cell 4 centred on (100,
// 50) start at (78, 36).
void Canvas::textCentred(float cx, float cy, const std::string& s, float cell, Argb c, Argb outline) {
    text(cx - textWidth(s, cell) / 2, cy - 3.5f * cell, s, cell, c, outline);
}

// Blends instead of copying, so transparent source pixels leave the target alone. x and y may be
// negative.
void Canvas::paste(const Canvas& src, int x, int y) {
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i) blend(x + i, y + j, src.px[size_t(j) * src.w + i]);
}

// Creates each directory that has a slash after it, outermost first: out/a/b.png makes out, then
// out/a. Starting at 1 skips a leading slash. The results of mkdir are ignored because the
// directory often exists already; a real failure shows when the file is opened.
void makeParents(const std::string& path) {
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

bool writePng(const Canvas& c, const std::string& path) {
    makeParents(path);
    FIBITMAP* bm = FreeImage_Allocate(c.w, c.h, 32);
    for (int y = 0; y < c.h; ++y) {
        BYTE* row = FreeImage_GetScanLine(bm, c.h - 1 - y);  // rows run bottom-up
        for (int x = 0; x < c.w; ++x) {
            const Argb v = c.px[size_t(y) * c.w + x];
            BYTE* p = row + x * 4;
            // The FI_RGBA constants give the byte position of each channel, which FreeImage varies
            // with the platform's byte order.
            p[FI_RGBA_RED] = BYTE(v >> 16), p[FI_RGBA_GREEN] = BYTE(v >> 8), p[FI_RGBA_BLUE] = BYTE(v);
            p[FI_RGBA_ALPHA] = BYTE(v >> 24);
        }
    }
    const bool ok = FreeImage_Save(FIF_PNG, bm, path.c_str(), PNG_Z_BEST_SPEED);
    FreeImage_Unload(bm);
    if (!ok) std::fprintf(stderr, "make_gamedata: cannot write %s\n", path.c_str());
    return ok;
}

bool writeText(const std::string& path, const std::string& text) {
    makeParents(path);
    // Binary mode keeps line ends exactly as they are in text.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "make_gamedata: cannot write %s\n", path.c_str());
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    // Closing writes out what is still buffered, so a full disk may show up only here.
    return std::fclose(f) == 0;
}

// Encodes one channel of float samples as Ogg Vorbis with variable bitrate. Samples pass through
// the analysis state into blocks, blocks into packets, and packets into pages, which are what gets
// written.
bool writeOgg(const std::vector<float>& samples, int rate, const std::string& path, float quality) {
    makeParents(path);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "make_gamedata: cannot write %s\n", path.c_str());
        return false;
    }
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        std::fclose(f);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x4B56);  // fixed serial: reproducible files
    ogg_packet header, comments, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    // A Vorbis stream must begin with these three packets in this order. The flush afterwards ends
    // their last page, so the audio starts on a fresh one.
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    // Writes whatever page the latest flush or pageout filled in; the page's memory belongs to the
    // stream, so nothing is freed here.
    auto writePage = [&] {
        std::fwrite(page.header, 1, size_t(page.header_len), f);
        std::fwrite(page.body, 1, size_t(page.body_len), f);
    };
    while (ogg_stream_flush(&os, &page)) writePage();
    size_t pos = 0;
    bool eos = false;
    while (!eos) {
        // 10000 samples go in as 4096, 4096 and 1808, followed by a round with 0. Empty input goes
        // straight to the round with 0.
        const size_t n = std::min<size_t>(4096, samples.size() - pos);
        if (n == 0) {
            // A count of 0 tells the encoder that the input has ended, so it releases the blocks
            // it was holding back and marks the last packet.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            std::memcpy(buf[0], samples.data() + pos, n * sizeof(float));
            vorbis_analysis_wrote(&vd, int(n));
            pos += n;
        }
        // One chunk may yield several blocks or none, since the encoder keeps samples back until
        // it has enough to look ahead.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &page)) {
                    writePage();
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // The end has been signalled and the blocks drained, so the loop stops even if no page
        // carried the end flag; the flush below writes any remainder.
        if (n == 0) eos = true;
    }
    while (ogg_stream_flush(&os, &page)) writePage();
    // Teardown runs from dependent to base: the block uses the analysis state, which in turn
    // refers to vi, so vi is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return std::fclose(f) == 0;
}

// i must be from 0 to kEraCount - 1 and is not checked. The table is built on the first call and
// lives until the program ends, so the reference can be kept.
const Era& era(int i) {
    static const Era kEras[kEraCount] = {
        {"prehistoric", rgb(255, 190, 110), rgb(255, 235, 170), rgb(120, 180, 60), rgb(230, 110, 40), rgb(255, 245, 200)},
        {"medieval", rgb(110, 170, 255), rgb(200, 230, 255), rgb(90, 160, 70), rgb(200, 60, 70), rgb(240, 240, 255)},
        {"future", rgb(60, 40, 140), rgb(200, 90, 220), rgb(70, 200, 220), rgb(255, 230, 60), rgb(220, 255, 255)},
        {"bonus", rgb(255, 120, 200), rgb(255, 220, 120), rgb(250, 200, 60), rgb(140, 70, 220), rgb(255, 255, 230)},
        {"tutorial", rgb(120, 210, 255), rgb(220, 250, 255), rgb(110, 200, 110), rgb(255, 160, 40), rgb(255, 255, 255)},
    };
    return kEras[i];
}

}  // namespace gamedata
