// Characters in play: small levels written by each test (and the generated
// tutorial) loaded from a game folder that holds the generated data, then
// run tick by tick in the frame loop's order with scripted keys and mouse
// clicks. Positions, states and lives are checked at given ticks; frames of
// the rescue and the goal are drawn and read back.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "frame_capture.h"
#include "game/friends.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "graphics/picture.h"
#include "input/gxinput.h"
#include "input/input.h"
#include "language/str.h"
#include "language/system_commands.h"
#include "support/run_program.h"

using namespace ptep;
namespace fs = std::filesystem;

namespace {

std::string num(float v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

// A stage from a to b (world coordinates; in board coordinates for game
// objects) with extra attributes.
std::string stage(float ax, float ay, float az, float bx, float by, float bz, int duration,
                  const std::string& extra = "repeat_start=\"1\" repeat_end=\"1\"") {
    return "<stage duration=\"" + std::to_string(duration) + "\" start_x=\"" + num(ax) + "\" start_y=\"" + num(ay) +
           "\" start_z=\"" + num(az) + "\" end_x=\"" + num(bx) + "\" end_y=\"" + num(by) + "\" end_z=\"" + num(bz) +
           "\" " + extra + ">\n";
}

// A board standing still with its centre at (x, y, z); its top is 1 higher.
std::string board(const char* model, float x, float y, float z) {
    return std::string("<board model=\"") + model + "\" color=\"C89664\">\n" + stage(x, y, z, x, y, z, 30) +
           "</board>\n";
}

// A game object standing still at world (x, y, z).
std::string gameobject(const std::string& model, float x, float y, float z, const std::string& extra = "") {
    return "<gameobject model=\"" + model + "\"" + extra + ">\n" + stage(x, z, -y, x, z, -y, 30) + "</gameobject>\n";
}

const char* const kHoldCamera =
    "<camera background_color=\"C8F0FF\" repeat_start=\"1\" repeat_end=\"1\">\n"
    "<stage duration=\"60\" name=\"hold\">\n<filter type=\"squared\">\n</camera>\n";

// A level file: one section with a camera, the given boards and game
// objects, and the controlled character copied from `templ` standing at
// world (x, y, z).
std::string levelfile(const std::string& boards, const std::string& gameobjects, const std::string& templ, float x,
                      float y, float z, const std::string& camera = kHoldCamera) {
    return "<globals>\n<first_level name=\"1\">\n</globals>\n<level time=\"300\" name=\"TEST\">\n" + camera +
           "<boards>\n" + boards + "</boards>\n<gameobjects>\n" + gameobjects + "</gameobjects>\n<friends>\n<friend copy=\"" + templ +
           "\" protagonist=\"1\" x=\"" + num(x) + "\" y=\"" + num(z) + "\" z=\"" + num(-y) + "\">\n</friend>\n"
           "</friends>\n</level>\n";
}

// ------------------------------------------------------------ running

void key(int code, bool down) {
    gxInputEvent e;
    e.type = down ? gxInputEventType::KeyDown : gxInputEventType::KeyUp;
    e.code = code;
    gxInput()->onInputEvent(e);
}

void mousebutton(int button, bool down) {
    gxInputEvent e;
    e.type = down ? gxInputEventType::MouseButtonDown : gxInputEventType::MouseButtonUp;
    e.code = button;
    gxInput()->onInputEvent(e);
}

void pointerto(int x, int y) {
    gxInputEvent e;
    e.type = gxInputEventType::MouseMove;
    e.x = x;
    e.y = y;
    gxInput()->onInputEvent(e);
}

constexpr int kUp = 200, kLeft = 203, kRight = 205, kSpace = 57;

playerprofile profile;

// Start-up as far as a level needs it: the window, the tables, the
// collision rules of the game, a profile with lives.
void startgame(int difficulty) {
    initglobals();
    dimarrays();
    makesincostables();
    Graphics3D(800, 600, 32, 2);
    SetBuffer(BackBuffer());
    screen_width = 800;
    screen_height = 600;
    static const int kRules[][4] = {{1, 2, 2, 2}, {3, 2, 2, 1}, {4, 2, 2, 1}, {1, 5, 3, 2}, {1, 1, 3, 0},
                                    {1, 6, 1, 3}, {3, 5, 2, 1}, {3, 6, 2, 1}, {7, 2, 2, 1}};
    for (const auto& r : kRules) Collisions(r[0], r[1], r[2], r[3]);
    profile = playerprofile{};
    profile.name = "TESTER";
    profile.difficulty = difficulty;
    profile.lives = 5;
    currentplayerprofile = &profile;
    fps = 30;
    ptep::time = MilliSecs();
}

void loadlevel(const std::string& name) {
    readdata(name);
    readlevel(newlevel ? newlevel : 1);
}

// One logic tick in the frame loop's order, then the transitions it asked for.
void tick() { logicframe(); }

void leavegame() {
    currentplayerprofile = nullptr;
    clearlevel(1);
    xmlclear();
}

void inGame(const std::function<void()>& body) {
    static std::function<void()> run;
    run = body;
    RecordingSink sink = runMain([] { run(); });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
}

friend3d* hero() { return currentfriend(); }

// The bubble (alpha 0.8) over the black of an empty sky: a dim grey blue.
bool bubbleblue(int r, int g, int b) { return b > 40 && b > r + 10 && b >= g && g > r; }
bool quillogreen(int r, int g, int b) { return g > 120 && g > r + 40 && g > b + 40; }
bool titlered(int r, int g, int b) { return r > 170 && g < 130 && b < 130; }

// The test's folder shows every entry of the generated data folder, so that
// a test's own level files sit beside the real templates and models.
class CharacterPlay : public GameFolder {
protected:
    void SetUp() override {
        GameFolder::SetUp();
        folder_->linkContents(KV_GAMEDATA_DIR);
    }
};

}  // namespace

TEST_F(CharacterPlay, WalksOntoAMovingBoardAndRidesIt) {
    // The start board, and beside it (along z) a board that waits 150 ticks,
    // then shuttles 40 units along x and back, 100 ticks each way.
    const std::string boards =
        board("board_square", 0, -2, 0) + "<board model=\"board_square\" color=\"6496C8\">\n" +
        stage(0.001f, -2, 20, 0.001f, -2, 20, 150, "") + stage(0.001f, -2, 20, 40, -2, 20, 100, "repeat_start=\"1\"") +
        stage(40, -2, 20, 0.001f, -2, 20, 100, "repeat_end=\"1\"") + "</board>\n";
    put("play\\ride.xml", levelfile(boards, "", "global_hero", 0, 2, -5));
    static float x[4], y[4], z[4];
    static int state[4], airborne[4];
    inGame([] {
        startgame(1);
        loadlevel("play\\ride");
        friend3d* f = hero();
        ASSERT_NE(f, nullptr);
        auto record = [&](int i) {
            x[i] = f->x, y[i] = f->y, z[i] = f->z;
            state[i] = f->state, airborne[i] = f->airborne;
        };
        for (int t = 1; t <= 300; ++t) {
            if (t == 20) key(kUp, true);
            if (t == 20 + 24) key(kUp, false);  // over the gap onto the second board
            tick();
            if (t == 140) record(0);  // standing on the waiting board
            if (t == 200) record(1);  // carried halfway out
            if (t == 250) record(2);  // at the far end
            if (t == 300) record(3);  // halfway back
        }
        leavegame();
    });
    // Ticks run: the board moves from tick 151 on, 0.4 per tick.
    EXPECT_GT(z[0], 12);
    EXPECT_LT(z[0], 28);
    EXPECT_NEAR(x[0], 0, 1);
    EXPECT_NEAR(y[0], -1 + 2.9f, 0.2f);
    const float boardx[4] = {0, 20, 40, 20};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(x[i], boardx[i], 1.5f) << "sample " << i;
        EXPECT_NEAR(z[i], z[0], 0.5f) << "sample " << i;
        EXPECT_NEAR(y[i], y[0], 0.2f) << "sample " << i;
        EXPECT_EQ(airborne[i], 0) << "sample " << i;  // standing on a board
        EXPECT_NE(state[i], 9) << "sample " << i;     // not falling
    }
}

