// game/globals.cpp: the game's module globals and arrays with their initial
// values, and the small text helpers every game file uses.
#include <cctype>

#include "core/runtime.h"
#include "engine3d/mesh/mesh_commands.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/objects.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

// These definitions carry no starting values of their own. Numbers begin at zero and strings
// empty, and the values the game relies on, such as fps 30, arrive only when initglobals runs.
std::string modeldir, spritedir, sounddir, fontdir, appname, appdatadir;
int ismusicon;
float musicvolumeconf, soundvolumeconf;
int isfullscreen, displaycursor;
int fps, time, skipflip, exiting;
std::string currentxmlfile;
int newfile;
std::string pendingfile;
int newlevel;
std::string startselectedpendingfile;
int endlevelskips;
std::string leveltarget;
int levelskips;
int inpausemenu, inswapspot, instats, ingameover, incomics;
int startinggame, dohighscores, playerprofileenterfromstart;
std::string startingcomicbook;
int totalhearts, heartscollected;
std::string worldname;
int camera, pivot1, pivot2, light;
int use_keyboard, use_keyboard_2, use_mouse, use_joystick;
int capturedjoystick, capturedjoystickx, capturedjoysticky, joystickvalid;
float gmousex, gmousey;
float velkajumpheight, velkaextrajumpheight, mrtollorunmultiplier;
float lastcamerax, lastcameray, lastcameraz;
float cannongravity;
int backobjectfadein;
int arrowchannel, nextlevelzone, nextlevelnumber;
float screen_width, screen_height;
int prehisttex, medievaltex, futuretex, bonustex;
int loadingspritetex;
int loading;
int musicchannel;
std::string currenttag;
int wonlevel, cliffhangered, currentlevel, firstlevelloaded, amisuperquillo;
int headsupon, executeonce, dostartoflevelloadingscreen, bonuslevel;
int enteringname, enteringnamedone, trainingedges, trainingnets, trainingnetsfloor;
float trainingmaxy;
int counterticks, timeelapsed, leveltime;
std::string levelnamedisplay, overridetimeperiod, loadbenign;
int trainingsoundsloaded, shadowtexturesloaded, particlesmade;
int shadowtex, shadowhulmertex;
int savingenabled;
int pausedbacking;

// The arrays are declared here without sizes; dimarrays gives them their dimensions and has to run
// before they are indexed.
kvarray2<int> fontchars;
kvarray<std::string> fontnames;
kvarray<std::string> fontwidthpaths;
kvarray<int> fontwidthvalues;
kvarray<float> sinarray, cosarray;
kvarray<int> dancearray;
kvarray<std::string> hs_names;
kvarray<int> hs_scores;
kvarray2<int> highscores;
kvarray<int> swapspotpausestages, swapspotendstages;
kvarray<int> baseimages, baseimagesalt1, baseimagesalt2, baseimagesalt3;
kvarray<int> comictextures, speechtextures;
kvarray<float> comicx, comicy, speechx, speechy;

