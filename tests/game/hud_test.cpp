// 3D texts, the heads-up display and level timer, statistics and comics:
// letter placement for the three justify modes, stage offsets, the timer's
// countdown and time-out, the statistics values, and comic pages read from a
// fixture folder (with and without its page list).
#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "support/run_program.h"

using namespace ptep;

using Hud = GameFolder;

namespace {

std::vector<float> got;
std::vector<std::string> gotText;

void inGraphics(void (*body)()) {
    got.clear();
    gotText.clear();
    runIn3D(
        body,
        [] {
            pivot2 = CreatePivot();
            pivot1 = CreatePivot(pivot2);
        },
        [] {
            clearlevel(0);
            xmlclear();
        });
}

void expectseries(const std::vector<float>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.001f) << "at " << i;
}

// A font "t" with glyphs A (32 pixels wide: factor 1), B (16: 0.5) and a
// blank (8: 0.25); C has no picture.
void writefont() {
    const std::string glyph = picture(255, 255, 255);
    GameFolder::put("fonts/tA.png", glyph);
    GameFolder::put("fonts/tB.png", glyph);
    GameFolder::put("fonts/t{.png", glyph);
    GameFolder::put("fonts/fontpos.txt", "fonts\\tA.png\n32\nfonts\\tB.png\n16\nfonts\\t{.png\n8\n");
}

int countletters() {
    int n = 0;
    for (const object3d& o : objects) n += o.kind == 0;
    return n;
}

}  // namespace

TEST_F(Hud, PrintedLettersSitByJustifyMode) {
    writefont();
    inGraphics([] {
        readfontpositions();
        loadfont3d("t", "tfont");
        // "AB" at scale 2, spacing 1: half-advances 2 and 1, W = 3.
        const std::string stage = "duration=\"10\" start_x=\"10\" start_y=\"5\" end_x=\"20\" end_y=\"5\"";
        for (int justify : {1, 2, 3}) {
            object3d* first = printtext3d("tfont", "AB", 2, 1, 0, stage, "", "", 0, 0, 0, justify, 0, -7, 0);
            object3d* second = &*std::next(std::find_if(objects.begin(), objects.end(),
                                                        [first](const object3d& o) { return &o == first; }));
            got.push_back(first->x);
            got.push_back(second->x);
            got.push_back(second->stage->endx);
        }
        // A blank and a closing brace advance like the blank glyph (0.25),
        // a character without a picture too.
        gotText.push_back(std::to_string(gettextwidth("tfont", "A}C{", 4)));
        // Three stage strings, staggered: dormant grows per letter, the order
        // applies to every stage, a stage without start keeps the position.
        object3d* first = printtext3d("tfont", "AB", 1, 0, 3, "dormant=\"2\" duration=\"5\" start_x=\"1\" end_x=\"2\"",
                                      "duration=\"7\" end_x=\"4\" name=\"hold\"", "duration=\"1\" start_y=\"9\"", 0,
                                      0, 0, 2, 1, -30, 0);
        object3d* second = &objects.back();
        got.push_back(first->stage->dormant);
        got.push_back(second->stage->dormant);
        got.push_back(second->stage->next->startx);
        got.push_back(second->stage->next->endx);
        got.push_back(second->stage->next->next->startx);
        got.push_back(second->stage->order);
        got.push_back(float(second->stage->cosease));
        got.push_back(float(second->stage->next->next->last));
        gotText.push_back(second->stage->next->name);
    });
    // Centred: O = W + spacing (n-1)/2 = 3.5. Left: O = 0. Right: O = 7.
    expectseries({10 - 1.5f, 10 + 2.5f, 20 + 2.5f, 10 + 2, 10 + 6, 20 + 6, 10 - 5, 10 - 1, 20 - 1,
                  // staggered text: letters at 1 and 2.5 (half-advances 1 and 0.5)
                  2, 5, 0, 4 + 2.5f, 2.5f, -30, 1, 1});
    ASSERT_EQ(gotText.size(), 2u);
    EXPECT_EQ(gotText[0], std::to_string(4.0f * (1 + 0.25f + 0.25f + 0.25f)));
    EXPECT_EQ(gotText[1], "hold");
}