TEST_F(CharacterPlay, TurnsWithATurningBoard) {
    // A board that waits 60 ticks, then turns a quarter about its middle in
    // 90 ticks; the character standing off its middle turns with it.
    const std::string boards = "<board model=\"board_square\" color=\"6496C8\">\n" +
                               stage(0.001f, -2, 0.001f, 0.001f, -2, 0.001f, 60, "") +
                               stage(0.001f, -2, 0.001f, 0.001f, -2, 0.001f, 90, "") +
                               "<filter type=\"y_twist\" angle_start=\"0\" angle_end=\"90\">\n" +
                               stage(0.001f, -2, 0.001f, 0.001f, -2, 0.001f, 30, "repeat_start=\"1\" repeat_end=\"1\"") +
                               "</board>\n";
    put("play\\turn.xml", levelfile(boards, "", "global_hero", 6, 2, 0));
    static float before[2], after[2], turned;
    inGame([] {
        startgame(1);
        loadlevel("play\\turn");
        friend3d* f = hero();
        ASSERT_NE(f, nullptr);
        for (int t = 0; t < 40; ++t) tick();
        object3d* b = nullptr;
        for (object3d& o : objects)
            if (o.kind == 1) b = &o;
        ASSERT_NE(b, nullptr);
        TFormPoint(f->x, f->y, f->z, 0, b->entity);
        before[0] = TFormedX(), before[1] = TFormedZ();
        for (int t = 0; t < 130; ++t) tick();
        turned = EntityYaw(b->entity, 1);
        TFormPoint(f->x, f->y, f->z, 0, b->entity);
        after[0] = TFormedX(), after[1] = TFormedZ();
        leavegame();
    });
    EXPECT_NEAR(std::fabs(turned), 90, 1);
    // Where it stands on the board (in the board's own coordinates) holds.
    EXPECT_NEAR(after[0], before[0], 1) << after[1];
    EXPECT_NEAR(after[1], before[1], 1) << after[0];
}

