// tests/graphics/images_test.cpp: loading every fixture format, drawing with
// and without the mask colour, tiles, handles, transforms and collisions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/graphics.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "graphics/images.h"
#include "graphics_support.h"
#include "language/str.h"

namespace {

// A w x h image whose pixels are given row by row as ARGB values.
int32_t imageOf(int w, int h, std::initializer_list<uint32_t> pixels) {
    // One frame, filled through its buffer without making that buffer current. The list must hold
    // at least w * h values, since the iterator is not checked against its end.
    const int32_t image = CreateImage(w, h, 1);
    auto it = pixels.begin();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) WritePixel(x, y, int32_t(*it++), ImageBuffer(image, 0));
    return image;
}

// Makes a blank image the drawing target and returns its buffer, not the image, so that a test can
// still read it after another canvas has become current.
int32_t canvasOf(int w, int h) {
    const int32_t image = CreateImage(w, h, 1);
    SetBuffer(ImageBuffer(image, 0));
    return ImageBuffer(image, 0);
}

// Drops the alpha byte so that colours compare as plain RGB. Buffer 0 stands for the current
// buffer.
uint32_t rgb(int x, int y, int32_t buffer = 0) { return uint32_t(ReadPixel(x, y, buffer)) & 0xFFFFFF; }

}  // namespace

TEST(Images, EveryFixtureFormatLoadsWithItsPixels) {
    runGraphics([] {
        struct {
            const char* file;
            int w, h;
            int x, y;
            uint32_t rgb;
        } cases[] = {
            {"rgb.png", 4, 2, 0, 0, 0xFF0000},    {"rgb.png", 4, 2, 2, 1, 0x102030},
            {"plain.bmp", 4, 2, 3, 0, 0xFFFFFF},  {"plain.bmp", 4, 2, 1, 1, 0x808080},
            {"noext", 4, 2, 1, 0, 0x00FF00},      {"alpha.png", 2, 2, 1, 0, 0x00FF00},
            {"palette.png", 3, 1, 1, 0, 0xFF0000}, {"palette.png", 3, 1, 2, 0, 0x0000FF},
            {"strip.png", 64, 32, 40, 5, 0x00FF00},
        };
        for (auto c : cases) {
            // The same picture is loaded again for each row, since a row checks one pixel only. A
            // failed ASSERT leaves just the lambda, which ends this program.
            const int32_t image = LoadImage(Str(picture(c.file)));
            ASSERT_NE(image, 0) << c.file;
            EXPECT_EQ(ImageWidth(image), c.w) << c.file;
            EXPECT_EQ(ImageHeight(image), c.h) << c.file;
            EXPECT_EQ(rgb(c.x, c.y, ImageBuffer(image, 0)), c.rgb) << c.file;
        }
        // JPEG is lossy: close to the written colour.
        const int32_t jpeg = LoadImage(Str(picture("photo.jpg")));
        ASSERT_NE(jpeg, 0);
        const uint32_t p = rgb(4, 4, ImageBuffer(jpeg, 0));
        // Each channel is compared on its own with a tolerance of 4, because a difference taken
        // over the packed value would weigh red far more than blue.
        EXPECT_NEAR(int(p >> 16), 0x30, 4);
        EXPECT_NEAR(int((p >> 8) & 255), 0x60, 4);
        EXPECT_NEAR(int(p & 255), 0xC0, 4);
        // Missing, corrupt and non-picture files give 0.
        for (const std::string& bad :
             {picture("missing.png"), picture("corrupt.png"), picture("huge.png"), std::string("/etc/hostname")})
            EXPECT_EQ(LoadImage(Str(bad)), 0) << bad;
    });
}

