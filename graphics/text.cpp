// graphics/text.cpp: font commands, Text and the console commands (Write,
// Print, Input, Locate) that write to the front buffer at a text cursor and
// scroll it. Fonts belong to the display; this file owns only the cursor and
// the console's helper canvas.
#include "graphics/text.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "core/runtime.h"
#include "graphics/graphics_state.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "graphics/gxfont.h"
#include "host/gxhost.h"
#include "input/gxinput.h"
#include "input/input.h"
#include "language/str.h"

namespace {

// Draws text in two ways: Text draws straight into the buffer from bufferOf(0), while Write, Print
// and Input go through a ConsoleScope on the front buffer. The scope resets the drawing state,
// scrolls if needed and puts the state back when it closes. Font, colours and text cursor are
// shared through gfx(), so each console command continues where the last one stopped. Input keeps
// its scope open while a LineEditor, backed by the helper canvas held here, edits the line.
gxCanvas* consoleCanvas = nullptr;

// In these signatures % marks an integer and $ a string, in front of the command for its result
// and in front of each parameter; =value gives a default. Keep each entry in step with its C++
// function.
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
    // The dereference below relies on kvRuntimeError not returning.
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
    // Copied in the initialiser list, before the constructor body overwrites the front buffer's
    // own values.
    int ox, oy, hx, hy;
    gxRect viewport;
    explicit ConsoleScope(gxCanvas& f)
        : front(f), ox(f.originX()), oy(f.originY()), hx(f.handleX()), hy(f.handleY()), viewport(f.viewport()) {
        GraphicsState& g = gfx();
        front.setOrigin(0, 0);
        front.setHandle(0, 0);
        front.setViewport(0, 0, front.width(), front.height());
        // A front buffer that is not the current one may carry another font and colour, so it gets
        // the global ones. The destructor does not undo these two.
        if (g.current != &front) {
            front.setFont(&currentFont());
            front.setColor(g.color);
        }
        scroll();
    }
    ~ConsoleScope() {
        front.setOrigin(ox, oy);
        front.setHandle(hx, hy);
        // The viewport is saved as edges but set by size: edges 10 and 110 become a width of 100.
        front.setViewport(viewport.x0, viewport.y0, viewport.x1 - viewport.x0, viewport.y1 - viewport.y0);
        if (gfx().current == &front) front.setColor(gfx().color);
    }
    // Moves the picture up when the cursor row would pass the bottom.
    void scroll() {
        GraphicsState& g = gfx();
        const int fh = currentFont().height(), h = front.height();
        if (g.cursorY + fh <= h) return;
        // With a height of 480, a font height of 16 and the cursor at 470, over is 6: rows 6 to
        // 479 move to the top, rows 474 to 479 are cleared and the cursor goes to 464. A row that
        // ends exactly at 480 does not scroll.
        const int over = g.cursorY + fh - h;
        front.blit(0, 0, front, 0, over, front.width(), h - over, true);
        // over can exceed the height when the font is taller than the buffer; the max then starts
        // the fill at row 0.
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
    // The block above has closed the scope, so the front buffer has its own settings back before
    // this call.
    pumpOrEnd();
}

// The console's helper canvas for Input, as wide as the front buffer and
// two rows of the font high: the saved background above, the composed line
// below. Kept between calls; graphics resets free it.
gxCanvas* inputCanvas(int width, int rowHeight) {
    // The width must match exactly, but a taller canvas is kept. One made for 16-pixel rows is 32
    // high and still serves 12-pixel rows (24), while 20-pixel rows (40) need a new one.
    if (consoleCanvas && (consoleCanvas->width() != width || consoleCanvas->height() < 2 * rowHeight)) {
        displayOf().freeCanvas(consoleCanvas);
        consoleCanvas = nullptr;
    }
    if (!consoleCanvas) consoleCanvas = displayOf().createCanvas(width, 2 * rowHeight, 0);
    return consoleCanvas;
}

// Edits one line in place on the front buffer at the text cursor, with a
// blinking cursor cell and auto-repeat of the key last pressed.
class LineEditor {
public:
    LineEditor(gxCanvas& front, gxCanvas& helper, gxFontFace& font)
        : front_(front), helper_(helper), font_(font), x_(gfx().cursorX), y_(gfx().cursorY), h_(font.height()) {
        helper_.setOrigin(0, 0);
        helper_.setHandle(0, 0);
        helper_.setViewport(0, 0, helper_.width(), helper_.height());
        helper_.setFont(&font_);
        helper_.setColor(gfx().color);
        // Saves the row as it stands, prompt included, so the prompt must be drawn before the
        // editor is constructed.
        helper_.blit(0, 0, front_, 0, y_, front_.width(), h_, true);
    }

