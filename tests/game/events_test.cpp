// Events firing from clicks, hovers, keys and stage ends, the actions they
// run, and particle motion.
#include <cmath>

#include "engine3d/mesh/mesh_commands.h"
#include "game/events.h"
#include "game/objects.h"
#include "game_fixture.h"
#include "graphics/graphics.h"
#include "input/gxinput.h"
#include "support/run_program.h"

using namespace ptep;

namespace {

// Events and objects are globals shared by the tests, so the fixture empties both after each test;
// otherwise a later doevents would also run events left by an earlier one.
class Events : public GameFolder {
protected:
    void TearDown() override {
        // Events go before objects because they hold a pointer to their owner in that container;
        // the base folder clean-up comes last.
        deleteevents();
        objects.clear();
        GameFolder::TearDown();
    }
};

// Feeds the input handler directly, as a device would. A key or button stays down until the
// matching up event is injected, so the tests send the release themselves.
void inject(gxInputEventType type, int code) {
    gxInputEvent e;
    e.type = type;
    e.code = code;
    gxInput()->onInputEvent(e);
}

// Reads one event element for owner.
event3d* eventfrom(const std::string& element, object3d* owner) {
    xmlclear();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmlinit opens it. Each call overwrites the previous event.xml.
    std::ofstream("event.xml") << element;
    xmlinit("event.xml");
    // Callers keep the returned pointer while they read more events, so reading another event must
    // not move the earlier ones.
    return readevent(owner);
}

// Leaves elapsed at its default; a test that wants the stage to end sets elapsed itself.
objectstage stagenamed(const char* name, float duration) {
    objectstage s;
    s.name = name;
    s.duration = duration;
    return s;
}
// A menu button at (10, 5) with a 4 x 3 mouse box, on its first stage.
objectstage buttonstage = stagenamed("hold", 30);
// Returns a reference to the stored copy, not to the local o. Tests hold several of these while
// adding more, so objects must keep its elements in place as it grows.
object3d& addbutton() {
    object3d o;
    o.x = 10;
    o.y = 5;
    o.xscale = 4;
    o.yscale = 3;
    // Set before any event is read, because an event takes over its owner's stage at reading time.
    // All buttons point at the same buttonstage, so a change to it shows in all of them.
    o.stage = &buttonstage;
    objects.push_back(o);
    return objects.back();
}

// The bodies passed to runMain capture nothing, so they hand their measurements back through this
// array and the test checks them afterwards. Nothing here resets it between tests, so a body must
// write each slot its test checks. Fractions are scaled up to fit an int, as 1.1 becomes 110.
int results[16];

}  // namespace

TEST_F(Events, ClickOnTheOwnerFiresOnlyOnANewPressWhileOnItsStage) {
    const RecordingSink sink = runMain([] {
        object3d& button = addbutton();
        eventfrom("<event type=\"click\" action=\"set_target\" parameter=\"goal7\">", &button);
        // Reads and clears the target in one go, so each result tells only whether the doevents
        // since the last call set it.
        auto fired = [] {
            const int f = leveltarget == "goal7";
            leveltarget.clear();
            return f;
        };
        // The button's x is 10 and its xscale 4: 13 is 3 away and hits, while 15 further down is 5
        // away and misses.
        gmousex = 13;  // inside the box
        gmousey = 3;
        doevents(0);
        results[0] = fired();  // no button down
        inject(gxInputEventType::MouseButtonDown, 1);
        doevents(0);
        results[1] = fired();  // newly pressed
        doevents(0);
        results[2] = fired();  // still held: not a new press
        inject(gxInputEventType::MouseButtonUp, 1);
        // A doevents of its own lets the release be seen, so that the next press counts as new.
        doevents(0);
        gmousex = 15;  // just outside the box
        inject(gxInputEventType::MouseButtonDown, 2);
        doevents(0);
        results[3] = fired();
        inject(gxInputEventType::MouseButtonUp, 2);
        doevents(0);
        // The owner's screen moved on: the event no longer reacts.
        gmousex = 13;
        objectstage next = stagenamed("terminator", 30);
        // The event still holds buttonstage from when it was read, so it no longer matches its
        // owner's stage, although the pointer is inside and the press is new. next is local to
        // this body, so the button is pointed back at buttonstage afterwards.
        button.stage = &next;
        inject(gxInputEventType::MouseButtonDown, 1);
        doevents(0);
        results[4] = fired();
        button.stage = &buttonstage;
        inject(gxInputEventType::MouseButtonUp, 1);
        doevents(0);
        // Radius test instead of the box.
        button.useradius = 1;
        // The pointer is 1.5 from the centre at first, within the radius of 2, then 2.5. The
        // second spot is still inside the 4-wide box, so a miss there proves that the radius has
        // replaced the box.
        events.back().radius = 2;
        gmousex = 11.5f;
        gmousey = 5;
        results[5] = mouseover(events.back());
        gmousex = 12.5f;
        results[6] = mouseover(events.back());
    });
    // A message that starts with '!' makes the test fail, even when the measured results are
    // right.
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(results[3], 0);
    EXPECT_EQ(results[4], 0);
    EXPECT_EQ(results[5], 1);
    EXPECT_EQ(results[6], 0);
}

