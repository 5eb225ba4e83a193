// The frame loop's timing, the quick trigonometry tables, the overlay
// arithmetic, the save folder, and start-up stopping with the name of a
// missing data file.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "audio/audio.h"
#include "engine3d/scene/entity_commands.h"
#include "game/objects.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "language/math_commands.h"
#include "startup/replay/replay.h"
#include "support/run_program.h"

using namespace ptep;

using GameFlow = GameFolder;

// Checks how elapsed time is split into 33-unit ticks and a leftover fraction. An elapsed 50 gives
// one tick and 17/33 left over. Up to 30 whole ticks are run, so 1022 gives 30 with 32/33 left; at
// 1023 a 31st would be due, and the backlog is dropped for one tick and a tween of 1/33.
TEST_F(GameFlow, TicksDueAndTheDroppedBacklog) {
    struct Case {
        int elapsed, ticks;
        float tween;
        bool reset;
    };
    const Case cases[] = {
        {4, 0, 4.0f / 33, false},    {33, 1, 0, false},       {50, 1, 17.0f / 33, false},
        {990, 30, 0, false},         {1022, 30, 32.0f / 33, false},  // 30 ticks of backlog all run
        {1023, 1, 1.0f / 33, true},  {2000, 1, 1.0f / 33, true},     // a frame 2 s late runs one tick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        // Set again on each pass because a dropped backlog moves this shared clock to the current
        // time; in the other cases it must still read 5000 after the call.
        ptep::time = 5000;
        const frameticks due = frametiming(c.elapsed, 33, 5000 + c.elapsed);
        EXPECT_EQ(due.ticks, c.ticks);
        EXPECT_FLOAT_EQ(due.tween, c.tween);
        EXPECT_EQ(ptep::time, c.reset ? 5000 + c.elapsed : 5000);
    }
}

// The table holds 3600 entries, one per tenth of a degree, so index 900 is 90 degrees. An angle is
// multiplied by ten, rounded and wrapped into the table: -725 becomes -7250, and adding three
// turns of 3600 gives 3550.
TEST_F(GameFlow, QuickSineAndCosine) {
    makesincostables();
    EXPECT_EQ(sinarray(0), 0.0f);
    EXPECT_NEAR(sinarray(900), 1.0f, 1e-6);
    EXPECT_EQ(qsin(-0.05f), sinarray(0));            // Int(-0.5) rounds to the even 0
    EXPECT_EQ(qsin(-0.1f), sinarray(3599));
    EXPECT_EQ(qsin(360.0f), sinarray(0));
    EXPECT_EQ(qsin(0.25f), sinarray(2));             // Int(2.5) rounds to the even 2
    EXPECT_EQ(qsin(-725.0f), sinarray(3550));
    EXPECT_NEAR(qcos(90.0f), 0.0f, 1e-4);
    EXPECT_NEAR(qcos(180.0f), -1.0f, 1e-4);
    // The table's angle accumulates in single precision and drifts by about
    // a hundredth of a degree towards 360.
    for (int i = 0; i < 3600; i += 7) EXPECT_NEAR(qsin(i / 10.0f), std::sin(i / 10.0 * M_PI / 180), 4e-4) << i;
}

TEST_F(GameFlow, OverlayArithmetic) {
    // Exact powers stay as they are, other sizes go up to the next one, and anything below 1 gives
    // 1.
    const std::pair<int, int> powers[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {256, 256}, {257, 512}};
    for (const auto& [n, p] : powers) EXPECT_EQ(pow2(n), p) << n;
    EXPECT_EQ(pow2combined(800, 600), 1024);
    // The larger side decides: 100 alone would need 128, but 300 needs 512.
    EXPECT_EQ(pow2combined(100, 300), 512);
    // Linear from the first value to the second: -100 + 200 * 0.55625 = 11.25. The next line runs
    // downward, 75 - 150 * 0.695 = -29.25.
    EXPECT_NEAR(loadinterpolate(-100, 100, 0.55625f), 11.25f, 1e-4);
    EXPECT_NEAR(loadinterpolate(75, -75, 0.695f), -29.25f, 1e-4);
    EXPECT_FLOAT_EQ(loadinterpolate(0, 100, 219.0f / 800), 27.375f);
}

