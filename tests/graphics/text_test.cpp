// tests/graphics/text_test.cpp: fonts (a fixed font file and fontconfig
// lookups), measuring, Text placement and colour, and the console commands.
#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "graphics/graphics_state.h"
#include "graphics/images.h"
#include "graphics/text.h"
#include "graphics_support.h"
#include "host/gxhost.h"
#include "host/input_event.h"
#include "language/str.h"

namespace {

// Draws text and judges it by reading pixels back: two renderings are compared point by point, or
// lit pixels are counted as ink. canvasOf() makes a new image the target of later drawing and
// fixedFont() selects the font for later measuring and drawing, so the order of these calls
// decides where and how Text appears. The console tests work on the front buffer and also check
// the cursor kept in gfx().
int32_t canvasOf(int w, int h) {
    const int32_t image = CreateImage(w, h, 1);
    SetBuffer(ImageBuffer(image, 0));
    return ImageBuffer(image, 0);
}

// One known font file keeps the measurements independent of the fonts installed on the machine.
int32_t fixedFont(int height = 16, int underline = 0) {
    const int32_t font = LoadFont(Str(KV_FONT_FILE), height, 0, 0, underline);
    EXPECT_NE(font, 0);
    SetFont(font);
    return font;
}

// Pixels of two buffers over a region differ nowhere.
void expectSame(int32_t a, int32_t b, int x0, int x1, int h) {
    // x1 and h are exclusive. A mismatch ends only this helper, so the calling test goes on with
    // its next check.
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x) ASSERT_EQ(ReadPixel(x, y, a), ReadPixel(x, y, b)) << x << "," << y;
}

// Ink is any pixel that is not black, so the count means something only for coloured text on a
// black canvas.
int inkIn(int32_t buffer, int w, int h) {
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) n += (ReadPixel(x, y, buffer) & 0xFFFFFF) != 0;
    return n;
}

}  // namespace

TEST(Fonts, DefaultFontAndFixedFileMetrics) {
    runGraphics([] {
        // Read before any font is loaded, so this is the default font's height.
        EXPECT_EQ(FontHeight(), 12);
        fixedFont(16);
        EXPECT_EQ(FontHeight(), 16);
        EXPECT_EQ(StringHeight(Str("anything")), 16);
        const int one = StringWidth(Str("a"));
        EXPECT_GT(one, 0);
        EXPECT_EQ(StringWidth(Str("abc")), 3 * one);  // a monospaced face
        EXPECT_GE(FontWidth(), one);
        // Characters outside the font count as its default character.
        EXPECT_EQ(StringWidth(Str(std::string("\x01\x02", 2))), 2 * StringWidth(Str("?")));
    });
}

TEST(Fonts, UnknownNamesFallBackAsFontconfigSubstitutes) {
    RecordingSink sink = runGraphics([] {
        EXPECT_NE(LoadFont(Str("no such family at all"), 12, 0, 0, 0), 0);
        EXPECT_NE(LoadFont(Str("missing-file.ttf"), 12, 1, 1, 0), 0);
        EXPECT_NE(LoadFont(Str("arial"), 20, 0, 0, 0), 0);
        // No LoadFont call returned this handle, so it must be the one error recorded; the three
        // substituted fonts above add no message.
        SetFont(424242);
    });
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "!Font does not exist");
}

TEST(Text, CentringShiftsByHalfTheStringWidth) {
    runGraphics([] {
        fixedFont();
        const int32_t a = canvasOf(200, 40);
        Text(100, 20, Str("Centre"), 1, 1);
        const int w = StringWidth(Str("Centre"));
        const int32_t b = canvasOf(200, 40);
        // The same place worked out by hand: half the measured width to the left, and half the
        // height of 16 up, which is y = 12.
        Text(100 - w / 2, 20 - 16 / 2, Str("Centre"));
        expectSame(a, b, 0, 200, 40);
        // Guards against two blank canvases passing as equal.
        EXPECT_GT(inkIn(a, 200, 40), 0);
    });
}

TEST(Text, ClippedLeadingCharactersKeepTheRestInPlace) {
    runGraphics([] {
        fixedFont();
        const int32_t a = canvasOf(120, 20);
        Text(0, 0, Str("ABCDEFGH"));
        const int32_t b = canvasOf(120, 20);
        // The viewport covers x 25 to 119. Text still starts from x 0 of the canvas, so the
        // visible letters must match the unclipped ones exactly.
        Viewport(25, 0, 95, 20);
        Text(0, 0, Str("ABCDEFGH"));
        Viewport(0, 0, 120, 20);
        expectSame(a, b, 25, 120, 20);
        EXPECT_EQ(inkIn(b, 25, 20), 0);
    });
}