TEST_F(Hud, HeadsUpTextsReplaceTheirLettersAndSurviveALevelClear) {
    writefont();
    inGraphics([] {
        readfontpositions();
        loadfont3d("t", "tfont");
        // Half-advance 0.5 x 4 x factor: A 2, B 1; O = 4 x 1.5 + 0.5 for justify 1.
        for (int justify : {1, 2, 3}) {
            headsup3d* d = maketext3d(nullptr, "tfont", "AB", 99, 1, 0, 10, 10, 5, 0, 20, 5, 0, 1, 1, justify, -50);
            object3d* a = d->first;
            object3d* b = &objects.back();
            got.push_back(a->x);
            got.push_back(b->x);
            got.push_back(a->stage->elapsed);
            deleteheadsup(d);
        }
        headsup3d* d = maketext3d(nullptr, "tfont", "ABA", 4, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 1, 2, -50);
        maketext3d(nullptr, "tfont", "B", 4, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 1, 2, -50);
        got.push_back(float(countletters()));
        maketext3d(d, "tfont", "AB", 4, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 1, 2, -50);
        got.push_back(float(countletters()));
        // A level clear deletes every object; the display's next text does
        // not touch the objects made since.
        deleteobjects();
        printtext3d("tfont", "BBBB", 1, 0, 0, "duration=\"5\" start_x=\"1\"", "", "", 0, 0, 0, 1, 0, 0, 0);
        maketext3d(d, "tfont", "A", 4, 0, 0, 10, 0, 0, 0, 0, 0, 0, 1, 1, 2, -50);
        got.push_back(float(countletters()));
        // The slide is followed by a hold: the letter stays at its end.
        for (int i = 0; i < 40; ++i) doobjects(0);
        got.push_back(float(countletters()));
        got.push_back(d->first->x);
    });
    expectseries({10 - 4.5f, 10 - 0.5f, 1, 10 + 2, 10 + 6, 1, 10 - 11, 10 - 7, 1, 4, 3, 5, 1, 2});
}

TEST_F(Hud, OffsetsOfNamedEdges) {
    inGraphics([] {
        for (auto [axis, value, extra] : std::vector<std::tuple<const char*, const char*, float>>{
                 {"y", "top", 5}, {"y", "bottom", 5}, {"x", "right", 3}, {"x", "left", 3}, {"x", "random", 0},
                 {"x", "12.5", 0}, {"y", "top", 0}, {"x", "top", 0}})
            got.push_back(getoffset(axis, value, "", extra));
        // Either edge of the axis, never anything else.
        for (int i = 0; i < 20; ++i) {
            const float y = getoffset("y", "random_pegged", "", 2);
            const float x = getoffset("x", "random_pegged", "", 2);
            if ((y != 77 && y != -77) || (x != 102 && x != -102)) got.push_back(-1);
        }
    });
    expectseries({80, -80, 103, -103, 999, 12.5f, 75, 0});
}

namespace {
// Runs the timer from `start` seconds for `seconds` seconds and records,
// after each call, the time left and which countdown sounds exist.
void runtimer(int start, int ticks, int lives) {
    static playerprofile profile;
    profile = playerprofile{};
    profile.lives = lives;
    currentplayerprofile = &profile;
    currentxmlfile = "levels\\prehistoric\\1";
    headsupon = 1;
    if (!camera) {
        camera = CreateCamera(pivot1);
        CreateListener(camera);
    }
    if (!cameramover()) {
        objects.emplace_back();  // a camera mover without stages
        objects.back().kind = 2;
    }
    friends.emplace_back();
    friends.back().protagonist = 1;
    friends.back().liveticks = 120;
    friends.emplace_back();  // the goal character
    leveltime = start;
    makeleveltimerdisplay(start);
    counterticks = 0;
    for (int i = 0; i < ticks; ++i) dolevelcounter();
}
}  // namespace

TEST_F(Hud, TimerCountsDownWithSoundsAndRunsOut) {
    for (const char* f : {"hurry", "ten", "no"}) GameFolder::put(std::string("audio/") + f + ".ogg", sound());
    parse("<object model=\"pivot\"><stage duration=\"9\" repeat_start=\"1\" repeat_end=\"1\">"
          "<stage name=\"time_ran_out\" duration=\"9\"></object>");
    inGraphics([] {
        readobject(0, 0, 0);
        // 13 s on the clock; a tick is counted per call, 30 per second.
        runtimer(13, 30, 3);
        got.push_back(float(timeleft));
        gotText.push_back(std::to_string(getwav("hurry.ogg") != 0) + std::to_string(getwav("ten.ogg") != 0));
        for (int i = 0; i < 60; ++i) dolevelcounter();
        got.push_back(float(timeleft));
        gotText.push_back(std::to_string(getwav("ten.ogg") != 0) + std::to_string(getwav("no.ogg") != 0));
        for (int i = 0; i < 300; ++i) dolevelcounter();
        got.push_back(float(timeleft));
        got.push_back(float(friends.front().state));
        got.push_back(float(friends.back().state));
        got.push_back(float(currentplayerprofile->lives));
        gotText.push_back(objects.front().stage->name + " " + std::to_string(getwav("no.ogg") != 0));
        // With lives left the section is played again a moment later.
        got.push_back(float(newlevel));
        for (int i = 0; i < 100; ++i) dolevelcounter();
        got.push_back(float(newlevel));
        got.push_back(float(timeleft));
        friends.clear();
        newlevel = 0;
        // The last life: the game is over.
        runtimer(1, 40, 1);
        dolevelcounter();
        got.push_back(float(currentplayerprofile->lives));
        got.push_back(float(ingameover > 0));
        friends.clear();
        currentplayerprofile = nullptr;
    });
    expectseries({12, 10, 0, 18, 18, 2, 0, -1, 0, 0, 1});
    ASSERT_EQ(gotText.size(), 3u);
    EXPECT_EQ(gotText[0], "10");
    EXPECT_EQ(gotText[1], "10");
    EXPECT_EQ(gotText[2], "time_ran_out 1");
}