TEST_F(CharacterPlay, EachCharacterJumpsAndRunsItsOwnWay) {
    // Each character on a wide floor: a standing jump, then a run to the right.
    struct Result {
        float height = 0, speed = 0, jumpspeed = 0, gravity = 0;
        int character = -1, landedstate = -1;
    };
    static Result results[4];
    static const char* const kNames[4] = {"quillo", "velka", "mrtollo", "hulmer"};
    for (int c = 0; c < 4; ++c) {
        static int who;
        who = c;
        put("play\\jump.xml", levelfile(board("board_wide", 0, -2, 0) + board("board_wide", 0, -2, 10) +
                                             board("board_wide", 0, -2, -10),
                                         "", std::string("global_") + kNames[c], -15, 2, 0));
        inGame([] {
            startgame(1);
            loadlevel("play\\jump");
            friend3d* f = hero();
            ASSERT_NE(f, nullptr);
            Result& r = results[who];
            r.character = f->character;
            r.jumpspeed = f->jumpspeed;
            r.gravity = f->gravity;
            for (int t = 0; t < 40; ++t) tick();
            const float ground = f->y;
            key(kSpace, true);
            tick();
            key(kSpace, false);
            for (int t = 0; t < 70; ++t) {
                tick();
                r.height = std::max(r.height, f->y - ground);
            }
            r.landedstate = f->airborne;
            key(kRight, true);
            for (int t = 0; t < 40; ++t) tick();
            const float x0 = f->x;
            for (int t = 0; t < 10; ++t) tick();
            r.speed = (f->x - x0) / 10;
            key(kRight, false);
            leavegame();
        });
    }
    for (int c = 0; c < 4; ++c) {
        const Result& r = results[c];
        EXPECT_EQ(r.character, c) << kNames[c];
        // The rise of the tick rule: jump speed, then gravity added each tick.
        float want = 0;
        for (float v = r.jumpspeed; v > 0; v += r.gravity) want += v;
        EXPECT_NEAR(r.height, want, 1.5f) << kNames[c];
        EXPECT_EQ(r.landedstate, 0) << kNames[c];  // back on the floor
    }
    for (int c : {0, 2, 3}) EXPECT_GT(results[1].height, results[c].height + 3) << kNames[c];
    for (int c : {0, 1, 3}) EXPECT_GT(results[2].speed, results[c].speed * 1.3f) << kNames[c];
    for (int c : {0, 1, 2}) EXPECT_LT(results[3].gravity, results[c].gravity) << kNames[c];
    for (int c : {0, 1, 2}) EXPECT_LT(results[3].height, results[c].height) << kNames[c];
}

