// game/flow.cpp: the main program and the frame. Logic runs in fixed ticks
// of 1000/30 ms; the world is captured before the last tick of a frame and
// drawn tweened between the last two, so motion is smooth at any display
// rate. Transitions requested during a frame (another file, another level
// section) run at its end.
#include "audio/audio.h"
#include "engine3d/brush/brush.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/device_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "game/profiles.h"
#include "graphics/graphics.h"
#include "input/input.h"
#include "io/filesystem.h"
#include "io/streams.h"
#include "language/math_commands.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

std::list<show3d> show3ds;

namespace {

int loadbasebrush(const char* path) {
    const int brush = LoadBrush(Str(path), 1, 1.0f, 1.0f);
    if (brush) BrushColor(brush, 255, 255, 255);
    return brush;
}

void shadowcheckandcapture() {
    dofriendhackstart();
    hideobstacleshadows();
    CaptureWorld();
    dofriendhackfinish();
}

// One logic tick; `last` marks the tick the frame is captured before.
void logictick(int last) {
    time += 1000 / fps;
    if (last) {
        // While paused only the pause menu's own objects run: their entities
        // are shown as their stages start, as on any other frame (without it
        // the menu never appears).
        if (!gamepaused())
            dolevelprecapture();
        else
            showqueuedentities();
        shadowcheckandcapture();
    }
    if (!gamepaused()) {
        dolevel(1);
        doparticles();
        updategameover();
    } else {
        doobjects(1);
        doevents(1);
    }
    updatemusic();
    playerprofileupdate();
    displayhighscoresupdate();
    updatecomics();
    UpdateWorld(1.0f);
    hideobstacleshadows();
    if (KeyHit(1) && !contains(currentxmlfile, "mainmenu") && !instats) {
        if (inswapspot)
            swapspotcancel();
        else
            initpausemenu();
    }
}

void detectjoystick() {
    const int x = toint(JoyX(0)), y = toint(JoyY(0));
    if (!capturedjoystick) {
        capturedjoystick = 1;
        capturedjoystickx = x;
        capturedjoysticky = y;
    } else if (x != capturedjoystickx || y != capturedjoysticky) {
        joystickvalid = 1;
    }
}

}  // namespace

frameticks frametiming(int elapsed, int period, int now) {
    int ticks = elapsed / period;
    if (ticks > 30) {
        // Far behind (a stall, a dragged window): drop the backlog.
        elapsed = 1;
        ticks = 1;
        time = now;
    }
    return {ticks, float(elapsed % period) / float(period)};
}

void renderframe() {
    const int period = 1000 / fps;
    int now = MilliSecs();
    while (now - time <= 3) now = MilliSecs();
    const frameticks due = frametiming(now - time, period, now);

    for (int i = 0; i < due.ticks; ++i) {
        updateswapspots();
        updatepaused();
    }
    for (int i = 1; i <= due.ticks; ++i) logictick(i == due.ticks);

    doparticletweening(due.tween);
    updatepaused();
    dofriendhackstart();
    RenderWorld(due.tween);
    dofriendhackfinish();
    detectjoystick();

    Color(255, 0, 0);
    LockBuffer();
    UnlockBuffer();
    if (skipflip < 10)
        ++skipflip;
    else
        Flip(1);
    Cls();

    if (newfile == 1) readdata(pendingfile);
    if (newlevel != 0) readlevel(newlevel);
}

// One logic tick and the transitions it asks for, nothing drawn: a frame of
// renderframe with one tick due. Bots and checks drive the game with it.
void logicframe() {
    updateswapspots();
    updatepaused();
    logictick(1);
    updatepaused();
    if (newfile == 1) readdata(pendingfile);
    if (newlevel != 0) readlevel(newlevel);
}

void dolevel(int full) {
    if (full) dobackground();
    doobstacles();
    doobjects(0);
    updatecannonshots();
    if (full) dofriends();
    doevents(0);
    docamera();
    fps = 30;
}

void showqueuedentities() {
    for (const show3d& s : show3ds) {
        ShowEntity(s.entity);
        if (s.alpha != 1.0f) EntityAlpha(s.entity, s.alpha);
    }
    show3ds.clear();
}

void dolevelprecapture() {
    dolevelcounter();
    updatescore(0);
    updatehearts(0);
    showqueuedentities();
}

void clearlevel(int all) {
    bonuslevel = 0;
    show3ds.clear();
    DebugLog(Str("CLEAR LEVEL"));
    deletefriends(all);
    deleteobstacles(all);
    deleteobjects();
    deleteevents();
    deletecannonshots();
}

void dogameover() {
    if (ingameover) return;
    ingameover = 1;
    dohighscores = 1;
    addgameoversprite();
    skipflip = 4;
}

void updategameover() {
    if (!ingameover) return;
    ++ingameover;
    if (ingameover == 90) {
        addloadingsprite();
        skipflip = 2;
        startselectedpendingfile = "mainmenu";
        terminateallobjects();
    }
}

void endgame() {
    EndGraphics();
    ShowPointer();
    saveplayerprofiles();
    configsave();
    End();
}

void readfontpositions() {
    const int file = ReadFile(Str("Fonts\\fontpos.txt"));
    if (!file) return;
    // Pairs beyond the table are ignored.
    for (int k = 0; k <= 500 && !Eof(file); ++k) {
        fontwidthpaths(k) = Str(ReadLine(file)).str();
        fontwidthvalues(k) = _kvStrToInt(ReadLine(file));
    }
    CloseFile(file);
}

void gamestartup() {
    initglobals();
    setupappdatadir();
    AppTitle(Str(appname), Str(""));
    dimarrays();
    readfontpositions();

    configload();
    loadplayerprofiles();

    EnableDirectInput(0);
    SeedRnd(MilliSecs());
    makesincostables();

    Graphics3D(800, 600, 32, isfullscreen ? 1 : 2);
    SetBuffer(BackBuffer());

    load();

    for (const char* sound : {"button_roll.ogg", "arm_hit.ogg", "arm_rotate_loop.ogg", "swap_spot_activate.ogg",
                              "swap_spot_return.ogg", "catapult_fire.ogg", "jelly_hit.ogg", "text_prompt.ogg"})
        loadwav(sound);
    prehisttex = loadbasebrush("models\\prehistoricbase.png");
    medievaltex = loadbasebrush("models\\medievalbase.png");
    futuretex = loadbasebrush("models\\futurebase.png");
    bonustex = loadbasebrush("models\\bonusbase.png");

    AppTitle(Str(appname), Str("Are you sure you want to quit?"));

    HWMultiTex(0);
    HidePointer();
    Color(255, 0, 0);
    screen_width = float(GraphicsWidth());
    screen_height = float(GraphicsHeight());
    MoveMouse(toint(screen_width * 0.25f), toint(screen_height * 0.2f));

    // Source type, destination type, method, response.
    static const int kRules[][4] = {{1, 2, 2, 2}, {3, 2, 2, 1}, {4, 2, 2, 1}, {1, 5, 3, 2}, {1, 1, 3, 0},
                                    {1, 6, 1, 3}, {3, 5, 2, 1}, {3, 6, 2, 1}, {7, 2, 2, 1}};
    for (const auto& r : kRules) Collisions(r[0], r[1], r[2], r[3]);

    fps = 30;
    time = MilliSecs();
}

void gamemain() {
    gamestartup();
    while (!exiting) renderframe();
}

}  // namespace ptep
