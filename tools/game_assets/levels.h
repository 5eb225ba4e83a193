// tools/game_assets/levels.h: the level generator and the story map.
//
// makeLevels writes the tutorial and levels 1..20 of each era into
// "levels/<era>/<n>.xml", each with its route ("<n>.route"): the walks and
// jumps, start to goal, that the generator laid the level out along. Every
// jump on a route is within the reach of the main character on the default
// difficulty (see jumpReach). makeStoryMap draws the story-map pictures and
// the level-name plates.
#pragma once

#include <string>

namespace gamedata {

// The main character's movement values, as the friend templates give them.
struct Mover {
    float gravity = -0.19f;    // added to the vertical speed every tick
    float jumpSpeed = 3.4f;    // vertical speed of a ground jump
    float acceleration = 0.22f;
};

// How far, horizontally, a jump carries the character before it has sunk
// below `rise` (the landing height relative to the take-off height). The
// model is the game's per-tick rule: the take-off keeps a slow ground speed
// (0.3), the first three ticks in the air have no steering, later ones
// steer with acceleration / 1.5 against a 5 % air drag. The generator only
// uses half of it, which leaves room for a late take-off and a clumsy
// landing.
float jumpReach(const Mover& m, float rise);
// The share of jumpReach a level may ask for.
constexpr float kReachShare = 0.5f;

// The title of era e (0 prehistoric, 1 medieval, 2 future, 3 bonus) and
// the name of its level n (1..20), as the plates and level files show them.
const char* eraTitle(int era);
const char* levelName(int era, int number);

bool makeLevels(const std::string& out);
bool makeStoryMap(const std::string& out);

}  // namespace gamedata
