// game/game.h: the game's shared state and functions. The game keeps the
// lower-case names of its functions, globals, custom types and arrays; they
// live in namespace ptep so that names such as `time` and `load` cannot meet
// the C library's. Runtime objects are held as handles (0 = none); the game's
// own records are C++ objects owned by the list of their type. The families
// with a header of their own (objects, friends, obstacles, events, hud,
// profiles) declare their records and functions there.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace ptep {

// ---------------------------------------------------------------- arrays
// A Korvo array dimensioned N holds indices 0..N.
template <class T>
struct kvarray {
    std::vector<T> items;
    void dim(int n) { items.assign(size_t(n) + 1, T{}); }
    T& operator()(int i) { return items.at(size_t(i)); }
};
template <class T>
struct kvarray2 {
    std::vector<T> items;
    int cols = 0;
    void dim(int n, int m) {
        cols = m + 1;
        items.assign(size_t(n + 1) * size_t(cols), T{});
    }
    T& operator()(int i, int j) { return items.at(size_t(i) * size_t(cols) + size_t(j)); }
};

// ---------------------------------------------------------------- globals
extern std::string modeldir, spritedir, sounddir, fontdir, appname, appdatadir;
extern int ismusicon;
extern float musicvolumeconf, soundvolumeconf;
extern int isfullscreen, displaycursor;
extern int fps, time, skipflip, exiting;
extern std::string currentxmlfile;
extern int newfile;
extern std::string pendingfile;
extern int newlevel;
extern std::string startselectedpendingfile;
extern int endlevelskips;
extern std::string leveltarget;
extern int levelskips;
extern int inpausemenu, inswapspot, instats, ingameover, incomics;
extern int startinggame, dohighscores, playerprofileenterfromstart;
extern std::string startingcomicbook;
extern int totalhearts, heartscollected;
extern std::string worldname;
extern int camera, pivot1, pivot2, light;
extern int use_keyboard, use_keyboard_2, use_mouse, use_joystick;
extern int capturedjoystick, capturedjoystickx, capturedjoysticky, joystickvalid;
extern float gmousex, gmousey;
extern float velkajumpheight, velkaextrajumpheight, mrtollorunmultiplier;
extern float lastcamerax, lastcameray, lastcameraz;
extern float cannongravity;
extern int backobjectfadein;
extern int arrowchannel, nextlevelzone, nextlevelnumber;
extern float screen_width, screen_height;
extern int prehisttex, medievaltex, futuretex, bonustex;
extern int loadingspritetex;
extern int loading;  // 1 while the start-up loading screen runs
extern int musicchannel;
extern std::string currenttag;
extern int wonlevel, cliffhangered, currentlevel, firstlevelloaded, amisuperquillo;
extern int headsupon, executeonce, dostartoflevelloadingscreen, bonuslevel;
extern int enteringname, enteringnamedone, trainingedges, trainingnets, trainingnetsfloor;
extern float trainingmaxy;
extern int counterticks, timeelapsed, leveltime;
extern std::string levelnamedisplay, overridetimeperiod, loadbenign;
extern int trainingsoundsloaded, shadowtexturesloaded, particlesmade;
extern int shadowtex, shadowhulmertex;

extern kvarray2<int> fontchars;
extern kvarray<std::string> fontnames;
extern kvarray<std::string> fontwidthpaths;
extern kvarray<int> fontwidthvalues;
extern kvarray<float> sinarray, cosarray;
extern kvarray<int> dancearray;
extern kvarray<std::string> hs_names;
extern kvarray<int> hs_scores;
extern kvarray2<int> highscores;
extern kvarray<int> swapspotpausestages, swapspotendstages;
extern kvarray<int> baseimages, baseimagesalt1, baseimagesalt2, baseimagesalt3;
extern kvarray<int> comictextures, speechtextures;
extern kvarray<float> comicx, comicy, speechx, speechy;

// Every global to its initial value and every array dimensioned.
void initglobals();
// Forget the records a family keeps between ticks. A run starts with none:
// handles kept from an earlier run in the same process name nothing. Called
// by initglobals; no engine call is made.
void forgetparticles();
void forgetfonts();
void forgethud();
void forgetoverlays();
void forgetcomics();
void forgetobstacles();
void forgetcannonshots();
void forgetevents();
void forgetswapspots();
void dimarrays();

// ---------------------------------------------------------------- small helpers
// Float to int as the language converts: nearest, ties to even.
int toint(float value);
bool contains(const std::string& text, const std::string& part);
// Sprites carry no normals, so under the game's one directional light they
// would get only the ambient half brightness: every sprite the game makes is
// drawn full-bright (fx 1). Returns the sprite (0 stays 0).
int brightsprite(int sprite);
std::string lower(const std::string& text);
// Stops the program with a runtime error carrying text.
[[noreturn]] void fail(const std::string& text);