TEST(Images, DrawImageLeavesOutTheMaskColour) {
    runGraphics([] {
        // Black, red, green. Black is the mask colour of a new image, so pixel 0 is the one left
        // out by the first draw and the blue background shows there.
        const int32_t image = imageOf(3, 1, {0xFF000000, 0xFFFF0000, 0xFF00FF00});
        canvasOf(3, 1);
        ClsColor(0, 0, 255);
        Cls();
        DrawImage(image, 0, 0, 0);
        EXPECT_EQ(rgb(0, 0), 0x0000FFu);
        EXPECT_EQ(rgb(1, 0), 0xFF0000u);
        // The new mask replaces black instead of adding to it: black is now drawn and red is left
        // out.
        MaskImage(image, 255, 0, 0);
        Cls();
        DrawImage(image, 0, 0, 0);
        EXPECT_EQ(rgb(0, 0), 0x000000u);
        EXPECT_EQ(rgb(1, 0), 0x0000FFu);
        // DrawBlock ignores the mask, so the red pixel appears although red is still the mask
        // colour.
        DrawBlock(image, 0, 0, 0);
        EXPECT_EQ(rgb(1, 0), 0xFF0000u);
        Cls();
        // Copies the 1 x 1 area starting at column 2 of the image, the green pixel, to column 0.
        // Column 1 keeps the blue of Cls.
        DrawImageRect(image, 0, 0, 2, 0, 1, 1, 0);
        EXPECT_EQ(rgb(0, 0), 0x00FF00u);
        EXPECT_EQ(rgb(1, 0), 0x0000FFu);
        // Drawn onto itself one pixel to the right: every pixel moves once.
        const int32_t strip = imageOf(4, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000});
        SetBuffer(ImageBuffer(strip, 0));
        // Source and target overlap. Copying left to right in place would read pixels already
        // overwritten and smear red over the whole row; the old red, green and blue must each move
        // by one.
        DrawImage(strip, 1, 0, 0);
        EXPECT_EQ(rgb(1, 0), 0xFF0000u);
        EXPECT_EQ(rgb(2, 0), 0x00FF00u);
        EXPECT_EQ(rgb(3, 0), 0x0000FFu);
    });
}

TEST(Images, HandlesPlaceFramesAndMidHandleHalves) {
    runGraphics([] {
        const int32_t image = imageOf(2, 2, {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000});
        canvasOf(8, 8);
        HandleImage(image, 1, 1);
        // The handle is subtracted from the position: 4 - 1 = 3, so the 2 x 2 image covers 3..4 in
        // both directions and (5, 5) stays black.
        DrawImage(image, 4, 4, 0);
        EXPECT_EQ(rgb(3, 3), 0xFF0000u);
        EXPECT_EQ(rgb(5, 5), 0u);
        // The setting acts when an image is created, so it has to come before CreateImage. Odd
        // sizes round down: 5 / 2 = 2 and 9 / 2 = 4.
        AutoMidHandle(1);
        const int32_t mid = CreateImage(5, 9, 1);
        EXPECT_EQ(ImageXHandle(mid), 2);
        EXPECT_EQ(ImageYHandle(mid), 4);
    });
}

TEST(Images, TilingFromMinusWidthMatchesTilingFromZero) {
    runGraphics([] {
        const int32_t image = imageOf(3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF808080, 0xFF102030});
        // Both canvases are 10 x 7, not a multiple of the 3 x 2 tile, so cut tiles at the right
        // and bottom edges are compared too.
        const int32_t a = canvasOf(10, 7);
        TileBlock(image, 0, 0, 0);
        const int32_t b = canvasOf(10, 7);
        // An offset of one whole tile to the left and up gives the same pattern as no offset.
        TileBlock(image, -3, -2, 0);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 10; ++x) ASSERT_EQ(ReadPixel(x, y, a), ReadPixel(x, y, b)) << x << "," << y;
        EXPECT_EQ(rgb(9, 6, a), 0xFF0000u);  // column 9 = 3 * 3, row 6 = 3 * 2
        const int32_t c = canvasOf(10, 7);
        // Shifted right by 1, the tiling must also fill the column before its start: column 0
        // shows the tile's last column, 2, which is blue in row 0.
        TileImage(image, 1, 0, 0);
        EXPECT_EQ(rgb(0, 0, c), 0x0000FFu);
    });
}

