// tools/game_assets/fonts.cpp: the 3D-font glyph pictures, one file per
// glyph named face + character ("fonts/redA.png"; "{" stands for a blank),
// and "fonts/fontpos.txt", the advance width of each glyph path in pixels
// of a 32-pixel cell, as path line / width line pairs.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/game_assets/gamedata.h"

namespace gamedata {

namespace {

struct Face {
    const char* face;
    Argb colour, outline;
};

// Characters with glyph files. Characters a file name cannot hold on every
// system ('/', '?', ':') are left out; the game draws them as blanks.
const std::string kCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,!-+'^&%`@{";

int advance(char c) {
    switch (c) {
        case 'I': case '1': return 20;
        case '.': case ',': case '!': case '\'': return 14;
        case '{': case '`': return 18;
        case '@': return 20;
        default: return 28;
    }
}

// The game draws a glyph picture 4 x scale units wide but advances each
// letter by only (listed width / 16) x scale units, half a picture pixel per
// listed unit. So the coloured faces are drawn narrow (about half the cell),
// centred on their ink, and list twice their ink width plus a small gap: the
// letters of a word then sit side by side without overlapping.
void proportionalGlyph(const Face& f, char ch, Canvas& c, int& listed) {
    constexpr float kCellW = 1.65f, kCellH = 2.4f, kGrow = 1.2f;
    constexpr int kGap = 2;
    const char drawn = ch == '{' ? ' ' : ch;
    const float x0 = 16 - 2.5f * kCellW, y0 = 16 - 3.5f * kCellH;
    Canvas probe(32, 32);
    probe.glyphCell(x0, y0, drawn, kCellW, kCellH, kGrow, f.colour, f.outline);
    int minx = 32, maxx = -1;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if ((probe.at(x, y) >> 24) > 16) minx = std::min(minx, x), maxx = std::max(maxx, x);
    if (maxx < 0) {  // a blank: about two thirds of a letter, so words stay apart
        listed = 20;
        return;
    }
    const int ink = maxx - minx + 1;
    const float shift = 16.0f - float(minx + maxx + 1) / 2.0f;
    c.glyphCell(x0 + shift, y0, drawn, kCellW, kCellH, kGrow, f.colour, f.outline);
    listed = 2 * (ink + kGap);
}

}  // namespace

bool makeFonts(const std::string& out) {
    const Face faces[] = {
        {"red", rgb(255, 90, 80), rgb(110, 20, 30)},
        {"blue", rgb(90, 170, 255), rgb(20, 50, 120)},
        {"yellow", rgb(255, 220, 60), rgb(130, 80, 10)},
        {"timer", rgb(255, 255, 255), rgb(30, 40, 90)},
    };
    std::string positions;
    bool ok = true;
    for (const Face& f : faces) {
        for (char ch : kCharacters) {
            Canvas c(32, 32);
            int listed = advance(ch);
            if (std::string(f.face) == "timer") {
                const char drawn = ch == '{' ? ' ' : ch;
                c.text(16 - 2.5f * 3.6f, 16 - 3.5f * 3.6f, std::string(1, drawn), 3.6f, f.colour, f.outline);
            } else {
                proportionalGlyph(f, ch, c, listed);
            }
            const std::string file = std::string(f.face) + ch + ".png";
            ok = writePng(c, out + "fonts/" + file) && ok;
            positions += "fonts\\" + file + "\n" + std::to_string(listed) + "\n";
        }
    }
    return writeText(out + "fonts/fontpos.txt", positions) && ok;
}

}  // namespace gamedata