    // The edited line; empty when the program has to end meanwhile.
    std::string run() {
        using Clock = std::chrono::steady_clock;
        using std::chrono::milliseconds;
        auto blinkAt = Clock::now() + milliseconds(kBlinkMs);
        auto repeatAt = blinkAt;
        int32_t repeatKey = 0, repeatCode = 0;
        visible_ = true;  // the cursor shows from the start
        showCursor();
        for (;;) {
            const auto now = Clock::now();
            int32_t key = 0;
            int32_t code = nextTypedKey(key);
            if (code) {
                repeatKey = key, repeatCode = code;
                // A held key repeats first after 280 ms and then every 40 ms. A new key takes over
                // the repeat, and releasing the repeating key stops it.
                repeatAt = now + milliseconds(kRepeatDelayMs);
            } else if (repeatKey && !KeyDown(repeatKey)) {
                repeatKey = 0;
            } else if (repeatKey && now >= repeatAt) {
                code = repeatCode;
                // Counting from now rather than from the missed time keeps a late round from
                // causing a burst of repeats.
                repeatAt = now + milliseconds(kRepeatMs);
            }
            if (code) {
                if (edit(code)) break;
                // Redrawing the row also wipes the old cursor cell, so the cursor has to be drawn
                // again afterwards.
                compose();
                if (visible_) showCursor();
            }
            if (now >= blinkAt) {
                visible_ = !visible_;
                visible_ ? showCursor() : compose();
                blinkAt = now + milliseconds(kBlinkMs);
            }
            gxHost* host = gxHost::current();
            if (!gxInput() || !host || !host->idleWait(20)) {
                line_.clear();
                break;
            }
        }
        visible_ = false;
        // Leaves the row on the front buffer without the cursor cell.
        compose();
        return line_;
    }

private:
    static constexpr int kBlinkMs = 320, kRepeatDelayMs = 280, kRepeatMs = 40;

    // Applies one character code; true when the line is finished.
    bool edit(int32_t code) {
        // Each case keeps at_ between 0 and line_.size(). With "abc" and at_ at 2, code 8 leaves
        // "ac" and at_ at 1, whereas code 4 leaves "ab" and at_ at 2.
        switch (code) {
        case 13: return true;
        case 27: line_.clear(), at_ = 0; break;
        case 8:
            if (at_ > 0) line_.erase(--at_, 1);
            break;
        case 4:
            if (at_ < line_.size()) line_.erase(at_, 1);
            break;
        case 1: at_ = 0; break;
        case 2: at_ = line_.size(); break;
        case 31:
            if (at_ > 0) --at_;
            break;
        case 30:
            if (at_ < line_.size()) ++at_;
            break;
        default:
            // The range test makes the cast to uint8_t lossless, and codes without a glyph in the
            // font are dropped.
            if (code > 0 && code < 256 && font_.hasGlyph(uint8_t(code))) line_.insert(at_++, 1, char(code));
            break;
        }
        return false;
    }