TEST_F(Hud, TimerStandsStillOutsideLevelsAndWhileHeld) {
    inGraphics([] {
        runtimer(50, 90, 3);
        got.push_back(float(timeleft));  // 3 s counted
        inswapspot = 1;
        for (int i = 0; i < 60; ++i) dolevelcounter();
        got.push_back(float(timeleft));
        inswapspot = 0;
        friends.front().inbubble = 1;
        for (int i = 0; i < 60; ++i) dolevelcounter();
        got.push_back(float(timeleft));
        friends.front().inbubble = 0;
        currentxmlfile = "mainmenu";
        for (int i = 0; i < 60; ++i) dolevelcounter();
        got.push_back(float(timeleft));
        friends.clear();
        currentplayerprofile = nullptr;
    });
    expectseries({47, 47, 47, 47});
}

TEST_F(Hud, StatisticsValues) {
    struct Case {
        int left, difficulty, collected, total, pending;
        int timebonus, allitems, bubbles, sum;
    };
    static const Case cases[] = {
        {20, 1, 9, 9, 500, 2000, 1000, 900, 3500},   // medium, every heart
        {20, 0, 8, 9, 0, 1000, 0, 800, 1000},        // easy, one heart missing
        {10, 2, 3, 3, 100, 1500, 1000, 300, 2600},   // hard
        {5, 1, 0, 0, 0, 500, -1, -1, 500},           // no hearts: empty bonus rows, nothing added
        {-3, 1, 1, 2, 40, 0, 0, 100, 40},            // the clock ran out
    };
    inGraphics([] {
        static playerprofile profile;
        currentplayerprofile = &profile;
        for (const Case& c : cases) {
            profile.difficulty = c.difficulty;
            profile.pendingscore = c.pending;
            leveltime = 100;
            timeleft = c.left;
            heartscollected = c.collected;
            totalhearts = c.total;
            const statsvalues v = computestats();
            for (int x : {v.timebonus, v.allitems, v.bubbles, v.total}) got.push_back(float(x));
        }
        // An untimed level earns no time bonus.
        leveltime = 99999;
        timeleft = 99990;
        got.push_back(float(computestats().timebonus));
        // The screen adds the bonuses to the pending score once.
        leveltime = 100;
        timeleft = 20;
        profile.difficulty = 1;
        profile.pendingscore = 500;
        heartscollected = totalhearts = 9;
        currentxmlfile = "levels\\prehistoric\\1";
        createstats("LEVEL}MASTERED}&");
        got.push_back(float(profile.pendingscore));
        got.push_back(float(instats));
        got.push_back(float(wonlevel));
        currentplayerprofile = nullptr;
    });
    std::vector<float> want;
    for (const Case& c : cases)
        for (int x : {c.timebonus, c.allitems, c.bubbles, c.sum}) want.push_back(float(x));
    for (float x : {0.0f, 3500.0f, 1.0f, 1.0f}) want.push_back(x);
    expectseries(want);
}

TEST_F(Hud, ComicPagesFromTheirCoordinatesAndTheSeries) {
    // Page 1: frame at (100, 50) 200 x 150 and speech at (300, 400) 100 x 50
    // pixels of the comic; page 2 has no pictures.
    GameFolder::put("comics/strip1/coords.txt", "2\n100\n50\n200\n150\n300\n400\n100\n50\n0\n0\n800\n600\n0\n0\n10\n10\n");
    GameFolder::put("comics/strip1/frame1.png", picture(200, 0, 0));
    GameFolder::put("comics/strip1/speech1.png", picture(0, 200, 0));
    GameFolder::put("comics/strip2/coords.txt", "0\n");
    GameFolder::put("sprites/black.png", picture(0, 0, 0));
    inGraphics([] {
        initcomics("comics\\strip1", 0);
        got.push_back(float(incomics));
        got.push_back(float(comicframes.size()));
        const comicframe& c = comicframes.front();
        // x' = x * 0.8 + 80, y' = y * 0.8 + 60, sizes * 0.8; then overlay units.
        got.push_back(c.frame->x);
        got.push_back(c.frame->y);
        got.push_back(c.speech->x);
        got.push_back(c.speech->y);
        got.push_back(c.backing ? 1 : 0);
        got.push_back(c.speech->stage->dormant);
        got.push_back(c.backing->stage->dormant);
        // The next comic of the series replaces this one; after the last the
        // comic ends and the menu steps back.
        comicdone();
        got.push_back(float(currentcomic == "comics\\strip2"));
        got.push_back(float(comicframes.size()));
        comicdone();
        got.push_back(float(incomics));
        got.push_back(float(endlevelskips));
        // A folder without its page list ends at the next tick.
        endlevelskips = 0;
        initcomics("comics\\missing1", 0);
        got.push_back(float(comicframes.size()));
        updatecomics();
        got.push_back(float(incomics));
        got.push_back(float(endlevelskips));
    });
    // Frame: x' 160, y' 100, w' 160, h' 120 -> half sizes 20, 15 -> (-40, 35).
    // Speech: x' 320, y' 380, w' 80, h' 40 -> half sizes 10, 5 -> (-10, -25).
    expectseries({1, 2, -40, 35, -10, -25, 1, 60, 0, 1, 0, 0, -2, 0, 0, -2});
}

