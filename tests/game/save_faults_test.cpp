// Saves under faults, with tests/game/save_loop.cpp saving in a child
// process: killed (SIGKILL) 200 times at random moments while it saves,
// every save file holds one of the two states whole; with a file-size limit standing for a full
// disk, the old files stay and the game says it could not save.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scratch_folder.h"

namespace {

const char* const kSaveFiles[] = {"playerprofiles.txt", "highscores.txt", "config.dat"};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What each file holds after the first save (state 0) and the second (1).
struct States {
    std::string of[std::size(kSaveFiles)][2];
};

States savedStates(const std::string& scratch) {
    States s;
    for (int state = 0; state < 2; ++state) {
        const std::string dir = scratch + "/state" + std::to_string(state);
        std::filesystem::create_directories(dir);
        const ProcessResult r = runProcess({KV_SAVE_LOOP_BIN, dir, std::to_string(state + 1)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (size_t f = 0; f < std::size(kSaveFiles); ++f) s.of[f][state] = slurp(dir + "/" + kSaveFiles[f]);
    }
    for (size_t f = 0; f < std::size(kSaveFiles); ++f)
        EXPECT_NE(s.of[f][0], s.of[f][1]) << kSaveFiles[f] << ": the two states must differ";
    return s;
}

// A child process with pipes to its standard input and from its standard
// output and error; a file-size limit when fileSize > 0.
struct Child {
    pid_t pid = -1;
    FILE* in = nullptr;   // its standard input
    FILE* out = nullptr;  // its standard output and error

    Child(std::vector<std::string> argv, rlim_t fileSize = 0) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid = fork();
        if (pid == 0) {
            if (fileSize) {
                const rlimit limit{fileSize, fileSize};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            dup2(toChild[0], 0), dup2(fromChild[1], 1), dup2(fromChild[1], 2);
            close(toChild[1]), close(fromChild[0]);
            std::vector<char*> args;
            for (std::string& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(toChild[0]), close(fromChild[1]);
        in = fdopen(toChild[1], "w");
        out = fdopen(fromChild[0], "r");
    }
    // Reads one line of its output; empty at its end.
    std::string line() {
        char buffer[512];
        return std::fgets(buffer, sizeof buffer, out) ? buffer : "";
    }
    // Waits for its end; its exit status, or 128 + the signal.
    int wait() {
        std::fclose(in), std::fclose(out);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

}  // namespace

TEST(SaveFaults, EveryFileIsOldOrNewWheneverTheGameIsKilled) {
    ScratchFolder scratch("kv-save-kill");
    const States states = savedStates(scratch.path());
    const std::string dir = scratch.path() + "/game";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(runProcess({KV_SAVE_LOOP_BIN, dir, "1"}).exitCode, 0);

    constexpr int kKills = 200;
    Child saver({KV_SAVE_LOOP_BIN, dir, "--kills", std::to_string(kKills), "28"});
    ASSERT_GT(saver.pid, 0);
    int seen[std::size(kSaveFiles)][2] = {};
    int kills = 0;
    for (std::string line; (line = saver.line()) == "killed\n"; ++kills) {
        for (size_t f = 0; f < std::size(kSaveFiles); ++f) {
            const std::string now = slurp(dir + "/" + kSaveFiles[f]);
            const bool old = now == states.of[f][0], fresh = now == states.of[f][1];
            ASSERT_TRUE(old || fresh) << "kill " << kills << ": " << kSaveFiles[f] << " holds " << now.size()
                                      << " bytes of neither state";
            ++seen[f][fresh ? 1 : 0];
        }
        std::fputs("next\n", saver.in);
        std::fflush(saver.in);
    }
    EXPECT_EQ(saver.wait(), 0);
    EXPECT_EQ(kills, kKills);
    // The kills landed at different moments of the saving.
    for (size_t f = 0; f < std::size(kSaveFiles); ++f) {
        EXPECT_GT(seen[f][0], 0) << kSaveFiles[f];
        EXPECT_GT(seen[f][1], 0) << kSaveFiles[f];
    }
}

TEST(SaveFaults, AFullDiskKeepsTheOldFilesAndSaysSo) {
    ScratchFolder scratch("kv-save-full");
    const States states = savedStates(scratch.path());
    const std::string dir = scratch.path() + "/game";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(runProcess({KV_SAVE_LOOP_BIN, dir, "2"}).exitCode, 0);  // state 1 in place

    // No file may grow beyond 8 bytes: state 0 cannot be written whole.
    Child limited({KV_SAVE_LOOP_BIN, dir, "1"}, 8);
    ASSERT_GT(limited.pid, 0);
    std::string said;
    for (std::string line; !(line = limited.line()).empty();) said += line;
    EXPECT_EQ(limited.wait(), 0) << said;
    for (size_t f = 0; f < std::size(kSaveFiles); ++f) {
        EXPECT_EQ(slurp(dir + "/" + kSaveFiles[f]), states.of[f][1]) << kSaveFiles[f];
        EXPECT_NE(said.find(std::string("ptep: could not save ") + kSaveFiles[f]), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + kSaveFiles[f] + ".tmp")) << kSaveFiles[f];
    }
}
