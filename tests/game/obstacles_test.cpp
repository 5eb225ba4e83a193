// Obstacles and game objects: reading templates and copies, a level holding
// one of every kind with a character placed at each to check its effect,
// arming of warps and swap spots, hearts and bonuses, bumpers and the
// rotating arm for light and heavy characters, catapult shots, the swap-spot
// menu, and deletion with owners and templates.
#include <cmath>
#include <string>
#include <vector>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "game/profiles.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "language/system_commands.h"
#include "support/run_program.h"

using namespace ptep;

namespace {

using Obstacles = GameFolder;

std::vector<float> got;
std::vector<std::string> gotText;

void inGraphics(void (*body)()) {
    got.clear();
    gotText.clear();
    runIn3D(
        body,
        [] {
            makesincostables();
            camera = CreateCamera();
            CreateListener(camera);
            initparticles();
            static const int kRules[][4] = {{1, 2, 2, 2}, {3, 2, 2, 1}, {4, 2, 2, 1}, {1, 5, 3, 2}, {1, 1, 3, 0},
                                            {1, 6, 1, 3}, {3, 5, 2, 1}, {3, 6, 2, 1}, {7, 2, 2, 1}};
            for (const auto& r : kRules) Collisions(r[0], r[1], r[2], r[3]);
        },
        [] {
            currentplayerprofile = nullptr;
            clearlevel(1);
            xmlclear();
        });
}

const char* const kSounds[] = {"yeah", "warp", "fountain", "arrow_loop", "bumper", "arm_hit", "catapult_fire",
                               "jelly_hit", "text_prompt", "swap_spot_activate", "swap_spot_return", "xtra_life",
                               "dblbbl", "pwr_moretime"};

// Positions the character and its body.
void place(friend3d& f, float x, float y, float z) {
    f.x = x;
    f.y = y;
    f.z = z;
    PositionEntity(f.body, x, y, z, 1);
}

// The templates of the globals file.
const std::string kTemplates =
    "<globals>\n"
    "<obstacle name=\"global_heart\" global=\"1\" type=\"bonus\" radius=\"3\" radius2=\"2.5\" points=\"100\" "
    "sound=\"yeah.ogg\" particle_group=\"heart\">\n"
    "<obstacle name=\"global_warp\" global=\"1\" type=\"warp\" radius=\"6\" sound=\"warp.ogg\">\n"
    "<obstacle name=\"global_fountain\" global=\"1\" type=\"fountain\" radius=\"3\" y_push=\"3.2\" "
    "sound=\"fountain.ogg\">\n"
    "<obstacle name=\"global_arrowl\" global=\"1\" type=\"arrowl\" x_push=\"-0.4\" box_x=\"-4\" box_w=\"8\" "
    "box_y=\"0\" box_h=\"1\" box_z=\"-4\" box_d=\"8\" sound=\"arrow_loop.ogg\">\n"
    "</globals>\n";

// A game object standing still at (x, 0, 0).
std::string gameobject(const std::string& model, float x, const std::string& extra = "") {
    const std::string xs = std::to_string(x);
    return "<gameobject model=\"" + model + "\" " + extra + ">\n<stage duration=\"30\" start_x=\"" + xs +
           "\" start_y=\"0.001\" start_z=\"0\" end_x=\"" + xs +
           "\" end_y=\"0.001\" end_z=\"0\" repeat_start=\"1\" repeat_end=\"1\">\n</gameobject>\n";
}

// A level with one of every game-object kind, 1000 apart along x.
std::string everykind() {
    std::string s = kTemplates + "<level>\n<gameobjects>\n";
    const char* const kinds[] = {"bumper",     "mudpit",     "jumpboost", "velkaonly",    "hulmeronly",
                                 "mrtolloonly", "quilloinfo", "swapspotinfo", "swapspot", "rotarm",
                                 "cannon",     "bonus1",     "bonus2",    "bonus3",       "bonus4"};
    float x = 0;
    for (const char* k : kinds) {
        s += gameobject(k, x);
        x += 1000;
    }
    s += gameobject("teleport", x, "name=\"a\" destination=\"b\"");
    s += gameobject("teleport", x + 1000, "name=\"b\" destination=\"a\"");
    s += gameobject("teleport", x + 2000, "name=\"c\" destination=\"nowhere\"");
    s += "</gameobjects>\n</level>\n";
    return s;
}

void readlevelfile() {
    readglobals();
    // As a level section starts.
    totalhearts = heartscollected = 0;
    while (xmlhaselement() && xmltag() != "gameobjects") xmlnext();
    readgameobjects();
    while (xmlhaselement() && xmltag() != "obstacles") {
        if (!xmlnext()) break;
    }
}

// A controlled character of the given number at (x, y, z).
friend3d& character(int number, float x = 0, float y = 0, float z = 0) {
    friends.emplace_back();
    friend3d& f = friends.back();
    f.character = number;
    f.name = "tester";
    f.protagonist = 1;
    f.body = CreateMesh();
    miscfriendloadcode(f);
    place(f, x, y, z);
    return f;
}

obstacle3d* kind(int k, int nth = 0) {
    for (obstacle3d& o : obstacles)
        if (!o.templ && o.kind == k && nth-- == 0) return &o;
    return nullptr;
}

}  // namespace

