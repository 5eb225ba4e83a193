// tools/make_picture_fixtures.cpp: writes the small pictures the graphics
// tests load, each with pixels the tests know: PNG with and without alpha,
// JPEG, BMP, a paletted PNG with a transparent entry, an animation strip, a
// corrupt file, a header that claims an enormous picture, the texture
// pictures (cells, cube faces, halves), and the 4 x 2 colour pattern in
// every accepted format (fmt-*), 16-bit channels included.
// Usage: make_picture_fixtures OUTDIR
#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

void le16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back((unsigned char)v);
    out.push_back((unsigned char)(v >> 8));
}

void le32(std::vector<unsigned char>& out, uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

// 4 x 2 pattern as an 8-bit paletted picture (eight distinct colours).
FIBITMAP* paletted4x2() {
    FIBITMAP* bm = FreeImage_Allocate(4, 2, 8);
    RGBQUAD* pal = FreeImage_GetPalette(bm);
    for (int y = 0; y < 2; ++y) {
        BYTE* row = FreeImage_GetScanLine(bm, 1 - y);
        for (int x = 0; x < 4; ++x) {
            const unsigned c = rgbAt(x, y);
            const int i = y * 4 + x;
            pal[i].rgbRed = BYTE(c >> 16), pal[i].rgbGreen = BYTE(c >> 8), pal[i].rgbBlue = BYTE(c), pal[i].rgbReserved = 0;
            row[x] = BYTE(i);
        }
    }
    return bm;
}

// 4 x 2 pattern with 16 bits per channel: each 8-bit value v stored as v * 257.
FIBITMAP* wide4x2(FREE_IMAGE_TYPE type) {
    FIBITMAP* bm = FreeImage_AllocateT(type, 4, 2);
    for (int y = 0; y < 2; ++y) {
        BYTE* row = FreeImage_GetScanLine(bm, 1 - y);
        for (int x = 0; x < 4; ++x) {
            const unsigned c = type == FIT_RGBA16 ? alphaAt(x % 2, y) : rgbAt(x, y);
            const WORD r = WORD(((c >> 16) & 255) * 257), g = WORD(((c >> 8) & 255) * 257), b = WORD((c & 255) * 257);
            if (type == FIT_UINT16) reinterpret_cast<WORD*>(row)[x] = g;
            if (type == FIT_RGB16) reinterpret_cast<FIRGB16*>(row)[x] = {r, g, b};
            if (type == FIT_RGBA16) reinterpret_cast<FIRGBA16*>(row)[x] = {r, g, b, WORD((c >> 24) * 257)};
        }
    }
    return bm;
}

// 4 x 2 pattern as a 24-bit PCX: three planes per row, run-length coded.
bool writePcx(const std::string& path) {
    std::vector<unsigned char> out = {10, 5, 1, 8};
    le16(out, 0), le16(out, 0), le16(out, 3), le16(out, 1);  // window 0,0 .. 3,1
    le16(out, 72), le16(out, 72);
    out.resize(16 + 48, 0);  // 16-colour palette, unused
    out.push_back(0);        // reserved
    out.push_back(3);        // planes
    le16(out, 4);            // bytes per plane line
    le16(out, 1);            // colour palette
    out.resize(128, 0);
    for (int y = 0; y < 2; ++y)
        for (int plane = 0; plane < 3; ++plane)
            for (int x = 0; x < 4;) {
                const unsigned char v = (unsigned char)(rgbAt(x, y) >> (16 - 8 * plane));
                int run = 1;
                while (x + run < 4 && (unsigned char)(rgbAt(x + run, y) >> (16 - 8 * plane)) == v) ++run;
                if (run > 1 || v >= 0xC0) out.push_back((unsigned char)(0xC0 | run));
                out.push_back(v);
                x += run;
            }
    return writeBytes(path, out);
}

// 2 x 2 alpha pattern as an uncompressed 32-bit DDS surface.
bool writeDds(const std::string& path) {
    std::vector<unsigned char> out = {'D', 'D', 'S', ' '};
    le32(out, 124);
    le32(out, 0x100F);  // caps, height, width, pitch, pixel format
    le32(out, 2), le32(out, 2), le32(out, 8), le32(out, 0), le32(out, 0);
    for (int i = 0; i < 11; ++i) le32(out, 0);
    le32(out, 32), le32(out, 0x41), le32(out, 0), le32(out, 32);  // RGB with alpha
    le32(out, 0x00FF0000), le32(out, 0x0000FF00), le32(out, 0x000000FF), le32(out, 0xFF000000);
    le32(out, 0x1000), le32(out, 0), le32(out, 0), le32(out, 0), le32(out, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) le32(out, alphaAt(x, y));
    return writeBytes(path, out);
}

void be16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back((unsigned char)(v >> 8));
    out.push_back((unsigned char)v);
}

