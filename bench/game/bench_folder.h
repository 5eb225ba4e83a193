// bench/game/bench_folder.h: a scratch folder made the current directory
// for the length of a benchmark, removed afterwards; it can show the
// generated game data (each entry linked in) so the game finds its files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scratch_folder.h"

struct BenchFolder {
    ScratchFolder folder;
    std::string dir;

    explicit BenchFolder(bool withGameData = false)
        : folder("kvgame-bench", ScratchFolder::Cwd::Enter), dir(folder.path()) {
        if (withGameData) folder.linkContents(KV_GAMEDATA_DIR);
    }
};

// The generated game data with a saved profile of the default difficulty in
// a save folder inside, so that the game starts on the main menu.
struct GameDataFolder : BenchFolder {
    GameDataFolder() : BenchFolder(true) {
        const std::string save = dir + "/save";
        std::filesystem::create_directories(save + "/PTEP");
        std::string profile = "1\n!\nBENCH\n1\n1\n0\n0\n6\n0\n0\n";
        for (int i = 0; i < 80; ++i) profile += "0\n";
        std::ofstream(save + "/PTEP/playerprofiles.txt") << profile;
        setenv("XDG_DATA_HOME", save.c_str(), 1);
    }
};
