// game/events.h: events (what a click, hover, key or stage end does), their
// actions, and the pooled particle groups.
#pragma once

#include <list>
#include <string>
#include <vector>

namespace ptep {

struct object3d;
struct objectstage;

// ---------------------------------------------------------------- events
void readevents();
void doevents(int pausedonly);
void deleteevents();

enum eventtype : int { EVENT_CLICK = 0, EVENT_MOUSE_OVER = 1, EVENT_ON_STAGE_END = 2, EVENT_FIRE = 3,
                       EVENT_ESCAPE = 4, EVENT_KEY = 5 };

struct event3d {
    int type = EVENT_CLICK;
    int action = 0;
    object3d* owner = nullptr;  // null for an event of an "events" group
    int key = 0;
    float radius = 0;
    float zoom = 1;
    int sound = 0;
    objectstage* stage = nullptr;  // the owner's stage when the event was made
    std::string parameter;
    float basescale = 1;
    int hovertrigger = 0;
    int nozoom = 0;
    int thirdimage = 0;
    int endlevel = 0;
    int lastclick = 0;
    int pausetime = 0;
    int dead = 0;  // deleted while the list is being run; removed afterwards
};
extern std::list<event3d> events;
extern int lastmousedown;  // mouse button 1 or 2 was held at the end of the last doevents
extern int helppage, creditspage;

// The action code an "action" text names; 0 for "end_level" and no text, -1
// (no action) for an unknown text.
int actioncode(const std::string& text);
// Reads the current "event" element for owner (null: no owner). Null when an
// "exception" attribute skips it.
event3d* readevent(object3d* owner);
void doevent(event3d& ev);
void doeventaction(event3d& ev);
int mouseover(const event3d& ev);
void deleteevent(event3d* ev);
// Events die with their owner.
void deleteownerevents(const object3d* owner);

// Hooks other families provide; stand-ins here keep the game linking until
// they land (the real definitions replace them).
void sendallstages(const std::string& name);
int getfire();
void deleteobject(object3d* o);
void resetobjectstage(object3d* o);
// Profile, high-score, help/credits display and comic actions of the menus.
void menuaction(event3d& ev);
// The swap-spot menu's click and hover.
void swapspotclick(event3d& ev);
void swapspotover(event3d& ev);
// Whether a prehistoric (1), medieval (2), future (3) or bonus (4) level is available.
int levelavailable(int era, int number);
// The number of the selected profile (1..), 0 when none.
int selectedprofilenumber();

// ---------------------------------------------------------------- particles
void initparticles();
void doparticles();
void doparticletweening(float tween);

struct vector {
    float x = 0, y = 0, z = 0;
};

struct particle {
    particle* next = nullptr;
    int firstvertex = 0;
    int age = 0;
    int lifetime = 0;
    vector position, velocity;
    float startsize = 0, endsize = 0;
    float startalpha = 0, endalpha = 0;
    float startangle = 0, endangle = 0;
    float lift = 0;
};

struct particlegroup {
    int mesh = 0;
    int surface = 0;
    particle* first = nullptr;
    particle* nextfree = nullptr;
    int texture = 0;
    std::vector<particle> pool;
};

extern particlegroup* bubbleparticles;
extern particlegroup* heartparticles;
extern particlegroup* ringparticles;
extern particlegroup* superparticles;
extern particlegroup* super2particles;
// The group made from a picture name ("bubble1.png" ...); null when none.
particlegroup* getparticlegroup(const std::string& picture);

particlegroup* createparticlegroup(const std::string& texture, int count, int order);
void makeparticle(particlegroup& g, particle& p);
void addparticle(particlegroup* g, float x, float y, float z, float vx, float vy, float vz, int lifetime,
                 float startalpha, float endalpha, float startsize, float endsize, float startangle,
                 float endangle, float lift);
void updateparticles(particlegroup& g);
void tweenparticles(particlegroup& g, float w);
void hideparticle(particlegroup& g, particle& p);

}  // namespace ptep
