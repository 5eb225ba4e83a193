// The first start of the game and what it keeps, end to end with the
// generated data. As a program run: a start without a save folder opens the
// name entry, a run cut right after it has saved nothing, QUIT saves the new
// profile and the next start reads it back. In the test process, the whole
// first story with the mouse, the keyboard and the route bot: name entry,
// tutorial, the opening comic paged through, the story map, level 1 of the
// stone age won, the story map with level 2 open, QUIT, and a second start
// reading profile and progress back.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "frame_capture.h"
#include "game/friends.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "game_fixture.h"
#include "graphics/picture.h"
#include "route_bot.h"
#include "startup/replay/input_script.h"
#include "support/run_program.h"

using namespace routebot;

namespace {

// A text file with its line ends made "\n".
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::erase(s, '\r');
    return s;
}

// Where the in-process tests save the frames they draw.
std::string framefolder;

uint32_t pixel(const gxPicture& p, int x, int y) { return p.argb[size_t(y * p.width + x)] & 0xffffff; }

}  // namespace

class StoryRun : public GameFolder {
protected:
    ProcessResult run(const std::string& script, int frames, const std::string& shots, const std::string& captures) {
        put(dir_ + "/" + shots + ".kvi", script);
        const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir_ + "/save", "KORVO_RUN=", "SDL_AUDIODRIVER=dummy",
                                              "ALSOFT_DRIVERS=null"};
        std::vector<std::string> argv = {KV_PTEP_BIN,
                                         "--kv-virtual-clock=33",
                                         "--kv-frames=" + std::to_string(frames),
                                         "--kv-input=" + dir_ + "/" + shots + ".kvi",
                                         "--kv-capture=" + dir_ + "/" + shots,
                                         "--debug"};
        if (const char* keep = std::getenv("KV_STORY_SHOTS"))
            argv.push_back("--kv-capture-every=" + std::string(keep));
        else
            argv.push_back("--kv-capture-frames=" + captures);
        return runProcess(argv, env);
    }
    // A saved profile "ANNA" (medium difficulty) with `lives` lives and
    // `pending` points kept, and the game set to run in the test process
    // from the data folder on the virtual clock.
    void savedprofile(int lives, int pending) {
        std::string profile = "1\n!\nANNA\n1\n1\n0\n0\n" + std::to_string(lives) + "\n0\n";
        profile += std::to_string(pending) + "\n";
        for (int i = 0; i < 80; ++i) profile += "0\n";
        put("save/PTEP/playerprofiles.txt", profile);
        setenv("XDG_DATA_HOME", (dir_ + "/save").c_str(), 1);
        ASSERT_EQ(chdir(gamedatadir().c_str()), 0);
        kvClockSetVirtual(16667);  // the same clock readings, random seed included, every run
        framefolder = dir_;
    }
    gxPicture shot(const std::string& shots, int frame) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
        gxPicture p;
        EXPECT_TRUE(gxLoadPicture(dir_ + "/" + shots + name, p)) << name;
        return p;
    }
};

TEST_F(StoryRun, FirstStartNamesAProfileSavedOnlyAtTheEnd) {
    // No save folder at all: the name entry opens; a name typed and Return
    // lead to the main menu; nothing is saved then. QUIT ends the game,
    // which saves the new profile.
    const std::string script = "320 type ANNA\n345 key 28\n480 move 400 548\n500 click\n";
    const ProcessResult cut = run(script, 470, "cut", "470");
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/save/PTEP/playerprofiles.txt"));

    const ProcessResult first = run(script, 900, "a", "300,340,470");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const gxPicture empty = shot("a", 300), typed = shot("a", 340), menu = shot("a", 470);
    // The typed name shows in the entry field (dark letters on the light field).
    int letters = 0;
    for (int x = 220; x < 580; x += 2)
        if (pixel(typed, x, 305) != pixel(empty, x, 305)) ++letters;
    EXPECT_GT(letters, 10);
    // The main menu: the green PLAY button.
    const uint32_t play = pixel(menu, 240, 300);
    EXPECT_GT((play >> 8) & 0xff, (play >> 16) & 0xff) << std::hex << play;

    const std::string saved = slurp(dir_ + "/save/PTEP/playerprofiles.txt");
    EXPECT_EQ(saved.substr(0, saved.find('\n', saved.find("ANNA")) + 1), "1\n!\nANNA\n") << saved;
    // Difficulty medium, the opening comic not queued yet.
    EXPECT_NE(saved.find("ANNA\n1\n0\n"), std::string::npos) << saved.substr(0, 60);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/save/PTEP/highscores.txt"));

    // The second start reads the profile back: no name entry, the main menu
    // comes straight away.
    const ProcessResult second = run("", 470, "b", "470");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const gxPicture again = shot("b", 470);
    EXPECT_EQ(pixel(again, 240, 300), play);
}

