// graphics/gxfont.cpp: font loading with fontconfig (finding a family) and
// FreeType (rasterising, monochrome), the glyph sheet layout and text
// drawing. FreeType is used only while a font loads.
#include "graphics/gxfont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>

#include "core/paths.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"

// One rendered character.
struct gxFontFace::Glyph {
    std::vector<uint8_t> bits;  // one byte per pixel, 1 = ink
    int bw = 0, bh = 0, left = 0, top = 0;
    int width = 0;  // cell width
    int shift = 0;  // how far the bitmap moves right inside its cell
};

namespace {

// Code points of bytes 0x80..0x9F in the Windows Western code page; other
// bytes map to the same Unicode value.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

uint32_t codePoint(int c) { return c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : uint32_t(c); }

// A font file for a family, as fontconfig substitutes; empty when it has
// nothing at all.
std::string findFamily(const std::string& family, int flags) {
    if (!FcInit()) return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (flags & kFontBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (flags & kFontItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() { FT_Init_FreeType(&lib); }
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

struct FtFace {
    FT_Face face = nullptr;
    ~FtFace() {
        if (face) FT_Done_Face(face);
    }
};

using Glyph = gxFontFace::Glyph;

// Every glyph of a font at one size, and where the underline goes.
struct Raster {
    std::vector<Glyph> glyphs;
    int ascent = 0, underlineY = 0, underlineH = 1;
};

// Opens the face a name stands for: a name with a "." is a font file, and
// its face name (the file name before the first period) is the fallback
// when the file cannot be read. False when nothing can be found.
bool openFace(FT_Library lib, const std::string& name, int flags, FtFace& face) {
    if (kvHasZeroByte(name)) return false;  // names no file and no family
    std::string family = name;
    if (name.find('.') != std::string::npos) {
        const std::string path = kvResolvePath(name);
        if (FT_New_Face(lib, path.c_str(), 0, &face.face) != 0) face.face = nullptr;
        const std::string slashed = kvSlashes(name.substr(0, name.find('.')));
        const size_t slash = slashed.find_last_of('/');
        family = slashed.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    if (face.face) return true;
    const std::string file = findFamily(family, flags);
    if (file.empty() || FT_New_Face(lib, file.c_str(), 0, &face.face) != 0) {
        face.face = nullptr;
        return false;
    }
    return true;
}

// Renders one character monochrome. A glyph reaching left of its origin is
// shifted right and widened; one reaching past its advance is widened.
Glyph renderGlyph(FT_Face f, uint32_t code, bool synthBold) {
    Glyph g;
    if (FT_Load_Glyph(f, FT_Get_Char_Index(f, code), FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return g;
    if (synthBold) FT_GlyphSlot_Embolden(f->glyph);
    if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_MONO) != 0) return g;
    const FT_Bitmap& bm = f->glyph->bitmap;
    const int advance = int(std::lround(f->glyph->advance.x / 64.0));
    g.left = f->glyph->bitmap_left, g.top = f->glyph->bitmap_top;
    g.bw = int(bm.width), g.bh = int(bm.rows);
    g.bits.assign(size_t(g.bw) * g.bh, 0);
    for (int y = 0; y < g.bh; ++y)
        for (int x = 0; x < g.bw; ++x)
            g.bits[size_t(y) * g.bw + x] = (bm.buffer[y * bm.pitch + (x >> 3)] >> (7 - (x & 7))) & 1;
    g.width = advance;
    if (g.bw > 0 && g.left < 0) g.shift = -g.left, g.width += -g.left;
    if (g.bw > 0 && g.left + g.bw > advance) g.width += g.left + g.bw - advance;
    g.width = std::max(g.width, 0);
    return g;
}

// Sizes the face to a cell height (ascent plus descent) and renders the
// characters first..first + count - 1. False when the size cannot be set.
bool rasterise(FT_Face f, int height, int flags, int first, int count, Raster& out) {
    FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_CELL, 0, FT_Long(height) * 64, 0, 0};
    if ((!FT_IS_SCALABLE(f) || FT_Request_Size(f, &request) != 0) && FT_Set_Pixel_Sizes(f, 0, FT_UInt(height)) != 0)
        return false;
    // Styles the face lacks are made up: emboldened strokes, a 12 degree slant.
    const bool synthBold = (flags & kFontBold) && !(f->style_flags & FT_STYLE_FLAG_BOLD);
    if ((flags & kFontItalic) && !(f->style_flags & FT_STYLE_FLAG_ITALIC)) {
        FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
        FT_Set_Transform(f, &shear, nullptr);
    }
    const double yScale = f->size->metrics.y_scale / 65536.0 / 64.0;
    out.ascent = int(std::lround(f->size->metrics.ascender / 64.0));
    out.underlineY = out.ascent - int(std::lround(f->underline_position * yScale));
    out.underlineH = std::max(1, int(std::lround(f->underline_thickness * yScale)));
    out.glyphs.clear();
    for (int i = 0; i < count; ++i) out.glyphs.push_back(renderGlyph(f, codePoint(first + i), synthBold));
    return true;
}

}  // namespace

gxFontFace::~gxFontFace() {
    if (sheet_) display_.freeCanvas(sheet_);
    if (scratch_) display_.freeCanvas(scratch_);
}

std::unique_ptr<gxFontFace> gxFontFace::load(gxDisplay& display, const std::string& name, int height, int flags,
                                             int sheetWidth) {
    // Heights past what a glyph sheet can hold are refused before any
    // rasterising; zero or less means the default size.
    if (height <= 0) height = 12;
    if (height > 1024) return nullptr;
    FtLibrary ft;
    FtFace face;
    Raster raster;
    std::unique_ptr<gxFontFace> font(new gxFontFace(display));
    const int count = font->end_ - font->first_;
    if (!ft.lib || !openFace(ft.lib, name, flags, face)) return nullptr;
    if (!rasterise(face.face, height, flags, font->first_, count, raster)) return nullptr;
    font->height_ = height;
    if (!font->hasGlyph(uint8_t(font->defaultChar_))) font->defaultChar_ = font->first_;

    // Lay glyphs out left to right in rows one font height apart; a glyph
    // that would pass the sheet width starts a new row.
    int x = 0, y = 0, sheetW = 1;
    for (const Glyph& g : raster.glyphs) {
        if (x > 0 && x + g.width > sheetWidth) x = 0, y += height;
        font->xs_.push_back(x), font->ys_.push_back(y), font->widths_.push_back(g.width);
        font->maxWidth_ = std::max(font->maxWidth_, g.width);
        x += g.width;
        sheetW = std::max(sheetW, x);
    }
    font->sheet_ = display.createCanvas(sheetW, y + height, 0);
    font->scratch_ = display.createCanvas(std::max(sheetWidth, 1), height, 0);
    if (!font->sheet_ || !font->scratch_) return nullptr;
    font->paintSheet(raster.glyphs.data(), raster.ascent, (flags & kFontUnderline) ? raster.underlineY : -1,
                     raster.underlineH);
    return font;
}

// Draws every glyph white on the black sheet, clipped to its own cell, and
// the underline across each cell when underlineY is not negative.
void gxFontFace::paintSheet(const Glyph* glyphs, int ascent, int underlineY, int underlineH) {
    gxCanvas& sheet = *sheet_;
    sheet.setMaskColor(0xFFFFFF);
    const uint32_t white = sheet.format().toNative(0xFFFFFFFF);
    for (size_t i = 0; i < widths_.size(); ++i) {
        const Glyph& g = glyphs[i];
        const int cx = xs_[i], cy = ys_[i], cw = widths_[i];
        const int ox = cx + g.shift + g.left, oy = cy + ascent - g.top;
        for (int gy = 0; gy < g.bh; ++gy)
            for (int gx = 0; gx < g.bw; ++gx) {
                const int px = ox + gx, py = oy + gy;
                if (g.bits[size_t(gy) * g.bw + gx] && px >= cx && px < cx + cw && py >= cy && py < cy + height_)
                    sheet.writeNative(px, py, white);
            }
        if (underlineY < 0) continue;
        for (int uy = underlineY; uy < underlineY + underlineH && uy < height_; ++uy)
            for (int ux = cx; ux < cx + cw; ++ux) sheet.writeNative(ux, cy + uy, white);
    }
    sheet.touch();
}

int gxFontFace::stringWidth(std::string_view text) const {
    int w = 0;
    for (unsigned char c : text) w += widths_[glyph(c)];
    return w;
}

void gxFontFace::draw(gxCanvas& target, int ax, int ay, std::string_view text) {
    // Far-off positions are clamped well outside any canvas first, so the
    // sums below cannot overflow.
    const int64_t limit = int64_t(1) << 30;
    int x = int(std::clamp<int64_t>(int64_t(ax) + target.originX(), -limit, limit));
    const int y = int(std::clamp<int64_t>(int64_t(ay) + target.originY(), -limit, limit));
    const gxRect& v = target.viewport();
    if (!(y < v.y1 && y + height_ > v.y0)) return;
    size_t i = 0;
    while (i < text.size() && x + charWidth(uint8_t(text[i])) <= v.x0) x += charWidth(uint8_t(text[i++]));
    size_t end = i;
    int runW = 0;
    while (end < text.size() && x + runW < v.x1) runW += charWidth(uint8_t(text[end++]));
    if (end == i || runW <= 0) return;
    if (!scratch_ || scratch_->width() < runW) {
        display_.freeCanvas(scratch_);
        scratch_ = display_.createCanvas(runW, height_, 0);
        if (!scratch_) return;
    }
    // Colour the run, stamp the glyphs' black backgrounds over it (the white
    // strokes are the sheet's mask colour), then copy everything that is not
    // black onto the target. Pure black text is drawn as 0x000010 so that it
    // survives the last step.
    gxCanvas& s = *scratch_;
    uint32_t colour = target.colorArgb();
    if ((colour & 0xFFFFFF) == 0) colour = 0xFF000010;
    s.setOrigin(0, 0);
    s.setViewport(0, 0, s.width(), s.height());
    s.setHandle(0, 0);
    s.setMaskColor(0);
    s.fillRect({0, 0, runW, height_}, s.format().toNative(colour));
    int gx = 0;
    for (size_t k = i; k < end; ++k) {
        const int g = glyph(uint8_t(text[k]));
        s.blit(gx, 0, *sheet_, xs_[size_t(g)], ys_[size_t(g)], widths_[size_t(g)], height_, false);
        gx += widths_[size_t(g)];
    }
    const int ox = target.originX(), oy = target.originY();
    target.setOrigin(0, 0);
    target.blit(x, y, s, 0, 0, runW, height_, false);
    target.setOrigin(ox, oy);
}
