// tests/graphics/display_test.cpp: drivers and modes, opening graphics modes,
// the buffers each mode gives, Flip's repaint rule and gamma.
#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "graphics_support.h"
#include "host/gxhost.h"
#include "language/str.h"

// Each test hands a lambda to runGraphics or runGraphicsQuiet, which runs it as the main routine
// of a new program, so displays do not carry over between tests. Inside it, graphics commands are
// called and their effects read back through query commands, pixels or the current gxHost. A
// command that raises an error ends the routine early, so those tests judge the outcome
// afterwards, from the returned sink or from flags captured by reference.
TEST(Display, ProgramStartsWithA400By300WindowOnTheFrontBuffer) {
    runGraphics([] {
        EXPECT_EQ(GraphicsWidth(), 400);
        EXPECT_EQ(GraphicsHeight(), 300);
        EXPECT_EQ(GraphicsBuffer(), FrontBuffer());
        EXPECT_EQ(gxHost::current()->graphicsState(), 2);
        const int depth = GraphicsDepth();
        EXPECT_TRUE(depth == 16 || depth == 24 || depth == 32) << depth;
    });
}

TEST(Display, ModeArgumentPicksWindowScaledOrFullScreen) {
    struct {
        int mode;
        bool is3D;
        // State 2 is a window, 3 full screen and 1 a scaled window. Mode 0 gives 2 here because
        // runGraphics has debug mode on.
        int state;
    } cases[] = {
        {0, false, 2}, {1, false, 3}, {2, false, 2}, {3, false, 1}, {1, true, 3}, {2, true, 2}, {3, true, 1},
    };
    for (auto c : cases) {
        runGraphics([&] {
            if (c.is3D) Graphics3D(320, 240, 0, c.mode);
            else Graphics(320, 240, 0, c.mode);
            EXPECT_EQ(gxHost::current()->graphicsState(), c.state) << "mode " << c.mode << " 3D " << c.is3D;
            EXPECT_EQ(GraphicsWidth(), 320);
            EXPECT_EQ(GraphicsHeight(), 240);
            // Graphics leaves the front buffer current, Graphics3D the back buffer.
            EXPECT_EQ(GraphicsBuffer(), c.is3D ? BackBuffer() : FrontBuffer());
        });
    }
}

TEST(Display, ModeZeroIsFullScreenWithoutTheDebugFlag) {
    // No mode yields -1, so a routine that stops before storing the state fails the check below.
    int state = -1;
    runGraphicsQuiet([&] {
        Graphics(320, 240, 0, 0);
        state = gxHost::current()->graphicsState();
    });
    EXPECT_EQ(state, 3);
}

TEST(Display, IllegalModesAndFailedOpensRaiseTheirTexts) {
    struct {
        void (*call)();
        const char* message;
    } cases[] = {
        {[] { Graphics(320, 240, 0, 4); }, "!Illegal Graphics mode"},
        {[] { Graphics(320, 240, 0, -1); }, "!Illegal Graphics mode"},
        {[] { Graphics3D(320, 240, 0, 7); }, "!Illegal Graphics3D mode"},
        {[] { Graphics(0, 240, 0, 2); }, "!Unable to set graphics mode"},
        {[] { Graphics(320, 240, 8, 1); }, "!Unable to set graphics mode"},
    };
    for (auto c : cases) {
        bool afterwards = false;
        // The raised error leaves the routine inside c.call(), so afterwards keeps its false.
        RecordingSink sink = runGraphics([&] {
            c.call();
            afterwards = true;
        });
        EXPECT_FALSE(afterwards);
        // ASSERT rather than EXPECT, because the next line indexes the first message.
        ASSERT_EQ(sink.messages.size(), 1u);
        EXPECT_EQ(sink.messages[0], c.message);
    }
    // A failed open leaves no display behind: the next program starts afresh.
    runGraphics([] { EXPECT_EQ(GraphicsWidth(), 400); });
}

