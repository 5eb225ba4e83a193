// tests/graphics/canvas_test.cpp: pixel formats, buffer commands and the 2D
// primitives, checked by reading pixels back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/gxcanvas.h"
#include "graphics/images.h"
#include "graphics/text.h"
#include "graphics_support.h"
#include "language/str.h"

namespace {

// A small canvas to draw on, made current and cleared to black.
int32_t scratch(int w, int h) {
    // The return value is the buffer handle, not the image handle, because the buffer commands
    // refuse the latter. Each call makes its own canvas current, so a test with two canvases must
    // keep the first handle to reach it again.
    const int32_t image = CreateImage(w, h, 1);
    SetBuffer(ImageBuffer(image, 0));
    return ImageBuffer(image, 0);
}

// The canvas as rows of '.' (black) and 'X' (anything else).
std::vector<std::string> picture(int w, int h) {
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row;
        // Buffer 0 stands for the current buffer, and the mask drops alpha, so opaque black
        // 0xFF000000 still counts as '.'. ReadPixel adds the origin and gives black outside the
        // viewport, so callers need origin 0,0 and a viewport over the whole canvas.
        for (int x = 0; x < w; ++x) row += (ReadPixel(x, y, 0) & 0xFFFFFF) ? 'X' : '.';
        rows.push_back(row);
    }
    return rows;
}

using Rows = std::vector<std::string>;

}  // namespace

TEST(PixelFormat, ConversionsTruncateAndFillAbsentChannels) {
    // Absent low bits come back as zero instead of being filled from the high bits. In Rgb565,
    // 0x12345678 keeps 5, 6 and 5 bits: 0x34 becomes 0x30, 0x56 becomes 0x54 and 0x78 stays.
    // Layouts without alpha read it as 0xFF; only Argb8888 returns the 0x12.
    struct {
        gxPixelLayout layout;
        uint32_t in, out;
    } cases[] = {
        {gxPixelLayout::Rgb565, 0xFFFF0000, 0xFFF80000},  {gxPixelLayout::Rgb565, 0x00FFFFFF, 0xFFF8FCF8},
        {gxPixelLayout::Rgb565, 0x12345678, 0xFF305478},  {gxPixelLayout::Rgb555, 0xFF00FF00, 0xFF00F800},
        {gxPixelLayout::Rgb555, 0x00FFFFFF, 0xFFF8F8F8},  {gxPixelLayout::Rgb888, 0x00123456, 0xFF123456},
        {gxPixelLayout::Xrgb8888, 0x00ABCDEF, 0xFFABCDEF}, {gxPixelLayout::Argb8888, 0x12345678, 0x12345678},
    };
    for (auto c : cases) {
        const gxPixelFormat f = gxPixelFormat::make(c.layout);
        uint8_t buf[4] = {};
        f.write(buf, c.in);
        EXPECT_EQ(f.read(buf), c.out) << std::hex << c.in << " layout " << int(c.layout);
        // Converting through a native value must agree with the path through memory above.
        EXPECT_EQ(f.fromNative(f.toNative(c.in)), c.out);
    }
}

TEST(Canvas, ColourOnA16BitBufferReadsBackTruncated) {
    runGraphics([] {
        Graphics(64, 48, 16, 1);
        EXPECT_EQ(GraphicsDepth(), 16);
        Color(255, 0, 0);
        // The colour is reported as the buffer's format holds it: 5 bits of red turn 255 into 248,
        // and 6 bits of green turn it into 252.
        EXPECT_EQ(ColorRed(), 248);
        Color(255, 255, 255);
        EXPECT_EQ(ColorGreen(), 252);
        Color(255, 0, 0);
        Plot(1, 1);
        EXPECT_EQ(uint32_t(ReadPixel(1, 1, 0)), 0xFFF80000u);
    });
}