TEST(Text, TextKeepsItsExactColourAtEveryDepthAndBlackBecomesNearBlack) {
    // At depth 16 the low bits are lost: 255 reads back as 0xF8, or 0xFC in green, while the 0x10
    // that replaces black survives.
    struct {
        int depth;
        int r, g, b;
        uint32_t ink, paper;  // as each format reads them back
    } cases[] = {
        {32, 0, 0, 0, 0x000010, 0xFFFFFF}, {16, 0, 0, 0, 0x000010, 0xF8FCF8},
        {16, 255, 0, 0, 0xF80000, 0x000000}, {24, 10, 200, 30, 0x0AC81E, 0x000000},
    };
    for (auto c : cases) {
        runGraphics([&] {
            Graphics(64, 20, c.depth, 1);
            fixedFont();
            // Only the black-ink cases use white paper; near-black text would hardly stand out on
            // black.
            if (c.paper) ClsColor(255, 255, 255);
            Cls();
            Color(c.r, c.g, c.b);
            Text(0, 0, Str("M#"));
            int ink = 0, other = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 64; ++x) {
                    const uint32_t p = uint32_t(ReadPixel(x, y, 0)) & 0xFFFFFF;
                    // A pixel is ink, paper or stray, so one blended edge pixel is enough to fail
                    // the test.
                    if (p == c.ink) ++ink;
                    else if (p != c.paper) ++other;
                }
            EXPECT_GT(ink, 0) << "depth " << c.depth;
            EXPECT_EQ(other, 0) << "depth " << c.depth;  // no anti-aliasing, no stray colours
        });
    }
}

TEST(Text, UnderlineAddsInkUnderASpace) {
    runGraphics([] {
        fixedFont(16, 0);
        const int32_t plain = canvasOf(20, 16);
        Text(0, 0, Str(" "));
        // A space alone leaves no ink, so what the second canvas shows can only be the underline.
        EXPECT_EQ(inkIn(plain, 20, 16), 0);
        fixedFont(16, 1);
        const int32_t under = canvasOf(20, 16);
        Text(0, 0, Str(" "));
        EXPECT_GT(inkIn(under, 20, 16), 0);
    });
}

TEST(Console, PrintOnTheLastLineScrollsAndClearsTheStrip) {
    runGraphics([] {
        Graphics(64, 48, 0, 2);
        fixedFont();
        const int32_t front = FrontBuffer();
        WritePixel(0, 47, int32_t(0xFFFF0000), front);  // a marker on the bottom row
        // The strip uncovered by scrolling is filled with this colour, so it has to be set before
        // Print.
        ClsColor(0, 0, 255);
        Locate(0, 40);                                   // 40 + 16 passes 48 by 8
        Print(Str(""));
        EXPECT_EQ(uint32_t(ReadPixel(0, 39, front)) & 0xFFFFFF, 0xFF0000u);  // moved up by 8
        EXPECT_EQ(uint32_t(ReadPixel(5, 47, front)) & 0xFFFFFF, 0x0000FFu);  // cleared strip
        EXPECT_EQ(gfx().cursorX, 0);
        // The line started at 40, moved up by 8 to 32 and then advanced by the font height of 16.
        EXPECT_EQ(gfx().cursorY, 48);
        Write(Str("ab"));
        // Write adds no line break, so the cursor stays behind the two characters.
        EXPECT_EQ(gfx().cursorX, 2 * StringWidth(Str("a")));
    });
}

TEST(Console, LocateClampsToTheFrontBuffer) {
    runGraphics([] {
        Locate(-5, 99999);
        EXPECT_EQ(gfx().cursorX, 0);
        // The limits are the buffer's full width and height, 400 and 300, so the cursor may rest
        // one past the last pixel.
        EXPECT_EQ(gfx().cursorY, 300);
        Locate(99999, -1);
        EXPECT_EQ(gfx().cursorX, 400);
        EXPECT_EQ(gfx().cursorY, 0);
        gxInputEvent enter;  // Enter at once: an empty line
        enter.type = gxInputEventType::KeyDown;
        enter.code = 28;
        enter.plainChar = 13;
        // The key is queued before Input is called, because Input waits for Enter and would
        // otherwise not return.
        gxHost::current()->deliverInput(enter);
        EXPECT_EQ(Str(Input(Str("? "))), "");
    });
}