TEST_F(CharacterPlay, FallsIntoTheBubbleBackToTheSafetyPointThenLosesALife) {
    // Hard difficulty: one rescue per level. The safety point hangs 10.5
    // over the start board's top, as the level generator places them.
    const std::string boards = board("board_square", 0, -2, 0);
    const std::string points = gameobject("safetypoint", 0.001f, 9.5f, 0.001f);
    put("play\\tutorial_fall.xml", levelfile(boards, points, "global_hero", 0.001f, 2, -5));
    static int resolved, bubbleat, landedat, restartedat, lives[3], used[3], states[3];
    static float pos[3][3], rescueheight;
    resolved = bubbleat = landedat = restartedat = 0;
    rescueheight = -1000;
    static std::string shots;
    shots = dir_;
    inGame([] {
        startgame(2);
        loadlevel("play\\tutorial_fall");
        friend3d* f = hero();
        ASSERT_NE(f, nullptr);
        auto record = [&](int i) {
            pos[i][0] = f->x, pos[i][1] = f->y, pos[i][2] = f->z;
            lives[i] = profile.lives;
            used[i] = f->bubblesused;
            states[i] = f->state;
        };
        for (int t = 1; t <= 30; ++t) tick();
        resolved = activesafetypoint && activesafetypoint->ground != 0;
        // Off the right edge.
        key(kRight, true);
        for (int t = 1; t <= 400 && !landedat; ++t) {
            tick();
            if (f->inbubble && !bubbleat) {
                bubbleat = t;
                key(kRight, false);
            }
            if (bubbleat) rescueheight = std::max(rescueheight, f->y);
            if (f->inbubble && f->y > 12 && !fs::exists(shots + "/rescue.png")) captureframe(shots + "/rescue.png");
            if (bubbleat && !f->inbubble && f->airborne == 0) landedat = t;
        }
        for (int t = 0; t < 20; ++t) tick();
        record(0);
        captureframe(shots + "/back.png");
        // Off the edge again: no rescue is left, the fall costs a life and
        // the section starts again.
        key(kRight, true);
        for (int t = 1; t <= 600 && !restartedat; ++t) {
            tick();
            if (t == 90) record(1);
            if (profile.lives < 5) restartedat = t;
        }
        key(kRight, false);
        f = hero();
        for (int t = 0; t < 60; ++t) tick();
        if (f) record(2);
        leavegame();
    });
    EXPECT_EQ(resolved, 1);  // the point found the board below it
    ASSERT_GT(bubbleat, 0);
    ASSERT_GT(landedat, bubbleat);
    // Carried up to the point's height + 1.5 + 11, then set down on the
    // board at the point, not at the edge it fell from.
    EXPECT_NEAR(rescueheight, 9.5f + 1.5f + 11, 0.5f);
    EXPECT_NEAR(pos[0][0], 0, 1);
    EXPECT_NEAR(pos[0][2], 0, 1);
    EXPECT_NEAR(pos[0][1], -1 + 2.9f, 0.2f);
    EXPECT_EQ(used[0], 1);
    EXPECT_EQ(lives[0], 5);  // a rescue costs no life
    EXPECT_EQ(states[0], 10);
    EXPECT_LT(pos[1][1], -20);  // the second fall, no bubble
    EXPECT_EQ(used[1], 1);
    ASSERT_GT(restartedat, 0);
    EXPECT_EQ(lives[2], 4);
    EXPECT_EQ(used[2], 0);  // a new start, rescues refilled
    EXPECT_NEAR(pos[2][0], 0, 0.5f);
    EXPECT_NEAR(pos[2][2], -5, 0.5f);
    EXPECT_NEAR(pos[2][1], -1 + 2.9f, 0.2f);

    // In the bubble the character is drawn inside it; set down, the bubble
    // is gone.
    gxPicture rescue, back;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/rescue.png", rescue));
    ASSERT_TRUE(gxLoadPicture(dir_ + "/back.png", back));
    EXPECT_GT(countpixels(rescue, 0, 0, 800, 600, bubbleblue), 2000);
    EXPECT_GT(countpixels(rescue, 0, 0, 800, 600, quillogreen), 300);
    EXPECT_LT(countpixels(back, 0, 0, 800, 600, bubbleblue), 100);
    EXPECT_GT(countpixels(back, 0, 0, 800, 600, quillogreen), 300);
}

