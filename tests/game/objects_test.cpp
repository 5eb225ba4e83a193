// Stage objects: interpolation and eases at known ticks, chains with loops
// and named jumps, copies, dormant and zero-length stages, objects without
// stages, pause-time objects and the camera mover's double speed.
#include <cmath>
#include <vector>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "game/friends.h"
#include "game/objects.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "support/run_program.h"

using namespace ptep;

using StageObjects = GameFolder;

namespace {

// What a run recorded, read after the program ended.
std::vector<float> got;
std::string gotText;

void inGraphics(void (*body)()) {
    static void (*run)();
    run = body;
    got.clear();
    gotText.clear();
    RecordingSink sink = runMain([] {
        Graphics3D(800, 600, 32, 2);
        run();
        clearlevel(0);
        xmlclear();
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
}

// Reads every top-level object of the parsed file, in order.
std::vector<object3d*> readall() {
    std::vector<object3d*> out;
    do {
        if (xmltag() == "object") out.push_back(readobject(0, 0, 0));
    } while (xmlnext());
    return out;
}

// Runs `ticks` ticks, recording each object's x after every tick (NAN once
// the object is gone).
void tickandrecord(const std::vector<object3d*>& list, int ticks, int pausedonly = 0) {
    for (int i = 0; i < ticks; ++i) {
        doobjects(pausedonly);
        for (object3d* o : list) {
            bool alive = false;
            for (object3d& x : objects) alive = alive || &x == o;
            got.push_back(alive ? o->x : NAN);
        }
    }
}

void expectseries(const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i]))
            EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
        else
            EXPECT_NEAR(got[i], want[i], 0.02f) << "at " << i;
    }
}

}  // namespace

TEST_F(StageObjects, EasesAndInterpolationsAtHalfway) {
    // Each object runs 0 -> 16 over 4 ticks; the value at tick 2 (t = 0.5).
    parse("<object model=\"pivot\"><stage duration=\"4\" end_x=\"16\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" end_x=\"16\"><filter type=\"squared\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" end_x=\"16\"><filter type=\"cubed\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" end_x=\"16\"><filter type=\"square_root\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" end_x=\"16\"><filter type=\"cubed_root\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" end_x=\"16\" coolinterpolate=\"1\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" end_x=\"16\" coolinterpolate=\"2\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" end_x=\"16\"><filter type=\"sined\" period=\"90\">"
          "</object>");
    inGraphics([] {
        makesincostables();
        const std::vector<object3d*> list = readall();
        doobjects(0);
        doobjects(0);
        for (object3d* o : list) got.push_back(o->x);
        got.push_back(EntityX(list[0]->entity));
    });
    expectseries({8, 4, 1, 16 * std::sqrt(0.5f), 16 * std::pow(0.5f, 0.125f), 16 * std::sqrt(0.5f), 4,
                  16 * std::sin(45 * 3.14159265f / 180), 8});
}

TEST_F(StageObjects, StageRunsDurationTimesThenTheObjectGoes) {
    // t = 1/4 .. 1 over four ticks, never 0; deleted when the last stage
    // ends. A zero-length stage shows its end in its single evaluation.
    parse("<object model=\"pivot\"><stage duration=\"4\" start_x=\"10\" end_x=\"30\"></object>"
          "<object model=\"pivot\"><stage duration=\"0\" start_x=\"5\" end_x=\"7\">"
          "<stage duration=\"2\" end_x=\"9\"></object>");
    inGraphics([] {
        const std::vector<object3d*> list = readall();
        got.push_back(list[0]->x);
        tickandrecord(list, 5);
        gotText = std::to_string(objects.size()) + " " + std::to_string(objectstages.size());
    });
    // Second object: 7 at once; the next stage starts where the entity is
    // (7) and ends at 9 in the tick the object goes.
    expectseries({10, 15, 7, 20, 8, 25, NAN, NAN, NAN, NAN, NAN});
    EXPECT_EQ(gotText, "0 0");
}

TEST_F(StageObjects, LoopsBetweenRepeatMarkersAndDormantDelays) {
    parse("<object model=\"pivot\">"
          "<stage duration=\"1\" dormant=\"2\" start_x=\"1\" end_x=\"1\">"
          "<stage duration=\"1\" start_x=\"2\" end_x=\"2\" repeat_start=\"1\">"
          "<stage duration=\"1\" start_x=\"3\" end_x=\"3\" repeat_end=\"1\">"
          "</object>"
          "<object model=\"pivot\"><stage duration=\"2\" start_x=\"4\" end_x=\"6\" repeat_start=\"1\" "
          "repeat_end=\"1\"></object>");
    inGraphics([] { tickandrecord(readall(), 8); });
    expectseries({1, 5, 1, 6, 1, 5, 2, 6, 3, 5, 2, 6, 3, 5, 2, 6});
}