TEST(Images, AnimationStripsCutCellsInOrder) {
    runGraphics([] {
        // The 64 x 32 strip holds two cells, red then green. First cell 1 with count 1 skips the
        // red one, so green becomes frame 0 of the new image.
        const int32_t right = LoadAnimImage(Str(picture("strip.png")), 32, 32, 1, 1);
        ASSERT_NE(right, 0);
        EXPECT_EQ(ImageWidth(right), 32);
        EXPECT_EQ(rgb(0, 0, ImageBuffer(right, 0)), 0x00FF00u);
        const int32_t both = LoadAnimImage(Str(picture("strip.png")), 32, 32, 0, 2);
        EXPECT_EQ(rgb(31, 31, ImageBuffer(both, 0)), 0xFF0000u);
        EXPECT_EQ(rgb(0, 0, ImageBuffer(both, 1)), 0x00FF00u);
        EXPECT_EQ(LoadAnimImage(Str(picture("missing.png")), 32, 32, 0, 1), 0);
    });
    struct {
        int first, count;
        const char* message;
    } cases[] = {
        {0, 0, "!Illegal frame count"}, {-1, 1, "!Illegal first frame"}, {1, 2, "!Not enough frames in bitmap"}};
    for (auto c : cases) {
        // In the last row, cells 1 and 2 are asked for but the strip ends at cell 1. Each bad
        // argument ends its program, hence one run per row.
        RecordingSink sink = runGraphics([&] { LoadAnimImage(Str(picture("strip.png")), 32, 32, c.first, c.count); });
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0], c.message);
    }
}

TEST(Images, TransformsGiveTheComputedSizesHandlesAndPixels) {
    runGraphics([] {
        // Filtering is turned off so that the turned pixels further down keep their exact colours.
        TFormFilter(0);
        const int32_t image = CreateImage(10, 20, 1);
        ScaleImage(image, 2, 2);
        EXPECT_EQ(ImageWidth(image), 20);
        EXPECT_EQ(ImageHeight(image), 40);
        EXPECT_EQ(ImageXHandle(image), 0);
        const int32_t mid = CreateImage(10, 20, 1);
        MidHandle(mid);
        // The handle scales with the image: the middle of 10 x 20 is (5, 10), which doubles to
        // (10, 20).
        ScaleImage(mid, 2, 2);
        EXPECT_EQ(ImageXHandle(mid), 10);
        EXPECT_EQ(ImageYHandle(mid), 20);
        ResizeImage(image, 5, 4);
        EXPECT_EQ(ImageWidth(image), 5);
        EXPECT_EQ(ImageHeight(image), 4);
        // About a mid handle the corners land on half pixels and round outwards.
        ResizeImage(mid, 5, 4);
        // The image was 20 wide with its handle at 10. Scaled by 5 / 20, its edges lie at -2.5 and
        // 2.5, which round out to -3 and 3, so it is 6 wide instead of 5.
        EXPECT_EQ(ImageWidth(mid), 6);
        // A quarter turn clockwise: the left pixel ends up on top.
        const int32_t pair = imageOf(2, 1, {0xFFFF0000, 0xFF00FF00});
        TFormImage(pair, 0, 1, -1, 0);
        EXPECT_EQ(ImageWidth(pair), 1);
        EXPECT_EQ(ImageHeight(pair), 2);
        EXPECT_EQ(rgb(0, 0, ImageBuffer(pair, 0)), 0xFF0000u);
        EXPECT_EQ(rgb(0, 1, ImageBuffer(pair, 0)), 0x00FF00u);
        // Filtered scaling blends neighbours.
        TFormFilter(1);
        const int32_t blend = imageOf(2, 1, {0xFF000000, 0xFFC8C8C8});
        ScaleImage(blend, 2, 1);
        // Doubling two pixels gives four, and pixel 1 lies between the black and the grey one.
        // Unfiltered it would be exactly 0 or 0xC8, so the strict bounds prove blending without
        // fixing the exact weights.
        const uint32_t m = rgb(1, 0, ImageBuffer(blend, 0));
        EXPECT_GT(m & 255, 0u);
        EXPECT_LT(m & 255, 0xC8u);
    });
}