TEST_F(Hud, PauseSpritesSlideInHoldAndLeave) {
    GameFolder::put("sprites/pointer.png", picture(255, 255, 0));
    GameFolder::put("sprites/paused/pause_bg.png", picture(0, 0, 0));
    GameFolder::put("sprites/paused/resume_but_01.png", picture(0, 0, 200));
    inGraphics([] {
        precachedir("sprites\\paused\\");
        currentxmlfile = "levels\\prehistoric\\1";
        musicvolumeconf = 0.25f;
        initpausemenu();
        const object3d* resume = nullptr;
        const object3d* slider = nullptr;
        int pointers = 0, pausesprites = 0;
        for (const object3d& o : objects) {
            if (o.model == "resume_but") resume = &o;
            if (o.model == "slidergadget" && !slider) slider = &o;
            pointers += o.kind == 4;
            pausesprites += o.pausetime;
        }
        ASSERT_TRUE(resume && slider);
        // Mouse box w / 8 by h / 16; a slider's box is 27.5 x 4.
        for (float x : {resume->xscale, resume->yscale, slider->xscale, slider->yscale, slider->slidervalue})
            got.push_back(x);
        // Slides down from y + 150, holds in a loop, leaves upward squared.
        const objectstage* s = resume->stage;
        for (float x : {s->starty, s->endy, s->startalpha, s->endalpha, s->duration, float(s->next->repeatend),
                        s->next->next->endy, float(s->next->next->interpolation)})
            got.push_back(x);
        int clicks = 0, hovers = 0, ends = 0;
        for (const event3d& ev : events) {
            if (ev.owner != resume) continue;
            clicks += ev.type == EVENT_CLICK && ev.action == 2002;
            hovers += ev.type == EVENT_MOUSE_OVER && ev.hovertrigger && ev.action == -50;
            ends += ev.type == EVENT_ON_STAGE_END && ev.action == 3007 && ev.stage == s->next->next;
        }
        got.push_back(float(clicks * 100 + hovers * 10 + ends));
        got.push_back(float(pointers));
        got.push_back(float(pausesprites));
        for (int i = 0; i < 40; ++i) doobjects(1);
        got.push_back(resume->y);
        destroypausemenu();
        got.push_back(float(inpausemenu));
        for (int i = 0; i < 40; ++i) doobjects(0);
        int left = 0;
        for (const object3d& o : objects) left += o.pausetime;
        got.push_back(float(left));
    });
    expectseries({130.0f / 8, 59.0f / 16, 27.5f, 4, 0.25f, 170, 20, 0, 1, 30, 1, 170, 2, 111, 1, 7, 20, 0, 0});
}

TEST_F(Hud, NameObjectShowsTheProfileNameAlongItsStages) {
    writefont();
    parse("<object model=\"name\"><stage duration=\"30\" start_x=\"0.001\" start_y=\"20\" end_x=\"0.001\" "
          "end_y=\"20\" repeat_start=\"1\" repeat_end=\"1\"><stage name=\"terminator\" duration=\"12\" "
          "end_y=\"-110\"></object>");
    inGraphics([] {
        readfontpositions();
        loadfont3d("t", "red1");
        static playerprofile profile;
        profile.name = "ab";
        currentplayerprofile = &profile;
        readobject(0, 0, 0);
        std::string letters;
        for (const object3d& o : objects)
            if (o.kind == 0) {
                letters += o.letter;
                got.push_back(o.stage->starty);
                got.push_back(float(o.stage->repeatend));
                gotText.push_back(o.stage->next->name);
            }
        gotText.push_back(letters);
        currentplayerprofile = nullptr;
    });
    expectseries({20, 1, 20, 1});
    EXPECT_EQ(gotText, (std::vector<std::string>{"terminator", "terminator", "AB"}));
}
