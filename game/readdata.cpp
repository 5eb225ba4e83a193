// game/readdata.cpp: loading the game's files. Globals files list resources
// and templates; sectioned files (the main menu, the levels) add level
// sections reached through the level markers. readdata loads a whole file,
// readlevel builds one of its sections from the parsed elements.
//
// Readers that walk up to a closing tag also stop at the end of the file, so
// a file missing "/globals" or "/level" ends that reader where the file ends.
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "game/events.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "game/profiles.h"
#include "input/input.h"
#include "io/filesystem.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

namespace {

void handleglobalelement(const std::string& tag) {
    if (tag == "copy") CopyFile(Str(xmlvalue("from")), Str(xmlvalue("to")));
    if (tag == "world") dohighscorefile(xmlvalue("name"));
    if (tag == "reset_score") {
        // Clears a score that nothing reads.
    }
    if (tag == "font" && contains(loadbenign, "globals")) loadfont3d(xmlvalue("face"), xmlvalue("name"));
    if (tag == "model") loadmodel();
    if (tag == "sound") loadwav(xmlvalue("name"));
    if (tag == "background") loadbackground();
    if (tag == "next_file") pendingfile = xmlvalue("name");
    if (tag == "first_level") newlevel = 1;
    if (tag == "obstacle") readobstacle();
    if (tag == "friend") readfriend();
    // "music_skip" and "music" have no effect.
}

// Parses a globals file on its own and runs its globals elements.
void readglobalsfile(const std::string& path) {
    xmlclear();
    xmlinit(path);
    readglobals();
}

int selecteddifficulty() { return currentplayerprofile ? currentplayerprofile->difficulty : -1; }

// "level": the section's timer, name and displays.
void setuplevelelement() {
    leveltime = leveltimeseconds(xmlintvalue("time"), selecteddifficulty());
    levelnamedisplay = xmlvalue("name");
    overridetimeperiod = xmlvalue("timeperiod");
    makeleveltimerdisplay(leveltime);
    updatelives(1);
    heartscollected = 0;
    totalhearts = 0;
    headsupon = 1;
}

void readtraining() {
    while (xmlnext() && xmltag() != "/training") {
        const std::string tag = xmltag();
        if (tag == "nets") trainingnets = 1;
        if (tag == "edges") trainingedges = 1;
        if (tag == "netsfloor") {
            trainingmaxy = xmlfloatvalue("maxy");
            trainingnetsfloor = 1;
        }
    }
}

// Handles one element of a section; false once the section is over.
bool handlesectionelement(const std::string& tag) {
    if (tag == "level") setuplevelelement();
    if (tag == "enter_hs") {
        while (xmlnext() && xmltag() != "/level") {
        }
        newlevel = -4;
        return false;
    }
    if (tag == "do_hs") printhighscores();
    if (tag == "bonus") bonuslevel = 1;
    if (tag == "text") loadtext3d();
    if (tag == "gameboards") readgameboards();
    if (tag == "gameobjects") readgameobjects();
    if (tag == "training") readtraining();
    if (tag == "boards") readboards();
    if (tag == "object") readobject(0, 0, 0);
    if (tag == "friends") readfriends();
    if (tag == "events") readevents();
    if (tag == "camera") readcamera();
    // "next_level" is ignored, "play_music" has no effect.
    return true;
}

void finishlevel() {
    updatehearts(1);
    updatescore(1);
    counterticks = 0;
    timeelapsed = 0;
    dolevel(0);
    CaptureWorld();
    resetobjectstages();
    newlevel = newlevel == -4 ? 1 : 0;
    FlushKeys();
    applynextlevelpreselection();
    if (controlledfriendexists()) {
        if (currentplayerprofile && !contains(currentxmlfile, "tutorial")) currentplayerprofile->played = 1;
        createintrotext();
    }
    if (!shadowtexturesloaded) {
        shadowhulmertex = LoadTexture(Str("sprites\\shadow_hulmer.png"), 51);
        shadowtex = LoadTexture(Str("sprites\\shadow.png"), 51);
        shadowtexturesloaded = 1;
    }
    if (contains(currentxmlfile, "levels")) {
        addpermanentsprite("sprites\\hud\\qh_liv.png", 75, 65, 128, 128);
        addpermanentsprite("sprites\\hud\\x.png", 87, 65, 32, 32);
        addpermanentsprite("sprites\\hud\\qh_bbl.png", totalhearts > 100 ? 50.0f : 60.0f, -65, 64, 64);
    }
}

}  // namespace

int leveltimeseconds(int time, int difficulty) {
    if (time == 0) time = 100;
    if (time == 1337) time = 999999;
    if (time >= 5) time += 15;
    if (difficulty >= 0) {
        const float factor = difficulty == 0 ? 1.5f : difficulty == 2 ? 0.75f : 1.0f;
        time = toint(float(time) * factor);
    }
    return time;
}

