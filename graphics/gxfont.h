// graphics/gxfont.h: gxFontFace, a font rasterised once (without
// anti-aliasing) into a glyph sheet canvas, white on black, and drawn by
// blitting glyphs. Fonts belong to the display that loaded them; the sheet
// and the scratch canvas are canvases of that display.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/handles.h"

class gxCanvas;
class gxDisplay;

enum : int { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4 };

class gxFontFace {
public:
    static constexpr HandleKind kHandleKind = HandleKind::Font;
    // Finds the font (a file when the name holds a ".", else a family that
    // fontconfig resolves, substituting as it sees fit) and rasterises it at
    // `height` pixels. Null when nothing can be loaded.
    static std::unique_ptr<gxFontFace> load(gxDisplay& display, const std::string& name, int height, int flags,
                                            int sheetWidth);
    ~gxFontFace();

    int height() const { return height_; }
    int maxWidth() const { return maxWidth_; }
    int charWidth(unsigned char c) const { return widths_[glyph(c)]; }
    int stringWidth(std::string_view text) const;
    // Draws text in the canvas's colour at x, y plus the canvas origin,
    // clipped to its viewport.
    void draw(gxCanvas& target, int x, int y, std::string_view text);
    bool hasGlyph(unsigned char c) const { return c >= first_ && c < end_; }

    int32_t handle = 0;
    struct Glyph;  // one rendered character, while a font loads

private:
    gxFontFace(gxDisplay& display) : display_(display) {}
    void paintSheet(const Glyph* glyphs, int ascent, int underlineY, int underlineH);
    int glyph(unsigned char c) const { return (c >= first_ && c < end_ ? c : defaultChar_) - first_; }

    gxDisplay& display_;
    gxCanvas* sheet_ = nullptr;
    gxCanvas* scratch_ = nullptr;
    int height_ = 0, maxWidth_ = 0;
    int first_ = 32, end_ = 256, defaultChar_ = '?';
    std::vector<int> xs_, ys_, widths_;
};
