// game/events.cpp: events, actions and particles are still to come; event
// lists are read past so files load.
#include "game/game.h"

namespace ptep {

void readevents() {
    while (xmlnext() && xmltag() != "/events") {
    }
}

void doevents(int pausedonly) {}
void deleteevents() {}
void initparticles() {}
void doparticles() {}
void doparticletweening(float tween) {}

}  // namespace ptep
