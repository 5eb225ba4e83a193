// bench/game_assets/gamedata_bench.cpp: how long the game-data generator
// takes, family by family and as a whole, writing into a scratch folder.
// The whole run happens in every clean build, so it must stay short.
// Run: build/gamedata_bench
#include <benchmark/benchmark.h>

#include <string>

#include "tests/support/scratch_folder.h"
#include "tools/game_assets/gamedata.h"
#include "tools/game_assets/levels.h"

namespace {

// The generators take a folder path ending in a slash.
struct Scratch {
    ScratchFolder folder{"kvgamedata-bench"};
    std::string dir = folder.path() + "/";
};

using Family = bool (*)(const std::string&);

void BM_Family(benchmark::State& state, Family make) {
    Scratch s;
    for (auto _ : state)
        if (!make(s.dir)) state.SkipWithError("the generator failed");
}
BENCHMARK_CAPTURE(BM_Family, pictures, gamedata::makePictures)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Family, fonts, gamedata::makeFonts)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Family, models, gamedata::makeModels)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Family, sounds, gamedata::makeSounds)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Family, comics, gamedata::makeComics)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Family, levels, gamedata::makeLevels)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Family, storymap, gamedata::makeStoryMap)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WholeDataPack(benchmark::State& state) {
    Scratch s;
    for (auto _ : state) {
        // The && chain stops at the first generator that returns false, so the later ones do not
        // run in that iteration.
        const bool ok = gamedata::makePictures(s.dir) && gamedata::makeFonts(s.dir) && gamedata::makeModels(s.dir) &&
                        gamedata::makeSounds(s.dir) && gamedata::makeComics(s.dir) &&
                        gamedata::makeLevels(s.dir) && gamedata::makeStoryMap(s.dir);
        if (!ok) state.SkipWithError("the generator failed");
    }
}
// A fixed count replaces the library's own search for a long enough run, which keeps the total
// time bounded.
BENCHMARK(BM_WholeDataPack)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