TEST_F(StageObjects, NamedJumpsCopiesAndBoardCoordinates) {
    // A: terminator ahead; B: no terminator; C: its terminator is behind the
    // current stage. D copies A's terminator by name; its second stage copies
    // the one before it.
    parse("<object model=\"pivot\"><stage duration=\"9\" start_x=\"1\" end_x=\"1\">"
          "<stage name=\"terminator\" duration=\"2\" start_x=\"50\" end_x=\"60\"></object>"
          "<object model=\"pivot\"><stage duration=\"9\" start_x=\"2\" end_x=\"2\"></object>"
          "<object model=\"pivot\"><stage name=\"terminator\" duration=\"1\" start_x=\"70\" end_x=\"70\">"
          "<stage duration=\"9\" start_x=\"3\" end_x=\"3\"></object>"
          "<object model=\"pivot\"><stage copy=\"terminator\" dormant=\"1\"><stage copy_prev=\"1\" start_y=\"5\">"
          "</object>");
    inGraphics([] {
        std::vector<object3d*> list = readall();
        const objectstage* d1 = list[3]->stage;
        const objectstage* d2 = d1->next;
        got = {d1->startx, d1->endx, d1->duration, d1->dormant, d2->startx, d2->starty, d2->dormant};
        doobjects(0);
        doobjects(0);
        doobjects(0);  // C is now on its second stage
        sendallstages("terminator");
        tickandrecord({list[0], list[1], list[2]}, 1);
        gotText = list[0]->stage->name + "|" + list[1]->stage->name + "|" + list[2]->stage->name;
    });
    expectseries({50, 60, 2, 1, 50, 5, 1, 55, 2, 3});
    EXPECT_EQ(gotText, "terminator||");
}

TEST_F(StageObjects, BoardCoordinatesAndRotation) {
    parse("<gameboards><gameboard model=\"pivot\" x=\"1\" y=\"3\" z=\"4\">"
          "<stage duration=\"2\" start_x=\"1\" start_y=\"2\" start_z=\"3\" end_x=\"1\" end_y=\"2\" end_z=\"3\" "
          "rotated=\"90\"></gameboard></gameboards>");
    inGraphics([] {
        makesincostables();
        readgameboards();
        const object3d& o = objects.front();
        const objectstage* s = o.stage;
        got = {s->startx, s->starty, s->startz, float(o.kind), o.xfriction, float(s->last), float(s->first)};
    });
    // (x, y, z) = (1, 2, 3) in board coordinates is (1, -3, 2); turned 90
    // degrees about the vertical axis: x' = -z, z' = x.
    expectseries({-2, -3, 1, 1, 0.04f, 1, 1});
}

TEST_F(StageObjects, WithoutStagesFadesAndPauseTime) {
    parse("<object model=\"pivot\" x=\"4\" y=\"5\" z=\"6\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" start_x=\"1\" end_x=\"1\" start_alpha=\"0\" "
          "end_alpha=\"1\"></object>"
          "<object model=\"pivot\" once=\"1\"><stage duration=\"4\"></object>"
          "<object model=\"pivot\" once=\"1\"><stage duration=\"4\"></object>");
    inGraphics([] {
        std::vector<object3d*> list = readall();
        got.push_back(float(list.size()));
        got.push_back(list[3] == nullptr);
        got.push_back(EntityX(list[0]->entity));
        got.push_back(EntityZ(list[0]->entity));
        got.push_back(float(dofilters(list[0])));
        got.push_back(list[1]->alpha);
        list[1]->pausetime = 1;
        doobjects(1);  // only the pause-time object runs
        got.push_back(list[1]->alpha);
        got.push_back(list[2]->stage->elapsed);
        // The camera mover advances twice per tick.
        list[2]->kind = 2;
        doobjects(0);
        got.push_back(list[2]->stage->elapsed);
        got.push_back(float(show3ds.size()));
        got.push_back(float(objects.size()));
    });
    // Show requests: the pause-time object's first evaluation and the
    // second object's; the camera mover queues none.
    expectseries({4, 1, 4, 6, 0, 0, 0.25f, 0, 3, 1, 3});
}

TEST_F(StageObjects, BoardsAreGroundColouredByTheirColour) {
    // A board copies a model template; an untextured surface takes the
    // colour on its vertices, and the board becomes walkable ground.
    parse("<boards><board model=\"slab\" color=\"C89664\">"
          "<stage duration=\"30\" start_x=\"2\" end_x=\"2\" repeat_start=\"1\" repeat_end=\"1\"></board>"
          "<board model=\"missing\" friction=\"0.5\"><stage duration=\"30\"></board></boards>");
    inGraphics([] {
        model3d m;
        m.name = "slab";
        m.entity = CreateCube();
        HideEntity(m.entity);
        models.push_front(m);
        readboards();
        const object3d& board = objects.front();
        const int surface = GetSurface(board.entity, 1);
        got = {float(objects.size()), float(board.kind), float(GetEntityType(board.entity)),
               VertexRed(surface, 0), VertexGreen(surface, 0), VertexBlue(surface, 0), EntityX(board.entity),
               float(getboard(board.entity) == &board), objects.back().xfriction};
        FreeEntity(m.entity);
        models.clear();
    });
    // The board whose model does not load runs its stages as a pivot.
    expectseries({2, 1, 2, 200, 150, 100, 2, 1, 0.5f});
}

TEST_F(StageObjects, BoardsHoldStillWhileTheCharacterCelebrates) {
    // While the last character in the list celebrates, boards (kind 1) do
    // not advance; other objects do. Afterwards the board goes on.
    parse("<object model=\"pivot\"><stage duration=\"4\" start_x=\"0.001\" end_x=\"4\" repeat_start=\"1\" "
          "repeat_end=\"1\"></object>"
          "<object model=\"pivot\"><stage duration=\"4\" start_x=\"0.001\" end_x=\"4\" repeat_start=\"1\" "
          "repeat_end=\"1\"></object>");
    inGraphics([] {
        std::vector<object3d*> list = readall();
        list[0]->kind = 1;
        friends.emplace_back();
        friends.back().state = 15;
        tickandrecord(list, 3);
        friends.back().state = 10;
        tickandrecord(list, 2);
        friends.clear();
    });
    // The board's first evaluation (t = 1/4) repeats while the other runs
    // on; from the fourth tick the board advances again.
    expectseries({1, 1, 1, 2, 1, 3, 1, 4, 2, 1});
}
