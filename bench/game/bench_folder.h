// bench/game/bench_folder.h: a scratch folder made the current directory
// for the length of a benchmark, removed afterwards; it can show the
// generated game data (each entry linked in) so the game finds its files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

struct BenchFolder {
    std::string dir;
    std::filesystem::path old;

    explicit BenchFolder(bool withGameData = false) {
        char tmpl[] = "/tmp/kvgame-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        old = std::filesystem::current_path();
        if (withGameData)
            for (const auto& e : std::filesystem::directory_iterator(KV_GAMEDATA_DIR))
                std::filesystem::create_symlink(e.path(), std::filesystem::path(dir) / e.path().filename());
        std::filesystem::current_path(dir);
    }
    ~BenchFolder() {
        std::filesystem::current_path(old);
        std::filesystem::remove_all(dir);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;
};
