// bench/graphics/movie_bench.cpp: DrawMovie stretching the 32 x 24 test movie
// over a whole 800 x 600 32-bit back buffer (a frame converted whenever one
// is due, the same frame drawn again in between), and opening plus closing
// the movie.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/runtime_main.h"
#include "core/runtime.h"
#include "graphics/graphics.h"
#include "graphics/movies.h"
#include "language/str.h"
#include "startup/lifecycle.h"

namespace {

const std::string kMovie = std::string(KV_MOVIE_DIR) + "/movie.avi";

void BM_DrawMovieStretched800x600(benchmark::State& state) {
    int32_t movie = OpenMovie(Str(kMovie));
    for (auto _ : state) {
        if (!DrawMovie(movie, 0, 0, 800, 600)) {
            state.PauseTiming();
            CloseMovie(movie);
            movie = OpenMovie(Str(kMovie));
            state.ResumeTiming();
        }
    }
    CloseMovie(movie);
    state.SetItemsProcessed(state.iterations() * 800 * 600);
}
BENCHMARK(BM_DrawMovieStretched800x600);

void BM_OpenCloseMovie(benchmark::State& state) {
    for (auto _ : state) CloseMovie(OpenMovie(Str(kMovie)));
}
BENCHMARK(BM_OpenCloseMovie);

void runAll() {
    Graphics(800, 600, 32, 2);
    SetBuffer(BackBuffer());
    benchmark::RunSpecifiedBenchmarks();
}

}  // namespace

int main(int argc, char** argv) { return kvBenchInRuntime(argc, argv, runAll); }
