// tests/graphics/graphics_support.h: runs a test body as a program's main
// routine (debug mode on, a fresh 400 x 300 window) and names the picture
// fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/run_program.h"

// Runs body inside a full program lifecycle; returns what the sink heard.
RecordingSink runGraphics(std::function<void()> body);
// The same without a debug sink: debug mode off.
void runGraphicsQuiet(std::function<void()> body);
// Path of a generated picture fixture.
std::string picture(const char* name);
// A temporary file path for this test.
std::string tempPath(const char* name);
