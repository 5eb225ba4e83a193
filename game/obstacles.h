// game/obstacles.h: obstacles (hearts and bonuses, bumpers, conveyor arrows,
// fountains, warps, mud, jump boosts, rotating arms, catapults, swap spots,
// character gates and tutorial strips), the catapults' shots, the swap-spot
// menu and the game objects read from "gameobject" elements.
#pragma once

#include <initializer_list>
#include <list>
#include <string>
#include <vector>

namespace ptep {

struct object3d;
struct model3d;
struct particlegroup;
struct friend3d;
struct event3d;

// Behaviour codes of an obstacle.
enum obstaclekind : int {
    OBSTACLE_PLAIN = 0, OBSTACLE_WARP = 2, OBSTACLE_FOUNTAIN = 4, OBSTACLE_DECORATION = 5, OBSTACLE_BONUS = 6,
    OBSTACLE_BUMPER = 7, OBSTACLE_ARROWL = 8, OBSTACLE_ARROWR = 9, OBSTACLE_ARROWF = 10, OBSTACLE_ARROWB = 11,
    OBSTACLE_CANNON = 12, OBSTACLE_JUMPBOOST = 13, OBSTACLE_SWAPSPOT = 14, OBSTACLE_ROTARM = 15,
    OBSTACLE_VELKAONLY = 16, OBSTACLE_HULMERONLY = 17, OBSTACLE_MRTOLLOONLY = 18, OBSTACLE_QUILLOINFO = 19,
    OBSTACLE_SWAPSPOTINFO = 20, OBSTACLE_MUD = 40
};

struct obstacle3d {
    int id = 0;
    int kind = OBSTACLE_PLAIN;
    int entity = 0;
    int placement = -1;  // -1 wait one tick, 0 falling into place, 1 placed
    float basex = 0, basey = 0, basez = 0;
    float x = 0, y = 0, z = 0;
    float pitch = 0;
    int xclock = 0, yclock = 0, zclock = 0;
    float xamplitude = 0, yamplitude = 0, zamplitude = 0;
    int xperiod = 0, yperiod = 0, zperiod = 0;
    float xpush = 0, ypush = 0, zpush = 0;
    float spin = 0;
    float radius2 = 0;
    float radius = 0;
    int boxed = 0;
    int points = 0;
    float scale = 1;
    std::string name;
    std::string destination;
    object3d* owner = nullptr;
    int sound = 0;
    int ringticks = 0;
    int templ = 0;  // "global": a template, never in play
    int spritemodel = 0;
    std::string model;
    model3d* modelrecord = nullptr;
    int bonus = 0;  // 0 heart, 1 extra life, 2 double bubble, 3 more time
    particlegroup* particles = nullptr;
    object3d* attached = nullptr;  // object whose position it follows (base is then an offset)
    int shadow = 0;
    int lastcontact = -1000000;  // MilliSecs of the last swap-spot contact
    int armed = 0;
    int ticks = 0;
    int armbase = 0, armtip = 0;
    std::string copyname;
    int messagewait = 0;
    int lasthit = -1000000;
    int cannonticks = 0;
    int arrow = 0;
    float arrowangle = 0;
    float bob = 0, phase = 0;
    int bumper = 0;
    int collectable = 0;
    int hintticks = 0;
    int hint = 0;
    std::vector<int> armspheres = std::vector<int>(21, 0);
    // Bookkeeping of this implementation.
    int projectile = 0;    // catapult: the hidden shot model copied per shot
    int ownsowner = 0;     // the owner object was made for this obstacle and dies with it
    int messageshown = 0;  // a once-only message was shown
    int animated = 0;      // the entity is an animated mesh
};

struct cannonshot {
    int entity = 0;
    float unused1 = 0;
    float forward = 0;
    float up = 0;
    float unused2 = 0;
};

extern std::list<obstacle3d> obstacles;  // in reading order
extern std::list<cannonshot> cannonshots;
extern int obstacleid;
extern int gsincounter;

// Reads the current "obstacle" element; owner may be null. Null for an element
// that makes no obstacle.
obstacle3d* readobstacle(object3d* owner);
void readobstacle();
void copyobstacle(obstacle3d* to, const obstacle3d* from);
obstacle3d* getobstaclebyname(const std::string& name);
obstacle3d* getobstacle(int entity);
// Turns an object read from a "gameobject" element into what its model names.
void readgameobject(object3d* object, object3d* owner, float attraction, int tweak);
void doobstacle(obstacle3d& o);
void doobstacles();
void dispatchobstacle(obstacle3d* o, friend3d* f);
void hideobstacleshadows();
// Turns some copied hearts into bonuses (extra life, double bubble, more time).
void addbonuses();
// Squared distance from the character to the obstacle.
float calculateradiusdistance(const friend3d& f, const obstacle3d& o);
void dorotarm(obstacle3d& o);
void createcannonshot(obstacle3d& cannon);
void updatecannonshots();
void deletecannonshot(cannonshot* shot);
void deletecannonshots();
void deleteobstacle(obstacle3d* o);
void deleteobstacles(int all);  // all = 0 keeps the templates
// Frees an obstacle's entity (never the camera pivot) and sets it to 0.
void freeobstacleentity(int& entity);
// An object is going away: obstacles it owns or carries go with it.
void obstacleownergone(const object3d* object);
void initswapspot(friend3d* f);
void updateswapspots();
void swapspotcancel();
void addbacking();
void addswapspotitem(int slot, const std::string& picture, const std::string& name, int available);
// A sprite showing a precached picture, 0 when it is not precached.
int loadprecachedsprite(const std::string& path);
void swapspotclick(event3d& ev);
void swapspotover(event3d& ev);
// The game-object model path: the first of base + each extension that
// exists, empty when none does.
std::string obstaclemodelpath(const std::string& base, std::initializer_list<const char*> extensions);
// A sound of the game's audio folder; 0 (and a log line) when the file is missing.
int obstaclesound(const std::string& name);
// The swap-spot menu's character that opened it.
extern friend3d* swapspotfriend;
extern int swapspotpointer;

}  // namespace ptep