TEST_F(Obstacles, ReadsTemplatesCopiesAndPositions) {
    put("audio/fountain.ogg", sound());
    put("audio/yeah.ogg", sound());
    put("audio/warp.ogg", sound());
    put("audio/arrow_loop.ogg", sound());
    parse(kTemplates +
          "<level>\n"
          "<obstacle copy=\"global_fountain\" name=\"f1\" x=\"3\" y=\"4\" z=\"5\" x_offset=\"1\">\n"
          "<obstacle copy=\"global_heart\" x=\"1\" z=\"2\" z_mirror=\"1\" y_sin_period=\"20\">\n"
          "<obstacle type=\"bonus\" copy_prev_type=\"1\" x=\"7\">\n"
          "<obstacle copy=\"no_such_template\" type=\"spring\" x=\"9\">\n"
          "<obstacle copy_prev=\"1\" x=\"11\">\n"
          "</level>\n");
    inGraphics([] {
        const int hearts = totalhearts;
        readglobals();
        std::vector<obstacle3d*> read;
        while (xmlnext())
            if (xmltag() == "obstacle") read.push_back(readobstacle(nullptr));
        ASSERT_EQ(read.size(), 5u);
        const obstacle3d* t = getobstaclebyname("global_fountain");
        ASSERT_TRUE(t);
        got = {float(t->templ), float(read[0]->kind), read[0]->ypush, read[0]->x, read[0]->basey, read[0]->z,
               float(read[0]->templ), float(read[0]->id > t->id),
               // The heart: mirrored z, staggered y clock, a heart counted.
               read[1]->z, float(read[1]->kind), float(read[1]->yperiod), float(totalhearts - hearts),
               // copy_prev_type copies the nearest earlier heart (its period).
               float(read[2]->yperiod), float(read[2]->kind),
               // A missing template and an unknown type: a plain obstacle.
               float(read[3]->kind), read[3]->x,
               // copy_prev copies the obstacle just before: plain, x given after.
               float(read[4]->kind), read[4]->x, float(read[4]->placement)};
        gotText = {read[0]->name, read[0]->copyname, read[1]->name};
    });
    const std::vector<float> want = {1, 4, 3.2f, 4, 4, 5, 0, 1, -2, 6, 20, 2, 20, 6, 0, 9, 0, 11, -1};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.001f) << "at " << i;
    EXPECT_EQ(gotText, (std::vector<std::string>{"f1", "global_fountain", ""}));
}

