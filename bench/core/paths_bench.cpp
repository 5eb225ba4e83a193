// Path resolution cost: the probes a level load makes for textures that
// are there under another case and for ones that are not there at all, in
// a game-data folder of 163 entries. The folders are dated an hour back,
// as installed data is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/paths.h"

namespace {

// <temp>/korvo_paths_bench/Data/Textures with 163 files tex000.tga ...
const std::string& textureFolder() {
    static const std::string folder = [] {
        const std::filesystem::path root = std::filesystem::temp_directory_path() / "korvo_paths_bench";
        const std::filesystem::path textures = root / "Data" / "Textures";
        std::filesystem::create_directories(textures);
        for (int i = 0; i < 163; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "tex%03d.tga", i);
            std::ofstream(textures / name) << "x";
        }
        const timespec anHourAgo[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        for (const auto& p : {root, root / "Data", textures}) utimensat(AT_FDCWD, p.c_str(), anHourAgo, 0);
        return textures.string();
    }();
    return folder;
}

void BM_ResolveExisting(benchmark::State& state) {
    const std::string path = textureFolder() + "/tex081.tga";
    for (auto _ : state) benchmark::DoNotOptimize(kvResolvePath(path));
    state.SetLabel("a file that exists as named");
}
BENCHMARK(BM_ResolveExisting);

void BM_ResolveOtherCase(benchmark::State& state) {
    const std::string path = textureFolder() + "/TEX081.TGA";
    for (auto _ : state) benchmark::DoNotOptimize(kvResolvePath(path));
    state.SetLabel("a file that exists under another case, in a folder of 163");
}
BENCHMARK(BM_ResolveOtherCase);

void BM_ResolveMissing(benchmark::State& state) {
    const std::string path = textureFolder() + "/wall_brick07.jpg";
    for (auto _ : state) benchmark::DoNotOptimize(kvResolvePath(path));
    state.SetLabel("a texture that is not there, in a folder of 163");
}
BENCHMARK(BM_ResolveMissing);

void BM_ResolveMissingUnderOtherCaseFolder(benchmark::State& state) {
    const std::string path = textureFolder() + "/../../data/textures/wall_brick07.tga";
    for (auto _ : state) benchmark::DoNotOptimize(kvResolvePath(path));
    state.SetLabel("not there, its folders named in another case");
}
BENCHMARK(BM_ResolveMissingUnderOtherCaseFolder);

}  // namespace