TEST(Display, WindowedBuffersSharePixelsFullScreenBuffersFlip) {
    runGraphics([] {
        Graphics(64, 48, 0, 2);
        SetBuffer(BackBuffer());
        Color(255, 0, 0);
        Plot(3, 4);
        // The mask drops the top byte, leaving red, green and blue to compare.
        EXPECT_EQ(ReadPixel(3, 4, FrontBuffer()) & 0xFFFFFF, 0xFF0000);

        Graphics(64, 48, 32, 1);
        SetBuffer(BackBuffer());
        Color(0, 255, 0);
        Plot(3, 4);
        EXPECT_EQ(ReadPixel(3, 4, FrontBuffer()) & 0xFFFFFF, 0);
        Flip(0);
        EXPECT_EQ(ReadPixel(3, 4, FrontBuffer()) & 0xFFFFFF, 0x00FF00);
        // Black here shows that Flip swapped the buffers: a copy would have left the green pixel
        // in the back buffer too.
        EXPECT_EQ(ReadPixel(3, 4, BackBuffer()) & 0xFFFFFF, 0);
    });
}

TEST(Display, FlipRepaintsOnlyWhatChanged) {
    runGraphics([] {
        Graphics(800, 600, 0, 2);
        gxHost& host = *gxHost::current();
        SetBuffer(BackBuffer());
        Cls();
        Flip(0);
        // Taken after the first Flip, so uploads from opening and clearing the display are not
        // counted.
        const uint64_t afterFirst = host.uploadCount();
        Flip(0);
        Flip(0);
        EXPECT_EQ(host.uploadCount(), afterFirst);
        Plot(1, 1);
        Flip(0);
        // One changed pixel must cost exactly one upload, while the two idle flips above cost
        // none.
        EXPECT_EQ(host.uploadCount(), afterFirst + 1);
    });
}

TEST(Display, EndGraphicsReturnsToTheDefaultWindow) {
    runGraphics([] {
        // Differs from the default in height, width and current buffer, so the first three checks
        // fail if EndGraphics does nothing.
        Graphics3D(320, 200, 0, 2);
        EndGraphics();
        EXPECT_EQ(GraphicsWidth(), 400);
        EXPECT_EQ(GraphicsHeight(), 300);
        EXPECT_EQ(GraphicsBuffer(), FrontBuffer());
        EXPECT_EQ(gxHost::current()->graphicsState(), 2);
    });
}

TEST(Display, GammaTablesWithoutAGammaControlAreTheIdentity) {
    runGraphics([] {
        for (int i : {0, 1, 128, 255}) {
            EXPECT_FLOAT_EQ(GammaRed(i), float(i));
            EXPECT_FLOAT_EQ(GammaBlue(i + 256), float(i));  // index wraps at 256
        }
        // Values are clamped to 0 to 255: 300 is stored as 255, -5 as 0, and 100 is kept. Each
        // channel has its own index.
        SetGamma(10, 11, 12, 300.0f, -5.0f, 100.0f);
        EXPECT_FLOAT_EQ(GammaRed(10), 255.0f);
        EXPECT_FLOAT_EQ(GammaGreen(11), 0.0f);
        EXPECT_FLOAT_EQ(GammaBlue(12), 100.0f);
        UpdateGamma(0);
    });
}

TEST(Display, DriversAndModeListsRespectTheirIndexes) {
    RecordingSink sink = runGraphics([] {
        ASSERT_GE(CountGfxDrivers(), 1);
        EXPECT_FALSE(Str(GfxDriverName(1)).empty());
        SetGfxDriver(1);
        const int modes = CountGfxModes();
        // Mode indexes start at 1 and include the count itself.
        for (int m = 1; m <= modes; ++m) {
            EXPECT_TRUE(GfxModeExists(GfxModeWidth(m), GfxModeHeight(m), GfxModeDepth(m)));
            const int d = GfxModeDepth(m);
            EXPECT_TRUE(d == 16 || d == 24 || d == 32) << d;
        }
        EXPECT_FALSE(GfxModeExists(3, 5, 16));
        SetGfxDriver(1);  // empties the list
        // With the list empty even index 1 is out of range, and the error ends the routine, so
        // this call must come last.
        GfxModeWidth(1);
    });
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "!Illegal graphics mode index");

    // The first index past the last driver, since drivers also count from 1.
    sink = runGraphics([] { GfxDriverName(CountGfxDrivers() + 1); });
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0], "!Illegal graphics driver index");
}

TEST(Display, EndRequestEndsTheProgramAtTheNextFlip) {
    bool afterFlip = false;
    RecordingSink sink = runGraphics([&] {
        // The request alone does not stop the routine; the Flip after it does, and does not
        // return.
        gxHost::current()->requestEnd();
        Flip(1);
        afterFlip = true;
    });
    EXPECT_FALSE(afterFlip);
    // Ending on request is a normal end, so no error text is expected.
    EXPECT_TRUE(sink.messages.empty());
}
