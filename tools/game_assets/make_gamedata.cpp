// tools/game_assets/make_gamedata.cpp: writes the game's data folder. The
// hand-written sources (menus, templates, levels, backgrounds as XML) are
// copied from the source data folder; pictures, models, sounds, music,
// 3D-font glyphs and comics are generated. The output is the same, byte
// for byte, on every run.
//
//   make_gamedata SOURCE_DATA_DIR OUTPUT_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/game_assets/gamedata.h"
#include "tools/game_assets/levels.h"

namespace fs = std::filesystem;

namespace {

bool copySources(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path());
    if (ec) {
        std::fprintf(stderr, "make_gamedata: cannot read %s: %s\n", from.c_str(), ec.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        const fs::path target = to / fs::relative(f, from);
        fs::create_directories(target.parent_path(), ec);
        std::ifstream in(f, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || !gamedata::writeText(target.string(), text.str())) {
            std::fprintf(stderr, "make_gamedata: cannot copy %s\n", f.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_gamedata SOURCE_DATA_DIR OUTPUT_DIR\n");
        return 2;
    }
    std::string out = argv[2];
    if (out.empty() || out.back() != '/') out += '/';
    std::error_code ec;
    fs::create_directories(out, ec);
    const bool ok = copySources(argv[1], out) && gamedata::makePictures(out) && gamedata::makeFonts(out) &&
                    gamedata::makeModels(out) && gamedata::makeSounds(out) &&
                    gamedata::makeLevels(out) && gamedata::makeStoryMap(out);
    if (!ok || gamedata::clippedTexts() > 0) return 1;
    // Written last, so that a half-written folder is never taken as done.
    return gamedata::writeText(out + "gamedata.stamp", "generated\n") ? 0 : 1;
}