TEST_F(GameFlow, SaveFolderIsMadeUnderTheDataHome) {
    // Neither this folder nor PTEP exists yet, so the set-up has to create both levels. The space
    // in the name must survive too.
    const std::string home = dir_ + "/data home";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setupappdatadir();
    EXPECT_EQ(savingenabled, 1);
    EXPECT_TRUE(std::filesystem::is_directory(home + "/PTEP"));
    // The stored path ends in a backslash, so a file name can be appended directly.
    EXPECT_EQ(appdatadir, home + "/PTEP\\");
    EXPECT_EQ(getappdir("config.dat"), home + "/PTEP\\config.dat");

    // A data home that cannot be written: the game runs without saving.
    const std::string locked = dir_ + "/locked";
    std::filesystem::create_directories(locked);
    // Read and enter without write, so PTEP cannot be created inside.
    chmod(locked.c_str(), 0500);
    setenv("XDG_DATA_HOME", locked.c_str(), 1);
    setupappdatadir();
    // Root is not held back by the mode bits, so the failure can only be expected for other users.
    if (geteuid() != 0) {
        EXPECT_EQ(savingenabled, 0);
    }
    chmod(locked.c_str(), 0700);

    // A relative data home is ignored in favour of the home folder.
    setenv("XDG_DATA_HOME", "relative", 1);
    // The environment belongs to the whole process; the old value is kept so that later tests do
    // not see the scratch folder as home.
    const std::string oldhome = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", dir_.c_str(), 1);
    EXPECT_EQ(getspecialfolderlocation(26), dir_ + "/.local/share");
    EXPECT_EQ(getspecialfolderlocation(5), "");
    setenv("HOME", oldhome.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
}

TEST_F(GameFlow, MissingDataFilesStopStartUpWithTheirNames) {
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    struct Case {
        const char* remove;
        const char* message;
    };
    const Case cases[] = {
        {"sprites/loading/ldng_bg.png", "!Unable to load sprites\\loading\\ldng_bg.png"},
        {"obstacles.xml", "!Unable to open xmlfile: obstacles.xml"},
        {"mainmenu.xml", "!Unable to open xmlfile: mainmenu.xml"},
        {"audio/jelly_hit.ogg", "!audio\\jelly_hit.ogg"},
    };
    // The game folder is written anew on each pass, which restores the file removed by the
    // previous one and leaves a single file missing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remove);
        writegamefolder();
        std::filesystem::remove(c.remove);
        // A frame limit ends the run should the game not stop by itself.
        kvRunOptions run;
        run.virtualStepUs = 16667;
        run.frameLimit = 1000;
        ASSERT_FALSE(kvPrepareRun(run));
        const RecordingSink sink = runMain(gamemain, "");
        // Must stop the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(sink.messages.empty());
        EXPECT_EQ(sink.messages.back(), c.message);
    }
    unsetenv("XDG_DATA_HOME");
}

namespace {
// The routine given to runMain captures nothing, so it hands its results to the checks through
// these variables.
int musicChannels[4];
int musicPlaying[4];
std::string musicTags[3];
}  // namespace

TEST_F(GameFlow, MusicFollowsTheScreenAndTheConfiguration) {
    const std::string twoseconds = sound(44100);
    put("music\\main0.ogg", twoseconds);
    put("music\\storymap.ogg", twoseconds);
    const RecordingSink sink = runMain([] {
        initglobals();
        currentxmlfile = "mainmenu";
        updatemusic();
        musicChannels[0] = musicchannel;
        musicTags[0] = currenttag;
        updatemusic();  // same tag, still playing: no restart
        musicChannels[1] = musicchannel;
        // An object with this model is what switches the tag from mainmenu to storymap.
        objects.push_back({});
        objects.back().model = "storybacking";
        updatemusic();  // the tag changes while the track still plays
        musicChannels[2] = musicchannel;
        musicTags[1] = currenttag;
        musicPlaying[2] = ChannelPlaying(musicchannel);
        objects.clear();
        ismusicon = 0;
        updatemusic();
        musicPlaying[3] = ChannelPlaying(musicchannel);
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_NE(musicChannels[0], 0);
    EXPECT_EQ(musicTags[0], "mainmenu");
    EXPECT_EQ(musicChannels[1], musicChannels[0]);
    // A different channel shows that a new track was started, not merely the tag renamed.
    EXPECT_NE(musicChannels[2], musicChannels[0]);
    EXPECT_EQ(musicTags[1], "storymap");
    EXPECT_EQ(musicPlaying[2], 1);
    EXPECT_EQ(musicPlaying[3], 0);
}

namespace {
int pauseResults[6];
}  // namespace

TEST_F(GameFlow, PauseMenuOpensOnlyInPlayableLevels) {
    writegamefolder();
    const RecordingSink sink = runMain([] {
        Graphics3D(800, 600, 32, 2);
        initglobals();
        pivot2 = CreatePivot();
        pivot1 = CreatePivot(pivot2);
        precachedir("sprites\\paused\\");
        struct Case {
            const char* file;
            int stats, gameover;
        };
        const Case cases[] = {{"mainmenu", 0, 0},
                              {"levels\\prehistoric\\1", 1, 0},
                              {"levels\\prehistoric\\1", 0, 5},
                              {"levels\\prehistoric\\1", 0, 0}};
        int k = 0;
        // The playable level comes last because it leaves the menu open for the calls after the
        // loop.
        for (const Case& c : cases) {
            currentxmlfile = c.file;
            instats = c.stats;
            ingameover = c.gameover;
            skipflip = 10;
            initpausemenu();
            // Packs two results into one number: 10 means the menu stayed shut and skipflip was
            // untouched, 102 means it opened and skipflip became 2.
            pauseResults[k++] = inpausemenu * 100 + skipflip;
        }
        // Back to 10, so that a second opening would show up as 2.
        skipflip = 10;
        initpausemenu();  // already open: nothing changes
        pauseResults[4] = skipflip;
        destroypausemenu();
        pauseResults[5] = inpausemenu * 100 + pausedbacking;
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(pauseResults[0], 10);
    EXPECT_EQ(pauseResults[1], 10);
    EXPECT_EQ(pauseResults[2], 10);
    EXPECT_EQ(pauseResults[3], 102);
    EXPECT_EQ(pauseResults[4], 10);
    EXPECT_EQ(pauseResults[5], 0);
}