TEST_F(Obstacles, EveryKindHasItsEffect) {
    for (const char* s : kSounds) put(std::string("audio/") + s + ".ogg", sound());
    parse(everykind());
    inGraphics([] {
        readlevelfile();
        // One of each kind read.
        for (int k : {OBSTACLE_BUMPER, OBSTACLE_MUD, OBSTACLE_JUMPBOOST, OBSTACLE_VELKAONLY, OBSTACLE_HULMERONLY,
                      OBSTACLE_MRTOLLOONLY, OBSTACLE_QUILLOINFO, OBSTACLE_SWAPSPOTINFO, OBSTACLE_SWAPSPOT,
                      OBSTACLE_ROTARM, OBSTACLE_CANNON, OBSTACLE_BONUS, OBSTACLE_WARP})
            got.push_back(kind(k) != nullptr ? 1.0f : 0.0f);
        got.push_back(float(totalhearts));

        static playerprofile profile;
        profile = playerprofile{};
        profile.difficulty = 1;  // score factor 2
        profile.lives = 3;
        currentplayerprofile = &profile;
        friend3d& f = character(0);

        // Bumper: offset (4, 2, 0) from its centre, at rest.
        obstacle3d* b = kind(OBSTACLE_BUMPER);
        place(f, b->x + 4, b->y + 2, b->z);
        dispatchobstacle(b, &f);
        got.insert(got.end(), {f.vx, f.vy, f.vz});
        f.vx = f.vy = f.vz = 0;

        // Mud: half input for the controlled light character.
        dispatchobstacle(kind(OBSTACLE_MUD), &f);
        got.push_back(float(f.mud));
        f.mud = 0;

        // Jump boost.
        superjump = 0;
        dispatchobstacle(kind(OBSTACLE_JUMPBOOST), &f);
        got.push_back(float(superjump));

        // A gate for another character: a reminder every 40 ticks.
        obstacle3d* gate = kind(OBSTACLE_VELKAONLY);
        dispatchobstacle(gate, &f);
        got.push_back(float(gate->messagewait));
        dispatchobstacle(kind(OBSTACLE_QUILLOINFO), &f);
        got.push_back(float(kind(OBSTACLE_QUILLOINFO)->messageshown));

        // Hearts: a heart, an extra life, a double bubble, more time.
        leveltime = 95;
        const int before = heartscollected;
        for (int i = 0; i < 4; ++i) dispatchobstacle(kind(OBSTACLE_BONUS), &f);
        got.insert(got.end(), {float(heartscollected - before), float(profile.pendingscore), float(profile.lives),
                               float(leveltime), float(kind(OBSTACLE_BONUS) == nullptr)});
    });
    const std::vector<float> want = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4,
                                     4.0f / 3, 1, 0, 1, 1, 40, 1,
                                     // 2 x (50 + 200 + 100 + 50), one life more, 95 + 10 capped at 99.
                                     4, 800, 4, 99, 1};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.001f) << "at " << i;
}

TEST_F(Obstacles, PushesAndBumpsByCharacterWeight) {
    for (const char* s : kSounds) put(std::string("audio/") + s + ".ogg", sound());
    parse(kTemplates + "<level>\n<gameobjects>\n" + gameobject("bumper", 0) +
          "</gameobjects>\n<obstacles>\n"
          "<obstacle copy=\"global_fountain\" x=\"50\">\n<obstacle copy=\"global_arrowl\" x=\"80\">\n"
          "</obstacles>\n</level>\n");
    inGraphics([] {
        readlevelfile();
        while (xmlnext())
            if (xmltag() == "obstacle") readobstacle(nullptr);
        struct Case {
            int character;
            int super;
            float dx, dz;
        } cases[] = {{0, 0, 6, 0}, {3, 0, 6, 0}, {0, 1, 6, 0}, {1, 0, 20, -20}};
        obstacle3d* b = kind(OBSTACLE_BUMPER);
        for (const Case& c : cases) {
            friend3d& f = character(c.character);
            amisuperquillo = c.super;
            place(f, b->x + c.dx, b->y, b->z + c.dz);
            f.vx = 3;
            dispatchobstacle(b, &f);
            got.insert(got.end(), {f.vx, f.vz});
            deletefriends(0);
        }
        amisuperquillo = 0;
        // Fountain and arrow pushes add up; the arrow's loop has a channel.
        friend3d& f = character(0);
        dispatchobstacle(kind(OBSTACLE_FOUNTAIN), &f);
        dispatchobstacle(kind(OBSTACLE_ARROWL), &f);
        got.insert(got.end(), {f.vx, f.vy, float(arrowchannel != 0)});
        // Without a touch for a tick the arrow's loop stops.
        doobstacles();
        doobstacles();
        got.push_back(float(arrowchannel > 0));
    });
    const std::vector<float> want = {
        3.0f / 3 + 6.0f / 3, 0,            // light: a third of the speed plus a third of the offset
        3.0f / 12 + 6.0f / 12, 0,          // Hulmer: a twelfth
        3.0f / 12 + 6.0f / 12, 0,          // super Quillo as heavy as Hulmer
        1 + 8.0f / 3, -8.0f / 3,           // offsets clamp at 8
        -0.4f, 3.2f, 1, 0};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.001f) << "at " << i;
}