TEST_F(CharacterPlay, BubbleBurstsOverTheSafetyPointWhileAKeyIsHeld) {
    // A player who keeps steering while carried still gets set down.
    put("play\\tutorial_held.xml", levelfile(board("board_square", 0, -2, 0),
                                              gameobject("safetypoint", 0.001f, 9.5f, 0.001f), "global_hero", 0.001f,
                                              2, -5));
    static int bubbleat, burstat;
    bubbleat = burstat = 0;
    inGame([] {
        startgame(2);
        loadlevel("play\\tutorial_held");
        friend3d* f = hero();
        ASSERT_NE(f, nullptr);
        for (int t = 1; t <= 30; ++t) tick();
        key(kRight, true);
        for (int t = 1; t <= 400 && !burstat; ++t) {
            tick();
            if (f->inbubble && !bubbleat) bubbleat = t;
            if (bubbleat && !f->inbubble) burstat = t;
        }
        key(kRight, false);
        leavegame();
    });
    ASSERT_GT(bubbleat, 0);
    EXPECT_GT(burstat, bubbleat);
}

TEST_F(CharacterPlay, SwapsCharacterAtASwapSpot) {
    const std::string boards = board("board_wide", 0, -2, 0) + board("board_wide", 0, -2, 10);
    const std::string spots = gameobject("swapspot", 16, 0, 0);
    put("play\\swap.xml", levelfile(boards, spots, "global_hero", -5, 2, 0));
    static int menuat, character, inmenu, oldbody, newbody, liveticks;
    static float x, y, menux;
    menuat = character = inmenu = -1;
    inGame([] {
        startgame(1);
        profile.prehistoric[19] = 1;  // Velka is free once the first era is through
        loadlevel("play\\swap");
        friend3d* f = hero();
        ASSERT_NE(f, nullptr);
        oldbody = f->body;
        key(kRight, true);
        for (int t = 1; t <= 200 && menuat < 0; ++t) {
            tick();
            if (inswapspot) menuat = t;
        }
        menux = f->x;
        key(kRight, false);
        // Velka's picture sits right of the middle once it has slid in.
        pointerto(560, 300);
        for (int t = 0; t < 40; ++t) tick();
        inmenu = inswapspot;
        mousebutton(1, true);
        tick();
        mousebutton(1, false);
        for (int t = 0; t < 5; ++t) tick();
        character = f->character;
        newbody = f->body;
        liveticks = f->liveticks;
        inmenu = inmenu * 10 + inswapspot;
        for (int t = 0; t < 30; ++t) tick();
        x = f->x;
        y = f->y;
        leavegame();
    });
    ASSERT_GT(menuat, 0);
    EXPECT_EQ(inmenu, 10);  // open, then closed by the choice
    EXPECT_EQ(character, 1);
    EXPECT_NE(newbody, oldbody);
    EXPECT_LT(liveticks, 55);  // no input for a moment after the swap
    EXPECT_NEAR(menux, 16, 8);  // within reach of the spot
    EXPECT_NEAR(x, menux, 2);   // and still there
    EXPECT_NEAR(y, -1 + 2.9f, 0.5f);
}

