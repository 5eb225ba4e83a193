// game/friends.h: the characters (the controlled one, templates, the goal
// character), their input, movement and animation, and the camera rig.
#pragma once

#include <list>
#include <string>
#include <vector>

namespace ptep {

struct object3d;

struct anim3d {
    std::string fullname;  // character name + animation name
    std::string name;
    int start = 0, end = 0;
    int sequence = 0;  // sequence extracted on the body
    float rate = 1;
    int loop = 1;
    float transition = 0;
    int dust = 0;
};

struct cutscenesound3d {
    float frame = 0;
    int sound = 0;
};

struct safetypoint {
    float x = 0, y = 0, z = 0;
    int ground = 0;  // entity below the point, 0 while unresolved
};

struct friend3d {
    int character = 0;  // 0 Quillo, 1 Velka, 2 Mr. Tollo, 3 Hulmer
    float portalangle = 0;
    float safex = 0, safey = 0, safez = 0;
    int noslide = 0;
    int bubble = 0;
    float x = 0, y = 0, z = 0;
    float startx = 0, starty = 0, startz = 0;
    float gravity = 0, basethrust = 0, thrust = 0, decay = 0;
    float facing = 0, speed = 0, lastspeed = 0;
    float vx = 0, vy = 0, vz = 0;
    float runspeed = 0, inputlength = 0, inputangle = 0;
    int protagonist = 0;
    float contacts = 0;
    int body = 0, shadow = 0;
    int state = 10, laststate = -1;
    float minx = 0, miny = 0, minz = 0, maxx = 0, maxy = 0, maxz = 0;
    float savedy = 0;
    float drawheight = 0;
    int trail = 0;
    int sensors[4] = {0, 0, 0, 0};
    float jumpspeed = 3.4f;
    std::vector<anim3d> anims;
    float carry = 0;
    int edge[4] = {0, 0, 0, 0};  // sensor over empty space: x + 0.9, x - 0.9, z - 0.9, (unused)
    std::string name;
    int danceindex = 0, dancing = 0;
    float fade = 1;
    std::string warpto;
    int onwarp = 0, wasonwarp = 0;
    float xdrift = 0, zdrift = 0;
    int fallsaid = 0;
    int winsound = 0, jumpsound = 0, nojumpsound = 0, landsound = 0, fallsound = 0, walksound1 = 0,
        walksound2 = 0, runsound = 0, runsound2 = 0, slidesound = 0, wobblesound = 0, speedsound = 0;
    int slidechannel = 0;
    int calledout = 0;
    int lastwobble = 0;
    int templ = 0;  // "global": a template, not in play
    int arrow = 0;
    int airticks = 0;
    int freeze = 0;
    float cutsceneradius = 0;
    float lastanimtime = 9999;
    int airborne = 1;
    int stepcount = 0;
    int portal = 0, portalrings[5] = {0, 0, 0, 0, 0}, portalglow = 0, portalfull = 0;
    float portalcount = 0;
    int inbubble = 0, bubblesused = 0;
    float attraction = 0;
    int jumptime = 0, doublejumped = 0, stun = 0, mud = 0, nonprotagonisttweak = 0;
    int liveticks = 120;
    float tickstartx = 0, tickstarty = 0, tickstartz = 0;
    float anchorx = 0, anchory = 0, anchorz = 0;
    int onboard = 0;
    float modelscale = 1;
    std::vector<cutscenesound3d> cutscenesounds;
};
using friendrecord = friend3d;

extern std::list<friend3d> friends;
extern std::list<safetypoint> safetypoints;
extern safetypoint* activesafetypoint;
extern int fcount, protagcounter, globalboard, superjump, outofswapspot, buzzerclock, jumpboosted;
// The pointer steering scheme: the dragged offset and its derived distance
// (0..24) and heading (multiples of 45 degrees).
extern float pointerx, pointerz, pointerdistance;
extern int pointerangle;

// What a board stood on contributes to the character's movement.
struct boardmotion {
    float xfriction = 0.2f, zfriction = 0.2f;
    float x = 0, z = 0;
    float dx = 0, dy = 0, dz = 0, dyaw = 0;
};
// The motion of the board whose entity is `entity`; false when it is none.
bool boardforentity(int entity, boardmotion& out);

void readanim(friend3d& f);
void copyanim(friend3d& to, const anim3d& from);
void makesequences(friend3d& f);
void copyfriend(friend3d& to, const friend3d& from);
anim3d* getanim(friend3d& f, const std::string& name);
std::string animname(int state, friend3d& f);
friend3d* getfriendbyname(const std::string& name);
friend3d* currentfriend();
int issuperquillo();
void dofriend(friend3d& f);
void domove(friend3d& f);
int checkcollisions(friend3d& f, float ix, float iz);
void animfriend(friend3d& f);
void doshadow(friend3d& f);
void dofade(friend3d& f);
void dofriendtraining(friend3d& f);
void safetypointupdate(friend3d& f);
void addsafetypoint(float x, float y, float z);
void celebrate(friend3d& f, friend3d& other);
void swaptocharacter(friend3d& f, const std::string& name);
void miscfriendloadcode(friend3d& f);
void deletefriend(friend3d& f);
float getdeltax();
float getdeltaz();
float getmousedeltax();
float getmousedeltaz();
void dofriendpointer(friend3d& f);
void dofriendpointer2(friend3d& f);
void resetmousestuff();
int getfire();
int getfirehit();
void dopointer(object3d& o);
float tendtowards(float value, float target, float step);

// The level's characters: reading, one tick of all of them, removing them.
void readfriend();
void readfriends();
void dofriends();
void deletefriends(int all);  // all = 0 keeps the templates
// Around the world capture: every body drawn at its tick height, then put back.
void dofriendhackstart();
void dofriendhackfinish();
void deletesafetypoints();
int controlledfriendexists();

// The camera rig.
void readcamera();
void docamera();
void deletecameramover();
// The camera mover (the object whose entity is pivot1), null when none.
object3d* cameramover();
// The camera is on an introduction stage of the level (a fly-over before
// play): the character and the level timer wait.
bool introrunning();

}  // namespace ptep
