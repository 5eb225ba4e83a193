// Picture decoding of hostile files: every accepted format with known
// pixels (16-bit channels too), our own TGA reader's layouts, truncated and
// bit-flipped files of each format, headers that claim enormous pictures,
// formats that are refused, and names with a zero byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "graphics/picture.h"
#include "graphics_support.h"
#include "graphics/images.h"
#include "graphics/text.h"
#include "language/str.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fixture(const char* name) {
    std::ifstream in(picture(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool decode(const Bytes& b, const char* name, gxPicture& out) { return gxDecodePicture(b, name, out); }

// Every accepted format, each holding the 4 x 2 pattern or the 2 x 2 alpha
// pattern of tools/make_picture_fixtures.cpp.
const char* const kFormats[] = {
    "fmt-rgb.bmp", "fmt-rgb.png", "fmt-grey.jpg", "fmt-rgb.tga", "fmt-alpha-rle.tga", "fmt-rgb.gif",
    "fmt-rgb.pcx", "fmt-alpha.dds", "fmt-rgb.tif", "fmt-rgb.psd", "fmt-rgb16.png", "fmt-alpha16.png",
    "fmt-grey16.png", "fmt-rgb16.tif",
};

const uint32_t kRgb[8] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF,
                          0xFF000000, 0xFF808080, 0xFF102030, 0xFFFFFF00};
const uint32_t kAlpha[4] = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0x40FFFFFF};

// A TGA built in place: header, optional colour map, pixel bytes.
Bytes tga(uint8_t type, int w, int h, uint8_t bits, uint8_t descriptor, const Bytes& pixels,
          const Bytes& map = {}, uint8_t mapBits = 0) {
    const uint16_t mapLength = uint16_t(mapBits ? map.size() / ((mapBits + 7) / 8) : 0);
    Bytes b = {0, uint8_t(map.empty() ? 0 : 1), type, 0, 0, uint8_t(mapLength), uint8_t(mapLength >> 8), mapBits,
               0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), bits, descriptor};
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

}  // namespace

TEST(Picture, EveryAcceptedFormatLoads) {
    for (const char* name : kFormats) {
        gxPicture p;
        ASSERT_TRUE(decode(fixture(name), name, p)) << name;
        const std::string n = name;
        if (n.find("grey.jpg") != std::string::npos) {
            EXPECT_EQ(p.width, 8);
            EXPECT_NEAR(int((p.argb[0] >> 8) & 255), 0x60, 4) << name;  // lossy
        } else if (n.find("grey16") != std::string::npos) {
            // The green channel of the pattern, as grey.
            for (int i = 0; i < 8; ++i) EXPECT_EQ(p.argb[size_t(i)], 0xFF000000u | ((kRgb[i] >> 8) & 255) * 0x010101u) << name;
        } else if (n.find("alpha16") != std::string::npos) {
            ASSERT_EQ(p.width, 4) << name;
            EXPECT_TRUE(p.hasAlpha);
            for (int i = 0; i < 8; ++i) EXPECT_EQ(p.argb[size_t(i)], kAlpha[(i / 4) * 2 + i % 2]) << name << " " << i;
        } else if (n.find("alpha") != std::string::npos) {
            ASSERT_EQ(p.width, 2) << name;
            EXPECT_TRUE(p.hasAlpha) << name;
            EXPECT_EQ(p.argb, std::vector<uint32_t>(kAlpha, kAlpha + 4)) << name;
        } else {
            ASSERT_EQ(p.width, 4) << name;
            ASSERT_EQ(p.height, 2) << name;
            EXPECT_EQ(p.argb, std::vector<uint32_t>(kRgb, kRgb + 8)) << name;
        }
    }
}