TEST_F(CharacterPlay, ReachesTheGoalOfTheTutorial) {
    // A player following the generator's route: forward, jumping at each
    // take-off, steering back toward the line and braking in the air over
    // the landing.
    struct Jump {
        float takeoff, landing;
    };
    static std::vector<Jump> jumps;
    jumps.clear();
    std::ifstream route(std::string(KV_GAMEDATA_DIR) + "/levels/tutorial/tutorial.route");
    ASSERT_TRUE(route.good());
    for (std::string line; std::getline(route, line);) {
        std::istringstream in(line);
        std::string word;
        float a[6];
        if (in >> word && word == "jump" && in >> a[0] >> a[1] >> a[2] >> a[3] >> a[4] >> a[5])
            jumps.push_back({a[2], a[5]});
    }
    ASSERT_FALSE(jumps.empty());
    static int wonat, state, level, stats;
    static float goalz;
    wonat = -1;
    static std::string shots;
    shots = dir_;
    inGame([] {
        startgame(1);
        loadlevel("levels\\tutorial\\tutorial");
        friend3d* f = hero();
        ASSERT_NE(f, nullptr);
        size_t next = 0;
        bool up = false, down = false, left = false, right = false;
        auto hold = [](bool& held, int code, bool want) {
            if (held != want) key(code, want);
            held = want;
        };
        for (int t = 1; t <= 2400 && wonat < 0; ++t) {
            const bool air = f->airborne != 0;
            float target = 1e9f;
            if (next < jumps.size()) target = air ? jumps[next].landing + 3 : jumps[next].takeoff;
            if (air) {
                hold(up, kUp, f->z < target - 1);
                hold(down, 208, f->z > target + 1);
            } else {
                hold(up, kUp, true);
                hold(down, 208, false);
                if (next < jumps.size() && f->z >= jumps[next].takeoff - 0.5f) {
                    key(kSpace, true);
                    key(kSpace, false);
                }
            }
            if (next < jumps.size() && f->z > jumps[next].landing && !air && f->state != 9) ++next;
            hold(left, kLeft, f->x > 1);
            hold(right, kRight, f->x < -1);
            tick();
            if (f->state == 15) wonat = t;
        }
        for (int code : {kUp, 208, kLeft, kRight}) key(code, false);
        state = f->state;
        goalz = f->z;
        level = currentlevel;
        stats = instats;
        for (int t = 0; t < 20; ++t) tick();
        captureframe(shots + "/goal.png");
        leavegame();
    });
    ASSERT_GT(wonat, 0) << "the goal was not reached";
    EXPECT_EQ(state, 15);
    EXPECT_GT(goalz, 190);
    EXPECT_EQ(level, 2);
    EXPECT_GT(stats, 0);
    gxPicture goal;
    ASSERT_TRUE(gxLoadPicture(dir_ + "/goal.png", goal));
    // The statistics title ("LEVEL COMPLETE") in red letters across the top.
    EXPECT_GT(countpixels(goal, 0, 50, 450, 140, titlered), 3000);
}

TEST_F(CharacterPlay, CameraIntroductionHoldsTheCharacterBack) {
    // The camera's first stage is an introduction of 60 (30 ticks, the
    // camera runs at double speed); keys and jumps wait for its end.
    const std::string camera =
        "<camera background_color=\"C8F0FF\">\n<stage duration=\"60\" intro=\"1\" name=\"flyover\">\n"
        "<stage duration=\"60\" name=\"hold\" repeat_start=\"1\" repeat_end=\"1\">\n</camera>\n";
    put("play\\intro.xml", levelfile(board("board_wide", 0, -2, 0), "", "global_hero", -10, 2, 0, camera));
    static float during, jumped, after;
    inGame([] {
        startgame(1);
        loadlevel("play\\intro");
        friend3d* f = hero();
        ASSERT_NE(f, nullptr);
        for (int t = 0; t < 10; ++t) tick();
        const float x0 = f->x;
        key(kRight, true);
        for (int t = 0; t < 10; ++t) tick();
        key(kSpace, true);
        tick();
        key(kSpace, false);
        during = f->x - x0;
        jumped = f->vy;
        for (int t = 0; t < 30; ++t) tick();
        after = f->x - x0;
        key(kRight, false);
        leavegame();
    });
    EXPECT_NEAR(during, 0, 0.05f);
    EXPECT_LT(jumped, 1);  // no take-off
    EXPECT_GT(after, 10);
}