TEST_F(Obstacles, WarpsAndSwapSpotsArmOnlyOnceLeft) {
    for (const char* s : kSounds) put(std::string("audio/") + s + ".ogg", sound());
    parse(everykind());
    inGraphics([] {
        readlevelfile();
        friend3d& f = character(0, -5000, 0, 0);
        obstacle3d* a = getobstaclebyname("a");
        ASSERT_TRUE(a);
        // Four ticks away are not enough.
        for (int i = 0; i < 4; ++i) doobstacle(*a);
        f.wasonwarp = 0;
        dispatchobstacle(a, &f);
        got.insert(got.end(), {float(a->armed), float(f.state)});
        // The fifth tick arms it: the character fades out toward "b".
        f.onwarp = 0;
        doobstacle(*a);
        dispatchobstacle(a, &f);
        got.insert(got.end(), {float(a->armed), float(f.state), float(f.onwarp)});
        gotText.push_back(f.warpto);
        // Arriving on an armed warp does nothing.
        obstacle3d* b = getobstaclebyname("b");
        f.state = 17;
        for (int i = 0; i < 5; ++i) doobstacle(*b);
        dispatchobstacle(b, &f);
        got.insert(got.end(), {float(f.state)});
        gotText.push_back(f.warpto);
        // Still on a warp from the previous tick: nothing.
        f.state = 0;
        f.wasonwarp = 1;
        for (int i = 0; i < 5; ++i) doobstacle(*b);
        dispatchobstacle(b, &f);
        got.insert(got.end(), {float(f.state)});
        // A warp to a name no obstacle has: the fade runs, the character stays.
        obstacle3d* c = getobstaclebyname("c");
        f.wasonwarp = 0;
        for (int i = 0; i < 5; ++i) doobstacle(*c);
        dispatchobstacle(c, &f);
        got.push_back(float(f.state));
        f.state = 17;
        f.fade = 0;
        dofade(f);
        got.push_back(f.x);
        f.state = 0;

        // Swap spot: unarmed it does nothing; one tick beyond 17 arms it.
        obstacle3d* s = kind(OBSTACLE_SWAPSPOT);
        place(f, s->x, s->y, s->z);
        dispatchobstacle(s, &f);
        got.push_back(float(inswapspot));
        place(f, s->x + 17.5f, s->y, s->z);
        doobstacle(*s);
        got.push_back(float(s->armed));
        place(f, s->x, s->y, s->z);
        s->lastcontact = -1000000;
        dispatchobstacle(s, &f);
        got.insert(got.end(), {float(inswapspot), float(s->armed), f.vx});
        // Cancel closes the menu; a second contact within 100 ms does nothing.
        event3d cancel;
        cancel.parameter = "cancel";
        swapspotclick(cancel);
        got.push_back(float(inswapspot));
        s->armed = 3;
        s->lastcontact = MilliSecs();
        dispatchobstacle(s, &f);
        got.push_back(float(inswapspot));
    });
    const float cx = 1000.0f * 15 + 2000;  // warp "c"
    const std::vector<float> want = {4, 10, 0, 16, 1, 17, 0, 16, cx, 0, 1, 1, 0, 0, 0, 0};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01f) << "at " << i;
    EXPECT_EQ(gotText, (std::vector<std::string>{"b", "b"}));
}

TEST_F(Obstacles, HeartsCollectNearbyAndTheLastOfABonusLevelWins) {
    for (const char* s : kSounds) put(std::string("audio/") + s + ".ogg", sound());
    parse(kTemplates + "<level>\n<gameobjects>\n" + gameobject("bonus1", 0) + gameobject("bonus1", 100) +
          "</gameobjects>\n</level>\n");
    inGraphics([] {
        readlevelfile();
        bonuslevel = 1;
        const int level = currentlevel;
        friend3d& f = character(0);
        obstacle3d* first = kind(OBSTACLE_BONUS);
        // The heart is lifted 8 above its object; within 10 it is taken after 3 ticks.
        place(f, first->x, first->y - 5, first->z);
        got.push_back(first->y);
        for (int i = 0; i < 3; ++i) doobstacles();
        got.push_back(float(heartscollected));
        doobstacles();
        got.insert(got.end(), {float(heartscollected), float(f.state == 15), float(currentlevel - level)});
        obstacle3d* last = kind(OBSTACLE_BONUS);
        place(f, last->x, last->y, last->z);
        for (int i = 0; i < 4; ++i) doobstacles();
        got.insert(got.end(), {float(heartscollected), float(totalhearts), float(f.state == 15),
                               float(currentlevel - level), float(objects.size())});
    });
    const std::vector<float> want = {8, 0, 1, 0, 0, 2, 2, 1, 1, 0};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01f) << "at " << i;
}