TEST(Canvas, FillsCoverExactlyTheirRectangleAtEveryDepth) {
    struct {
        int depth;
        // At 16 bits the clear colour 10, 20, 30 (0x0A, 0x14, 0x1E) loses its low bits and reads
        // as 0x08, 0x14, 0x18; 24 and 32 bits keep it exactly.
        uint32_t cls, colour;  // as each format reads them back
    } cases[] = {{16, 0xFF081418, 0xFFF8FC00}, {24, 0xFF0A141E, 0xFFFFFF00}, {32, 0xFF0A141E, 0xFFFFFF00}};
    for (auto c : cases) {
        runGraphics([&] {
            // At 24 bits a row holds 97 * 3 = 291 bytes of pixels and the filled span starts at
            // byte 9 and runs 270 bytes, so neither its start nor its length is a multiple of
            // four.
            Graphics(97, 5, c.depth, 1);
            ClsColor(10, 20, 30);
            Cls();
            Color(255, 255, 0);
            Rect(3, 1, 90, 3, 1);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 97; ++x) {
                    // The far edges are exclusive: x = 3 with width 90 covers columns 3 to 92, and
                    // y = 1 with height 3 covers rows 1 to 3.
                    const bool inside = x >= 3 && x < 93 && y >= 1 && y < 4;
                    ASSERT_EQ(uint32_t(ReadPixel(x, y, 0)), inside ? c.colour : c.cls)
                        << "depth " << c.depth << " at " << x << "," << y;
                }
        });
    }
}

TEST(Canvas, PixelsRespectOriginAndViewport) {
    runGraphics([] {
        scratch(40, 40);
        Viewport(10, 10, 10, 10);
        EXPECT_EQ(uint32_t(ReadPixel(0, 0, 0)), 0xFF000000u);  // outside: the mask colour
        WritePixel(0, 0, int32_t(0xFF00FF00), 0);                // ignored
        // The viewport clips but does not shift coordinates, so 12,12 is a canvas position inside
        // its range of 10 to 19.
        WritePixel(12, 12, int32_t(0xFF00FF00), 0);
        EXPECT_EQ(uint32_t(ReadPixelFast(12, 12, 0)), 0xFF00FF00u);
        EXPECT_EQ(uint32_t(ReadPixelFast(0, 0, 0)), 0xFF000000u);
        Origin(5, 5);
        // The origin is added here, 7 + 5 = 12, which finds the pixel written above. ReadPixelFast
        // takes canvas coordinates as they are, so the checks below are unaffected by the origin.
        EXPECT_EQ(uint32_t(ReadPixel(7, 7, 0)), 0xFF00FF00u);
        Line(10, 10, 10, 10);  // one pixel at 15,15
        EXPECT_EQ(uint32_t(ReadPixelFast(15, 15, 0)), 0xFFFFFFFFu);
        EXPECT_EQ(uint32_t(ReadPixelFast(10, 10, 0)), 0xFF000000u);
        ClsColor(0, 0, 255);
        Cls();  // the viewport only
        // Cls ignores the origin: the cleared area is still 10 to 19 both ways, and the pixels
        // just outside it at 9 and 20 stay black.
        EXPECT_EQ(uint32_t(ReadPixelFast(10, 10, 0)), 0xFF0000FFu);
        EXPECT_EQ(uint32_t(ReadPixelFast(9, 10, 0)), 0xFF000000u);
        EXPECT_EQ(uint32_t(ReadPixelFast(19, 19, 0)), 0xFF0000FFu);
        EXPECT_EQ(uint32_t(ReadPixelFast(20, 19, 0)), 0xFF000000u);
    });
}

TEST(Canvas, RectanglesFillAndOutline) {
    runGraphics([] {
        scratch(5, 4);
        Rect(0, 0, 1, 1, 0);
        EXPECT_EQ(picture(5, 4), (Rows{"X....", ".....", ".....", "....."}));
        Cls();
        Rect(0, 0, 5, 4, 0);
        EXPECT_EQ(picture(5, 4), (Rows{"XXXXX", "X...X", "X...X", "XXXXX"}));
        Cls();
        // Rows -1 to 1 and columns 3 to 12 are asked for; the canvas leaves rows 0 and 1 and
        // columns 3 and 4.
        Rect(3, -1, 10, 3, 1);
        EXPECT_EQ(picture(5, 4), (Rows{"...XX", "...XX", ".....", "....."}));
    });
}