// ---------------------------------------------------------------- XML reader
struct xmlv {
    std::string name;
    int id = 0;
    float floatvalue = 0;
    int intvalue = 0;
    std::string textvalue;
    int last = 0;
};

struct xmlelement {
    std::string tag;
    std::vector<xmlv> values;  // the element's attributes in file order
    int cursor = 0;            // index of the attribute the next lookup starts at
    int valuecount() const { return int(values.size()); }
};

extern std::vector<std::unique_ptr<xmlelement>> xmlelements;  // in file order
extern std::vector<int> xmlmarkers;                            // element index of each level marker
extern int globalelement;                                      // index into xmlelements, -1 = none
extern int globalmarker;                                       // index into xmlmarkers, -1 = none

int xmlassignconstant(const std::string& name);
std::string xmlattributename(int id);  // the name of attribute id, "" for none
int xmlinit(const std::string& path);
void xmlclear();
std::string xmltag();
int xmlnext();
int xmlprev();
std::string xmlvalue(const std::string& name);
int xmlintvalue(const std::string& name);
float xmlfloatvalue(const std::string& name);
std::string xmlvalueconst(int id);
int xmlintvalueconst(int id);
float xmlfloatvalueconst(int id);
xmlv* xmlfirstvalue();
xmlv* xmlnextvalue();
int xmlgotomarker(const std::string& name, int step);
std::string xmlvaluefromstring(const std::string& name, const std::string& text);
std::string currentxmlname();
std::string currentxmlnameoverridden();
// True when the current element exists (readers stop at the end of a file).
bool xmlhaselement();

// The attribute ids the readers switch on.
enum xmlattribute : int {
    XML_MODEL = 1, XML_X, XML_Y, XML_Z, XML_TYPE, XML_NAME, XML_COPY, XML_X_OFFSET, XML_Y_OFFSET, XML_Z_OFFSET,
    XML_X_MIRROR, XML_Y_MIRROR, XML_Z_MIRROR, XML_PARENT, XML_DESTINATION, XML_VIEW_MODE, XML_SHININESS, XML_ALPHA,
    XML_RADIUS, XML_BOX_X, XML_BOX_Y, XML_BOX_Z, XML_BOX_W, XML_BOX_H, XML_BOX_D, XML_SCALE, XML_SOUND, XML_RADIUS2,
    XML_X_SIN_AMPLITUDE, XML_Y_SIN_AMPLITUDE, XML_Z_SIN_AMPLITUDE, XML_X_SIN_PERIOD, XML_Y_SIN_PERIOD,
    XML_Z_SIN_PERIOD, XML_X_PUSH, XML_Y_PUSH, XML_Z_PUSH, XML_ROTATION_SPEED, XML_X_ANGLE, XML_POINTS, XML_X_SCALE,
    XML_Y_SCALE, XML_X_POW2SCALE, XML_Y_POW2SCALE, XML_DORMANT, XML_DURATION, XML_START_X, XML_START_Y,
    XML_START_Z, XML_END_X, XML_END_Y, XML_END_Z, XML_START_ALPHA, XML_END_ALPHA, XML_ORDER, XML_REPEAT_START,
    XML_REPEAT_END, XML_END_LEVEL, XML_START, XML_END, XML_RATE, XML_LOOP, XML_TRANSITION, XML_DUST, XML_ONCE,
    XML_PROTAGONIST, XML_SHADOW_MODEL, XML_SPEED, XML_RUN_SPEED, XML_ACCELERATION, XML_DECAY, XML_MIN_X,
    XML_MAX_X, XML_MIN_Y, XML_MAX_Y, XML_MIN_Z, XML_MAX_Z, XML_X_DRIFT, XML_Z_DRIFT, XML_GRAVITY, XML_FALL_TWEAK,
    XML_JUMP_SOUND, XML_WIN_SOUND, XML_LAND_SOUND, XML_FALL_SOUND, XML_WOBBLE_SOUND, XML_SPEED_SOUND,
    XML_SLIDE_SOUND, XML_WALK_SOUND_1, XML_WALK_SOUND_2, XML_RUN_SOUND, XML_RUN_SOUND2, XML_GLOBAL, XML_COPY_PREV, XML_FRICTION,
    XML_X_FRICTION, XML_Z_FRICTION, XML_JUMP_SPEED, XML_COPY_PREV_TYPE, XML_ROTATED, XML_DEPENDS_FIRST,
    XML_NO_JUMP_SOUND, XML_FREEZE, XML_CUTSCENE, XML_PARTICLE_GROUP, XML_XSTRETCH, XML_YSTRETCH, XML_ZSTRETCH,
    XML_COLOR, XML_ALTMODEL1, XML_ALTMODEL2, XML_ALTMODEL3, XML_SWAPALTMODELS, XML_COOLINTERPOLATE,
    XML_NONPROTAGONISTTWEAK, XML_NO_SLIDE, XML_ATTRACTIONRADIUS, XML_USERADIUS,
    XML_ATTRIBUTE_END
};