TEST_F(Obstacles, RotatingArmPushesAsideAndHeavyCharactersStopIt) {
    for (const char* s : kSounds) put(std::string("audio/") + s + ".ogg", sound());
    parse(kTemplates + "<level>\n<gameobjects>\n" + gameobject("rotarm", 0) + "</gameobjects>\n</level>\n");
    inGraphics([] {
        readlevelfile();
        obstacle3d* arm = kind(OBSTACLE_ROTARM);
        ASSERT_TRUE(arm && arm->owner && arm->owner->stage);
        // The beam is drawn along the arm's -x (at yaw 0, toward world -x):
        // a light and a heavy character on it, just beside it, on the
        // opposite side of the post where nothing is drawn, and far away.
        struct Case {
            int who;
            float x, z;
        };
        for (const Case& c : {Case{0, -10, 0}, Case{3, -10, 0}, Case{0, -10, 1}, Case{0, 10, 0}, Case{0, 500, 0}}) {
            friend3d& f = character(c.who);
            place(f, c.x, 13, c.z);
            arm->owner->stage->dormant = 0;
            dorotarm(*arm);
            got.insert(got.end(), {std::fabs(f.z), arm->owner->stage->dormant});
            deletefriends(0);
        }
    });
    // pushed 3.5 (Hulmer 1 and the arm stops for 200 ticks); beside the
    // beam, pushed further to its own side
    const std::vector<float> want = {3.5f, 0, 1, 200, 4.5f, 0, 0, 0, 0, 0};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01f) << "at " << i;
}

TEST_F(Obstacles, CatapultShotsStunLightCharactersOnly) {
    for (const char* s : kSounds) put(std::string("audio/") + s + ".ogg", sound());
    parse(kTemplates + "<level>\n<gameobjects>\n" + gameobject("cannon", 0) + "</gameobjects>\n</level>\n");
    inGraphics([] {
        readlevelfile();
        obstacle3d* cannon = kind(OBSTACLE_CANNON);
        ASSERT_TRUE(cannon);
        {
            // Thrown level and forward at the same speed, near sqrt(d g / 2) for a target level with it.
            friend3d& f = character(0, 30, 0, 0);
            createcannonshot(*cannon);
            const cannonshot& s = cannonshots.front();
            got.insert(got.end(), {float(cannonshots.size()), s.forward - s.up,
                                   float(s.forward > std::sqrt(33 * 0.025f) - 0.26f &&
                                         s.forward < std::sqrt(35 * 0.025f) + 0.26f)});
            deletecannonshots();
            deletefriends(0);
            (void)f;
        }
        for (int who : {0, 3}) {
            friend3d& f = character(who, 30, 0, 0);
            // A shot flying straight at the character from 6 away.
            cannonshot shot;
            shot.entity = CreateSphere();
            PositionEntity(shot.entity, 24, 0, 0);
            PointEntity(shot.entity, f.body);
            EntityType(shot.entity, 7);
            EntityRadius(shot.entity, 1);
            shot.forward = 1;
            cannonshots.push_back(shot);
            int ticks = 0;
            while (!cannonshots.empty() && ticks < 20) {
                updatecannonshots();
                UpdateWorld(1);
                ++ticks;
            }
            got.insert(got.end(), {float(ticks), float(f.stun), f.x});
            deletefriends(0);
        }
    });
    // A light character is stunned and shoved 4 on, away from the shot; Hulmer is not.
    const std::vector<float> want = {1, 0, 1, 3, 60, 34, 3, 0, 30};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01f) << "at " << i;
}

