// game/trig.cpp: the quick sine and cosine tables at 0.1-degree steps that
// every periodic motion of the game reads instead of calling Sin and Cos.
#include "game/game.h"
#include "language/math_commands.h"

namespace ptep {

void makesincostables() {
    // The angle accumulates in single precision, as the table has always been
    // built; index Int(a * 10) rounds each step onto its slot.
    for (float a = 0.0f; !(a > 361.0f); a += 0.1f) {
        const int i = toint(a * 10.0f);
        sinarray(i) = Sin(a);
        cosarray(i) = Cos(a);
    }
}

namespace {
int tableindex(float a) {
    int i = toint(a * 10.0f) % 3600;
    if (i < 0) i += 3600;
    return i;
}
}  // namespace

float qsin(float a) { return sinarray(tableindex(a)); }
float qcos(float a) { return cosarray(tableindex(a)); }

}  // namespace ptep