namespace {

struct StoryState {
    bool nameentry = false, named = false, savedearly = false;
    std::string profilename;
    bool tutorialwon = false, levelwon = false, statsopen = false, quit = true;
    std::vector<std::string> comics;  // every comic shown, in order
    bool levelloaded = false;
    std::string fileafterlevel;
    int zone = 0, number = 0;
    int status1 = -1, available2 = -1, available3 = -1, pending = -1;
    std::string profilefile;  // as saved
    std::string name;
};
StoryState story, readback;

// Ticks until the level has ended and the main menu is loaded again.
void backtomenu() {
    for (int t = 0; t < 600 && currentxmlfile != "mainmenu"; ++t) logicframe();
    for (int t = 0; t < 5; ++t) logicframe();
}

// Feeds a script in the --kv-input language (frames counted from now) to
// the running game, one logic tick per script frame, for `frames` ticks.
void script(const std::string& text, int frames) {
    std::vector<kvScriptedInput> actions;
    if (const auto error = kvParseInputScript(text, actions)) {
        ADD_FAILURE() << *error;
        return;
    }
    size_t next = 0;
    for (int f = 0; f < frames; ++f) {
        for (; next < actions.size() && int(actions[next].frame) <= f; ++next)
            if (!actions[next].end) gxHost::current()->deliverInput(actions[next].event);
        logicframe();
    }
}

// Points at (x, y), clicks, and lets `frames` ticks pass. The pointer is put
// there until the game's pointer has it: the game re-centres the mouse now
// and then, and that move can arrive a few ticks late.
void click(int x, int y, int frames) {
    const std::string move = "0 move " + std::to_string(x) + " " + std::to_string(y) + "\n";
    const float gx = float(x) * 200 / 800 - 100, gy = 75 - float(y) * 150 / 600;
    script(move, 10);
    for (int t = 0; t < 30 && (std::fabs(gmousex - gx) > 0.5f || std::fabs(gmousey - gy) > 0.5f); ++t) script(move, 1);
    script("0 click\n", frames);
}

// Ticks until `done` holds (at most `limit`); false when it never did.
bool until(bool (*done)(), int limit) {
    for (int t = 0; t < limit; ++t) {
        if (done()) return true;
        logicframe();
    }
    return done();
}

// Loads a level file and lets `ticks` ticks pass.
void openlevel(const char* file, int ticks) {
    pendingfile = file;
    newfile = 1;
    for (int t = 0; t < ticks; ++t) logicframe();
}

bool named(const char* name) {
    for (const object3d& o : objects)
        if (o.name == name) return true;
    return false;
}

// A story-map button shows the grey ball of a locked level.
bool greyball(const gxPicture& p, int x, int y) {
    for (auto [dx, dy] : {std::pair{0, -14}, std::pair{-12, 0}}) {
        const uint32_t c = pixel(p, x + dx, y + dy);
        const int r = int(c >> 16) & 0xff, g = int(c >> 8) & 0xff, b = int(c & 0xff);
        if (std::abs(r - g) > 20 || std::abs(r - b) > 20) return false;
    }
    return true;
}

}  // namespace

