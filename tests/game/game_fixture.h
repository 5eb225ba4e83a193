// tests/game/game_fixture.h: a scratch game folder per test, made the
// current directory, with the game's globals at their start values and no
// file parsed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "game/game.h"
#include "game_folder.h"
#include "graphics/graphics.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

// Headless drivers for every run, also when the test runner does not pass
// them: no window system and no sound device are needed.
struct HeadlessDrivers : ::testing::Environment {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);
    }
};
inline ::testing::Environment* const kHeadlessDrivers = ::testing::AddGlobalTestEnvironment(new HeadlessDrivers);

class GameFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.emplace("kvgame", ScratchFolder::Cwd::Enter);
        dir_ = folder_->path();
        ptep::initglobals();
        ptep::dimarrays();
        ptep::xmlclear();
    }
    void TearDown() override {
        ptep::xmlclear();
        folder_.reset();
    }
public:
    // Writes a file, making its folders; backslashes in the name separate folders.
    static void put(std::string path, const std::string& bytes) {
        for (char& c : path)
            if (c == '\\') c = '/';
        const std::filesystem::path p(path);
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    // Parses text as a file of the game.
    static void parse(const std::string& text) {
        put("fixture.xml", text);
        ptep::xmlinit("fixture.xml");
    }

protected:
    std::optional<ScratchFolder> folder_;
    std::string dir_;
};

// Runs `body` as a program's main routine on an 800 x 600 3D display, with
// `setup` before it and `teardown` after it (both optional). A serious
// runtime message fails the test.
inline void runIn3D(void (*body)(), void (*setup)() = nullptr, void (*teardown)() = nullptr) {
    static void (*run)();
    static void (*before)();
    static void (*after)();
    run = body;
    before = setup;
    after = teardown;
    RecordingSink sink = runMain([] {
        Graphics3D(800, 600, 32, 2);
        if (before) before();
        run();
        if (after) after();
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
}
