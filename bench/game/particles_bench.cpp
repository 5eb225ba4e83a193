// bench/game/particles_bench.cpp: logic time per tick of 1,000 live
// particles (ageing and moving, then placing their quads tweened) and of
// 200 menu events polled in one tick.
#include <benchmark/benchmark.h>

#include "game/events.h"
#include "game/game.h"
#include "game/objects.h"
#include "graphics/graphics.h"
#include "startup/lifecycle.h"

namespace {

// Shared by both benchmarks here; each one points it at its own state before calling Execute.
benchmark::State* current = nullptr;

void particleticks() {
    Graphics3D(320, 240, 32, 2);
    ptep::initglobals();
    ptep::dimarrays();
    ptep::makesincostables();
    ptep::particlegroup* g = ptep::createparticlegroup("none.png", 1000, 0);
    // Long-lived particles: all 1,000 stay live for the whole run.
    for (int i = 0; i < 1000; ++i)
        ptep::addparticle(g, 0, 0, 0, 0.1f, 0.2f, 0, 1000000, 1, 0, 1, 3, 0, 90, -0.01f);
    // One pass is a single logic update followed by a single tween at 0.5, so the reported time
    // covers both.
    for (auto _ : *current) {
        ptep::updateparticles(*g);
        ptep::tweenparticles(*g, 0.5f);
    }
}

void BM_ThousandParticlesTick(benchmark::State& state) {
    current = &state;
    Execute(particleticks, "", nullptr);
}
BENCHMARK(BM_ThousandParticlesTick)->Unit(benchmark::kMicrosecond);

void eventticks() {
    // Static, so the address stored in every object and event stays valid after this function
    // returns.
    static ptep::objectstage stage;
    stage.name = "hold";
    stage.duration = 30;
    for (int i = 0; i < 200; ++i) {
        ptep::object3d o;
        // A grid of 20 by 10, spaced 10 apart: i = 47 gives x = 70 - 100 = -30 and y = 20 - 50 =
        // -30.
        o.x = float(i % 20) * 10 - 100;
        o.y = float(i / 20) * 10 - 50;
        o.xscale = 4;
        o.yscale = 3;
        o.stage = &stage;
        ptep::objects.push_back(o);
        ptep::event3d ev;
        // The owner must be the stored copy, not the local o, which dies at the end of the pass.
        // This relies on objects keeping its elements in place as more are pushed.
        ev.owner = &ptep::objects.back();
        ev.stage = &stage;
        ev.type = i % 2 ? ptep::EVENT_MOUSE_OVER : ptep::EVENT_CLICK;
        ptep::events.push_back(ev);
    }
    for (auto _ : *current) ptep::doevents(0);
    // The events go first because their owner pointers refer to elements of objects.
    ptep::deleteevents();
    ptep::objects.clear();
}

void BM_TwoHundredEventsTick(benchmark::State& state) {
    current = &state;
    Execute(eventticks, "", nullptr);
}
BENCHMARK(BM_TwoHundredEventsTick)->Unit(benchmark::kMicrosecond);

}  // namespace
