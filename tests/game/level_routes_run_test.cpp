// Every generated level played to its goal: a bot follows the level's route
// (tools/game_assets/levels.*) through the keyboard, as the devices deliver
// keys, on the default difficulty, with the game's own logic ticks (nothing
// is drawn). A level counts as finished when the game celebrates and opens
// its statistics, not when the character merely stands at the goal.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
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
    // Plays the levels with a fresh profile of the default difficulty.
    void play(const std::vector<std::string>& levels) {
        std::string profile = "1\n!\nBOT\n1\n1\n0\n0\n6\n0\n0\n";
        for (int i = 0; i < 80; ++i) profile += "0\n";
        put("save/PTEP/playerprofiles.txt", profile);
        setenv("XDG_DATA_HOME", (dir_ + "/save").c_str(), 1);
        ASSERT_EQ(chdir(gamedatadir().c_str()), 0);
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
