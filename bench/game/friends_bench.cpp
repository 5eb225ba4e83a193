// bench/game/friends_bench.cpp: logic time per tick of a level with 200
// stage objects (a floor of 100 boards, a quarter of them bobbing, and 100
// moving decorations) while the character runs circles over it: objects,
// character movement and contacts, camera, particles and the world's
// collision update, without drawing.
// Run under Xvfb: xvfb-run -a build/game_bench --benchmark_filter=CharacterRunning
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/render/world_render.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/objects.h"
#include "graphics/graphics.h"
#include "input/gxinput.h"
#include "startup/lifecycle.h"

namespace {

// Execute takes a routine without parameters, so the benchmark hands its state over here. It is
// set before Execute and is valid only while that benchmark function runs.
benchmark::State* friendsState = nullptr;

// Feeds the event straight into the input object, with no real keyboard involved. Each press needs
// its own release, or the key stays down.
void key(int code, bool down) {
    gxInputEvent e;
    e.type = down ? gxInputEventType::KeyDown : gxInputEventType::KeyUp;
    e.code = code;
    gxInput()->onInputEvent(e);
}

// Builds only the opening tag, with marks pasted in as ready-made attributes. std::to_string
// writes six decimals, so the 0.001 offsets used below survive.
std::string stage(float ax, float ay, float az, float bx, float by, float bz, int duration, const char* marks) {
    return "<stage duration=\"" + std::to_string(duration) + "\" start_x=\"" + std::to_string(ax) + "\" start_y=\"" +
           std::to_string(ay) + "\" start_z=\"" + std::to_string(az) + "\" end_x=\"" + std::to_string(bx) +
           "\" end_y=\"" + std::to_string(by) + "\" end_z=\"" + std::to_string(bz) + "\" " + marks + ">";
}

void writelevel() {
    std::string boards, objects;
    for (int i = 0; i < 100; ++i) {
        // Integer division picks the row and the remainder the column, 20 units apart from -90 to
        // 90: i = 37 gives x = 50.001 and z = -29.999.
        const float x = float(i % 10 * 20 - 90) + 0.001f, z = float(i / 10 * 20 - 90) + 0.001f;
        boards += "<board model=\"board_square\" color=\"C89664\">";
        // True for 25 of the 100 boards. Their two stages run up and back down, so the repeat
        // joins without a jump.
        if (i % 4 == 1)  // bobbing a little
            boards += stage(x, -2, z, x, -1.5f, z, 40, "repeat_start=\"1\"") +
                      stage(x, -1.5f, z, x, -2, z, 40, "repeat_end=\"1\"");
        else
            boards += stage(x, -2, z, x, -2, z, 30, "repeat_start=\"1\" repeat_end=\"1\"");
        boards += "</board>";
        objects += "<object model=\"tutdec" + std::to_string(1 + i % 3) + "\">" +
                   stage(x, 8, z, x + 5, 12, z, 50, "repeat_start=\"1\"") +
                   "<filter type=\"y_sin\" period=\"2\" amplitude=\"1\">" +
                   stage(x + 5, 12, z, x, 8, z, 50, "repeat_end=\"1\"") +
                   "<filter type=\"y_twist\" angle_start=\"0.1\" angle_end=\"360\"></object>";
    }
    // Goes into the current directory, which is the scratch folder. The temporary stream closes at
    // the end of this statement, so the file is complete before it is read.
    std::ofstream("run.xml") << "<globals><first_level name=\"1\"></globals><level time=\"300\" name=\"BENCH\">"
                                "<camera background_color=\"C8F0FF\" repeat_start=\"1\" repeat_end=\"1\">"
                                "<stage duration=\"60\" name=\"hold\"></camera><boards>"
                             << boards << "</boards>" << objects
                             << "<friends><friend copy=\"global_hero\" protagonist=\"1\" x=\"0.001\" y=\"0.001\" "
                                "z=\"-2\"></friend></friends></level>";
}

void tick() {
    // Time advances by a fixed step instead of following the wall clock, so a slow machine
    // simulates the same ticks as a fast one. UpdateWorld comes last so that it handles the
    // movement made in this tick.
    ptep::time += 1000 / ptep::fps;
    ptep::dolevelprecapture();
    ptep::dolevel(1);
    ptep::doparticles();
    UpdateWorld(1.0f);
}

void runningTicks() {
    ptep::initglobals();
    ptep::dimarrays();
    ptep::makesincostables();
    Graphics3D(800, 600, 32, 2);
    ptep::screen_width = 800;
    ptep::screen_height = 600;
    static const int kRules[][4] = {{1, 2, 2, 2}, {3, 2, 2, 1}, {4, 2, 2, 1}, {1, 5, 3, 2}, {1, 1, 3, 0},
                                    {1, 6, 1, 3}, {3, 5, 2, 1}, {3, 6, 2, 1}, {7, 2, 2, 1}};
    for (const auto& r : kRules) Collisions(r[0], r[1], r[2], r[3]);
    writelevel();
    ptep::readdata("run");
    ptep::readlevel(1);
    // Untimed ticks with no key held, so the level's first moments stay out of the result.
    for (int i = 0; i < 30; ++i) tick();
    // Circles: the held key turns a quarter every 30 ticks.
    const int keys[4] = {200, 205, 208, 203};
    int n = 0, held = keys[0];
    key(held, true);
    for (auto _ : *friendsState) {
        // n is raised first, so the first change comes on tick 30 with keys[1], and keys[0]
        // returns on tick 120. The old key is released before the new one is pressed, so only one
        // is down at a time.
        if (++n % 30 == 0) {
            key(held, false);
            held = keys[n / 30 % 4];
            key(held, true);
        }
        tick();
    }
    key(held, false);
    // Read before the level is cleared. Without a current friend the counter is left out.
    if (ptep::friend3d* f = ptep::currentfriend())
        friendsState->counters["speed"] = f->speed;  // still running on the floor
    ptep::clearlevel(1);
    ptep::xmlclear();
}

void BM_CharacterRunningTick(benchmark::State& state) {
    // Declared before Execute so that the folder stays current for the whole run and is removed
    // only after it returns.
    BenchFolder folder(true);
    friendsState = &state;
    Execute(runningTicks, "", nullptr);
}
BENCHMARK(BM_CharacterRunningTick)->Unit(benchmark::kMicrosecond);

}  // namespace