TEST_F(Obstacles, DeletingKeepsTemplatesAndFollowsOwners) {
    for (const char* s : kSounds) put(std::string("audio/") + s + ".ogg", sound());
    parse(everykind());
    inGraphics([] {
        readlevelfile();
        // A game object whose object goes away takes its obstacle with it.
        const size_t before = obstacles.size();
        obstacle3d* b = kind(OBSTACLE_BUMPER);
        deleteobject(b->owner);
        got.push_back(float(before - obstacles.size()));
        // Deleting an obstacle made for an object deletes the object.
        const size_t objectsbefore = objects.size();
        deleteobstacle(kind(OBSTACLE_JUMPBOOST));
        got.push_back(float(objectsbefore - objects.size()));
        clearlevel(0);
        got.insert(got.end(), {float(obstacles.size()), float(getobstaclebyname("global_heart") != nullptr)});
        deleteobstacles(1);
        got.push_back(float(obstacles.size()));
    });
    const std::vector<float> want = {1, 1, 4, 1, 0};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01f) << "at " << i;
}

TEST_F(Obstacles, MissingTemplatesAndModelsAreNoError) {
    // No globals: the warp, the hearts and the goal have no template; no sound file exists.
    parse("<globals>\n</globals>\n<level>\n<gameobjects>\n" + gameobject("teleport", 0, "name=\"a\" destination=\"b\"") +
          gameobject("bonus1", 100) + gameobject("finish", 200) + gameobject("rotarm", 300) +
          gameobject("bumper", 400) + gameobject("cannon", 500) + gameobject("swapspot", 600) +
          "</gameobjects>\n</level>\n");
    inGraphics([] {
        readlevelfile();
        friend3d& f = character(0, 0, 0, 0);
        for (int i = 0; i < 10; ++i) {
            doobstacles();
            updatecannonshots();
            UpdateWorld(1);
        }
        std::vector<obstacle3d*> all;
        for (obstacle3d& o : obstacles) all.push_back(&o);
        for (obstacle3d* o : all) dispatchobstacle(o, &f);
        got.insert(got.end(), {float(obstacles.size()), float(kind(OBSTACLE_WARP) != nullptr),
                               float(getfriendbyname("hulmer") != nullptr)});
    });
    // Warp, arm, bumper, cannon, swap spot (the heart was collected).
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], 5);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], 0);
}

TEST_F(Obstacles, SceneryWithoutAModelStopsWithItsName) {
    parse("<globals>\n</globals>\n<level>\n<gameobjects>\n" + gameobject("some_scenery", 0) +
          "</gameobjects>\n</level>\n");
    RecordingSink sink = runMain([] {
        Graphics3D(800, 600, 32, 2);
        readlevelfile();
    });
    // The run stopped mid-level: drop the records of its (gone) entities.
    objects.clear();
    objectstages.clear();
    obstacles.clear();
    bool stopped = false;
    for (const std::string& m : sink.messages) stopped = stopped || m.find("could not load model: some_scenery") != std::string::npos;
    EXPECT_TRUE(stopped);
}

TEST_F(Obstacles, LevelObstaclesFallOntoTheBoardBelow) {
    for (const char* s : kSounds) put(std::string("audio/") + s + ".ogg", sound());
    parse(kTemplates + "<level>\n<obstacle copy=\"global_heart\" x=\"5\" y=\"40\" z=\"5\">\n"
                       "<obstacle copy=\"global_fountain\" x=\"500\" y=\"40\" z=\"5\">\n</level>\n");
    inGraphics([] {
        readglobals();
        const int board = CreateCube();
        ScaleEntity(board, 50, 1, 50);
        EntityType(board, 2);
        object3d o;
        o.entity = board;
        objects.push_back(o);
        std::vector<obstacle3d*> read;
        while (xmlnext())
            if (xmltag() == "obstacle") read.push_back(readobstacle(nullptr));
        for (int i = 0; i < 6; ++i) {
            for (obstacle3d* r : read) doobstacle(*r);
            UpdateWorld(1);
        }
        obstacle3d* heart = read[0];
        obstacle3d* fountain = read[1];
        got = {float(heart->placement), float(heart->owner == &objects.back()), heart->basey, heart->basex,
               float(GetParent(heart->entity) == board), float(GetEntityType(heart->entity)),
               // Nothing below: it stays where it was read once it has fallen far.
               float(fountain->placement == 0 || fountain->basey == 40)};
    });
    // Resting on the board's top (y = 1) by its pick-up radius 3; a sphere of radius2 once placed.
    const std::vector<float> want = {1, 1, 4, 5, 1, 6, 1};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.05f) << "at " << i;
}
