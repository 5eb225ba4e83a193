// tests/support/graphics_support.h: runs a test body as a program's main
// routine (debug mode on, a fresh 400 x 300 window), in a small 3D mode if
// asked, and names the picture fixtures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/run_program.h"

// Runs body inside a full program lifecycle; returns what the sink heard.
RecordingSink runGraphics(std::function<void()> body);
// The same without a debug sink: debug mode off.
void runGraphicsQuiet(std::function<void()> body);
// Side of the square windowed 3D mode that run3D opens.
constexpr int kRun3DSize = 64;
// Whether a serious runtime message fails a run3D test, or is one the body
// raises on purpose (and checks itself, with errorOf).
enum class SeriousMessages { Fail, Expected };
// Runs body under runGraphics in a kRun3DSize x kRun3DSize windowed 3D mode
// (a camera's 90 degree lens then makes one unit at z = 4 eight pixels).
void run3D(const std::function<void()>& body, SeriousMessages serious = SeriousMessages::Fail);
// Path of a generated picture fixture.
std::string picture(const char* name);
// A temporary file path for this test.
std::string tempPath(const char* name);