    // Redraws the whole row: saved background, then the line, onto the front.
    void compose() {
        const int w = front_.width();
        // The row is built in the helper's lower half and reaches the front in one blit, so no
        // half-drawn row shows. The upper half must stay untouched, as every redraw starts from
        // it.
        helper_.blit(0, h_, helper_, 0, 0, w, h_, true);
        font_.draw(helper_, x_, h_, line_);
        front_.blit(0, y_, helper_, 0, h_, w, h_, true);
    }

    // The cursor cell in inverted clear colour, its character in the clear
    // colour.
    void showCursor() {
        const GraphicsState& g = gfx();
        const std::string under = at_ < line_.size() ? line_.substr(at_, 1) : std::string();
        const int cx = x_ + font_.stringWidth(std::string_view(line_).substr(0, at_));
        // At the end of the line there is no character to cover, so the cell takes the width of an
        // X.
        const int cw = font_.charWidth(under.empty() ? 'X' : uint8_t(under[0]));
        // The XOR flips the three colour channels: a clear colour of 0x000000 gives a 0xFFFFFF
        // cell.
        front_.fillRect({cx, y_, cx + cw, y_ + h_}, front_.format().toNative(g.clsColor ^ 0xFFFFFF));
        if (under.empty()) return;
        front_.setColor(g.clsColor);
        font_.draw(front_, cx, y_, under);
        front_.setColor(g.color);
    }

    gxCanvas& front_;
    gxCanvas& helper_;
    gxFontFace& font_;
    const int x_, y_, h_;
    std::string line_;
    size_t at_ = 0;
    bool visible_ = false;
};

}  // namespace

std::span<const kvCommand> textCommands() { return kTextCommands; }

void freeConsoleCanvas() {
    if (consoleCanvas) displayOf().freeCanvas(consoleCanvas);
    // Without this, the next inputCanvas call would read the size of a freed canvas.
    consoleCanvas = nullptr;
}

int32_t LoadFont(StringRecord* name, int32_t height, int32_t bold, int32_t italic, int32_t underline) {
    Str n(name);
    // Any nonzero argument sets its bit, so bold with underline gives 5.
    const int flags = (bold ? 1 : 0) | (italic ? 2 : 0) | (underline ? 4 : 0);
    gxFontFace* f = displayOf().loadFont(n.str(), height, flags);
    return f ? f->handle : 0;
}

void FreeFont(int32_t font) {
    gxFontFace& f = fontOf(font);
    GraphicsState& g = gfx();
    // The swap comes before the free, or currentFont would go on returning the freed face.
    if (g.font == &f) g.font = displayOf().defaultFont();
    displayOf().freeFont(&f);
}

void SetFont(int32_t font) {
    gxFontFace& f = fontOf(font);
    gfx().font = &f;
    // Text prefers the buffer's own font while the console uses the global one, so both are set.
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
    // The string is not measured; the result is the height of one row, even for empty text.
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

StringRecord* Input(StringRecord* prompt) {
    Str p(prompt);
    std::string line;
    {
        ConsoleScope scope(*displayOf().frontBuffer());
        gxFontFace& font = currentFont();
        GraphicsState& g = gfx();
        font.draw(scope.front, g.cursorX, g.cursorY, p.view());
        g.cursorX += font.stringWidth(p.view());
        // Without a helper canvas there is no editing: the result is an empty line, and the cursor
        // still moves to the next row.
        if (gxCanvas* helper = inputCanvas(scope.front.width(), font.height())) {
            LineEditor editor(scope.front, *helper, font);
            line = editor.run();
        }
        g.cursorX = 0;
        g.cursorY += font.height();
    }
    pumpOrEnd();
    return Str(line).release();
}

void Locate(int32_t x, int32_t y) {
    gxCanvas& front = *displayOf().frontBuffer();
    // The position is in pixels, and the far edges are allowed. A y equal to the height makes the
    // next console output scroll up by one full row.
    gfx().cursorX = std::clamp(x, 0, front.width());
    gfx().cursorY = std::clamp(y, 0, front.height());
}
