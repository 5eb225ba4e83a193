// graphics/graphics_state.h: the state the 2D command files share: the open
// display, the current buffer, colours, font and text cursor, and the
// lookups that turn handles into objects. Internal to graphics/.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

class gxCanvas;
class gxDisplay;
class gxFontFace;
class gxHost;

struct GraphicsState {
    gxDisplay* display = nullptr;
    gxCanvas* current = nullptr;
    uint32_t color = 0xFFFFFFFF;
    uint32_t clsColor = 0xFF000000;
    gxFontFace* font = nullptr;
    int cursorX = 0, cursorY = 0;
    bool autoMidHandle = false;
    bool tformFilter = true;
};

GraphicsState& gfx();
// The open display; raises "Unable to set graphics mode" when there is none
// (only after a failed mode change).
gxDisplay& displayOf();
// The open display, or null outside a graphics mode.
gxDisplay* currentDisplay();
// The current buffer for 0, else the canvas the handle names or
// "Buffer does not exist".
gxCanvas& bufferOf(int32_t buffer);
// Makes a canvas current as SetBuffer does.
void selectBuffer(gxCanvas& canvas);
// Runs the message pump; ends the program when it reports the end.
void pumpOrEnd();

// Provided by the image and text files.
std::span<const kvCommand> imageCommands();
std::span<const kvCommand> textCommands();
void freeAllImages();
void freeConsoleCanvas();
// A copy of a canvas transformed by the 2 x 2 matrix (a c / b d) about its
// handle, sampled bilinearly when `filter`. Null if it cannot be made.
gxCanvas* transformCanvas(gxCanvas& src, float a, float b, float c, float d, bool filter);
