// bench/game/objects_bench.cpp: one logic tick of 200 stage objects, each
// looping through eased, wobbling, fading and twisting stages.
// Run under Xvfb: xvfb-run -a build/game_bench --benchmark_filter=StageObjects
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.h"
#include "game/game.h"
#include "game/objects.h"
#include "graphics/graphics.h"
#include "startup/lifecycle.h"

namespace {

// Execute is handed a function with no parameters, so the benchmark state reaches objectTicks
// through this pointer. It has to be set before Execute runs, because the loop dereferences it
// unchecked.
benchmark::State* objectsState = nullptr;

void objectTicks() {
    ptep::initglobals();
    ptep::dimarrays();
    ptep::makesincostables();
    Graphics3D(800, 600, 32, 2);
    std::string xml;
    for (int i = 0; i < 200; ++i) {
        // Lays the 200 objects out as 20 columns by 10 rows, 5 units apart: i = 47 gives x = 7 * 5
        // + 1 = 36 and z = 2 * 5 + 1 = 11.
        const std::string x = std::to_string(i % 20 * 5 + 1), z = std::to_string(i / 20 * 5 + 1);
        xml += "<object model=\"pivot\">"
               "<stage duration=\"30\" start_x=\"" + x + "\" end_x=\"" + x + "\" start_z=\"" + z + "\" end_z=\"" + z +
               "\" end_y=\"10\" start_alpha=\"0\" end_alpha=\"1\" order=\"-5\" repeat_start=\"1\">"
               "<filter type=\"squared\"><filter type=\"y_sin\" period=\"2\" amplitude=\"3\">"
               "<stage duration=\"45\" end_x=\"" + x + "\" end_y=\"1\" end_z=\"" + z + "\" repeat_end=\"1\">"
               "<filter type=\"y_twist\" angle_start=\"0.1\" angle_end=\"360\"><filter type=\"x_cos\" period=\"1\" "
               "amplitude=\"2\"></object>";
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmlinit opens it.
    std::ofstream("objects.xml") << xml;
    ptep::xmlinit("objects.xml");
    do {
        if (ptep::xmltag() == "object") ptep::readobject(0, 0, 0);
    } while (ptep::xmlnext());
    // Only this loop is timed; building and parsing the XML stay outside the figure.
    for (auto _ : *objectsState) {
        ptep::doobjects(0);
        // Emptied on each pass so that entries cannot pile up from one iteration to the next.
        ptep::show3ds.clear();
    }
    ptep::clearlevel(0);
    ptep::xmlclear();
}

void BM_StageObjectsTick(benchmark::State& state) {
    BenchFolder folder;
    objectsState = &state;
    Execute(objectTicks, "", nullptr);
}
BENCHMARK(BM_StageObjectsTick)->Unit(benchmark::kMicrosecond);

}  // namespace
