// game/objects.h: stage objects. An object is an engine entity driven by a
// chain of stages read from the level file; each stage moves, fades, turns
// and wobbles the entity over a number of logic ticks, then the chain moves
// on, loops between its repeat markers, or deletes the object.
#pragma once

#include <list>
#include <string>

namespace ptep {

struct objectstage {
    int last = 0;   // 1 on the chain's last stage
    int first = 0;  // 1 on the chain's first stage
    float dormant = 0;
    float startx = 0, starty = 0, startz = 0;  // 0: where the entity is when the stage begins
    float endx = 0, endy = 0, endz = 0;
    float elapsed = 0;
    float duration = 0;
    float ease = 0;
    float sinedperiod = 0;
    float arcsinedperiod = 0;
    float xsinperiod = 0, xsinamplitude = 0, xsinoffset = 0;
    float ysinperiod = 0, ysinamplitude = 0, ysinoffset = 0;
    float zsinperiod = 0, zsinamplitude = 0, zsinoffset = 0;
    float xcosperiod = 0, xcosamplitude = 0, xcosoffset = 0;
    float pitchstart = 0, yawstart = 0, rollstart = 0;
    float pitchend = 0, yawend = 0, rollend = 0;
    float rigpitchstart = 0, rigpitchend = 0;
    float rigyawstart = 0, rigyawend = 0;
    float ysinticks = 0;
    float ysinclock = 0;
    int sound = 0;
    float startalpha = 0, endalpha = 0;
    int fades = 0;
    int intro = 0;
    int repeatstart = 0, repeatend = 0;
    float order = 0;
    std::string name;
    int musicfade = 0;
    int cosease = 0;
    int interpolation = 0;  // 0 linear, 1 square root, other squared
    // The chain: neighbours within the owning object's stages.
    objectstage* prev = nullptr;
    objectstage* next = nullptr;
};

struct object3d {
    int pausetime = 0;
    int swapaltmodels = 0;
    int useradius = 0;
    float alpha = 1;
    objectstage* stage = nullptr;
    std::string name;
    int entity = 0;
    int altmodel1 = 0, altmodel2 = 0, altmodel3 = 0;
    int glow = 0;
    int glowticks = 0;
    int glowframe = 0;
    int glowsprite1 = 0, glowsprite2 = 0, glowsprite3 = 0;
    int glowdir = 0;
    int extra = 0;
    std::string model;
    std::string letter;
    float letterwidth = 0;
    int kind = 3;  // 0 text letter, 1 board, 2 camera mover, 3 ordinary, 4 pointer
    float x = 0, y = 0, z = 0;
    float pitch = 0, yaw = 0, roll = 0;
    float dx = 0, dy = 0, dz = 0;
    float dpitch = 0, dyaw = 0, droll = 0;
    float lastorder = 0;
    float xfriction = 0.2f, zfriction = 0.2f;
    int created = 1;
    std::string color;
    std::string destination;
    int selected = 0;
    std::string selection;
    int attached = 0;
    float attachy = 0;
    float xscale = 0, yscale = 0;
    float spritescalex = 0, spritescaley = 0;
    int silent = 0;
    int fadein = 0;
    float slidervalue = 0;
    int permanent = 0;
    int sliderlock = 0;
};

extern std::list<object3d> objects;
extern std::list<objectstage> objectstages;  // every stage of every chain, in chain order

extern int levelcountprehistoric, levelcountmedieval, levelcountfuture, levelcountbonus;
extern float obstacleoffsetx, obstacleoffsety, obstacleoffsetz;
extern float obstacleflipx, obstacleflipy, obstacleflipz;
extern float playerprofiley;

// A new stage in the global list, placed right after `after` (at the end when null).
objectstage* newstage(objectstage* after);
void readstage(objectstage* stage, object3d* object, int boardcoords);
void copystage(objectstage* to, const objectstage* from);
objectstage* getstagebyname2(const std::string& name);
void assignfilter(objectstage* stage);
int dofilters(object3d* object);
void getstagebyname(object3d* object, const std::string& name);
void sendallstages(const std::string& name);
void deleteobject(object3d* object);
object3d* findobjectbymodel(const std::string& model);
void addshowentity(int entity, float alpha, const std::string& name);
object3d* getboard(int entity);
void paintgameboardobject(object3d* object, int board);

// Reading the level's objects, running them each tick and removing them.
object3d* readobject(int boardcoords, int nested, int pickmode);
void readboards();
void readgameboards();
void readgameobjects();
void doobjects(int pausedonly);
void deleteobjects();
void terminateallobjects();
void resetobjectstages();
int objectwithmodelexists(const std::string& model);

}  // namespace ptep
