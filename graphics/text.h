// graphics/text.h: fonts, text drawing and measurement, and the console
// commands that write to the front buffer with a text cursor.
#pragma once

#include <cstdint>

#include "language/strings.h"

int32_t LoadFont(StringRecord* name, int32_t height = 12, int32_t bold = 0, int32_t italic = 0, int32_t underline = 0);
void FreeFont(int32_t font);
void SetFont(int32_t font);
int32_t FontWidth();
int32_t FontHeight();
int32_t StringWidth(StringRecord* text);
int32_t StringHeight(StringRecord* text);
void Text(int32_t x, int32_t y, StringRecord* text, int32_t centreX = 0, int32_t centreY = 0);
void Write(StringRecord* text);
void Print(StringRecord* text);
StringRecord* Input(StringRecord* prompt);
void Locate(int32_t x, int32_t y);
