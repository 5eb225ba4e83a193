// Every generated level played to its goal: a bot follows the level's route
// (tools/game_assets/levels.*) through the keyboard, as the devices deliver
// keys, on the default difficulty, with the game's own logic ticks (nothing
// is drawn). A level counts as finished when the game celebrates and opens
// its statistics, not when the character merely stands at the goal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/handles.h"
#include "game_fixture.h"
#include "route_bot.h"
#include "support/run_program.h"

using namespace routebot;

namespace {

// Results of a run, read by the test after the program ended.
std::vector<LevelResult> results;
std::vector<std::string> runlevels;

}  // namespace

class LevelRoutes : public GameFolder {
protected:
    // A fresh profile of the default difficulty, a save folder of this test
    // and the generated game data as the current folder.
    void enterGame() {
        std::string profile = "1\n!\nBOT\n1\n1\n0\n0\n6\n0\n0\n";
        for (int i = 0; i < 80; ++i) profile += "0\n";
        put("save/PTEP/playerprofiles.txt", profile);
        setenv("XDG_DATA_HOME", (dir_ + "/save").c_str(), 1);
        ASSERT_EQ(chdir(gamedatadir().c_str()), 0);
    }

    // Plays the levels with a fresh profile of the default difficulty.
    void play(const std::vector<std::string>& levels) {
        enterGame();
        results.clear();
        runlevels = levels;
        kvClockSetVirtual(16667);  // the same clock readings, random seed included, every run
        RecordingSink sink = runMain([] {
            gamestartup();
            // A level counts as finishable when one of a few tries gets there:
            // each sets off later, meeting the arms, cannons and moving
            // boards at other moments, as a player would on a second go.
            for (const std::string& level : runlevels) {
                LevelResult r;
                for (int delay : {0, 37, 83, 131, 173, 229, 277, 331, 389, 443}) {
                    r = playlevel(level, nullptr, delay);
                    if (r.won) break;
                }
                results.push_back(r);
            }
        });
        kvClockSetVirtual(0);
        for (const std::string& m : sink.messages)
            if (m[0] == '!') ADD_FAILURE() << m;
        ASSERT_EQ(results.size(), levels.size());
        for (const LevelResult& r : results) {
            if (r.won) {
                std::printf("%s: goal after %d ticks, %d rescues\n", r.level.c_str(), r.ticks, r.rescues);
            } else {
                ADD_FAILURE() << r.level << ": " << r.why;
            }
        }
    }
    static std::vector<std::string> era(const std::string& word) {
        std::vector<std::string> v;
        const char* only = std::getenv("KV_LEVEL");
        for (int n = 1; n <= 20; ++n)
            if (!only || std::to_string(n) == only) v.push_back("levels/" + word + "/" + std::to_string(n));
        return v;
    }
};

TEST_F(LevelRoutes, Tutorial) { play({"levels/tutorial/tutorial"}); }
TEST_F(LevelRoutes, Prehistoric) { play(era("prehistoric")); }
TEST_F(LevelRoutes, Medieval) { play(era("medieval")); }
TEST_F(LevelRoutes, Future) { play(era("future")); }
TEST_F(LevelRoutes, Bonus) { play(era("bonus")); }

// Ten level loads, each left through the main menu after three seconds of
// play: every handle a level made is freed with it (the live handles stay
// level each time the menu is back), and the sanitizer build checks that
// no memory is left behind at the end of the process.
std::vector<uint32_t> liveInMenu;

TEST_F(LevelRoutes, TenLevelLoadsAndUnloadsLeaveNothingBehind) {
    enterGame();
    liveInMenu.clear();
    kvClockSetVirtual(16667);
    RecordingSink sink = runMain([] {
        gamestartup();
        for (int round = 0; round < 10; ++round) {
            for (const char* file : {round % 2 ? "levels\\prehistoric\\2" : "levels\\medieval\\1", "mainmenu"}) {
                pendingfile = file;
                newfile = 1;
                for (int tick = 0; tick < 90; ++tick) logicframe();
            }
            liveInMenu.push_back(kvHandles().live());
        }
    });
    kvClockSetVirtual(0);
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    ASSERT_EQ(liveInMenu.size(), 10u);
    // The first two rounds load what the menu and both levels keep cached;
    // after them only the sound channels' pool may still grow a little, to
    // the most sounds that played at once (2 % is the soak goal).
    for (size_t round = 2; round < liveInMenu.size(); ++round)
        EXPECT_LE(liveInMenu[round], liveInMenu[round % 2] + liveInMenu[round % 2] / 50) << "round " << round;
}
