// tests/graphics/movie_test.cpp: playing the generated movies into buffers:
// frame colours at the movie's size and stretched, playing to the end, bad
// files and handles, and movies going with the display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "graphics/graphics.h"
#include "graphics/images.h"
#include "graphics/movies.h"
#include "graphics_support.h"
#include "language/str.h"
#include "support/loaded_libraries.h"

namespace {

// The colours of the fixture's ten frames, in order (tools/make_movie_fixtures.cpp).
constexpr uint32_t kFrameColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0xFFFF00,
                                      0x00FFFF, 0xFF00FF, 0x808080, 0xFF8000, 0x000000};

std::string movie(const char* name) { return std::string(KV_MOVIE_DIR) + "/" + name; }

int32_t openMovie(const char* name) { return OpenMovie(Str(movie(name))); }

uint32_t rgb(int x, int y, int32_t buffer = 0) { return uint32_t(ReadPixel(x, y, buffer)) & 0xFFFFFF; }

int distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return d;
}

// The frame a pixel shows: the index of the nearest frame colour, or -1 when
// none is close (video coding and a 16-bit display stay well within 24).
int frameOf(uint32_t pixel) {
    for (int i = 0; i < 10; ++i)
        if (distance(pixel, kFrameColours[i]) <= 24) return i;
    return -1;
}

// Draws until DrawMovie returns 0 (at most five seconds), returning the
// frames seen at (x, y) one per draw.
std::vector<int> playToEnd(int32_t m, int x, int y) {
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!DrawMovie(m, x, y)) return seen;
        seen.push_back(frameOf(rgb(x, y)));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ADD_FAILURE() << "the movie did not end";
    return seen;
}

}  // namespace

// FFmpeg is loaded by the first movie opened, not by starting the graphics
// module. Checked in a freshly started copy of this test program, where no
// earlier test has opened a movie.
TEST(Movies, FfmpegLoadsWhenTheFirstMovieOpens) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int code = 0;
            runGraphics([&code] {
                for (const char* lib : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"})
                    if (libraryLoaded(lib)) code = 1;
                if (code) return;
                const int32_t m = openMovie("movie.avi");
                if (m == 0 || MovieWidth(m) != 32 || DrawMovie(m) != 1) code = 2;
                else if (!libraryLoaded("libavformat") || !libraryLoaded("libswscale")) code = 3;
            });
            std::exit(code);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Movies, RegisteredAtTheEndOfTheGraphicsGroup) {
    const auto commands = graphicsCommands();
    ASSERT_EQ(commands.size(), 109u);
    const char* expected[] = {"%OpenMovie$file",    "%DrawMovie%movie%x=0%y=0%w=-1%h=-1",
                              "%MovieWidth%movie",  "%MovieHeight%movie",
                              "%MoviePlaying%movie", "CloseMovie%movie"};
    for (size_t i = 0; i < 6; ++i) EXPECT_STREQ(commands[103 + i].declaration, expected[i]);
}

TEST(Movies, PlaysFramesInOrderAtItsOwnSizeUntilTheEnd) {
    for (const char* file : {"movie.avi", "silent.avi"}) {
        runGraphics([file] {
            const int32_t m = openMovie(file);
            ASSERT_NE(m, 0) << file;
            EXPECT_EQ(MovieWidth(m), 32);
            EXPECT_EQ(MovieHeight(m), 24);
            EXPECT_EQ(MoviePlaying(m), 1);
            // The first draw shows the first frame at the movie's size.
            ASSERT_EQ(DrawMovie(m, 5, 7), 1);
            for (auto [x, y] : {std::pair{5, 7}, {36, 30}, {20, 18}}) EXPECT_EQ(frameOf(rgb(x, y)), 0) << x << "," << y;
            for (auto [x, y] : {std::pair{4, 7}, {37, 7}, {5, 31}}) EXPECT_EQ(rgb(x, y), 0u) << x << "," << y;

            const std::vector<int> seen = playToEnd(m, 5, 7);
            ASSERT_FALSE(seen.empty());
            for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]) << "draw " << i;
            EXPECT_GE(seen.back(), 5) << "far too few frames before the end";
            EXPECT_EQ(MoviePlaying(m), 0);
            EXPECT_EQ(DrawMovie(m), 0);
            CloseMovie(m);
        });
    }
}

// On a virtual clock of 100 ms a Flip (the movie's frame time) every
// frame shows exactly once.
TEST(Movies, FollowTheProgramClockFrameByFrame) {
    kvClockSetVirtual(100000);
    runGraphics([] {
        const int32_t m = openMovie("movie.avi");
        ASSERT_NE(m, 0);
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(DrawMovie(m), 1) << i;
            EXPECT_EQ(frameOf(rgb(0, 0)), i);
            Flip(0);
        }
        EXPECT_EQ(DrawMovie(m), 0);
        EXPECT_EQ(MoviePlaying(m), 0);
    });
    kvClockSetVirtual(0);
}

