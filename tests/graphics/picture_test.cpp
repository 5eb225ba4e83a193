// Picture decoding of hostile files: every accepted format with known
// pixels (16-bit channels too), our own TGA reader's layouts, truncated and
// bit-flipped files of each format, headers that claim enormous pictures,
// formats that are refused, names with a zero byte, and hostile headers
// loaded in a child process under an address-space limit.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/images.h"
#include "graphics/picture.h"
#include "graphics/text.h"
#include "graphics_support.h"
#include "language/str.h"
#include "scratch_folder.h"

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
    "fmt-rgb.pcx", "fmt-alpha.dds", "fmt-rgb.tif", "fmt-rgb.psd", "fmt-rgb-rle.psd", "fmt-rgb16.png",
    "fmt-alpha16.png", "fmt-grey16.png", "fmt-rgb16.tif", "fmt-dxt5.dds", "fmt-progressive.jpg",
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

// A PSD built in place: header, colour mode data, empty resources and
// layers, compression, then the channel data as given.
Bytes psd(uint16_t mode, uint16_t channels, uint16_t depth, uint32_t w, uint32_t h, uint16_t compression,
          const Bytes& data, const Bytes& colourData = {}) {
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    auto be16 = [&b](uint32_t v) { b.push_back(uint8_t(v >> 8)), b.push_back(uint8_t(v)); };
    auto be32 = [&](uint32_t v) { be16(v >> 16), be16(v & 0xFFFF); };
    be16(channels), be32(h), be32(w), be16(depth), be16(mode);
    be32(uint32_t(colourData.size()));
    b.insert(b.end(), colourData.begin(), colourData.end());
    be32(0), be32(0), be16(compression);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A DDS built in place: header with the pixel format, then the data.
Bytes dds(uint32_t w, uint32_t h, uint32_t formatFlags, const char* fourCC, uint32_t bits,
          std::initializer_list<uint32_t> masks, const Bytes& data) {
    Bytes b = {'D', 'D', 'S', ' '};
    auto le32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    le32(124), le32(0x1007), le32(h), le32(w), le32(0), le32(0), le32(0);
    for (int i = 0; i < 11; ++i) le32(0);
    le32(32), le32(formatFlags);
    for (int i = 0; i < 4; ++i) b.push_back(fourCC ? uint8_t(fourCC[i]) : 0);
    le32(bits);
    for (uint32_t m : masks) le32(m);
    for (size_t i = masks.size(); i < 4; ++i) le32(0);
    le32(0x1000), le32(0), le32(0), le32(0), le32(0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Our own fixtures with their headers rewritten to claim w x h pixels.
void be16At(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }
void be32At(Bytes& b, size_t at, uint32_t v) { be16At(b, at, v >> 16), be16At(b, at + 2, v & 0xFFFF); }

Bytes jpegClaiming(const char* file, uint32_t w, uint32_t h) {
    Bytes b = fixture(file);
    for (size_t at = 2; at + 9 < b.size(); at += 2 + size_t(b[at + 2] << 8 | b[at + 3]))
        if (b[at + 1] == 0xC0 || b[at + 1] == 0xC2) {
            be16At(b, at + 5, h), be16At(b, at + 7, w);
            return b;
        }
    ADD_FAILURE() << file << " has no frame header";
    return b;
}

Bytes pngClaiming(uint32_t w, uint32_t h) {
    Bytes b = fixture("rgb.png");
    be32At(b, 16, w), be32At(b, 20, h);
    uint32_t crc = 0xFFFFFFFFu;  // over the chunk type and data
    for (size_t i = 12; i < 29; ++i) {
        crc ^= b[i];
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    be32At(b, 29, ~crc);
    return b;
}

// The logical screen and the first frame, found past the extensions
// before it.
Bytes gifClaiming(uint32_t w, uint32_t h) {
    Bytes b = fixture("fmt-rgb.gif");
    size_t at = 13 + ((b[10] & 0x80) ? size_t(3) << ((b[10] & 7) + 1) : 0);
    while (at < b.size() && b[at] == 0x21) {
        for (at += 2; at < b.size() && b[at] != 0;) at += size_t(b[at]) + 1;
        ++at;
    }
    EXPECT_LT(at, b.size());
    EXPECT_EQ(b[at], 0x2C);
    for (size_t dims : {size_t(6), at + 5}) {
        b[dims] = uint8_t(w), b[dims + 1] = uint8_t(w >> 8), b[dims + 2] = uint8_t(h), b[dims + 3] = uint8_t(h >> 8);
    }
    return b;
}

// Width, length and rows per strip of the first directory (little-endian,
// as our fixture is written).
Bytes tiffClaiming(uint32_t w, uint32_t h) {
    Bytes b = fixture("fmt-rgb.tif");
    auto le = [&b](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + size_t(i)];
        return v;
    };
    EXPECT_EQ(b[0], 'I');
    const size_t ifd = le(4, 4);
    for (size_t k = 0, n = le(ifd, 2); k < n; ++k) {
        const size_t entry = ifd + 2 + 12 * k;
        const uint32_t tag = le(entry, 2), value = tag == 256 ? w : h;
        if (tag != 256 && tag != 257 && tag != 278) continue;
        for (int i = 0; i < (le(entry + 2, 2) == 3 ? 2 : 4); ++i) b[entry + 8 + size_t(i)] = uint8_t(value >> (8 * i));
    }
    return b;
}

}  // namespace

TEST(Picture, EveryAcceptedFormatLoads) {
    for (const char* name : kFormats) {
        gxPicture p;
        ASSERT_TRUE(decode(fixture(name), name, p)) << name;
        const std::string n = name;
        if (n.find("dxt5") != std::string::npos) {
            EXPECT_EQ(p.width, 8);  // block data: its decoding is checked on its own
            EXPECT_EQ(p.height, 4);
        } else if (n.find(".jpg") != std::string::npos) {
            EXPECT_EQ(p.width, n.find("progressive") != std::string::npos ? 16 : 8) << name;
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

TEST(Picture, OwnPsdReaderLayouts) {
    Bytes palette(768, 0);
    palette[1] = 0xFF, palette[256 + 2] = 0xFF;  // index 1 red, 2 green
    const struct {
        const char* what;
        Bytes file;
        std::vector<uint32_t> want;
        bool alpha;
    } cases[] = {
        {"rgb raw", psd(3, 3, 8, 2, 1, 0, {0xFF, 0x10, 0x00, 0x20, 0x00, 0x30}), {0xFFFF0000, 0xFF102030}, false},
        {"rgb and alpha, run-length",
         // Row lengths (2 bytes each for 4 channels), then per channel a run
         // of two equal bytes (0xFF: 257 - 255 = 2 copies) or two literals.
         psd(3, 4, 8, 2, 1, 1, {0, 2, 0, 2, 0, 3, 0, 3, 0xFF, 0x40, 0xFF, 0x50, 0x01, 0x60, 0x61, 0x01, 0x80, 0xFF}),
         {0x80405060, 0xFF405061}, true},
        {"grey 16-bit", psd(1, 1, 16, 2, 1, 0, {0x12, 0x34, 0xAB, 0xCD}), {0xFF121212, 0xFFABABAB}, false},
        {"indexed", psd(2, 1, 8, 2, 1, 0, {1, 2}, palette), {0xFFFF0000, 0xFF00FF00}, false},
        {"cmyk", psd(4, 4, 8, 1, 1, 0, {0xFF, 0x00, 0xFF, 0x80}), {0xFF800080}, false},
    };
    for (const auto& c : cases) {
        gxPicture p;
        ASSERT_TRUE(decode(c.file, "p.psd", p)) << c.what;
        EXPECT_EQ(p.argb, c.want) << c.what;
        EXPECT_EQ(p.hasAlpha, c.alpha) << c.what;
    }
    const struct { const char* what; Bytes file; } bad[] = {
        {"channel data missing", psd(3, 3, 8, 2, 1, 0, {1, 2, 3, 4, 5})},
        {"row lengths missing", psd(3, 3, 8, 2, 1, 1, {0, 2, 0, 2})},
        {"row longer than the file", psd(1, 1, 8, 2, 1, 1, {0, 9, 0xFF, 1})},
        {"row decodes short", psd(1, 1, 8, 2, 1, 1, {0, 2, 0x00, 7})},
        {"zip data", psd(3, 3, 8, 1, 1, 2, {1, 2, 3})},
        {"bitmap mode", psd(0, 1, 1, 8, 1, 0, {0xAA})},
        {"32-bit channels", psd(3, 3, 32, 1, 1, 0, Bytes(12, 0))},
        {"too few channels", psd(3, 2, 8, 1, 1, 0, {1, 2})},
        {"palette missing", psd(2, 1, 8, 1, 1, 0, {1})},
        {"enormous", psd(3, 3, 8, 100000, 100000, 0, {1, 2, 3})},
    };
    for (const auto& c : bad) {
        gxPicture p;
        EXPECT_FALSE(decode(c.file, "p.psd", p)) << c.what;
    }
}

TEST(Picture, OwnDdsReaderLayouts) {
    // DXT1: red and blue end points, indices 0, 1, 2, 3 along the first row.
    const Bytes dxt1 = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0};
    // DXT1 with c0 <= c1: the fourth colour is transparent black.
    const Bytes dxt1Three = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
    // DXT5: alpha end points 255 and 0 with indices 0, 1, 2, 7 (the last
    // of six steps between them), then the colour block of the first case.
    Bytes dxt5 = {255, 0, 0x88, 0x0E, 0, 0, 0, 0};
    dxt5.insert(dxt5.end(), dxt1.begin(), dxt1.end());
    const struct {
        const char* what;
        Bytes file;
        std::vector<uint32_t> row;  // the first row (up to 4 pixels)
        bool alpha;
    } cases[] = {
        {"dxt1", dds(4, 1, 4, "DXT1", 0, {}, dxt1), {0xFFFF0000, 0xFF0000FF, 0xFFAA0055, 0xFF5500AA}, true},
        {"dxt1 three colours", dds(4, 1, 4, "DXT1", 0, {}, dxt1Three), {0xFF0000FF, 0xFFFF0000, 0xFF7F007F, 0x00000000}, true},
        {"dxt5", dds(4, 1, 4, "DXT5", 0, {}, dxt5), {0xFFFF0000, 0x000000FF, 0xDBAA0055, 0x245500AA}, true},
        {"dxt1 cut to the picture", dds(3, 1, 4, "DXT1", 0, {}, dxt1), {0xFFFF0000, 0xFF0000FF, 0xFFAA0055}, true},
        {"5-6-5", dds(2, 1, 0x40, nullptr, 16, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07}),
         {0xFFFF0000, 0xFF00FF00}, false},
        {"masks in any order", dds(1, 1, 0x41, nullptr, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {1, 2, 3, 4}),
         {0x04010203}, true},
        {"luminance", dds(2, 1, 0x20000, nullptr, 8, {0xFF}, {0x00, 0x80}), {0xFF000000, 0xFF808080}, false},
    };
    for (const auto& c : cases) {
        gxPicture p;
        ASSERT_TRUE(decode(c.file, "d.dds", p)) << c.what;
        EXPECT_EQ(std::vector<uint32_t>(p.argb.begin(), p.argb.begin() + long(c.row.size())), c.row) << c.what;
        EXPECT_EQ(p.hasAlpha, c.alpha) << c.what;
    }
    const struct { const char* what; Bytes file; } bad[] = {
        {"extended header", dds(4, 4, 4, "DX10", 0, {}, Bytes(64, 0))},
        {"other compression", dds(4, 4, 4, "ATI2", 0, {}, Bytes(64, 0))},
        {"blocks missing", dds(8, 8, 4, "DXT5", 0, {}, Bytes(48, 0))},
        {"pixels missing", dds(2, 2, 0x40, nullptr, 32, {0xFF0000, 0xFF00, 0xFF}, Bytes(15, 0))},
        {"odd depth", dds(1, 1, 0x40, nullptr, 12, {0xF00, 0xF0, 0xF}, Bytes(4, 0))},
        {"no colour kind", dds(1, 1, 0, nullptr, 32, {}, Bytes(4, 0))},
        {"enormous", dds(100000, 100000, 4, "DXT1", 0, {}, dxt1)},
    };
    for (const auto& c : bad) {
        gxPicture p;
        EXPECT_FALSE(decode(c.file, "d.dds", p)) << c.what;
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
    // Where the format lets the reader tell, every cut into the pixel data
    // is refused rather than read as a picture with blank rows.
    const struct { const char* name; size_t trailer; } whole[] = {
        {"fmt-alpha-rle.tga", 26}, {"fmt-rgb.tga", 26}, {"fmt-rgb.psd", 0}, {"fmt-rgb.bmp", 0}, {"fmt-alpha.dds", 0},
        {"fmt-grey.jpg", 2},  // 2: the end-of-picture marker
        {"fmt-rgb.pcx", 0}, {"fmt-rgb.tif", 0},
    };
    for (const auto& w : whole) {
        const Bytes b = fixture(w.name);
        for (size_t cut = 0; cut + w.trailer < b.size(); ++cut) {
            gxPicture p;
            EXPECT_FALSE(decode(Bytes(b.begin(), b.begin() + long(cut)), w.name, p)) << w.name << " cut at " << cut;
        }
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
        {"fmt-progressive.jpg", [](Bytes& b) { b = jpegClaiming("fmt-progressive.jpg", 32767, 32767); }},
        {"fmt-grey.jpg", [](Bytes& b) { b = jpegClaiming("fmt-grey.jpg", 32767, 32767); }},
        {"fmt-rgb.tif", [](Bytes& b) { b = tiffClaiming(32767, 32767); }},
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Each hostile file is loaded by tests/graphics/picture_probe.cpp in a
// child limited to 256 MB of address space: the load must end normally,
// refuse the file, print nothing of the libraries' own, and (where the
// header tells) grow the address space by less than 16 MB. The sizes
// within the limit carry far too little data for their pixels.
TEST(Picture, HostileHeadersAreRefusedWithinAnAddressSpaceLimit) {
    struct Case {
        const char* name;
        Bytes file;
        bool fromHeader;  // refused before the decoder allocates
    };
    const Case cases[] = {
        {"progressive-huge.jpg", jpegClaiming("fmt-progressive.jpg", 32767, 32767), true},
        {"progressive-8000.jpg", jpegClaiming("fmt-progressive.jpg", 8000, 8000), true},
        {"baseline-huge.jpg", jpegClaiming("fmt-grey.jpg", 32767, 32767), true},
        {"baseline-8000.jpg", jpegClaiming("fmt-grey.jpg", 8000, 8000), true},
        {"png-huge.png", pngClaiming(32767, 32767), true},
        {"png-8000.png", pngClaiming(8000, 8000), true},
        {"tiff-huge.tif", tiffClaiming(32767, 32767), true},
        {"tiff-8000.tif", tiffClaiming(8000, 8000), true},
        {"gif-8000.gif", gifClaiming(8000, 8000), true},
    };
    ScratchFolder dir("kv-hostile");
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/" + c.name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), long(c.file.size()));
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The address sanitizer reserves terabytes of shadow memory and
            // cannot start under an address-space limit: there the refusal
            // and the growth of the address space are checked alone.
            if (!kSanitized) {
                const rlimit limit{256u << 20, 256u << 20};
                setrlimit(RLIMIT_AS, &limit);
            }
            dup2(out[1], 1), dup2(out[1], 2);
            execl(KV_PICTURE_PROBE, "picture_probe", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string text;
        char chunk[256];
        for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << text;
        long grown = -1;
        ASSERT_EQ(std::sscanf(text.c_str(), "refused vm+%ld\n", &grown), 1) << c.name << ": " << text;
        EXPECT_EQ(text, "refused vm+" + std::to_string(grown) + "\n") << c.name << ": only the probe's line";
        if (c.fromHeader) {
            EXPECT_LT(grown, 16 * 1024) << c.name << " grew the address space by " << grown << " KB";
        }
    }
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

// A decoding library's complaint about a damaged file goes to the debug log
// of the run, not to the program's output (the probe above shows nothing
// reaches standard output or error), and the picture is refused.
bool damagedTiffLoaded = true;

// The fixture's compressed strips, which lie between its header and its
// directory, overwritten: the decoder finds codes it cannot use.
void loadDamagedTiff() {
    Bytes b = fixture("fmt-rgb.tif");
    const size_t directory = size_t(b[4] | b[5] << 8 | b[6] << 16 | b[7] << 24);
    for (size_t i = 8; i < directory && i < b.size(); ++i) b[i] = 0xFF;
    gxPicture p;
    damagedTiffLoaded = decode(b, "damaged.tif", p);
}

TEST(Picture, LibraryMessagesGoToTheDebugLog) {
    const RecordingSink sink = runMain(loadDamagedTiff);
    EXPECT_FALSE(damagedTiffLoaded);
    bool logged = false;
    for (const std::string& line : sink.logs) logged = logged || line.rfind("TIFF: ", 0) == 0;
    EXPECT_TRUE(logged) << "no TIFF line among " << sink.logs.size() << " log lines";
}