TEST(Images, CollisionsArePixelExactAcrossMaskWords) {
    runGraphics([] {
        const int32_t red = imageOf(1, 1, {0xFFFF0000});
        // Every pixel has the mask colour, so this image has a box but nothing solid: it overlaps
        // others yet collides with none.
        const int32_t black = imageOf(1, 1, {0xFF000000});
        EXPECT_EQ(ImagesCollide(red, 5, 5, 0, red, 5, 5, 0), 1);
        EXPECT_EQ(ImagesCollide(red, 5, 5, 0, black, 5, 5, 0), 0);
        EXPECT_EQ(ImagesOverlap(red, 5, 5, black, 5, 5), 1);
        // A 40-pixel row with one set pixel at 35 (in the second mask word).
        const int32_t bar = CreateImage(40, 2, 1);
        WritePixel(35, 1, int32_t(0xFFFFFFFF), ImageBuffer(bar, 0));
        struct {
            int x, y, want;
        } cases[] = {{135, 11, 1}, {134, 11, 0}, {136, 11, 0}, {135, 10, 0}, {135, 12, 0}};
        // Drawn at (100, 10), the set pixel (35, 1) lies at (135, 11). Only that spot hits, and
        // its four neighbours miss. Both argument orders are tried, since the shift between the
        // two masks changes sign, and a 1 x 1 rectangle must agree with the 1 x 1 image.
        for (auto c : cases) {
            EXPECT_EQ(ImagesCollide(bar, 100, 10, 0, red, c.x, c.y, 0), c.want) << c.x << "," << c.y;
            EXPECT_EQ(ImagesCollide(red, c.x, c.y, 0, bar, 100, 10, 0), c.want) << c.x << "," << c.y;
            EXPECT_EQ(ImageRectCollide(bar, 100, 10, 0, c.x, c.y, 1, 1), c.want) << c.x << "," << c.y;
        }
        // A width of 35 covers columns 0..34 and stops just short of the set pixel; 36 takes in
        // column 35.
        EXPECT_EQ(ImageRectCollide(bar, 100, 10, 0, 100, 10, 35, 2), 0);
        EXPECT_EQ(ImageRectCollide(bar, 100, 10, 0, 100, 10, 36, 2), 1);
        // Masks follow later drawing and a new mask colour.
        WritePixel(0, 0, int32_t(0xFFFFFFFF), ImageBuffer(bar, 0));
        // The collisions above have already used this image, so a mask kept from then would miss
        // the new pixel at (0, 0).
        EXPECT_EQ(ImageRectCollide(bar, 100, 10, 0, 100, 10, 1, 1), 1);
        MaskImage(bar, 255, 255, 255);
        // White is now the mask colour, so the pixel just written no longer counts.
        EXPECT_EQ(ImageRectCollide(bar, 100, 10, 0, 100, 10, 1, 1), 0);
        EXPECT_EQ(ImageRectCollide(bar, 100, 10, 0, 101, 10, 1, 1), 1);  // black now counts
    });
}

TEST(Images, BoxesThatOnlyTouchDoNotOverlap) {
    struct {
        int x1, y1, w1, h1, x2, y2, w2, h2, want;
    } cases[] = {
        {0, 0, 10, 10, 10, 0, 5, 5, 0}, {0, 0, 10, 10, 9, 9, 5, 5, 1}, {0, 0, 10, 10, 0, 10, 5, 5, 0},
        {5, 5, 1, 1, 0, 0, 10, 10, 1},  {0, 0, 0, 0, 0, 0, 5, 5, 0},
    };
    // Right and bottom edges are exclusive: a box at 0 of width 10 ends before 10, so one starting
    // at 10 misses it and one starting at (9, 9) shares a single pixel. A box of size 0 overlaps
    // nothing.
    for (auto c : cases) EXPECT_EQ(RectsOverlap(c.x1, c.y1, c.w1, c.h1, c.x2, c.y2, c.w2, c.h2), c.want);
}

