// tests/input/input_line_test.cpp: the Input line editor: editing keys, the
// line drawn on the front buffer, the text cursor afterwards, and an end
// request while editing.
#include <SDL.h>
#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "graphics/graphics_state.h"
#include "graphics/images.h"
#include "graphics/text.h"
#include "host/gxhost.h"
#include "input/input.h"
#include "input_support.h"
#include "language/str.h"

namespace {

void push(SDL_Scancode c, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = c;
    e.key.keysym.sym = SDL_GetKeyFromScancode(c);
    SDL_PushEvent(&e);
}

// A key pressed and let go; with `shift`, Shift goes down first and stays
// down (keys are read with the modifiers held when they are read).
void type(SDL_Scancode sc, bool shift = false) {
    if (shift) push(SDL_SCANCODE_LSHIFT, true);
    push(sc, true);
    push(sc, false);
}

// Covers rows y0 to y0 + h - 1 over the full width of the front buffer, whatever buffer is
// current.
int inkInRow(int y0, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = 0; x < GraphicsWidth(); ++x) n += (ReadPixel(x, y, FrontBuffer()) & 0xFFFFFF) != 0;
    return n;
}

}  // namespace

TEST(InputLine, EditingKeys) {
    runInput([] {
        struct {
            std::vector<std::pair<SDL_Scancode, bool>> keys;
            const char* want;
        } cases[] = {
            // a b c, Left, Left, Backspace, x, End, 1
            {{{SDL_SCANCODE_A, false}, {SDL_SCANCODE_B, false}, {SDL_SCANCODE_C, false}, {SDL_SCANCODE_LEFT, false},
              {SDL_SCANCODE_LEFT, false}, {SDL_SCANCODE_BACKSPACE, false}, {SDL_SCANCODE_X, false},
              {SDL_SCANCODE_END, false}, {SDL_SCANCODE_1, false}},
             "xbc1"},
            // Escape clears; Home, Delete, Right; Backspace at the start does nothing
            {{{SDL_SCANCODE_Q, false}, {SDL_SCANCODE_ESCAPE, false}, {SDL_SCANCODE_H, false}, {SDL_SCANCODE_I, false},
              {SDL_SCANCODE_HOME, false}, {SDL_SCANCODE_BACKSPACE, false}, {SDL_SCANCODE_DELETE, false},
              {SDL_SCANCODE_RIGHT, false}, {SDL_SCANCODE_RIGHT, false}, {SDL_SCANCODE_O, false},
              {SDL_SCANCODE_F2, false}, {SDL_SCANCODE_UP, false}},
             "io"},
            // a shifted 1 (Shift still held when the editor reads it)
            {{{SDL_SCANCODE_1, true}}, "!"},
        };
        int row = 0;
        for (auto& c : cases) {
            for (auto [sc, shift] : c.keys) type(sc, shift);
            type(SDL_SCANCODE_RETURN);
            EXPECT_EQ(Str(Input(Str("> "))).str(), c.want);
            push(SDL_SCANCODE_LSHIFT, false);
            row += FontHeight();
            EXPECT_EQ(gfx().cursorX, 0);
            EXPECT_EQ(gfx().cursorY, row);
        }
        // The rows show prompt and line as Text draws them, without a cursor.
        const int h = FontHeight(), w = GraphicsWidth();
        const int32_t image = CreateImage(w, 2 * h);
        SetBuffer(ImageBuffer(image));
        Text(0, 0, Str("> xbc1"));
        Text(0, h, Str("> io"));
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(ReadPixel(x, y, FrontBuffer()) & 0xFFFFFF, ReadPixel(x, y) & 0xFFFFFF) << x << "," << y;
        EXPECT_GT(inkInRow(0, h), 0);
    });
}

TEST(InputLine, EndRequestWhileEditingEndsTheProgram) {
    // Declared outside the body so that it can still be read once the program has ended.
    bool after = false;
    runInput([&] {
        type(SDL_SCANCODE_A);
        // The request is pending before Input starts, and no Return is queued, so the line cannot
        // be completed. Input has to leave the body from inside, which keeps the assignment below
        // it from running.
        gxHost::current()->requestEnd();
        Input(Str("name? "));
        after = true;
    });
    EXPECT_FALSE(after);
}
