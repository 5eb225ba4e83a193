// tools/game_assets/fonts.cpp: the 3D-font glyph pictures, one file per
// glyph named face + character ("fonts/redA.png"; "{" stands for a blank),
// and "fonts/fontpos.txt", the advance width of each glyph path in pixels
// of a 32-pixel cell, as path line / width line pairs.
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
            const char drawn = ch == '{' ? ' ' : ch;
            c.text(16 - 2.5f * 3.6f, 16 - 3.5f * 3.6f, std::string(1, drawn), 3.6f, f.colour, f.outline);
            const std::string file = std::string(f.face) + ch + ".png";
            ok = writePng(c, out + "fonts/" + file) && ok;
            positions += "fonts\\" + file + "\n" + std::to_string(advance(ch)) + "\n";
        }
    }
    return writeText(out + "fonts/fontpos.txt", positions) && ok;
}

}  // namespace gamedata
