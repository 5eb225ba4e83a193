// bench/game/bench_folder.h: a scratch folder made the current directory
// for the length of a benchmark, removed afterwards; it can show the
// generated game data (each entry linked in) so the game finds its files.
#pragma once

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