TEST_F(Events, KeysAndStageEndsFire) {
    const RecordingSink sink = runMain([] {
        object3d& button = addbutton();
        eventfrom("<event type=\"key\" action=\"repeat_level\">", &button);
        eventfrom("<event type=\"escape\" action=\"next_file\">", &button);
        eventfrom("<event type=\"on_stage_end\" action=\"set_skips\" parameter=\"4\">", &button);
        doevents(0);
        // Packs three globals into separate decimal places, so a single check for 0 covers them
        // all.
        results[0] = newlevel * 100 + newfile * 10 + levelskips;  // nothing yet
        // The key event was read without a key attribute, and this press still fires it.
        inject(gxInputEventType::KeyDown, 21);
        doevents(0);
        results[1] = newlevel;
        inject(gxInputEventType::KeyUp, 21);
        inject(gxInputEventType::KeyDown, 1);
        doevents(0);
        results[2] = newfile;
        inject(gxInputEventType::KeyUp, 1);
        // Raises elapsed to the stage's duration of 30, which is what the on_stage_end event waits
        // for.
        buttonstage.elapsed = 30;
        doevents(0);
        results[3] = levelskips;
        // buttonstage outlives this test; left at 30, it would look finished to the next test that
        // uses a button.
        buttonstage.elapsed = 0;
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], -1);
    EXPECT_EQ(results[2], 1);
    EXPECT_EQ(results[3], 4);
}

TEST_F(Events, EventsWithoutOwnerAnswerKeysButNeverThePointer) {
    const RecordingSink sink = runMain([] {
        xmlclear();
        std::ofstream("group.xml") << "<events><event type=\"click\" action=\"next_file\">"
                                      "<event type=\"mouse_over\" action=\"quit\">"
                                      "<event type=\"on_stage_end\" action=\"quit\">"
                                      "<event type=\"escape\" action=\"set_target\" parameter=\"esc\">"
                                      "</events>";
        xmlinit("group.xml");
        // Reads the whole group without passing an owner, so these events have no box to hit and
        // no stage that could end.
        readevents();
        results[0] = int(events.size());
        gmousex = gmousey = 0;
        inject(gxInputEventType::MouseButtonDown, 1);
        doevents(0);
        // The sum stays 0 only if neither the click's next_file nor a quit from the other two
        // events has run.
        results[1] = newfile + exiting;
        inject(gxInputEventType::MouseButtonUp, 1);
        inject(gxInputEventType::KeyDown, 1);
        doevents(0);
        results[2] = leveltarget == "esc";
        inject(gxInputEventType::KeyUp, 1);
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(results[0], 4);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 1);
}

TEST_F(Events, ReadingTypesActionsAndParameters) {
    struct Case {
        const char* text;
        int code;
    };
    // A final digit may be part of the action's name: next_level is 5 but next_level2 is 1006. For
    // end_level4 the code is 0 and the number is kept apart, as endlevel shows for end_level66
    // below. Unknown text gives -1, while empty text gives 0.
    const Case codes[] = {{"next_level", 5},        {"next_level2", 1006},    {"set_next_file", 9},
                          {"set_next_file_selectable", 1008}, {"start_selected", 1009},
                          {"start_selected_go", 3007}, {"keyboard_2", 13},  {"select_profile3", 1033},
                          {"end_level4", 0},        {"nonsense", -1}, {"", 0},          {"prev_level2", 1007}};
    for (const Case& c : codes) EXPECT_EQ(actioncode(c.text), c.code) << c.text;

    object3d owner;
    objectstage s;
    owner.stage = &s;
    owner.pausetime = 1;
    event3d* ev = eventfrom("<event type=\"fire2\" action=\"end_level66\" parameter=\"a\" parameter2=\"bc\" "
                            "radius=\"2.5\">",
                            &owner);
    // Stops the test here on a null result, since the lines below dereference ev.
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, EVENT_FIRE);
    EXPECT_EQ(ev->endlevel, 66);
    EXPECT_EQ(ev->parameter, "a");  // a two-character parameter2 is ignored
    EXPECT_FLOAT_EQ(ev->radius, 2.5f);
    EXPECT_EQ(ev->stage, &s);
    EXPECT_EQ(ev->pausetime, 1);
    // An unknown type does not fail the read; the event becomes a click.
    EXPECT_EQ(eventfrom("<event type=\"wobble\" key=\"57\">", &owner)->type, EVENT_CLICK);
    EXPECT_EQ(eventfrom("<event type=\"click\" key=\"57\">", &owner)->key, 57);
}

