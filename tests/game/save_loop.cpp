// save_loop FOLDER COUNT: saves the profiles, high scores and configuration
// into FOLDER COUNT times, alternating between two states, for tests that
// fill its disk. The n-th save writes state n % 2 of each file, so every
// file must always hold one of the two whole.
//
// save_loop FOLDER --kills N SEED: N times, forks a child that saves in a
// loop from where the last one was killed and kills it (SIGKILL) after a
// random delay of up to two saves; after each kill prints "killed" and waits for
// a line on standard input before the next, so that a test can look at the
// files. The runtime starts once; every child saves with what it inherited.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "game/game.h"
#include "game/profiles.h"
#include "startup/lifecycle.h"

namespace {

std::string folder;
long count = 0;
long kills = 0;
unsigned seed = 0;

void savestate(long n) {
    using namespace ptep;
    const int v = int(n % 2);
    currentplayerprofile->name = v ? "BRAVO" : "ALPHA";
    currentplayerprofile->difficulty = v ? 2 : 0;
    for (int level = 1; level <= 20; ++level) currentplayerprofile->future[size_t(level)] = v ? 2 : 1;
    highscoretable.front().score = v ? 77777 : 5000;
    sorthighscoress();
    isfullscreen = v;
    displaycursor = 1 - v;
    saveplayerprofiles();  // the high scores first
    configsave();
}

void killsaving() {
    std::mt19937 random(seed);
    // The kills fall anywhere within two whole saves, however fast this
    // build saves (a sanitizer build is many times slower).
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < 4; ++n) savestate(n);
    const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) / 4;
    const uint32_t window = uint32_t(std::max<int64_t>(1000, 2 * cycle.count()));
    for (long k = 0; k < kills; ++k) {
        int started[2];
        if (pipe(started) != 0) return;
        const pid_t child = fork();
        if (child == 0) {
            close(started[0]);
            for (long n = k;; ++n) {
                if (n == k && write(started[1], "s", 1) != 1) _exit(1);
                savestate(n);
            }
        }
        close(started[1]);
        char c;
        const bool saving = read(started[0], &c, 1) == 1;
        close(started[0]);
        if (!saving) return;
        usleep(useconds_t(random() % window));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        std::printf("killed\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return;
    }
}

void saveloop() {
    using namespace ptep;
    initglobals();
    dimarrays();
    appdatadir = folder + "/";
    savingenabled = 1;
    makedefaulthighscore();
    playerprofiles.emplace_back();
    currentplayerprofile = &playerprofiles.back();
    if (kills) {
        killsaving();
        return;
    }
    for (long n = 0; n < count; ++n) savestate(n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[2], "--kills") == 0) {
        kills = std::atol(argv[3]);
        seed = unsigned(std::atol(argv[4]));
    } else if (argc == 3) {
        count = std::atol(argv[2]);
    } else {
        std::fprintf(stderr, "usage: save_loop FOLDER COUNT | save_loop FOLDER --kills N SEED\n");
        return 2;
    }
    folder = argv[1];
    Execute(saveloop, "", nullptr);
    return 0;
}
