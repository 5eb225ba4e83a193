// language/math_commands.h: trigonometry in degrees, roots, logarithms and
// the Park-Miller random generator.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

// Declares the math commands and the table that lists them. mathCreate seeds the state that Rnd,
// Rand, SeedRnd and RndSeed share.
std::span<const kvCommand> mathCommands();
bool mathCreate();

float Sin(float degrees);
float Cos(float degrees);
float Tan(float degrees);
float ASin(float x);
float ACos(float x);
float ATan(float x);
float ATan2(float y, float x);
float Sqr(float x);
float Floor(float x);
float Ceil(float x);
float Exp(float x);
float Log(float x);
float Log10(float x);
float Rnd(float from, float to = 0);
// The bounds may come in either order: Rand(6) gives 1 to 6.
int32_t Rand(int32_t from, int32_t to = 1);
void SeedRnd(int32_t seed);
int32_t RndSeed();
