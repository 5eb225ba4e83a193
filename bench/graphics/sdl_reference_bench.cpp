// bench/graphics/sdl_reference_bench.cpp: SDL2's own software fill and
// colour-keyed blit on 32-bit surfaces of the sizes graphics_bench.cpp uses,
// as the yardstick for the runtime's canvases.
#include <SDL.h>
#include <benchmark/benchmark.h>

namespace {

struct Surfaces {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Surface* sprite = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGB888);
    Surfaces() {
        // A disc of colour on black, black keyed out: like a masked image.
        auto* px = static_cast<uint32_t*>(sprite->pixels);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                px[y * sprite->pitch / 4 + x] = ((x - 32) * (x - 32) + (y - 32) * (y - 32) < 900) ? 0xC08040 : 0;
        SDL_SetColorKey(sprite, SDL_TRUE, 0);
    }
    ~Surfaces() {
        SDL_FreeSurface(sprite);
        SDL_FreeSurface(screen);
    }
};

Surfaces& surfaces() {
    static Surfaces s;
    return s;
}

void BM_Sdl_BlitColorKey64(benchmark::State& state) {
    Surfaces& s = surfaces();
    int i = 0;
    for (auto _ : state) {
        SDL_Rect at{(i * 37) % 700, (i * 53) % 500, 64, 64};
        SDL_BlitSurface(s.sprite, nullptr, s.screen, &at);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sdl_BlitColorKey64);

void BM_Sdl_FillRect100(benchmark::State& state) {
    Surfaces& s = surfaces();
    int i = 0;
    for (auto _ : state) {
        SDL_Rect r{(i * 37) % 700, (i * 53) % 500, 100, 100};
        SDL_FillRect(s.screen, &r, uint32_t(i));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sdl_FillRect100);

void BM_Sdl_FillWhole800x600(benchmark::State& state) {
    Surfaces& s = surfaces();
    int i = 0;
    for (auto _ : state) SDL_FillRect(s.screen, nullptr, uint32_t(i++));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sdl_FillWhole800x600);

}  // namespace