// 4 x 2 pattern as a PSD with run-length coded rows (one literal packet each).
bool writeRlePsd(const std::string& path) {
    std::vector<unsigned char> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    be16(out, 3), be16(out, 0), be16(out, 2), be16(out, 0), be16(out, 4), be16(out, 8), be16(out, 3);
    for (int section = 0; section < 3; ++section) be16(out, 0), be16(out, 0);  // empty sections
    be16(out, 1);
    for (int row = 0; row < 6; ++row) be16(out, 5);
    for (int channel = 0; channel < 3; ++channel)
        for (int y = 0; y < 2; ++y) {
            out.push_back(3);
            for (int x = 0; x < 4; ++x) out.push_back((unsigned char)(rgbAt(x, y) >> (16 - 8 * channel)));
        }
    return writeBytes(path, out);
}

// An 8 x 4 DXT5 surface of two blocks with every alpha and colour index.
bool writeDxt5(const std::string& path) {
    std::vector<unsigned char> out = {'D', 'D', 'S', ' '};
    le32(out, 124);
    le32(out, 0x81007);  // caps, height, width, pixel format, linear size
    le32(out, 4), le32(out, 8), le32(out, 32), le32(out, 0), le32(out, 0);
    for (int i = 0; i < 11; ++i) le32(out, 0);
    le32(out, 32), le32(out, 4), le32(out, 0x35545844), le32(out, 0);  // four-character code DXT5
    for (int i = 0; i < 4; ++i) le32(out, 0);
    le32(out, 0x1000), le32(out, 0), le32(out, 0), le32(out, 0), le32(out, 0);
    const unsigned char blocks[2][16] = {
        {250, 10, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA, 0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4},
        {10, 250, 0xFA, 0xC6, 0x88, 0xFA, 0xC6, 0x88, 0xE0, 0x07, 0x00, 0xF8, 0x1B, 0x1B, 0x1B, 0x1B},
    };
    for (const auto& block : blocks) out.insert(out.end(), block, block + 16);
    return writeBytes(path, out);
}

// The 4 x 2 pattern in every accepted format; the tests load each one.
bool writeEveryFormat(const std::string& dir) {
    bool ok = save(FIF_BMP, make(4, 2, 24, rgbAt), dir + "fmt-rgb.bmp");
    ok &= save(FIF_PNG, make(4, 2, 24, rgbAt), dir + "fmt-rgb.png");
    ok &= save(FIF_JPEG, make(8, 8, 24, greyAt), dir + "fmt-grey.jpg", JPEG_QUALITYSUPERB);
    ok &= save(FIF_JPEG, make(16, 16, 24, greyAt), dir + "fmt-progressive.jpg", JPEG_PROGRESSIVE);
    ok &= save(FIF_TARGA, make(4, 2, 24, rgbAt), dir + "fmt-rgb.tga");
    ok &= save(FIF_TARGA, make(2, 2, 32, alphaAt), dir + "fmt-alpha-rle.tga", TARGA_SAVE_RLE);
    ok &= save(FIF_GIF, paletted4x2(), dir + "fmt-rgb.gif");
    ok &= save(FIF_TIFF, make(4, 2, 24, rgbAt), dir + "fmt-rgb.tif");
    ok &= save(FIF_PSD, make(4, 2, 24, rgbAt), dir + "fmt-rgb.psd");
    ok &= writePcx(dir + "fmt-rgb.pcx");
    ok &= writeDds(dir + "fmt-alpha.dds");
    ok &= writeRlePsd(dir + "fmt-rgb-rle.psd");
    ok &= writeDxt5(dir + "fmt-dxt5.dds");
    ok &= save(FIF_PNG, wide4x2(FIT_RGB16), dir + "fmt-rgb16.png");
    ok &= save(FIF_PNG, wide4x2(FIT_RGBA16), dir + "fmt-alpha16.png");
    ok &= save(FIF_PNG, wide4x2(FIT_UINT16), dir + "fmt-grey16.png");
    ok &= save(FIF_TIFF, wide4x2(FIT_RGB16), dir + "fmt-rgb16.tif");
    return ok;
}

}  // namespace

// The picture library keeps a few bytes of one of its writers to the end of
// the process; in a sanitizer build that would fail this build-time tool.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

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
    ok &= writeEveryFormat(dir);
    FreeImage_DeInitialise();
    return ok ? 0 : 1;
}