TEST(Canvas, LinesClipToTheViewportAndIncludeBothEnds) {
    runGraphics([] {
        scratch(8, 6);
        Line(0, 0, 4, 2);
        EXPECT_EQ(ReadPixel(0, 0, 0) & 0xFFFFFF, 0xFFFFFF);
        EXPECT_EQ(ReadPixel(4, 2, 0) & 0xFFFFFF, 0xFFFFFF);
        Cls();
        Viewport(2, 1, 4, 3);
        Line(-100, 2, 100, 2);
        Line(3, -50, 3, 50);
        Line(-10, -10, -1, -1);  // wholly outside
        // The full viewport has to come back before the picture is taken. Otherwise pixels drawn
        // outside the small one would read as black and go unnoticed.
        Viewport(0, 0, 8, 6);
        EXPECT_EQ(picture(8, 6), (Rows{"........", "...X....", "..XXXX..", "...X....", "........", "........"}));
    });
}

TEST(Canvas, OvalsFollowTheSpanFormula) {
    runGraphics([] {
        scratch(6, 4);
        Oval(0, 0, 4, 4, 1);
        EXPECT_EQ(picture(6, 4), (Rows{".XX...", "XXXX..", "XXXX..", ".XX..."}));
        Cls();
        // The expected rows match an ellipse sampled at pixel centres. Row 0 lies 1 from the
        // middle with a half height of 1.5, so the half width is 2.5 * sqrt(1 - 4/9), about 1.86,
        // which takes in columns 1 to 3.
        Oval(0, 0, 5, 3, 1);
        EXPECT_EQ(picture(6, 4), (Rows{".XXX..", "XXXXX.", ".XXX..", "......"}));
        Cls();
        Oval(0, 0, 4, 4, 0);
        EXPECT_EQ(picture(6, 4), (Rows{".XX...", "X..X..", "X..X..", ".XX..."}));
        Cls();
        Viewport(0, 0, 2, 4);  // the box sticks out: drawn only inside
        Oval(0, 0, 4, 4, 1);
        Viewport(0, 0, 6, 4);
        EXPECT_EQ(picture(6, 4), (Rows{".X....", "XX....", "XX....", ".X...."}));
    });
}

TEST(Canvas, SaveBufferWritesA24BitBmpByteForByte) {
    const std::string path = tempPath("three.bmp");
    runGraphics([&] {
        scratch(3, 1);
        WritePixel(0, 0, int32_t(0xFF102030), 0);
        WritePixel(1, 0, int32_t(0xFFFFFFFF), 0);
        WritePixel(2, 0, int32_t(0xFF0000FF), 0);
        EXPECT_EQ(SaveBuffer(0, Str(path)), 1);
        EXPECT_EQ(SaveBuffer(0, Str("/nonexistent-folder/x.bmp")), 0);
    });
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A row of 3 pixels takes 9 bytes and is padded to 12, so the file size is 54 + 12 = 66. Alpha
    // is not stored.
    const std::vector<uint8_t> want = {
        'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                  // file header
        40, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,                // size, width, height, planes, bits
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x30, 0x20, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0,        // B, G, R per pixel, 3 bytes of padding
    };
    EXPECT_EQ(bytes, want);
    std::remove(path.c_str());
}

TEST(Canvas, LoadBufferStretchesAndKeepsTheOrigin) {
    runGraphics([] {
        const int32_t buffer = scratch(8, 4);
        // With filtering off, stretching repeats source pixels instead of blending them, so exact
        // colours can be expected.
        TFormFilter(0);
        Origin(3, 2);
        EXPECT_EQ(LoadBuffer(buffer, Str(picture("rgb.png"))), 1);
        // A failed load returns 0 and must leave the canvas alone, since the colours checked below
        // come from the load before it.
        EXPECT_EQ(LoadBuffer(buffer, Str(picture("missing.png"))), 0);
        // rgb.png is 4 x 2; each pixel became 2 x 2. Reads go through the
        // origin, which stayed at 3,2.
        struct {
            int x, y;
            uint32_t argb;
        } cases[] = {
            {0, 0, 0xFFFF0000}, {3, 1, 0xFF00FF00}, {7, 0, 0xFFFFFFFF}, {6, 3, 0xFFFFFF00}, {0, 2, 0xFF000000}};
        // Subtracting the origin turns canvas positions into ReadPixel arguments: canvas 0,0 is
        // read as -3,-2. Canvas 6,3 comes from source pixel 3,1.
        for (auto c : cases) EXPECT_EQ(uint32_t(ReadPixel(c.x - 3, c.y - 2, 0)), c.argb) << c.x << "," << c.y;
    });
}