namespace {
void actionsbody() {
    // Each case runs from fresh globals and is checked after it.
    event3d ev;
    // One ev is reused, so every field that differs between cases is set on each run.
    // endlevelskips is set after initglobals so that the reset cannot wipe it out.
    auto run = [&](int code, const char* parameter = "", int skips = 0, int endlevel = 0) {
        initglobals();
        endlevelskips = skips;
        ev.action = code;
        ev.parameter = parameter;
        ev.endlevel = endlevel;
        doeventaction(ev);
    };
    // Without skips next_level moves on by 1; with a skip count of 3 newlevel becomes 3.
    run(5, "", 0);
    EXPECT_EQ(newlevel, 1);
    run(5, "", 3);
    EXPECT_EQ(newlevel, 3);
    // The result is -2 without skips, and 2 when 3 skips are set, one less than the count.
    run(14, "", 0);
    EXPECT_EQ(newlevel, -2);
    run(14, "", 3);
    EXPECT_EQ(newlevel, 2);
    run(1006);
    EXPECT_EQ(newlevel, 2);
    run(9, "levels\\future\\2");
    EXPECT_EQ(pendingfile, "levels\\future\\2");
    EXPECT_EQ(newfile, 1);
    run(10, "3");
    EXPECT_EQ(levelskips, 3);
    run(1051);
    EXPECT_EQ(startselectedpendingfile, "levels\\tutorial\\tutorial");
    // 66 is a special value that ends up as 5, while an ordinary number such as 4 is passed on
    // unchanged.
    run(0, "", 0, 66);
    EXPECT_EQ(endlevelskips, 5);
    run(0, "", 0, 4);
    EXPECT_EQ(endlevelskips, 4);
    // Four flags in four decimal places: 1000 means that keyboard_2 is on and the other three
    // devices are off.
    run(13);
    EXPECT_EQ(use_keyboard_2 * 1000 + use_keyboard * 100 + use_mouse * 10 + use_joystick, 1000);
    // The parameter names a file that must exist for the exit to happen. The calling test creates
    // there.txt beforehand and leaves missing.txt out.
    run(15, "missing.txt");
    EXPECT_EQ(exiting, 0);
    run(15, "there.txt");
    EXPECT_EQ(exiting, 1);
    run(3007);  // nothing pending: nothing loads
    EXPECT_EQ(newfile, 0);
    // Done by hand instead of through run, because run would reset the pending file between
    // setting it and using it.
    initglobals();
    startselectedpendingfile = "levels\\medieval\\1";
    ev.action = 3007;
    doeventaction(ev);
    EXPECT_EQ(pendingfile, "levels\\medieval\\1");
    EXPECT_EQ(skipflip, 5);
    EXPECT_TRUE(startselectedpendingfile.empty());
    // 11 and 0 are the ends of the two page ranges: the action that would step past an end leaves
    // the page where it is.
    helppage = 11;
    ev.action = 3012;
    doeventaction(ev);
    EXPECT_EQ(helppage, 11);
    creditspage = 0;
    ev.action = 3015;
    doeventaction(ev);
    EXPECT_EQ(creditspage, 0);

    // A slider follows the pointer and stays within its travel.
    object3d slider;
    slider.model = "slidergadget";
    slider.x = 20;
    ev.owner = &slider;
    ev.action = 3009;
    // The pointer is 13.75 to the right of the slider's x. With a travel of 55 centred on x, that
    // gives 13.75 / 55 + 0.5 = 0.75.
    gmousex = 20 + 55 * 0.25f;
    doeventaction(ev);
    EXPECT_FLOAT_EQ(slider.slidervalue, 0.75f);
    EXPECT_FLOAT_EQ(soundvolumeconf, 0.75f);
    // Far beyond the travel, so the value is held at its limit instead of growing with the
    // distance.
    gmousex = 200;
    doeventaction(ev);
    EXPECT_FLOAT_EQ(musicvolumeconf + soundvolumeconf, 2.0f);
}
}  // namespace