TEST_F(StoryRun, FirstStartThroughLevelOneAndBack) {
    // The whole first story, in the test process on the virtual clock, with
    // the mouse and keyboard as the devices deliver them and the route bot
    // steering in the levels: no save folder; the name entry; the main menu;
    // the tutorial; back at the menu the opening comic, paged through; PLAY
    // and the story map; level 1 of the stone age won; the story map again
    // with level 1 done and level 2 open; back and QUIT, which saves; a
    // second start reads it all back.
    setenv("XDG_DATA_HOME", (dir_ + "/save").c_str(), 1);
    ASSERT_EQ(chdir(gamedatadir().c_str()), 0);
    kvClockSetVirtual(16667);  // the same clock readings, random seed included, every run
    framefolder = dir_;
    RecordingSink sink = runMain([] {
        gamestartup();
        story.nameentry = until([] { return named("enternamebacking"); }, 3000);
        script("0 type ANNA\n30 key 28\n", 200);
        story.named = !named("enternamebacking") && currentxmlfile == "mainmenu";
        story.profilename = currentplayerprofile ? currentplayerprofile->name : "";
        story.savedearly = std::filesystem::exists(framefolder + "/save/PTEP/playerprofiles.txt");

        click(520, 300, 20);  // TUTORIAL
        if (until([] { return currentxmlfile == "levels\\tutorial\\tutorial"; }, 600))
            story.tutorialwon = playlevel("levels/tutorial/tutorial", nullptr, 0, false).won;
        backtomenu();
        // The opening comic: drawn once its pages are in, then NEXT pages on
        // through the series until the menu comes back.
        for (int t = 0; t < 150; ++t) logicframe();
        captureframe(framefolder + "/comic.png");
        for (int i = 0; i < 10 && incomics; ++i) {
            if (story.comics.empty() || story.comics.back() != currentcomic) story.comics.push_back(currentcomic);
            click(720, 564, 100);  // NEXT
        }
        script("", 150);

        click(280, 300, 200);  // PLAY: the story map
        captureframe(framefolder + "/map0.png");
        script("0 move 55 78\n10 click\n20 click\n", 40);  // level 1, clicked twice
        story.levelloaded = until([] { return currentxmlfile == "levels\\prehistoric\\1"; }, 600);
        if (story.levelloaded) {
            const LevelResult level = playlevel("levels/prehistoric/1", nullptr, 0, false);
            story.levelwon = level.won;
            story.statsopen = instats != 0;
            for (int t = 0; t < 80; ++t) logicframe();  // the statistics come in
            captureframe(framefolder + "/stats.png");
        }
        // The statistics run out and the main menu comes back with the story
        // map's next level picked.
        backtomenu();
        story.fileafterlevel = currentxmlfile;
        story.zone = nextlevelzone;
        story.number = nextlevelnumber;
        story.status1 = currentplayerprofile ? currentplayerprofile->prehistoric[1] : -1;
        story.available2 = prehistoricavailable(2);
        story.available3 = prehistoricavailable(3);
        story.pending = currentplayerprofile ? currentplayerprofile->pendingscore : -1;
        script("", 150);
        click(280, 300, 200);  // PLAY
        captureframe(framefolder + "/map1.png");
        click(110, 555, 200);  // BACK
        click(400, 548, 200);  // QUIT ends the program here
        story.quit = false;
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    ASSERT_TRUE(story.nameentry) << "no name entry at the first start";
    EXPECT_TRUE(story.named);
    EXPECT_EQ(story.profilename, "ANNA");
    EXPECT_FALSE(story.savedearly) << "the profile was saved right after the name entry";
    ASSERT_TRUE(story.tutorialwon);

    // The opening comic: its three pages side by side (each with the green
    // hero in its pond scene) under the cream "click to go on" note, and the
    // blue NEXT button in front of the comic.
    const std::vector<std::string> comics = {"comics\\open1", "comics\\open2"};
    EXPECT_EQ(story.comics, comics);
    gxPicture comic;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/comic.png", comic));
    for (int x0 : {95, 305, 515})
        EXPECT_GT(countpixels(comic, x0, 185, x0 + 200, 380, [](int r, int g, int b) {
                      return g > 60 && g > r + 20 && g > b + 20;
                  }),
                  2500)
            << "page at " << x0;
    EXPECT_GT(countpixels(comic, 340, 80, 460, 160, [](int r, int g, int b) { return r > 200 && g > 180 && b > 120; }),
              3000);
    EXPECT_GT(countpixels(comic, 660, 550, 780, 578, [](int r, int g, int b) { return b > 180 && b > r + 60; }), 1000);

    ASSERT_TRUE(story.levelloaded) << "level 1 did not open from the story map";
    ASSERT_TRUE(story.levelwon);
    EXPECT_TRUE(story.statsopen);
    // The statistics: the red title across the top, the blue labels of the
    // rows at the left (the time bonus first, the total score last), their
    // red values at the right.
    gxPicture stats;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/stats.png", stats));
    auto red = [](int r, int g, int b) { return r > 170 && g < 130 && b < 130; };
    auto blue = [](int r, int g, int b) { return b > 180 && b > r + 60; };
    EXPECT_GT(countpixels(stats, 100, 60, 700, 135, red), 3000);
    EXPECT_GT(countpixels(stats, 60, 175, 400, 225, blue), 1500);
    EXPECT_GT(countpixels(stats, 60, 390, 410, 450, blue), 2000);
    EXPECT_GT(countpixels(stats, 630, 175, 770, 450, red), 3000);
    EXPECT_EQ(story.fileafterlevel, "mainmenu");
    EXPECT_EQ(story.zone, 1);
    EXPECT_EQ(story.number, 2);
    EXPECT_GE(story.status1, 1);
    EXPECT_EQ(story.available2, 1);
    EXPECT_EQ(story.available3, 0);
    EXPECT_GT(story.pending, 0);
    EXPECT_TRUE(story.quit) << "QUIT did not end the game";

    // The story map before and after: level 1 open, then done (its picture
    // changed); level 2 locked, then open; level 3 locked both times.
    gxPicture before, after;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/map0.png", before));
    ASSERT_TRUE(gxLoadPicture(dir_ + "/map1.png", after));
    EXPECT_FALSE(greyball(before, 55, 78));
    EXPECT_FALSE(greyball(after, 55, 78));
    EXPECT_NE(pixel(before, 55, 64), pixel(after, 55, 64));
    EXPECT_TRUE(greyball(before, 128, 78));
    EXPECT_FALSE(greyball(after, 128, 78));
    EXPECT_TRUE(greyball(before, 200, 78));
    EXPECT_TRUE(greyball(after, 200, 78));

    // Saved when the game ended: level 1 done, the score kept as pending.
    story.profilefile = slurp(dir_ + "/save/PTEP/playerprofiles.txt");
    std::istringstream saved(story.profilefile);
    std::vector<std::string> lines;
    for (std::string l; std::getline(saved, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 90u) << story.profilefile;
    EXPECT_EQ(lines[2], "ANNA");
    EXPECT_EQ(lines[9], std::to_string(story.pending));
    EXPECT_EQ(lines[10], std::to_string(story.status1));  // prehistoric level 1
    EXPECT_EQ(lines[11], "0");
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/save/PTEP/highscores.txt"));

    // A second start reads it all back.
    RecordingSink again = runMain([] {
        gamestartup();
        readback.name = currentplayerprofile ? currentplayerprofile->name : "";
        readback.status1 = currentplayerprofile ? currentplayerprofile->prehistoric[1] : -1;
        readback.pending = currentplayerprofile ? currentplayerprofile->pendingscore : -1;
        readback.available2 = prehistoricavailable(2);
    });
    kvClockSetVirtual(0);
    EXPECT_EQ(readback.name, "ANNA");
    EXPECT_EQ(readback.status1, story.status1);
    EXPECT_EQ(readback.pending, story.pending);
    EXPECT_EQ(readback.available2, 1);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

namespace {

struct GameOverState {
    int livesbefore = -1, gameover = 0, livesafter = -1;
    std::string fileafter;
    bool scoresscreen = false, quit = true;
    int shown = 0, pendingafter = -1;
    std::vector<highscore> table, readback;
};
GameOverState over;

}  // namespace

TEST_F(StoryRun, GameOverFilesTheScoreAndShowsIt) {
    // A medium-difficulty profile on its last life with 1234 points kept;
    // the character falls with no rescue left: game over, the main menu
    // files the score and opens the high scores on the medium table; BACK
    // and QUIT save the table, which the next start reads back.
    savedprofile(1, 1234);
    RecordingSink sink = runMain([] {
        gamestartup();
        openlevel("levels\\prehistoric\\1", 120);
        over.livesbefore = currentplayerprofile ? currentplayerprofile->lives : -1;
        friend3d* f = currentfriend();
        if (!f) return;
        f->bubblesused = 3;
        PositionEntity(f->body, f->x, -900, f->z, 1);
        f->y = -900;
        for (int t = 0; t < 5 && !ingameover; ++t) logicframe();
        over.gameover = ingameover;
        over.livesafter = currentplayerprofile ? currentplayerprofile->lives : -1;
        for (int t = 0; t < 400 && currentxmlfile != "mainmenu"; ++t) logicframe();
        script("", 200);
        over.fileafter = currentxmlfile;
        over.scoresscreen = named("highscorebacking");
        over.shown = shownscoretable;
        over.pendingafter = currentplayerprofile ? currentplayerprofile->pendingscore : -1;
        over.table = highscoretable;
        captureframe(framefolder + "/scores.png");
        click(720, 572, 200);  // BACK
        click(400, 548, 200);  // QUIT
        over.quit = false;
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(over.livesbefore, 1);
    EXPECT_GT(over.gameover, 0);
    EXPECT_EQ(over.livesafter, 0);
    EXPECT_EQ(over.fileafter, "mainmenu");
    EXPECT_TRUE(over.scoresscreen);
    EXPECT_EQ(over.shown, 2);  // the medium table
    EXPECT_EQ(over.pendingafter, 0);
    auto anna = [](const std::vector<highscore>& table) {
        for (const highscore& h : table)
            if (h.name == "ANNA") return h.score * 10 + h.difficulty;
        return -1;
    };
    EXPECT_EQ(anna(over.table), 12342);
    EXPECT_TRUE(over.quit) << "QUIT did not end the game";
    // On screen: the one entry of the medium table in the first row.
    gxPicture scores;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/scores.png", scores));
    auto blue = [](int r, int g, int b) { return b > 180 && b > r + 60; };
    EXPECT_GT(countpixels(scores, 220, 105, 580, 140, blue), 1000);
    EXPECT_LT(countpixels(scores, 220, 140, 580, 280, blue), 50);

    RecordingSink again = runMain([] {
        gamestartup();
        over.readback = highscoretable;
    });
    kvClockSetVirtual(0);
    EXPECT_EQ(anna(over.readback), 12342);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

namespace {

struct PauseState {
    int paused = 0, resumed = -1;
    float before = 0, after = 0;  // the level timer's ticks
};
PauseState paused;

}  // namespace

TEST_F(StoryRun, PauseMenuShowsItsButtonsAndResumes) {
    // Esc in a level opens the pause menu: its buttons and volume sliders
    // come into view over the darkened backing; the level stands still;
    // RESUME closes it.
    savedprofile(6, 0);
    RecordingSink sink = runMain([] {
        gamestartup();
        openlevel("levels\\future\\3", 150);
        script("0 key 1\n", 60);  // Esc
        paused.paused = inpausemenu;
        paused.before = float(counterticks);
        script("", 30);
        paused.after = float(counterticks);
        captureframe(framefolder + "/pause.png");
        click(400, 220, 40);  // RESUME
        paused.resumed = inpausemenu;
    });
    kvClockSetVirtual(0);
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(paused.paused, 1);
    EXPECT_EQ(paused.before, paused.after) << "the level timer ran on while paused";
    EXPECT_EQ(paused.resumed, 0);
    gxPicture shot;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/pause.png", shot));
    // MENU (blue), RESUME (green) and QUIT (red) stacked in the middle.
    EXPECT_GT(countpixels(shot, 340, 165, 460, 195, [](int r, int g, int b) { return b > 180 && b > r + 60; }), 1000);
    auto green = [](int r, int g, int b) { return g > 150 && g > r + 50 && g > b + 50; };
    EXPECT_GT(countpixels(shot, 330, 205, 470, 235, green), 1500);
    EXPECT_GT(countpixels(shot, 350, 245, 450, 275, [](int r, int g, int b) { return r > 180 && r > g + 80; }), 1000);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}
