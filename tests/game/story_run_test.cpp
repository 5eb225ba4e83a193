// The first start of the game and what it keeps, end to end with the
// generated data: a start without a save folder opens the name entry, the
// new profile reaches the file only when the game ends (not right after the
// name entry), and the next start reads it back; the tutorial and level 1 of
// the stone age played through the keyboard by the route bot, the opening
// comic drawn when the menu comes back after the tutorial, the level's
// end saving level 1 as done with its score, level 2 open, and a second
// start reading that back.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame_capture.h"
#include "game_fixture.h"
#include "graphics/picture.h"
#include "route_bot.h"
#include "startup/clock.h"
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
    bool tutorialwon = false, levelwon = false;
    std::string fileafterlevel;
    int zone = 0, number = 0;
    int status1 = -1, available2 = -1, available3 = -1, pending = -1;
    std::string profilefile;  // as saved
    std::string name;
    std::string comic, folder;  // the comic after the tutorial; where frames go
};
StoryState story, readback;

// Ticks until the level has ended and the main menu is loaded again.
void backtomenu() {
    for (int t = 0; t < 600 && currentxmlfile != "mainmenu"; ++t) logicframe();
    for (int t = 0; t < 5; ++t) logicframe();
}

}  // namespace

TEST_F(StoryRun, LevelOneWonIsSavedAndReadBack) {
    // A profile made in the name entry, on the default difficulty; the bot
    // plays the tutorial and level 1 of the stone age through the keyboard.
    std::string profile = "1\n!\nANNA\n1\n0\n0\n0\n6\n0\n0\n";
    for (int i = 0; i < 80; ++i) profile += "0\n";
    put("save/PTEP/playerprofiles.txt", profile);
    setenv("XDG_DATA_HOME", (dir_ + "/save").c_str(), 1);
    ASSERT_EQ(chdir(gamedatadir().c_str()), 0);
    kvClockSetVirtual(16667);  // the same clock readings, random seed included, every run
    story.folder = dir_;
    RecordingSink sink = runMain([] {
        gamestartup();
        story.tutorialwon = playlevel("levels/tutorial/tutorial").won;
        backtomenu();
        // Back at the menu after the first tutorial, the opening comic.
        story.comic = currentcomic;
        for (int t = 0; t < 150; ++t) logicframe();  // its pages fade in
        captureframe(story.folder + "/comic.png");
        const LevelResult level = playlevel("levels/prehistoric/1");
        story.levelwon = level.won;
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
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    ASSERT_TRUE(story.tutorialwon);
    // The opening comic: its three pages side by side (each with the green
    // hero in its pond scene) under the cream "click to go on" note.
    EXPECT_EQ(story.comic, "comics\\open1");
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
    ASSERT_TRUE(story.levelwon);
    EXPECT_EQ(story.fileafterlevel, "mainmenu");
    EXPECT_EQ(story.zone, 1);
    EXPECT_EQ(story.number, 2);
    EXPECT_GE(story.status1, 1);
    EXPECT_EQ(story.available2, 1);
    EXPECT_EQ(story.available3, 0);
    EXPECT_GT(story.pending, 0);
    // Saved at the level's end: level 1 done, the score kept as pending.
    story.profilefile = slurp(dir_ + "/save/PTEP/playerprofiles.txt");
    std::istringstream saved(story.profilefile);
    std::vector<std::string> lines;
    for (std::string l; std::getline(saved, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 90u) << story.profilefile;
    EXPECT_EQ(lines[2], "ANNA");
    EXPECT_EQ(lines[9], std::to_string(story.pending));
    EXPECT_EQ(lines[10], std::to_string(story.status1));  // prehistoric level 1
    EXPECT_EQ(lines[11], "0");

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