TEST(Picture, OwnTgaReaderLayouts) {
    const Bytes bgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};  // red, green / blue, white
    const struct {
        const char* what;
        Bytes file;
        std::vector<uint32_t> want;
    } cases[] = {
        {"bottom-up", tga(2, 2, 2, 24, 0, bgr), {0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00}},
        {"top-down", tga(2, 2, 2, 24, 0x20, bgr), {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
        {"right-to-left", tga(2, 2, 2, 24, 0x30, bgr), {0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF0000FF}},
        {"5-5-5", tga(2, 2, 1, 16, 0x20, {0x00, 0x7C, 0x1F, 0x00}), {0xFFFF0000, 0xFF0000FF}},
        {"grey", tga(3, 2, 1, 8, 0x20, {0x00, 0x80}), {0xFF000000, 0xFF808080}},
        {"grey with alpha", tga(3, 1, 1, 16, 0x20, {0x40, 0x80}), {0x80404040}},
        {"colour map", tga(1, 3, 1, 8, 0x20, {2, 0, 1}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, 24),
         {0xFFFF0000, 0xFF0000FF, 0xFF00FF00}},
        // A run crossing from the first row into the second, then raw pixels.
        {"run-length", tga(10, 2, 2, 24, 0x20, {0x82, 1, 2, 3, 0x00, 9, 8, 7}),
         {0xFF030201, 0xFF030201, 0xFF030201, 0xFF070809}},
        // A run longer than what is left of the picture is cut at its end.
        {"run past the end", tga(10, 1, 1, 24, 0, {0xFF, 1, 2, 3}), {0xFF030201}},
    };
    for (const auto& c : cases) {
        gxPicture p;
        ASSERT_TRUE(decode(c.file, "t.tga", p)) << c.what;
        EXPECT_EQ(p.argb, c.want) << c.what;
    }

    // Malformed headers and data are refused.
    const struct { const char* what; Bytes file; } bad[] = {
        {"no image", tga(0, 1, 1, 24, 0, {1, 2, 3})},
        {"unknown type", tga(4, 1, 1, 24, 0, {1, 2, 3})},
        {"zero width", tga(2, 0, 1, 24, 0, {})},
        {"odd depth", tga(2, 1, 1, 12, 0, {1, 2})},
        {"map without a map", tga(1, 1, 1, 8, 0, {0})},
        {"index outside the map", tga(1, 1, 1, 8, 0, {3}, {1, 2, 3}, 24)},
        {"pixels missing", tga(2, 2, 2, 24, 0, {1, 2, 3})},
        {"runs missing", tga(10, 2, 2, 24, 0, {0x81, 1, 2, 3})},
        {"header cut", Bytes(10, 0)},
    };
    for (const auto& c : bad) {
        gxPicture p;
        EXPECT_FALSE(decode(c.file, "t.tga", p)) << c.what;
    }
}

TEST(Picture, TruncatedAndBitFlippedFilesNeverHarm) {
    // Each cut and each corrupted copy is read or refused; a picture that
    // comes back is whole and within the size limit.
    auto check = [](const Bytes& b, const char* name, const std::string& what) {
        gxPicture p;
        if (gxDecodePicture(b, name, p)) {
            EXPECT_GT(p.width, 0) << what;
            EXPECT_LE(int64_t(p.width) * p.height, kMaxPicturePixels) << what;
            EXPECT_EQ(p.argb.size(), size_t(p.width) * size_t(p.height)) << what;
        }
    };
    uint32_t seed = 2024;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const char* name : kFormats) {
        const Bytes whole = fixture(name);
        ASSERT_FALSE(whole.empty()) << name;
        for (size_t cut : {size_t(0), size_t(1), size_t(8), whole.size() / 2, whole.size() - 1})
            check(Bytes(whole.begin(), whole.begin() + long(std::min(cut, whole.size()))), name,
                  std::string(name) + " cut at " + std::to_string(cut));
        for (int round = 0; round < 100; ++round) {
            Bytes b = whole;
            for (int k = 0; k < 3; ++k) b[next() % b.size()] ^= uint8_t(1u << (next() % 8));
            check(b, name, std::string(name) + " flipped, round " + std::to_string(round));
        }
    }
    // Our own reader refuses every cut into the pixel data.
    const Bytes whole = fixture("fmt-alpha-rle.tga");
    for (size_t cut = 0; cut + 26 < whole.size(); ++cut) {  // 26: the footer
        gxPicture p;
        EXPECT_FALSE(decode(Bytes(whole.begin(), whole.begin() + long(cut)), "t.tga", p)) << cut;
    }
}

TEST(Picture, EnormousHeadersAreRefusedBeforeDecoding) {
    // Each header claims a picture far beyond the limit; decoding it would
    // take gigabytes, which the sanitizer build would report.
    const struct {
        const char* file;
        void (*patch)(Bytes&);
    } cases[] = {
        {"fmt-rgb.bmp", [](Bytes& b) { for (size_t at : {18u, 22u}) b[at + 2] = 0x20; }},
        {"fmt-rgb.tga", [](Bytes& b) { b[12] = b[13] = b[14] = b[15] = 0xFF; }},
        {"fmt-rgb.gif", [](Bytes& b) { b[6] = b[7] = b[8] = b[9] = 0xFF; }},
        {"fmt-rgb.pcx", [](Bytes& b) { b[8] = b[9] = b[10] = b[11] = 0xFF; }},
        {"fmt-alpha.dds", [](Bytes& b) { b[14] = b[18] = 0x20; }},
        {"fmt-rgb.psd", [](Bytes& b) { b[15] = b[19] = 0x20; }},
    };
    for (const auto& c : cases) {
        Bytes b = fixture(c.file);
        ASSERT_GT(b.size(), 30u) << c.file;
        c.patch(b);
        gxPicture p;
        EXPECT_FALSE(decode(b, c.file, p)) << c.file;
    }
    gxPicture p;
    EXPECT_FALSE(gxLoadPicture(picture("huge.png"), p));
}

TEST(Picture, OtherFormatsAreRefused) {
    auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    const struct { const char* name; Bytes file; } cases[] = {
        {"x.exr", bytes(std::string("\x76\x2f\x31\x01\x02\0\0\0", 8) + std::string(64, '\0'))},
        {"x.iff", bytes(std::string("FORM\0\0\0\x40ILBMBMHD\0\0\0\x14", 20) + std::string(64, '\xff'))},
        {"x.ppm", bytes("P6 2 1 255\n" + std::string(6, '\x80'))},
        {"x.png", bytes("not a picture at all")},
        {"x", {}},
    };
    for (const auto& c : cases) {
        gxPicture p;
        EXPECT_FALSE(decode(c.file, c.name, p)) << c.name;
    }
}

TEST(Picture, NamesWithAZeroByteNameNoPictureOrFont) {
    gxPicture p;
    ASSERT_TRUE(gxLoadPicture(picture("rgb.png"), p));
    EXPECT_FALSE(gxLoadPicture(picture("rgb.png") + std::string("\0.x", 3), p));
    runGraphics([] {
        EXPECT_EQ(LoadImage(Str(picture("rgb.png") + std::string("\0.x", 3))), 0);
        EXPECT_EQ(LoadFont(Str(std::string(KV_FONT_FILE) + std::string("\0.x", 3)), 12, 0, 0, 0), 0);
        EXPECT_EQ(LoadFont(Str(std::string("courier\0x", 9)), 12, 0, 0, 0), 0);
        EXPECT_NE(LoadFont(Str("courier"), 12, 0, 0, 0), 0);
    });
}