TEST_F(Events, ActionsChangeTheGameState) {
    // The file has to be there before the body starts, as one of its cases depends on it.
    put("there.txt", "x");
    const RecordingSink sink = runMain(actionsbody);
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
}

TEST_F(Events, SelectingOneOptionDeselectsItsGroup) {
    object3d& windowed = addbutton();
    object3d& full = addbutton();
    object3d& easy = addbutton();
    event3d& a = *eventfrom("<event action=\"setwindowed\">", &windowed);
    event3d& b = *eventfrom("<event action=\"setfullscreen\">", &full);
    event3d& c = *eventfrom("<event action=\"seteasy\">", &easy);
    (void)c;
    // Marks an option outside the window-mode group by hand, so that the final check can tell
    // whether selecting a window mode leaves other groups alone.
    easy.selected = 1;
    doeventaction(a);
    EXPECT_EQ(isfullscreen, 0);
    EXPECT_EQ(windowed.selection, "windowed");
    doeventaction(b);
    EXPECT_EQ(isfullscreen, 1);
    // 101 reads as easy 1, windowed 0, full 1: choosing fullscreen cleared windowed but did not
    // touch easy.
    EXPECT_EQ(full.selected + windowed.selected * 10 + easy.selected * 100, 101);
}

TEST_F(Events, ParticlesMoveAgeAndRecycleTheOldest) {
    const RecordingSink sink = runMain([] {
        Graphics3D(320, 240, 32, 2);
        makesincostables();
        particlegroup* g = createparticlegroup("none.png", 2, 0);
        // A pool of 2 gives 8 vertices, so each particle has its own four, made when the group is
        // created.
        results[0] = CountVertices(g->surface);
        // From (1, 2, 3), velocity (1, 0, 0) rising by 0.5 a tick, 4 ticks.
        addparticle(g, 1, 2, 3, 1, 0, 0, 4, 1, 0, 2, 6, 0, 0, 0.5f);
        // Velocity is raised before the position moves. The other order would leave y at 2 after
        // the first tick and 2.5 after the second, not 3.5.
        updateparticles(*g);  // v.y 0.5, position (2, 2.5, 3)
        updateparticles(*g);  // v.y 1.0, position (3, 3.5, 3)
        // A reference into the pool, so the later reads through p see what the updates below have
        // changed.
        const particle& p = g->pool[0];
        results[1] = p.age;
        results[2] = toint(p.position.y * 100);
        results[3] = toint(VertexAlpha(g->surface, 0) * 100);  // 1 + (0 - 1) * 2 / 4
        // Draws half a tick ahead of the last update, using age 2.5 and the position moved by half
        // the velocity.
        tweenparticles(*g, 0.5f);
        // Size 2 + 4 * 2.5 / 4 = 4.5, drawn at (3.5, 4.0): corner (-1, 1).
        results[4] = toint(VertexX(g->surface, 0) * 100);
        results[5] = toint(VertexY(g->surface, 0) * 100);
        // Age goes from 2 to 4, the lifetime given above. The slot then has lifetime 0 and its
        // vertices are moved far below the scene.
        updateparticles(*g);
        updateparticles(*g);  // the lifetime is reached: hidden
        results[6] = toint(VertexY(g->surface, 0));
        results[7] = p.lifetime;
        // The pool wraps: the third particle reuses the first.
        addparticle(g, 0, 0, 0, 0, 0, 0, 10, 1, 1, 1, 1, 0, 0, 0);
        addparticle(g, 7, 0, 0, 0, 0, 0, 10, 1, 1, 1, 1, 0, 0, 0);
        // Slots are taken in turn, not by looking for a free one: the second particle goes to slot
        // 1 although slot 0 has expired, and the third comes back to slot 0 with x 7.
        results[8] = toint(g->pool[0].position.x);
        addparticle(nullptr, 0, 0, 0, 0, 0, 0, 10, 1, 1, 1, 1, 0, 0, 0);  // empty group: nothing
        // A quarter turn maps corner (-1, 1) to (-1, -1).
        particlegroup* r = createparticlegroup("none.png", 1, 0);
        // Start and end angle are both 90, so the turn does not depend on age. With no speed, size
        // 1 and the origin as position, the vertex is simply the rotated corner.
        addparticle(r, 0, 0, 0, 0, 0, 0, 10, 1, 1, 1, 1, 90, 90, 0);
        tweenparticles(*r, 0);
        results[9] = toint(VertexX(r->surface, 0) * 10);
        results[10] = toint(VertexY(r->surface, 0) * 10);
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(results[0], 8);
    EXPECT_EQ(results[1], 2);
    EXPECT_EQ(results[2], 350);
    EXPECT_EQ(results[3], 50);
    // The corner is the centre minus or plus the size, times 100: 3.5 - 4.5 = -1.0 for x and 4.0 +
    // 4.5 = 8.5 for y.
    EXPECT_EQ(results[4], 350 - 450);
    EXPECT_EQ(results[5], 400 + 450);
    EXPECT_EQ(results[6], -500000);
    EXPECT_EQ(results[7], 0);
    EXPECT_EQ(results[8], 7);
    EXPECT_EQ(results[9], -10);
    EXPECT_EQ(results[10], -10);
}

TEST_F(Events, HoverZoomsUpToItsLimitAndBack) {
    const RecordingSink sink = runMain([] {
        object3d& button = addbutton();
        event3d& ev = *eventfrom("<event type=\"mouse_over\" action=\"set_target\" parameter=\"hover\">", &button);
        ev.hovertrigger = 1;
        gmousex = 10;
        gmousey = 5;
        doevents(0);
        results[0] = toint(ev.zoom * 100);  // 1.1
        results[1] = leveltarget == "hover";
        // Ten more calls at the first call's rate would go well past 1.5, so this checks the upper
        // limit and not just the growth.
        for (int i = 0; i < 10; ++i) doevents(0);
        results[2] = toint(ev.zoom * 100);  // held at 1.5
        enteringname = 1;  // a name is being edited: no zoom while hovered
        // Starts between the two limits, so that one shrinking step can be measured without being
        // cut off.
        ev.zoom = 1.2f;
        doevents(0);
        results[3] = toint(ev.zoom * 1000);  // 1.2 * 0.92
        enteringname = 0;
        gmousex = 50;  // away: back down to 1.0
        // Far more calls than the way down from 1.104 needs, so the result also shows that the
        // zoom stops at 1.0.
        for (int i = 0; i < 40; ++i) doevents(0);
        results[4] = toint(ev.zoom * 100);
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(results[0], 110);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 150);
    EXPECT_EQ(results[3], 1104);
    EXPECT_EQ(results[4], 100);
}

TEST_F(Events, AnActionDeletingOwnersWhileEventsRun) {
    const RecordingSink sink = runMain([] {
        // The loading overlay's own event comes after the button's in the list.
        object3d& button = addbutton();
        object3d& overlay = addbutton();
        overlay.name = "loadingbakedmenu";
        // Both objects cover the same spot, so the one click below would reach both events. The
        // button's is read first and runs first, and its action removes the overlay together with
        // the overlay's event while doevents is still going through the list.
        eventfrom("<event type=\"click\" action=\"end_level3\">", &button);
        eventfrom("<event type=\"click\" action=\"quit\">", &overlay);
        gmousex = 10;
        gmousey = 5;
        inject(gxInputEventType::MouseButtonDown, 1);
        doevents(0);  // the overlay goes before its quit event could run
        inject(gxInputEventType::MouseButtonUp, 1);
        results[0] = endlevelskips;
        results[1] = int(objects.size());
        results[2] = int(events.size());
        // The surviving event must still point at the surviving button after the removal.
        results[3] = events.front().owner == &objects.front();
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(results[0], 3);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 1);
    EXPECT_EQ(results[3], 1);
}

TEST_F(Events, FinishingALevelSetsTheNextOneAndItsComic) {
    const RecordingSink sink = runMain([] {
        event3d ev;
        ev.action = 1001;
        // The next level is the same zone with the number raised by one: medieval 19 gives zone 2,
        // level 20, packed as 220, and bonus 3 gives 404.
        currentxmlfile = "levels\\medieval\\19";
        wonlevel = 1;
        doeventaction(ev);
        results[0] = nextlevelzone * 100 + nextlevelnumber;
        results[1] = startingcomicbook == "comics\\payofftollo";
        results[2] = pendingfile == "mainmenu" && newfile == 1;
        // Cleared so that the emptiness check below speaks for the bonus level alone, which starts
        // no comic.
        startingcomicbook.clear();
        currentxmlfile = "levels\\bonus\\3";
        doeventaction(ev);
        results[3] = nextlevelzone * 100 + nextlevelnumber;
        results[4] = startingcomicbook.empty();
    });
    EXPECT_EQ(results[0], 220);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 1);
    EXPECT_EQ(results[3], 404);
    EXPECT_EQ(results[4], 1);
    bool logged = false;
    for (const std::string& l : sink.logs) logged |= l == "GOING GOING GOING";
    EXPECT_TRUE(logged);
}

TEST_F(Events, StoryMapChoosesALevelOnASecondQuickClick) {
    const RecordingSink sink = runMain([] {
        object3d& first = addbutton();
        object3d& second = addbutton();
        event3d& a = *eventfrom("<event action=\"set_next_file_selectable\" parameter=\"levels\\future\\2\">", &first);
        event3d& b = *eventfrom("<event action=\"set_next_file_selectable\" parameter=\"levels\\bonus\\1\">", &second);
        // The first click only marks the owner as selected, so the digits read 10 and nothing is
        // pending yet.
        doeventaction(a);
        results[0] = first.selected * 10 + second.selected;
        results[1] = startselectedpendingfile.empty();
        doeventaction(b);  // another level: only selects it
        results[2] = first.selected * 10 + second.selected;
        results[3] = startselectedpendingfile.empty();
        // No time is spent between the two calls, so this counts as a quick second click on the
        // level that is already selected.
        doeventaction(b);  // the same one again at once: chosen
        results[4] = startselectedpendingfile == "levels\\bonus\\1";
        // start_selected takes the selected object's choice.
        startselectedpendingfile.clear();
        // This event has no owner, so the file has to come from the object selected earlier. The
        // pending file was cleared first, so a match cannot be left over from the click.
        event3d go;
        go.action = 1009;
        doeventaction(go);
        results[5] = startselectedpendingfile == "levels\\bonus\\1";
    });
    for (const std::string& m : sink.messages)
        if (m[0] == '!') ADD_FAILURE() << m;
    EXPECT_EQ(results[0], 10);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(results[2], 1);
    EXPECT_EQ(results[3], 1);
    EXPECT_EQ(results[4], 1);
    EXPECT_EQ(results[5], 1);
}