void readglobals() {
    while (xmlhaselement() && xmltag() != "/globals") {
        handleglobalelement(xmltag());
        xmlnext();
    }
}

void readdatabenign(const std::string& name) {
    loadbenign = name;
    readglobalsfile(name);
    while (xmlnext() && xmltag() != "/level") {
        if (xmltag() == "level") overridetimeperiod = xmlvalue("timeperiod");
    }
}

void readdata(const std::string& requested) {
    // A copy: callers pass `pendingfile`, which the load clears.
    const std::string name = requested;
    inswapspot = ingameover = wonlevel = 0;
    refillprofilelives(currentplayerprofile);

    dostartoflevelloadingscreen = 1;
    startselectedpendingfile.clear();
    deletemodels();
    for (const char* sound : {"GO_button_hit.ogg", "GO_button_roll.ogg", "level_roll.ogg", "level_select.ogg"})
        loadwav(sound);
    deletesafetypoints();

    currentxmlfile = name;
    if (contains(name, "tutorial")) startingcomicbook = "comics\\open1";

    clearlevel(1);
    for (const std::string& file : {name + ".xml", std::string("levelheader.xml"), std::string("globals_ice_full.xml"),
                                    std::string("obstacles.xml")})
        readdatabenign(file);

    std::string file = name;
    if (!leveltarget.empty()) {
        file = leveltarget;
        leveltarget.clear();
    }
    if (Str(CommandLine()) == "previewlevel") file = "levels\\prehistoric\\1";

    cliffhangered = 0;
    currentlevel = 1;
    clearlevel(0);
    erasehud();
    xmlclear();
    deletebackground();
    deletemodels();

    deletecameramover();
    // The pause menu hangs off pivot1, which goes now.
    if (inpausemenu) destroypausemenu();
    for (int* entity : {&camera, &pivot1, &pivot2}) {
        if (*entity) FreeEntity(*entity);
        *entity = 0;
    }
    headsupon = 1;
    executeonce = 0;
    pivot2 = CreatePivot();
    pivot1 = CreatePivot(pivot2);
    if (!light) {
        light = CreateLight(1);
        MoveEntity(light, -10, 10, -10);
        PointEntity(light, pivot2);
    }
    if (!particlesmade) {
        initparticles();
        particlesmade = 1;
    }

    pendingfile.clear();
    file += ".xml";

    std::string background;
    if (contains(name, "tutorial")) background = "backgroundtutorial.xml";
    for (const char* era : {"prehistoric", "medieval", "future", "bonus"})
        if (contains(name, std::string(era) + "\\")) background = std::string("background") + era + ".xml";
    if (!background.empty()) readglobalsfile(background);
    readglobalsfile("levelheader.xml");
    readglobalsfile("friends.xml");
    xmlclear();

    xmlinit(file);
    readglobals();

    if (contains(name, "mainmenu")) {
        if (startinggame) {
            startinggame = 0;
        } else if (dohighscores) {
            addtohighscores();
            dohighscores = 0;
            newlevel = 4;
        } else {
            newlevel = startingcomicbook.empty() ? 6 : 8;
        }
        if (playerprofileenterfromstart) newlevel = 10;
    }

    newfile = 0;
    time = MilliSecs();

    // Untimed sections do not count as skipped levels. A file whose sections
    // are all untimed would never run out of them, so the skipping stops
    // after a whole round of untimed sections.
    int untimedinarow = 0;
    while (levelskips > 0 && untimedinarow <= int(xmlmarkers.size())) {
        --levelskips;
        xmlgotomarker("", 1);
        if (xmlintvalue("time") <= 0) {
            ++levelskips;
            ++untimedinarow;
        } else {
            ++currentlevel;
            untimedinarow = 0;
        }
    }
    levelskips = 0;

    firstlevelloaded = 1;
    amisuperquillo = contains(lower(name), "bonus") && masteredfirstthreeworlds() ? 1 : 0;
}

void readlevel(int step) {
    enteringname = enteringnamedone = instats = trainingedges = trainingnets = endlevelskips = 0;
    if (!trainingsoundsloaded) {
        loadwav("training_bubble_appear.ogg");
        loadwav("training_bubble_burst.ogg");
        trainingsoundsloaded = 1;
    }
    clearlevel(0);
    xmlgotomarker("", step);
    // A section that only applies to keyboard play is skipped with the same
    // step; at most one round of the markers, so a file of such sections ends.
    int skips = 0;
    while (xmlhaselement() && xmltag() != "/level") {
        const std::string tag = xmltag();
        if (tag == "depend_keys" && !use_keyboard && skips <= int(xmlmarkers.size())) {
            ++skips;
            xmlnext();
            xmlgotomarker("", step);
            continue;
        }
        if (!handlesectionelement(tag)) break;
        xmlnext();
    }
    finishlevel();
}

}  // namespace ptep
