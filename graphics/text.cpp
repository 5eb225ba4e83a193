// graphics/text.cpp: font commands, Text and the console commands (Write,
// Print, Input, Locate) that write to the front buffer at a text cursor and
// scroll it. Fonts belong to the display; this file owns only the cursor and
// the console's helper canvas.
#include "graphics/text.h"

#include <algorithm>

#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "graphics/gxfont.h"
#include "language/str.h"
#include "startup/runtime.h"

namespace {

gxCanvas* consoleCanvas = nullptr;

const kvCommand kTextCommands[] = {
    {"%LoadFont$fontname%height=12%bold=0%italic=0%underline=0", fn(LoadFont)},
    {"FreeFont%font", fn(FreeFont)},
    {"SetFont%font", fn(SetFont)},
    {"%FontWidth", fn(FontWidth)},
    {"%FontHeight", fn(FontHeight)},
    {"%StringWidth$string", fn(StringWidth)},
    {"%StringHeight$string", fn(StringHeight)},
    {"Text%x%y$text%centre_x=0%centre_y=0", fn(Text)},
    {"Write$string", fn(Write)},
    {"Print$string=\"\"", fn(Print)},
    {"$Input$prompt=\"\"", fn(Input)},
    {"Locate%x%y", fn(Locate)},
};

gxFontFace& fontOf(int32_t handle) {
    gxFontFace* f = displayOf().findFont(handle);
    if (!f) kvRuntimeError("Font does not exist");
    return *f;
}

gxFontFace& currentFont() {
    GraphicsState& g = gfx();
    if (!g.font) g.font = displayOf().defaultFont();
    return *g.font;
}

// The front buffer set up for console output, and back again.
struct ConsoleScope {
    gxCanvas& front;
    int ox, oy, hx, hy;
    gxRect viewport;
    explicit ConsoleScope(gxCanvas& f)
        : front(f), ox(f.originX()), oy(f.originY()), hx(f.handleX()), hy(f.handleY()), viewport(f.viewport()) {
        GraphicsState& g = gfx();
        front.setOrigin(0, 0);
        front.setHandle(0, 0);
        front.setViewport(0, 0, front.width(), front.height());
        if (g.current != &front) {
            front.setFont(&currentFont());
            front.setColor(g.color);
        }
        scroll();
    }
    ~ConsoleScope() {
        front.setOrigin(ox, oy);
        front.setHandle(hx, hy);
        front.setViewport(viewport.x0, viewport.y0, viewport.x1 - viewport.x0, viewport.y1 - viewport.y0);
        if (gfx().current == &front) front.setColor(gfx().color);
    }
    // Moves the picture up when the cursor row would pass the bottom.
    void scroll() {
        GraphicsState& g = gfx();
        const int fh = currentFont().height(), h = front.height();
        if (g.cursorY + fh <= h) return;
        const int over = g.cursorY + fh - h;
        front.blit(0, 0, front, 0, over, front.width(), h - over, true);
        front.fillRect({0, std::max(h - over, 0), front.width(), h}, front.format().toNative(g.clsColor));
        g.cursorY = h - fh;
    }
};

void consoleWrite(std::string_view text, bool newLine) {
    GraphicsState& g = gfx();
    gxCanvas& front = *displayOf().frontBuffer();
    {
        ConsoleScope scope(front);
        gxFontFace& font = currentFont();
        font.draw(front, g.cursorX, g.cursorY, text);
        if (newLine) {
            g.cursorX = 0;
            g.cursorY += font.height();
        } else {
            g.cursorX += font.stringWidth(text);
        }
    }
    pumpOrEnd();
}

}  // namespace

std::span<const kvCommand> textCommands() { return kTextCommands; }

void freeConsoleCanvas() {
    if (consoleCanvas) displayOf().freeCanvas(consoleCanvas);
    consoleCanvas = nullptr;
}

int32_t LoadFont(StringRecord* name, int32_t height, int32_t bold, int32_t italic, int32_t underline) {
    Str n(name);
    const int flags = (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0);
    gxFontFace* f = displayOf().loadFont(n.str(), height, flags);
    return f ? f->handle : 0;
}

void FreeFont(int32_t font) {
    gxFontFace& f = fontOf(font);
    GraphicsState& g = gfx();
    if (g.font == &f) g.font = displayOf().defaultFont();
    displayOf().freeFont(&f);
}

void SetFont(int32_t font) {
    gxFontFace& f = fontOf(font);
    gfx().font = &f;
    bufferOf(0).setFont(&f);
}

int32_t FontWidth() { return currentFont().maxWidth(); }
int32_t FontHeight() { return currentFont().height(); }

int32_t StringWidth(StringRecord* text) {
    Str t(text);
    return currentFont().stringWidth(t.view());
}

int32_t StringHeight(StringRecord* text) {
    Str t(text);
    return currentFont().height();
}

void Text(int32_t x, int32_t y, StringRecord* text, int32_t centreX, int32_t centreY) {
    Str t(text);
    gxCanvas& c = bufferOf(0);
    gxFontFace& font = c.font() ? *c.font() : currentFont();
    if (centreX) x -= font.stringWidth(t.view()) / 2;
    if (centreY) y -= font.height() / 2;
    font.draw(c, x, y, t.view());
}

void Write(StringRecord* text) {
    Str t(text);
    consoleWrite(t.view(), false);
}

void Print(StringRecord* text) {
    Str t(text);
    consoleWrite(t.view(), true);
}

// Line editing needs the keyboard of the input system, which does not exist
// yet: Input shows the prompt, runs the pump and returns an empty line.
StringRecord* Input(StringRecord* prompt) {
    Str p(prompt);
    consoleWrite(p.view(), false);
    return Str().release();
}

void Locate(int32_t x, int32_t y) {
    gxCanvas& front = *displayOf().frontBuffer();
    gfx().cursorX = std::clamp(x, 0, front.width());
    gfx().cursorY = std::clamp(y, 0, front.height());
}