// Puts the globals above back to their starting values and drops the records of an earlier run. It
// assigns each one outright, zeros included, because a second run in the same process doesn't get
// fresh statics. A new global therefore needs a line here too. The arrays are not touched; they
// belong to dimarrays.
void initglobals() {
    // The folder names end in a backslash because file names are appended directly: modeldir +
    // "obstacles\\" + "rotarm" gives models\obstacles\rotarm.
    modeldir = "models\\";
    spritedir = "sprites\\";
    sounddir = "audio\\";
    fontdir = "fonts\\";
    appname = "Quillo Hollowfin Pondskip Trials 2: Epoch Panic";
    appdatadir.clear();
    ismusicon = 1;
    musicvolumeconf = soundvolumeconf = 1.0f;
    isfullscreen = displaycursor = 0;
    fps = 30;
    time = MilliSecs();
    skipflip = exiting = 0;
    currentxmlfile.clear();
    newfile = 0;
    pendingfile.clear();
    newlevel = 0;
    startselectedpendingfile.clear();
    endlevelskips = 0;
    leveltarget.clear();
    levelskips = 0;
    inpausemenu = inswapspot = instats = ingameover = incomics = 0;
    startinggame = 1;
    dohighscores = playerprofileenterfromstart = 0;
    startingcomicbook.clear();
    totalhearts = 9;
    heartscollected = 0;
    worldname = "ice";
    camera = pivot1 = pivot2 = light = 0;
    use_keyboard = 1;
    use_keyboard_2 = use_mouse = use_joystick = 0;
    capturedjoystick = capturedjoystickx = capturedjoysticky = joystickvalid = 0;
    gmousex = gmousey = 0;
    velkajumpheight = 1.0f;
    velkaextrajumpheight = 4.75f;
    mrtollorunmultiplier = 1.5f;
    lastcamerax = lastcameray = lastcameraz = 9999.0f;
    cannongravity = 0.05f;
    backobjectfadein = -20;
    arrowchannel = nextlevelzone = nextlevelnumber = -1;
    screen_width = screen_height = 0;
    prehisttex = medievaltex = futuretex = bonustex = loadingspritetex = 0;
    loading = 0;
    musicchannel = 0;
    currenttag.clear();
    wonlevel = cliffhangered = 0;
    currentlevel = 1;
    firstlevelloaded = amisuperquillo = 0;
    headsupon = executeonce = dostartoflevelloadingscreen = bonuslevel = 0;
    enteringname = enteringnamedone = trainingedges = trainingnets = trainingnetsfloor = 0;
    trainingmaxy = 0;
    counterticks = timeelapsed = leveltime = 0;
    levelnamedisplay.clear();
    overridetimeperiod.clear();
    loadbenign.clear();
    trainingsoundsloaded = shadowtexturesloaded = particlesmade = 0;
    shadowtex = shadowhulmertex = 0;
    savingenabled = 0;
    pausedbacking = 0;

    // A run starts with no records: handles kept from an earlier run in the
    // same process name nothing.
    xmlclear();
    models.clear();
    // Reset together with models, since a pointer to the last model would otherwise outlive the
    // record it refers to.
    lastmodel = nullptr;
    lastmodelsprite = 0;
    backobjects.clear();
    fogset = 0;
    show3ds.clear();
    precachedtextures.clear();
    sound3ds.clear();
    objects.clear();
    objectstages.clear();
    friends.clear();
    // The remaining records are dropped through each module's own function, where the lists above
    // are cleared directly. A module that keeps handles between calls needs such a function called
    // here.
    forgetparticles();
    forgetfonts();
    forgethud();
    forgetoverlays();
    forgetcomics();
    forgetobstacles();
    forgetevents();
    forgetswapspots();
}

// Gives each array declared above its size. Paired arrays get the same one, such as fontwidthpaths
// with fontwidthvalues at 500, so that one index fits both.
void dimarrays() {
    fontchars.dim(50, 256);
    fontnames.dim(50);
    fontwidthpaths.dim(500);
    fontwidthvalues.dim(500);
    sinarray.dim(3610);
    cosarray.dim(3610);
    dancearray.dim(256);
    hs_names.dim(5);
    hs_scores.dim(5);
    highscores.dim(10, 3);
    swapspotpausestages.dim(8);
    swapspotendstages.dim(8);
    // The loop goes over pointers, so it sizes the globals themselves and not copies. The float
    // arrays need a loop of their own because one list can hold only one pointer type.
    for (auto* a : {&baseimages, &baseimagesalt1, &baseimagesalt2, &baseimagesalt3, &comictextures, &speechtextures})
        a->dim(10);
    for (auto* a : {&comicx, &comicy, &speechx, &speechy}) a->dim(10);
}

// Goes through the runtime's own conversion instead of a C++ cast, so its rounding and its
// handling of out-of-range values apply wherever this helper is used.
int toint(float value) { return kvFloatToInt(value); }

// The match is case-sensitive, and an empty part is found in any text, so it gives true.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Makes the sprite ignore scene lighting and returns the same handle, so it can be wrapped around
// a load call. A handle of 0 is passed through untouched, which leaves the failure for the caller
// to test.
int brightsprite(int sprite) {
    if (sprite) EntityFX(sprite, 1);
    return sprite;
}

std::string lower(const std::string& text) {
    std::string out = text;
    // Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
    // negative values, which a plain char can hold for bytes above 127.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Ends the program with a message. Callers rely on it not returning: readgameobject goes on to use
// object->entity right after the check that calls it.
void fail(const std::string& text) {
    RuntimeError(Str(text));
    kvQuietEnd();  // RuntimeError does not return; this keeps the compiler sure of it
}

}  // namespace ptep
