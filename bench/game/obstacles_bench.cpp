// bench/game/obstacles_bench.cpp: one logic tick of a level with 100
// obstacles (falling into place onto a board, bobbing hearts with shadows,
// fountains, warps, conveyor arrows, bumpers, gates, a rotating arm and a
// catapult) and 1,000 live particles, with the controlled character in the
// middle: obstacles, shots, particles and the world update.
// Run under Xvfb: xvfb-run -a build/game_bench --benchmark_filter=Obstacles
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_folder.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "graphics/graphics.h"
#include "startup/lifecycle.h"

namespace {

// Carries the state into obstacleTicks, which takes no arguments; BM_ObstaclesLevelTick sets it
// just before Execute.
benchmark::State* obstaclesState = nullptr;

// Builds one element whose single stage starts and ends at the same spot, so the object holds its
// place while the stage repeats. The third argument is written to start_y and end_y, and both z
// attributes stay 0: ("rotarm", 30, -30) gives start_x 30.000000 and start_y -30.000000.
std::string gameobject(const std::string& model, float x, float z) {
    const std::string xs = std::to_string(x), zs = std::to_string(z);
    return "<gameobject model=\"" + model + "\"><stage duration=\"30\" start_x=\"" + xs + "\" start_y=\"" + zs +
           "\" start_z=\"0\" end_x=\"" + xs + "\" end_y=\"" + zs +
           "\" end_z=\"0\" repeat_start=\"1\" repeat_end=\"1\"></gameobject>\n";
}

void obstacleTicks() {
    ptep::initglobals();
    ptep::dimarrays();
    ptep::makesincostables();
    Graphics3D(800, 600, 32, 2);
    ptep::camera = CreateCamera();
    CreateListener(ptep::camera);
    ptep::initparticles();
    // Each row supplies the four arguments of one Collisions call, in order. Four of the nine rows
    // have 2 as their second number, the type given to the ground cube further down, so changing
    // that type means changing these rows too.
    static const int kRules[][4] = {{1, 2, 2, 2}, {3, 2, 2, 1}, {4, 2, 2, 1}, {1, 5, 3, 2}, {1, 1, 3, 0},
                                    {1, 6, 1, 3}, {3, 5, 2, 1}, {3, 6, 2, 1}, {7, 2, 2, 1}};
    for (const auto& r : kRules) Collisions(r[0], r[1], r[2], r[3]);

    std::string xml =
        "<globals>\n"
        "<obstacle name=\"global_heart\" global=\"1\" type=\"bonus\" radius=\"3\" radius2=\"2.5\">\n"
        "<obstacle name=\"global_warp\" global=\"1\" type=\"warp\" radius=\"6\">\n"
        "<obstacle name=\"global_fountain\" global=\"1\" type=\"fountain\" radius=\"3\" y_push=\"3.2\">\n"
        "<obstacle name=\"global_arrowl\" global=\"1\" type=\"arrowl\" x_push=\"-0.4\" box_x=\"-4\" box_w=\"8\" "
        "box_y=\"0\" box_h=\"1\" box_z=\"-4\" box_d=\"8\">\n"
        "</globals>\n<level>\n"
        "<boards><board model=\"pivot\" x=\"0\" y=\"0\" z=\"0\">\n";
    // 60 obstacles standing on the board, some bobbing.
    static const char* const kCopies[] = {"global_fountain", "global_arrowl", "global_warp"};
    // Places ten obstacles per row, 20 units apart, with x from -100 to 80 and z from -60 to 40.
    // The three kinds take turns, and odd indices get the y_sin attributes: i = 37 is a
    // global_arrowl at x = 7 * 20 - 100 = 40, z = 3 * 20 - 60 = 0, with bobbing.
    for (int i = 0; i < 60; ++i) {
        xml += "<obstacle copy=\"" + std::string(kCopies[i % 3]) + "\" x=\"" + std::to_string(i % 10 * 20 - 100) +
               "\" y=\"2\" z=\"" + std::to_string(i / 10 * 20 - 60) + "\"" +
               (i % 2 ? " y_sin_amplitude=\"2\" y_sin_period=\"40\"" : "") + ">\n";
    }
    xml += "</board></boards>\n<gameobjects>\n";
    // 40 game objects: hearts, bumpers, gates, a rotating arm and a catapult.
    static const char* const kModels[] = {"bonus1", "bonus1", "bonus1", "bumper", "mudpit", "jumpboost",
                                          "velkaonly", "bonus1"};
    // The positions are worked out in int and only then cast, so i / 10 drops its remainder and
    // gives the row. For i = 37 the model is kModels[5], jumpboost, at 40 and 3 * 20 + 70 = 130.
    // These 38 and the two added below make the 40.
    for (int i = 0; i < 38; ++i) xml += gameobject(kModels[i % 8], float(i % 10 * 20 - 100), float(i / 10 * 20 + 70));
    xml += gameobject("rotarm", 30, -30);
    xml += gameobject("cannon", -30, -30);
    xml += "</gameobjects>\n</level>\n";
    std::ofstream("level.xml") << xml;
    ptep::xmlinit("level.xml");
    // The reading steps follow the order of the document, since the loops between them only step
    // forward. The globals come first because the board's obstacles refer to them by name through
    // their copy attributes.
    ptep::readglobals();
    while (ptep::xmlhaselement() && ptep::xmltag() != "boards") ptep::xmlnext();
    ptep::readboards();
    while (ptep::xmlhaselement() && ptep::xmltag() != "gameobjects") ptep::xmlnext();
    ptep::readgameobjects();

    // The board's mesh: a wide flat cube under everything.
    const int ground = CreateCube();
    ScaleEntity(ground, 200, 1, 200);
    PositionEntity(ground, 0, -1, 0);
    EntityType(ground, 2);

    ptep::friends.emplace_back();
    ptep::friend3d& f = ptep::friends.back();
    f.name = "bencher";
    f.protagonist = 1;
    f.body = CreateMesh();
    ptep::miscfriendloadcode(f);
    // The body entity and the friend's own y field are both set to 3, so the two start out in
    // agreement.
    PositionEntity(f.body, 0, 3, 0, 1);
    f.y = 3;

    // 1,000 long-lived particles.
    ptep::particlegroup* g = ptep::createparticlegroup("none.png", 1000, 0);
    for (int i = 0; i < 1000; ++i) ptep::addparticle(g, 0, 0, 0, 0.1f, 0.2f, 0, 1000000, 1, 0, 1, 3, 0, 90, -0.01f);

    // Let everything fall into place first.
    for (int i = 0; i < 10; ++i) {
        // Ten untimed passes, with the obstacles handled before the world update just as in the
        // timed loop.
        ptep::doobstacles();
        UpdateWorld(1);
    }
    for (auto _ : *obstaclesState) {
        ptep::doobstacles();
        ptep::updatecannonshots();
        ptep::updateparticles(*g);
        UpdateWorld(1);
        ptep::show3ds.clear();
    }
    // Read before clearlevel tears the level down, so the report shows how many obstacles were
    // present during the timed ticks.
    obstaclesState->counters["obstacles"] = double(ptep::obstacles.size());
    ptep::clearlevel(1);
    ptep::xmlclear();
}

void BM_ObstaclesLevelTick(benchmark::State& state) {
    // Declared before Execute is called, so the folder object lives until the run has ended,
    // covering the writing and reading of level.xml.
    BenchFolder folder;
    obstaclesState = &state;
    Execute(obstacleTicks, "", nullptr);
}
BENCHMARK(BM_ObstaclesLevelTick)->Unit(benchmark::kMicrosecond);

}  // namespace