TEST(Canvas, CopyRectAndCopyPixelMoveNativePixels) {
    runGraphics([] {
        const int32_t a = scratch(4, 4);
        WritePixel(1, 1, int32_t(0xFF00FF00), 0);
        const int32_t b = scratch(4, 4);
        // The 2 x 2 block moves by 2,2, so the green pixel at 1,1 lands on 3,3. Both handles are
        // passed because the second scratch call made b current.
        CopyRect(0, 0, 2, 2, 2, 2, a, b);
        EXPECT_EQ(uint32_t(ReadPixel(3, 3, b)), 0xFF00FF00u);
        CopyPixel(1, 1, a, 0, 3, b);
        EXPECT_EQ(uint32_t(ReadPixel(0, 3, b)), 0xFF00FF00u);
        LockBuffer(a);
        LockBuffer(b);
        CopyPixelFast(1, 1, a, 3, 0, b);
        UnlockBuffer(b);
        UnlockBuffer(a);
        EXPECT_EQ(uint32_t(ReadPixel(3, 0, b)), 0xFF00FF00u);
    });
}

TEST(Canvas, UnknownBuffersRaiseBufferDoesNotExist) {
    void (*calls[])() = {
        [] { SetBuffer(999999); },
        [] { LockBuffer(999999); },
        [] { ReadPixel(0, 0, 999999); },
        [] { WritePixelFast(0, 0, 0, 999999); },
        [] { SaveBuffer(999999, Str("x.bmp")); },
        [] { CopyRect(0, 0, 1, 1, 0, 0, 999999, 0); },
        [] { SetBuffer(CreateImage(1, 1, 1)); },  // an image handle is not a buffer
    };
    // Each call gets a run of its own because the error ends it: the sink then holds that one
    // message, marked by '!', and no normal ending.
    for (auto call : calls) {
        RecordingSink sink = runGraphics(call);
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0], "!Buffer does not exist");
    }
}

TEST(Canvas, ExtremeCoordinatesAreClippedAway) {
    RecordingSink sink = runGraphics([] {
        const int big = INT32_MAX, small = INT32_MIN;
        const int32_t image = CreateImage(8, 8, 1);
        scratch(16, 16);
        // With this origin, even Plot(big, big) asks for x = 2 * 2147483647, which does not fit in
        // 32 bits. A wrapped sum could land back on the canvas.
        Origin(big, small);
        Plot(big, big);
        Line(small, small, big, big);
        Rect(big - 1, 0, big, big, 1);
        Oval(small, small, big, big, 0);
        Oval(0, 0, 3, big, 1);
        Text(big, big, Str("far"));
        DrawImage(image, big, small, 0);
        TileImage(image, big, small, 0);
        CopyRect(0, 0, big, big, big, small);
        WritePixel(big, big, 0, 0);
        Origin(0, 0);
        EXPECT_EQ(ImagesCollide(image, big, big, 0, image, small, small, 0), 0);
        // The rows overlap here, so only x keeps the two apart: the rectangle ends just before 0
        // while the image starts at 2147483647.
        EXPECT_EQ(ImageRectCollide(image, big, 0, 0, small, 0, big, 8), 0);
        EXPECT_EQ(RectsOverlap(big, big, big, big, small, small, big, big), 0);
        // A line across the canvas from far outside still draws its visible part.
        Line(small, 5, big, 5);
        EXPECT_EQ(ReadPixel(0, 5, 0) & 0xFFFFFF, 0xFFFFFF);
        EXPECT_EQ(ReadPixel(15, 5, 0) & 0xFFFFFF, 0xFFFFFF);
    });
    // The normal ending as the sole message shows that none of the calls above raised an error.
    EXPECT_EQ(sink.messages, std::vector<std::string>{"Program has ended"});
}