TEST(Movies, StretchesIntoAnyRectangleOfTheCurrentBuffer) {
    runGraphics([] {
        const int32_t m = openMovie("movie.avi");
        ASSERT_NE(m, 0);
        // Origin and viewport of the buffer do not apply.
        Origin(50, 50);
        Viewport(0, 0, 10, 10);
        ASSERT_EQ(DrawMovie(m, 10, 20, 100, 50), 1);
        Origin(0, 0);
        Viewport(0, 0, GraphicsWidth(), GraphicsHeight());
        for (auto [x, y] : {std::pair{10, 20}, {109, 69}, {60, 40}}) EXPECT_EQ(frameOf(rgb(x, y)), 0) << x << "," << y;
        for (auto [x, y] : {std::pair{9, 20}, {110, 20}, {10, 70}}) EXPECT_EQ(rgb(x, y), 0u) << x << "," << y;

        // Rectangles across the edges are clipped; empty ones draw nothing.
        Cls();
        EXPECT_EQ(DrawMovie(m, -16, -12), 1);
        EXPECT_EQ(frameOf(rgb(0, 0)), 0);
        EXPECT_EQ(rgb(16, 12), 0u);
        EXPECT_EQ(DrawMovie(m, GraphicsWidth() - 4, GraphicsHeight() - 4, 1000000, 1000000), 1);
        EXPECT_EQ(frameOf(rgb(GraphicsWidth() - 1, GraphicsHeight() - 1)), 0);
        EXPECT_EQ(DrawMovie(m, 0, 0, 0, 5), 1);
        EXPECT_EQ(DrawMovie(m, -2147483647, -2147483647, 2147483647, 2147483647), 1);

        // Any buffer: an image's.
        const int32_t image = CreateImage(8, 8);
        SetBuffer(ImageBuffer(image));
        EXPECT_EQ(DrawMovie(m, 0, 0, 8, 8), 1);
        EXPECT_EQ(frameOf(rgb(7, 7)), 0);
    });
}

TEST(Movies, BadFilesAndHandlesGiveZero) {
    runGraphics([] {
        for (const char* bad : {"missing.avi", "corrupt.avi"}) EXPECT_EQ(openMovie(bad), 0) << bad;
        // Not a movie, a folder, a device, a name that looks like another protocol.
        for (const char* bad : {"/etc/hostname", "/tmp", "/dev/zero", "pipe:0"}) EXPECT_EQ(OpenMovie(Str(bad)), 0) << bad;

        const int32_t m = openMovie("movie.avi");
        ASSERT_NE(m, 0);
        CloseMovie(m);
        // Nothing, a closed movie, another kind of object: a movie not playing.
        for (int32_t h : {0, -1, 123456789, m, BackBuffer()}) {
            EXPECT_EQ(DrawMovie(h), 0) << h;
            EXPECT_EQ(MoviePlaying(h), 0) << h;
            EXPECT_EQ(MovieWidth(h), 0) << h;
            EXPECT_EQ(MovieHeight(h), 0) << h;
            CloseMovie(h);
        }
    });
}

// The decoding library's own complaints about broken files reach the debug
// log of the run (and nothing reaches the program's output).
TEST(Movies, LibraryMessagesGoToTheDebugLog) {
    const RecordingSink sink = runGraphics([] {
        EXPECT_EQ(openMovie("corrupt.avi"), 0);
        const int32_t m = openMovie("truncated.avi");
        ASSERT_NE(m, 0);
        playToEnd(m, 0, 0);
        CloseMovie(m);
        Flip(0);  // the program idles: messages from decoding threads go out
    });
    bool logged = false;
    for (const std::string& line : sink.logs) logged = logged || line.rfind("FFmpeg: ", 0) == 0;
    EXPECT_TRUE(logged) << "no FFmpeg line among " << sink.logs.size() << " log lines";
}

TEST(Movies, TruncatedMovieEndsCleanly) {
    runGraphics([] {
        const int32_t m = openMovie("truncated.avi");
        ASSERT_NE(m, 0);
        const std::vector<int> seen = playToEnd(m, 0, 0);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), 0);
        EXPECT_LT(seen.back(), 9);
        EXPECT_EQ(MoviePlaying(m), 0);
    });
}

TEST(Movies, GoWithTheDisplay) {
    runGraphics([] {
        const int32_t m = openMovie("movie.avi");
        ASSERT_NE(m, 0);
        ASSERT_EQ(DrawMovie(m), 1);
        Graphics(320, 240, 0, 2);
        EXPECT_EQ(MoviePlaying(m), 0);
        EXPECT_EQ(MovieWidth(m), 0);
        EXPECT_EQ(DrawMovie(m), 0);
        // A movie left open at the end of the program is freed with it.
        EXPECT_NE(openMovie("movie.avi"), 0);
    });
}