TEST(Images, CopyAndGrabKeepPixelsHandlesAndMasks) {
    runGraphics([] {
        const int32_t image = imageOf(2, 1, {0xFFFF0000, 0xFF00FF00});
        HandleImage(image, 1, 0);
        MaskImage(image, 0, 255, 0);
        // Copied after the handle and mask are set, so the checks below show that both travel with
        // the pixels.
        const int32_t copy = CopyImage(image);
        EXPECT_EQ(ImageXHandle(copy), 1);
        EXPECT_EQ(rgb(1, 0, ImageBuffer(copy, 0)), 0x00FF00u);
        canvasOf(4, 1);
        Cls();
        DrawImage(copy, 1, 0, 0);  // handle 1: lands at 0; green is masked
        EXPECT_EQ(rgb(0, 0), 0xFF0000u);
        // Black from Cls, not green: the copy kept the mask colour of its source.
        EXPECT_EQ(rgb(1, 0), 0u);
        WritePixel(3, 0, int32_t(0xFF0000FF), 0);
        GrabImage(copy, 3, 0, 0);  // takes x 2..3 of the buffer
        // Buffer column 3 lands in frame column 1, because the grab starts at 3 minus the handle,
        // 2.
        EXPECT_EQ(rgb(1, 0, ImageBuffer(copy, 0)), 0x0000FFu);
    });
}

TEST(Images, FreedOrFramelessImagesAreRefused) {
    RecordingSink sink = runGraphics([] {
        const int32_t image = CreateImage(4, 4, 1);
        // The buffer is current while its image is freed, so drawing has to fall back to the front
        // buffer instead of pointing at freed pixels.
        SetBuffer(ImageBuffer(image, 0));
        FreeImage(image);
        EXPECT_EQ(GraphicsBuffer(), FrontBuffer());
        FreeImage(image);   // unknown values are ignored
        FreeImage(123456);
        // Unlike FreeImage, drawing with a stale handle is an error. It ends the program, so it
        // comes last.
        DrawImage(image, 0, 0, 0);
    });
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "!Image does not exist");

    // An image with no frames can be created; only using frame 0 fails, and with the frame
    // message, not the missing-image one.
    sink = runGraphics([] { DrawImage(CreateImage(10, 10, 0), 0, 0, 0); });
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "!Image frame out of range");

    // The first image is valid, so the message proves that the second handle is checked as well.
    sink = runGraphics([] { ImagesCollide(CreateImage(1, 1, 1), 0, 0, 0, 77777, 0, 0, 0); });
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "!Image does not exist");
}

TEST(Pictures, TextureFlagsSetAlphaAndFitBySampling) {
    runGraphics([] {
        struct {
            const char* file;
            int32_t flags;
            int x, y;
            uint32_t argb;
        } cases[] = {
            {"alpha.png", 0x10002, 1, 0, 0x8000FF00},    // the picture's own alpha
            {"rgb.png", 0x10002, 0, 0, 0x55FFFFFF},      // no alpha: mean of the channels, white
            {"rgb.png", 0x10003, 0, 0, 0x55FF0000},      // ... keeping the colour
            {"rgb.png", 0x10006, 0, 1, 0x00000000},      // alpha and masked: black is clear
            {"rgb.png", 0x10006, 0, 0, 0xFFFF0000},
            {"palette.png", 0x10002, 1, 0, 0x00000000},  // 3 wide fitted to 4: column 1 samples 0
            {"palette.png", 0x10002, 3, 0, 0xFF0000FF},
        };
        for (auto c : cases) {
            // Loads the canvas straight from the display, so the full ARGB value can be compared,
            // alpha included. Pure red has the channel mean 255 / 3 = 85, the alpha 0x55 in the
            // table. For the 3-wide picture fitted to 4, column 3 samples 3 * 3 / 4 = 2, the blue
            // pixel.
            gxCanvas* canvas = displayOf().loadCanvas(picture(c.file), c.flags);
            ASSERT_NE(canvas, nullptr) << c.file;
            EXPECT_EQ(canvas->readPixelFast(c.x, c.y), c.argb) << c.file << " flags " << std::hex << c.flags;
            // The canvas belongs to no image handle here, so the test frees it itself.
            displayOf().freeCanvas(canvas);
        }
    });
}
