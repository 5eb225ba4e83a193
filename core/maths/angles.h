// core/maths/angles.h: pi and the degree/radian factors, in single
// precision. Degrees at the command interface, radians inside. These are the
// one set of values the runtime and its tools use, so that conversions
// agree bit for bit wherever they happen.
#pragma once

#include <numbers>

inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;

// The literals some files used to spell out are the same floats.
static_assert(kPi == 3.14159265f);
static_assert(kDegToRad == kPi / 180);