// ---------------------------------------------------------------- loading files
void readdata(const std::string& name);
void readdatabenign(const std::string& name);
void readlevel(int step);
// Runs the leading elements of the parsed file up to "/globals".
void readglobals();
// The level timer in seconds for a section's "time" attribute. difficulty < 0:
// no profile selected.
int leveltimeseconds(int time, int difficulty);

// ---------------------------------------------------------------- models
struct model3d {
    std::string name;
    float x_offset = 0, y_offset = 0, z_offset = 0;
    float box_x = 0, box_y = 0, box_z = 0;
    float radius = 0;
    float scale = 1;
    int startup = 0;  // loaded during the start-up loading screen: survives deletemodels
    int entity = 0;   // hidden template, 0 when the file did not load
    int sprite = 0;   // 1 for a sprite model
    int free = 0;     // sprite copies stay unparented
};
extern std::list<model3d> models;  // newest first
extern model3d* lastmodel;
extern int lastmodelsprite;

void loadmodel();
int getmodel(const std::string& name);
float getmodelscale(const std::string& name);
void deletemodels();
void colormodel(int mesh, const std::string& color);

// ---------------------------------------------------------------- backgrounds
struct backobject {
    int entity = 0;
    int sound = 0;
    int soundfrequency = 0;
    float parallax = 0, scale = 0, xscale = 0, yscale = 0;
    float x = 0, y = 0, restartx = 0, restarty = 0;
    float xspeed = 0, yspeed = 0;
    float xsinamplitude = 0, xsinperiod = 0, ysinamplitude = 0, ysinperiod = 0;
    float ztwistspeed = 0, roll = 0;
    float order = 1;
    int sprite = 0;
    int ticks = 0;
};
extern std::list<backobject> backobjects;
extern int fogred, foggreen, fogblue, fogset;
extern float camerarigdx;  // the camera rig's x movement this tick (parallax)

void loadbackground();
void dobackground();
void deletebackground();
int extractr(const std::string& hex);
int extractg(const std::string& hex);
int extractb(const std::string& hex);

// ---------------------------------------------------------------- flow (main loop)
// The main program: start-up, then frames until `exiting` is set.
void gamemain();
// Start-up alone, up to the first frame (the main menu file is loaded).
void gamestartup();
void renderframe();
// One logic tick and its transitions without drawing (bots, checks).
void logicframe();
void dolevel(int full);
void dolevelprecapture();
void showqueuedentities();  // shows the entities queued to appear this frame
// Deletes the level's records; all = 1 removes the templates too.
void clearlevel(int all);
void dogameover();
void updategameover();
void endgame();
struct show3d {
    int entity = 0;
    float alpha = 1;
    std::string name;
};
extern std::list<show3d> show3ds;
// Logic ticks due and tween for E ms since `time` at P ms per tick; resets
// `time` to now when the backlog exceeds 30 ticks.
struct frameticks {
    int ticks;
    float tween;
};
frameticks frametiming(int elapsed, int period, int now);

// ---------------------------------------------------------------- loading screen
void load();
float loadinterpolate(float a, float b, float t);
void scaleloadingsprite(int sprite, int w, int h);
int pow2(int n);
int pow2combined(int w, int h);

// ---------------------------------------------------------------- precache
struct precachedtexture {
    std::string path;
    int texture = 0;
};
extern std::list<precachedtexture> precachedtextures;
void precachedir(const std::string& folder);
int precachetexture(const std::string& path);
int getprecachedtexture(const std::string& path);

// ---------------------------------------------------------------- save folder
std::string getappdir(const std::string& name);
std::string getspecialfolderlocation(int folder);
std::string peekstring(int bank);
// Finds or makes the save folder; empty when saving is not possible.
void setupappdatadir();
extern int savingenabled;

// ---------------------------------------------------------------- trigonometry
void makesincostables();
float qsin(float a);
float qcos(float a);

// ---------------------------------------------------------------- pause menu
extern int pausedbacking;  // the pause menu's backing sprite, 0 when closed
int gamepaused();
void initpausemenu();
void addpausedbacking();
void updatepaused();
void destroypausemenu();

// ---------------------------------------------------------------- music and sounds
void updatemusic();
int assertmusic(const std::string& path, const std::string& tag);
struct sound3d {
    std::string name;
    int sound = 0;
};
extern std::list<sound3d> sound3ds;
int loadwav(const std::string& name, int ignored = 0);
int getwav(const std::string& name);
int playwav(int sound, int ignored = 0);
int emitwav(int sound, int entity);
void loopwav(int sound);
void stopwavchannel(int channel);

}  // namespace ptep
