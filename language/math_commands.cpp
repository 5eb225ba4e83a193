// language/math_commands.cpp: the math group. Angles cross the interface in
// degrees with single-precision conversion factors; the random state is one
// process-wide integer advanced by the minimal-standard step.
#include "language/math_commands.h"

#include <cmath>

#include "core/clock.h"
#include "core/maths/angles.h"

namespace {


int32_t randomState = 4660;

const kvCommand kMathCommands[] = {
    {"#Sin#degrees", fn(Sin)},
    {"#Cos#degrees", fn(Cos)},
    {"#Tan#degrees", fn(Tan)},
    {"#ASin#float", fn(ASin)},
    {"#ACos#float", fn(ACos)},
    {"#ATan#float", fn(ATan)},
    {"#ATan2#floata#floatb", fn(ATan2)},
    {"#Sqr#float", fn(Sqr)},
    {"#Floor#float", fn(Floor)},
    {"#Ceil#float", fn(Ceil)},
    {"#Exp#float", fn(Exp)},
    {"#Log#float", fn(Log)},
    {"#Log10#float", fn(Log10)},
    {"#Rnd#from#to=0", fn(Rnd)},
    {"%Rand%from%to=1", fn(Rand)},
    {"SeedRnd%seed", fn(SeedRnd)},
    {"%RndSeed", fn(RndSeed)},
};

// Advances the state (Schrage's form of 48271 * state mod 2^31-1, in 32-bit
// arithmetic) and returns a value strictly between 0 and 1 made from its
// low 16 bits.
float nextUnit() {
    int32_t s = 48271 * (randomState % 44488) - 3399 * (randomState / 44488);
    if (s < 0) s += 2147483647;
    randomState = s;
    return (float(s % 65536) + 0.5f) / 65536.0f;
}

}  // namespace

std::span<const kvCommand> mathCommands() { return kMathCommands; }

bool mathCreate() {
    randomState = kvClockInitialSeed();
    return true;
}

float Sin(float degrees) { return std::sin(degrees * kDegToRad); }
float Cos(float degrees) { return std::cos(degrees * kDegToRad); }
float Tan(float degrees) { return std::tan(degrees * kDegToRad); }
float ASin(float x) { return std::asin(x) * kRadToDeg; }
float ACos(float x) { return std::acos(x) * kRadToDeg; }
float ATan(float x) { return std::atan(x) * kRadToDeg; }
float ATan2(float y, float x) { return std::atan2(y, x) * kRadToDeg; }
float Sqr(float x) { return std::sqrt(x); }
float Floor(float x) { return std::floor(x); }
float Ceil(float x) { return std::ceil(x); }
float Exp(float x) { return std::exp(x); }
float Log(float x) { return std::log(x); }
float Log10(float x) { return std::log10(x); }

float Rnd(float from, float to) { return from + nextUnit() * (to - from); }

int32_t Rand(int32_t from, int32_t to) {
    const int32_t lo = from < to ? from : to;
    const int32_t hi = from < to ? to : from;
    const float span = float(int64_t(hi) - lo + 1);
    return int32_t(uint32_t(lo) + uint32_t(int64_t(nextUnit() * span)));
}

void SeedRnd(int32_t seed) {
    randomState = seed & 0x7fffffff;
    if (randomState == 0) randomState = 1;
}

int32_t RndSeed() { return randomState; }
