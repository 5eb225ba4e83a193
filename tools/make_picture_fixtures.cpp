// tools/make_picture_fixtures.cpp: writes the small pictures the graphics
// tests load, each with pixels the tests know: PNG with and without alpha,
// JPEG, BMP, a paletted PNG with a transparent entry, an animation strip, a
// corrupt file, a header that claims an enormous picture, and the texture
// pictures (cells, cube faces, halves).
// Usage: make_picture_fixtures OUTDIR
#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

FIBITMAP* make(int w, int h, int bpp, unsigned (*argbAt)(int x, int y)) {
    FIBITMAP* bm = FreeImage_Allocate(w, h, bpp);
    for (int y = 0; y < h; ++y) {
        // FreeImage rows run bottom-up: row 0 is the picture's last row.
        BYTE* row = FreeImage_GetScanLine(bm, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const unsigned c = argbAt(x, y);
            BYTE* p = row + x * (bpp / 8);
            p[FI_RGBA_RED] = BYTE(c >> 16), p[FI_RGBA_GREEN] = BYTE(c >> 8), p[FI_RGBA_BLUE] = BYTE(c);
            if (bpp == 32) p[FI_RGBA_ALPHA] = BYTE(c >> 24);
        }
    }
    return bm;
}

bool save(FREE_IMAGE_FORMAT type, FIBITMAP* bm, const std::string& path, int flags = 0) {
    const bool ok = FreeImage_Save(type, bm, path.c_str(), flags);
    FreeImage_Unload(bm);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

// Four known colours in a row, then their mixes.
unsigned rgbAt(int x, int y) {
    const unsigned top[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const unsigned bottom[4] = {0x000000, 0x808080, 0x102030, 0xFFFF00};
    return 0xFF000000u | (y == 0 ? top[x] : bottom[x]);
}

unsigned alphaAt(int x, int y) {
    const unsigned px[4] = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0x40FFFFFF};
    return px[y * 2 + x];
}

unsigned greyAt(int, int) { return 0xFF3060C0; }

// Texture pictures: four 64 x 64 cells in a row (red, green, blue, yellow);
// six 100-pixel cube faces side by side; a picture whose left half is red
// and right half green.
const unsigned kCellColours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
unsigned cellsAt(int x, int) { return kCellColours[x / 64]; }
const unsigned kFaceColours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
unsigned facesAt(int x, int) { return kFaceColours[x / 100 < 6 ? x / 100 : 5]; }
unsigned halvesAt(int x, int) { return x < 32 ? 0xFFFF0000 : 0xFF00FF00; }

// A 64 x 32 strip: left cell red, right cell green.
unsigned stripAt(int x, int) { return x < 32 ? 0xFFFF0000 : 0xFF00FF00; }

uint32_t crc32(const unsigned char* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

void put32be(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)(v >> 24), p[1] = (unsigned char)(v >> 16), p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// A well-formed PNG header claiming 100000 x 100000 pixels, and no data.
bool writeHugeHeader(const std::string& path) {
    unsigned char png[8 + 25 + 12] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    unsigned char* ihdr = png + 8;
    put32be(ihdr, 13);
    std::memcpy(ihdr + 4, "IHDR", 4);
    put32be(ihdr + 8, 100000);
    put32be(ihdr + 12, 100000);
    ihdr[16] = 8, ihdr[17] = 2, ihdr[18] = 0, ihdr[19] = 0, ihdr[20] = 0;
    put32be(ihdr + 21, crc32(ihdr + 4, 17));
    unsigned char* iend = ihdr + 25;
    put32be(iend, 0);
    std::memcpy(iend + 4, "IEND", 4);
    put32be(iend + 8, crc32(iend + 4, 4));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(png, 1, sizeof png, f) == sizeof png;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_fixtures OUTDIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    FreeImage_Initialise(FALSE);
    bool ok = save(FIF_PNG, make(4, 2, 24, rgbAt), dir + "rgb.png");
    ok &= save(FIF_PNG, make(2, 2, 32, alphaAt), dir + "alpha.png");
    ok &= save(FIF_JPEG, make(8, 8, 24, greyAt), dir + "photo.jpg", JPEG_QUALITYSUPERB);
    ok &= save(FIF_BMP, make(4, 2, 24, rgbAt), dir + "plain.bmp");
    ok &= save(FIF_PNG, make(64, 32, 24, stripAt), dir + "strip.png");
    // The same PNG under a name without a known extension: found by content.
    ok &= save(FIF_PNG, make(4, 2, 24, rgbAt), dir + "noext");

    // Paletted: index 0 black and transparent, 1 red, 2 blue.
    FIBITMAP* pal = FreeImage_Allocate(3, 1, 8);
    RGBQUAD* colours = FreeImage_GetPalette(pal);
    colours[0] = {0, 0, 0, 0};
    colours[1] = {0, 0, 255, 0};
    colours[2] = {255, 0, 0, 0};
    BYTE* row = FreeImage_GetScanLine(pal, 0);
    row[0] = 0, row[1] = 1, row[2] = 2;
    BYTE table[3] = {0, 255, 255};
    FreeImage_SetTransparencyTable(pal, table, 3);
    ok &= save(FIF_PNG, pal, dir + "palette.png");

    // A PNG signature followed by garbage.
    if (FILE* f = std::fopen((dir + "corrupt.png").c_str(), "wb")) {
        const unsigned char bytes[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0,
                                       0,    13,  'I', 'H', 'D',  'R',  1,    2,    3};
        std::fwrite(bytes, 1, sizeof bytes, f);
        std::fclose(f);
    } else {
        ok = false;
    }
    ok &= writeHugeHeader(dir + "huge.png");
    ok &= save(FIF_PNG, make(256, 64, 24, cellsAt), dir + "cells.png");
    ok &= save(FIF_PNG, make(600, 32, 24, facesAt), dir + "cube600.png");
    ok &= save(FIF_PNG, make(601, 32, 24, facesAt), dir + "cube601.png");
    ok &= save(FIF_PNG, make(64, 64, 24, halvesAt), dir + "halves.png");
    ok &= save(FIF_PNG, make(64, 64, 24, halvesAt), dir + "leaf_alpha.png");
    FreeImage_DeInitialise();
    return ok ? 0 : 1;
}
