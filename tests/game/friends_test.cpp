// Characters: reading and copying templates, movement over the collision
// sweep (falling, standing, walking, jumping), and the camera rig.
#include <algorithm>
#include <cmath>

#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "game/friends.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "input/gxinput.h"
#include "input/input.h"
#include "language/system_commands.h"
#include "support/run_program.h"

using namespace ptep;

namespace {

using Friends = GameFolder;

void inGraphics(void (*body)()) {
    static void (*run)();
    run = body;
    RecordingSink sink = runMain([] {
        Graphics3D(800, 600, 32, 2);
        run();
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
}

void key(int code, bool down) {
    gxInputEvent e;
    e.type = down ? gxInputEventType::KeyDown : gxInputEventType::KeyUp;
    e.code = code;
    gxInput()->onInputEvent(e);
}

// A flat board 100 x 100 with its top at y = 1, and a controlled character
// of the given number dropped from y = 20 above its middle.
friend3d& stage(int character) {
    initglobals();
    dimarrays();
    Collisions(1, 2, 2, 2);
    Collisions(3, 2, 2, 1);
    const int board = CreateCube();
    ScaleEntity(board, 50, 1, 50);
    EntityType(board, 2);
    EntityPickMode(board, 2);
    object3d o;
    o.entity = board;
    objects.push_back(o);

    friends.emplace_back();
    friend3d& f = friends.back();
    f.character = character;
    f.name = "tester";
    f.protagonist = 1;
    f.gravity = -0.19f;
    f.basethrust = f.thrust = 0.22f;
    f.runspeed = 0.9f;
    f.body = CreateMesh();
    f.y = 20;
    miscfriendloadcode(f);
    PositionEntity(f.body, f.x, f.y, f.z, 1);
    return f;
}

void tick() {
    dofriends();
    docamera();
    UpdateWorld(1);
}

// Results read after the run.
float got[8];
int gotInt[4];

}  // namespace

TEST(TendTowards, MovesByTheStepOrLandsOnTheTarget) {
    struct Case {
        float value, target, step, want;
    } cases[] = {
        {0, 10, 3, 3},       // a step toward
        {10, 0, 3, 7},       // downward
        {0, 10, 11, 10},     // a step past the target lands on it
        {0, 10, 0.005f, 10}, // a tiny step snaps
        {5, 5, 1, 5},        // already there
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(tendtowards(c.value, c.target, c.step), c.want) << c.value;
}

TEST_F(Friends, FallsOntoABoardAndStands) {
    inGraphics([] {
        friend3d& f = stage(0);
        for (int i = 0; i < 90; ++i) tick();
        got[0] = f.y;
        got[1] = f.vy;
        gotInt[0] = f.state;
        gotInt[1] = f.airborne;
        deletefriends(1);
        deleteobjects();
    });
    EXPECT_NEAR(got[0], 1 + 2.9f, 0.1f);  // the body's radius above the board's top
    EXPECT_EQ(gotInt[1], 0);              // on a board
    EXPECT_EQ(gotInt[0], 10);             // idle
}

TEST_F(Friends, HeldKeyWalksAtThrustOverFriction) {
    // Terminal speed on a board: v = v - v * friction + thrust, so thrust /
    // friction. Mr. Tollo covers 1.5 times his recorded velocity per tick.
    for (int character : {0, 2}) {
        static int who;
        who = character;
        inGraphics([] {
            friend3d& f = stage(who);
            for (int i = 0; i < 40; ++i) tick();
            key(205, true);
            for (int i = 0; i < 25; ++i) tick();
            const float x0 = f.x;
            tick();
            got[0] = f.vx;
            got[1] = f.x - x0;
            got[2] = std::fabs(f.vz);
            got[3] = f.facing;
            key(205, false);
            deletefriends(1);
            deleteobjects();
        });
        EXPECT_NEAR(got[0], 0.22f / 0.2f, 0.03f) << character;
        EXPECT_NEAR(got[1], got[0] * (character == 2 ? 1.5f : 1.0f), 0.05f) << character;
        EXPECT_LT(got[2], 0.01f);
        EXPECT_NEAR(got[3], 0, 1);
    }
}

TEST_F(Friends, JumpRisesToTheHeightOfItsSpeed) {
    inGraphics([] {
        friend3d& f = stage(0);
        for (int i = 0; i < 40; ++i) tick();
        const float ground = f.y;
        key(57, true);
        tick();
        key(57, false);
        float top = ground;
        for (int i = 0; i < 60; ++i) {
            tick();
            top = std::max(top, f.y);
        }
        got[0] = top - ground;
        got[1] = f.y - ground;
        deletefriends(1);
        deleteobjects();
    });
    // Rising by 3.4, 3.4 - 0.19, ... while positive.
    float want = 0;
    for (float v = 3.4f; v > 0; v -= 0.19f) want += v;
    EXPECT_NEAR(got[0], want, 1.0f);
    EXPECT_NEAR(got[1], 0, 0.1f);  // back on the board
}

TEST_F(Friends, TemplateCopyPlacesCharacterInBoardCoordinates) {
    put("fixture.xml", "<friend name=\"global_quillo\" global=\"1\" jump_speed=\"3.0\" acceleration=\"0.3\" gravity=\"-0.2\">"
          "<anim name=\"walk\" start=\"1\" end=\"5\" rate=\"2\" loop=\"1\" transition=\"4\"></friend>"
          "<friends><friend copy=\"global_hero\" name=\"hero\" protagonist=\"1\" x=\"5\" y=\"7\" z=\"-3\"></friends>");
    inGraphics([] {
        xmlinit("fixture.xml");
        readfriend();
        xmlnext();
        readfriends();
        friend3d* t = getfriendbyname("global_quillo");
        friend3d* h = getfriendbyname("hero");
        gotInt[0] = t && h;
        if (h) {
            got[0] = h->x, got[1] = h->y, got[2] = h->z;
            got[3] = h->jumpspeed;
            got[4] = h->basethrust;
            gotInt[1] = h->templ;
            gotInt[2] = int(h->anims.size()) == 1 && h->anims[0].fullname == "herowalk";
            gotInt[3] = currentfriend() == h && h->body != t->body;
        }
        deletefriends(0);
        got[5] = float(friends.size());
        deletefriends(1);
        xmlclear();
    });
    ASSERT_EQ(gotInt[0], 1);
    EXPECT_FLOAT_EQ(got[0], 5);
    EXPECT_FLOAT_EQ(got[1], 3);  // y = -z
    EXPECT_FLOAT_EQ(got[2], 7);  // z = y
    EXPECT_FLOAT_EQ(got[3], 3.0f);
    EXPECT_FLOAT_EQ(got[4], 0.3f);
    EXPECT_EQ(gotInt[1], 0);
    EXPECT_EQ(gotInt[2], 1);
    EXPECT_EQ(gotInt[3], 1);
    EXPECT_EQ(got[5], 1);  // only the template survives a level clear
}

TEST_F(Friends, CameraRigFollowsTheCharacter) {
    inGraphics([] {
        friend3d& f = stage(0);
        pivot2 = CreatePivot();
        pivot1 = CreatePivot(pivot2);
        lastcamerax = 9999;
        tick();
        // The first tick jumps to the character.
        got[0] = EntityX(pivot2, 1) - EntityX(f.body, 1);
        got[1] = EntityZ(pivot2, 1) - EntityZ(f.body, 1);
        // Then a tenth of the way per tick.
        PositionEntity(f.body, 50, EntityY(f.body, 1), 0, 1);
        const float before = EntityX(pivot2, 1);
        docamera();
        got[2] = EntityX(pivot2, 1) - before;
        got[3] = camerarigdx;
        deletefriends(1);
        deleteobjects();
    });
    EXPECT_NEAR(got[0], 0, 0.01f);
    EXPECT_NEAR(got[1], 20, 0.01f);
    EXPECT_NEAR(got[2], got[3], 1e-4f);
    EXPECT_GT(got[2], 4.5f);
    EXPECT_LT(got[2], 5.5f);
}

TEST_F(Friends, VelkaAirJumpOnceAndNotRightAfterTheGroundJump) {
    inGraphics([] {
        friend3d& f = stage(1);
        f.jumpspeed = 3.0f;
        for (int i = 0; i < 40; ++i) tick();
        auto press = [] {
            key(57, true);
            tick();
            key(57, false);
        };
        press();
        got[0] = f.vy;  // the ground jump
        press();        // within 50 ms: nothing
        got[1] = f.vy;
        Delay(60);
        tick();
        press();
        got[2] = f.vy;
        const float rising = f.vy;
        press();  // used up until the next ground jump
        got[3] = f.vy - (rising + f.gravity);
        deletefriends(1);
        deleteobjects();
    });
    EXPECT_FLOAT_EQ(got[0], 3.0f);
    EXPECT_NEAR(got[1], 3.0f - 0.19f, 0.01f);
    // Still rising faster than 0.5: the rise becomes 0.5 + 4.75.
    EXPECT_NEAR(got[2], 0.5f + 4.75f, 0.01f);
    EXPECT_NEAR(got[3], 0, 0.01f);
}

TEST_F(Friends, RescueBubblesByDifficulty) {
    // A character falling with nothing below is rescued 3 - difficulty times.
    for (int difficulty : {0, 1, 2}) {
        static int level;
        level = difficulty;
        inGraphics([] {
            initglobals();
            dimarrays();
            static playerprofile profile;
            profile.difficulty = level;
            profile.lives = 6;
            currentplayerprofile = &profile;
            friends.emplace_back();
            friend3d& f = friends.back();
            f.protagonist = 1;
            f.gravity = -0.19f;
            f.body = CreateMesh();
            miscfriendloadcode(f);
            for (int i = 0; i < 400 && f.y > -790; ++i) tick();
            gotInt[0] = f.bubblesused;
            gotInt[1] = profile.lives;
            currentplayerprofile = nullptr;
            deletefriends(1);
        });
        EXPECT_EQ(gotInt[0], 3 - difficulty) << difficulty;
    }
}

TEST_F(Friends, PointerClampsToRadiusAndSnapsToEighths) {
    // Pointer offset -> distance value and heading; the offset first decays
    // by 0.97 because the previous distance value was 0.
    static const float cases[][4] = {
        {40, 0, 24, 0},     // dragged 40: clamped to 24, full speed
        {-20, 20, 24, 135}, // diagonal
        {0, 10, 0, 90},     // inside the dead zone
        {0, -16, 7.04f, 270},
    };
    static float out[4][2];
    inGraphics([] {
        initglobals();
        dimarrays();
        screen_width = 800;
        screen_height = 600;
        friend3d f;
        for (int i = 0; i < 4; ++i) {
            MoveMouse(400, 300);
            pointerx = cases[i][0];
            pointerz = cases[i][1];
            pointerdistance = 0;
            dofriendpointer(f);
            out[i][0] = pointerdistance;
            out[i][1] = float(pointerangle);
        }
    });
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[i][0], cases[i][2], 0.05f) << i;
        EXPECT_EQ(out[i][1], cases[i][3]) << i;
    }
}

TEST_F(Friends, BrokenCharacterDataLogsAndPlaysOn) {
    // Each case reads one globals file and one level character, then tries a
    // swap; none may stop the game. A missing model gives an invisible body,
    // a missing template the reader's defaults, a missing swap template
    // leaves the character as it was.
    struct Case {
        const char* name;
        const char* file;
        const char* swapto;
        const char* log;     // a debug line that must appear
        float jumpspeed;     // of the level character
        int character;       // after the swap
    };
    static const Case cases[] = {
        {"model that does not load",
         "<friend name=\"global_quillo\" global=\"1\" model=\"nosuchmodel\" jump_speed=\"3\"></friend>"
         "<friends><friend copy=\"global_hero\" name=\"hero\" protagonist=\"1\"></friends>",
         "", "Character without a model: global_quillo", 3, 0},
        {"template that does not exist",
         "<friends><friend copy=\"global_nobody\" name=\"hero\" protagonist=\"1\"></friends>", "",
         "No character template global_nobody", 3.4f, 0},
        {"auto_protag without its templates",
         "<friends><friend copy=\"auto_protag\" name=\"hero\" protagonist=\"1\"></friends>", "",
         "No character template global_p", 3.4f, 0},
        {"swap without a global_ template",
         "<friend name=\"global_quillo\" global=\"1\" jump_speed=\"3\"></friend>"
         "<friends><friend copy=\"global_hero\" name=\"hero\" protagonist=\"1\"></friends>",
         "velka", "No character template global_velka", 3, 0},
        {"swap to a name that is no character",
         "<friend name=\"global_quillo\" global=\"1\" jump_speed=\"3\"></friend>"
         "<friends><friend copy=\"global_hero\" name=\"hero\" protagonist=\"1\"></friends>",
         "bob", "", 3, 0},
    };
    for (const Case& c : cases) {
        static const Case* now;
        now = &c;
        put("fixture.xml", c.file);
        static float jump;
        static int character, bodies;
        jump = -1;
        character = bodies = -1;
        RecordingSink sink = runMain([] {
            Graphics3D(800, 600, 32, 2);
            initglobals();
            dimarrays();
            xmlinit("fixture.xml");
            while (xmlhaselement()) {
                if (xmltag() == "friend") readfriend();
                if (xmltag() == "friends") readfriends();
                if (!xmlnext()) break;
            }
            if (friend3d* h = getfriendbyname("hero")) {
                if (*now->swapto) swaptocharacter(*h, now->swapto);
                for (int i = 0; i < 3; ++i) tick();
                jump = h->jumpspeed;
                character = h->character;
                bodies = h->body != 0;
            }
            deletefriends(1);
            xmlclear();
        });
        for (const std::string& m : sink.messages)
            if (m[0] == '!') ADD_FAILURE() << c.name << ": " << m;
        EXPECT_FLOAT_EQ(jump, c.jumpspeed) << c.name;
        EXPECT_EQ(character, c.character) << c.name;
        EXPECT_EQ(bodies, 1) << c.name;
        if (*c.log) {
            EXPECT_TRUE(std::any_of(sink.logs.begin(), sink.logs.end(),
                                    [&](const std::string& l) { return l.find(c.log) != std::string::npos; }))
                << c.name;
        }
    }
}

TEST_F(Friends, FrozenCharacterHighUpStartsTheCliffhangerOnce) {
    // A frozen character at z >= 200 and y >= 150 sends every object to its
    // "cliffhanger" stage and turns the heads-up display off; it does not move.
    put("fixture.xml", "<object model=\"pivot\"><stage duration=\"30\" repeat_start=\"1\" repeat_end=\"1\">"
                       "<stage name=\"cliffhanger\" duration=\"300\"></object>");
    static std::string stagename;
    inGraphics([] {
        friend3d& f = stage(0);
        f.protagonist = 0;
        f.freeze = 1;
        PositionEntity(f.body, 0, 160, 210, 1);
        xmlinit("fixture.xml");
        object3d* o = readobject(0, 0, 0);
        headsupon = 1;
        tick();
        gotInt[0] = cliffhangered;
        gotInt[1] = headsupon;
        stagename = o && o->stage ? o->stage->name : "";
        got[0] = f.y;
        if (o && o->stage) o->stage->name = "again";
        tick();
        gotInt[2] = o && o->stage && o->stage->name == "again";  // not sent a second time
        deletefriends(1);
        deleteobjects();
        xmlclear();
    });
    EXPECT_EQ(gotInt[0], 1);
    EXPECT_EQ(gotInt[1], 0);
    EXPECT_EQ(stagename, "cliffhanger");
    EXPECT_NEAR(got[0], 160, 0.01f);
    EXPECT_EQ(gotInt[2], 1);
}
