// game/obstacles.cpp: obstacles, cannon shots, bonuses and swap spots are
// still to come; their elements are read past so files load.
#include "game/game.h"

namespace ptep {

void readobstacle() {
    while (xmlnext() && xmltag() != "/obstacle") {
    }
}

void doobstacles() {}
void updatecannonshots() {}
void deleteobstacles(int all) {}
void deletecannonshots() {}
void updateswapspots() {}
void swapspotcancel() {}
void hideobstacleshadows() {}
void addbonuses() {}

}  // namespace ptep
