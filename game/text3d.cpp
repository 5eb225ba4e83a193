// game/text3d.cpp: 3D bitmap-font texts. A font is a set of hidden glyph
// sprites, one per picture file "face + character" in the font folder; a
// text is one stage object per character, laid out along x by the glyphs'
// advance widths and driven by ordinary stage chains.
#include <cctype>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "game/events.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "graphics/images.h"
#include "io/filesystem.h"
#include "language/math_commands.h"
#include "language/str.h"
#include "language/strings.h"
#include "language/system_commands.h"

namespace ptep {

namespace {

// Glyphs flow from loadfont3d, which turns picture files into hidden template sprites, into the
// lookup table below, and from there through getletterentity into one copied sprite per letter.
// The text makers share layoutletters for the x offsets and then differ in where the stages come
// from: strings, plain numbers or the level file. A font has to be loaded before a text uses it,
// since an unknown font name yields no letters. The table points into this list, so records and
// table entries must be dropped together.
std::list<font3d> fonts;
// glyphs(k, c): the font3d record of character c in slot k.
kvarray2<font3d*> glyphs;

// Incremented before use, so the first display gets 2 and a stamp of 0 can mean that a display has
// no letters yet.
int nextstamp = 1;

// Run before table accesses because forgetfonts empties the table; the next use then sets up its
// dimensions again.
void ensureglyphtable() {
    if (glyphs.items.empty()) glyphs.dim(50, 256);
}

// The glyph width listed in the width file for a path; -1 when it is not listed.
int listedwidth(const std::string& path) {
    const std::string want = lower(path);
    // Paths and widths are parallel tables: the width is read at the index where the path was
    // found.
    for (size_t k = 0; k < fontwidthpaths.items.size(); ++k)
        if (!fontwidthpaths.items[k].empty() && lower(fontwidthpaths.items[k]) == want)
            return fontwidthvalues.items.at(k);
    return -1;
}

std::string stagevalue(const std::string& name, const std::string& text) { return xmlvaluefromstring(name, text); }
float stagefloat(const std::string& name, const std::string& text) {
    return _kvStrToFloat(Str(stagevalue(name, text)));
}
// Tells an attribute that is absent from one that is present with the value 0, which the parsed
// number alone may not show.
bool stagehas(const std::string& name, const std::string& text) { return contains(text, name + "="); }

// A line of letters laid out: each letter's half advance and its x offset
// (letter i sits at x0 + xs[i]).
struct letterrow {
    // Both vectors have one entry per character, in text order, so callers index them with the
    // letter's position.
    std::vector<float> halves, xs;
};

// Lays out `text` in font k: a letter's half advance is its width factor ×
// `half`; the line is shifted left by `shift` times (the sum of width
// factors × `width` + spacing × (letters − 1) / 2): 0 keeps the left edge at
// x0, 1 centres it, 2 puts the right edge there.
letterrow layoutletters(int k, const std::string& text, float half, float width, float spacing, int shift) {
    letterrow row;
    float sum = 0;
    for (char ch : text) {
        const float f = getwidthfactor(k, static_cast<unsigned char>(ch));
        row.halves.push_back(f * half);
        sum += f;
    }
    // Example with width factors 1 and 0.5, half and width 4, spacing -1 and shift 1: the offset
    // is 1.5 × 4 - 0.5 = 5.5. The letters land at -1.5 and 3.5 with half advances 4 and 2, so the
    // line runs from -5.5 to 5.5. The size is cast to int so that an empty text gives -1 and not a
    // huge unsigned number.
    const float offset = float(shift) * (sum * width + spacing * float(int(text.size()) - 1) / 2);
    float run = 0;
    for (float a : row.halves) {
        row.xs.push_back(-offset + run + a);
        run += 2 * a + spacing;
    }
    return row;
}

// The letter comes back hidden, unscaled and without stages; the caller supplies all three.
// Callers hold the returned pointer while adding more letters, so objects must keep its elements
// in place.
object3d* newletter(int k, unsigned char c, float halfadvance) {
    objects.emplace_back();
    object3d& o = objects.back();
    o.kind = 0;
    o.letter = std::string(1, char(c));
    o.letterwidth = halfadvance;
    o.entity = getletterentity(k, c);
    return &o;
}

// Adds one stage described by a stage string to a letter.
objectstage* addstringstage(object3d& o, objectstage* after, const std::string& text, float xoffset, int dormantextra,
                            int cosine, int order) {
    objectstage* s = newstage(after);
    s->duration = stagefloat("duration", text);
    s->dormant = stagefloat("dormant", text) + float(dormantextra);
    // Either start coordinate counts as a start. With neither, startx stays exactly 0 and does not
    // get the letter's offset, the same rule loadtext3d applies to a start of 0, 0.
    const bool hasstart = stagehas("start_x", text) || stagehas("start_y", text);
    s->startx = hasstart ? stagefloat("start_x", text) + xoffset : 0;
    s->starty = stagefloat("start_y", text);
    s->startz = stagefloat("start_z", text);
    s->endx = stagefloat("end_x", text) + xoffset;
    s->endy = stagefloat("end_y", text);
    s->endz = stagefloat("end_z", text);
    // One alpha attribute is enough to switch fading on, and both ends are then read from the
    // string.
    if (stagehas("start_alpha", text) || stagehas("end_alpha", text)) {
        s->startalpha = stagefloat("start_alpha", text);
        s->endalpha = stagefloat("end_alpha", text);
        s->fades = 1;
    }
    s->repeatstart = toint(stagefloat("repeat_start", text));
    s->repeatend = toint(stagefloat("repeat_end", text));
    const std::string name = stagevalue("name", text);
    // The text "0" is taken as no name.
    if (name != "0") s->name = name;
    // -1337 stands for no order given, which leaves 0 usable as a real order.
    if (order != -1337) s->order = float(order);
    s->cosease = cosine;
    // The first stage added becomes the head of the letter's chain; later ones hang off the stage
    // passed as after.
    if (!o.stage) {
        o.stage = s;
        s->first = 1;
    }
    (void)o;
    return s;
}

}  // namespace

// ---------------------------------------------------------------- fonts

int getfont(const std::string& name) {
    // Free slots have empty names, so an empty request must not match, or it would return an
    // unused slot as a font.
    for (size_t k = 0; k < fontnames.items.size(); ++k)
        if (!name.empty() && fontnames.items[k] == name) return int(k);
    return -1;
}

font3d* getglyph(int k, unsigned char c) {
    ensureglyphtable();
    // Lets callers pass getfont's -1 straight in: an unknown font simply has no glyphs. Slots run
    // from 0 to 50 inclusive, the same limit loadfont3d uses when it looks for a free one.
    if (k < 0 || k > 50) return nullptr;
    return glyphs(k, c);
}

float getwidthfactor(int k, unsigned char c) {
    if (font3d* g = getglyph(k, c)) return g->widthfactor;
    // A blank, the closing brace and characters without a picture advance
    // like the font's blank glyph.
    if (font3d* blank = getglyph(k, ' ')) return blank->widthfactor;
    return 0.5f;
}

// Loads the picture just to measure it and frees it again; a picture that cannot be loaded gives
// width 0.
int getvirtualimagewidth(const std::string& path) {
    const int image = LoadImage(Str(path));
    if (!image) return 0;
    const int w = ImageWidth(image);
    FreeImage(image);
    return w;
}

void loadfont3d(const std::string& face, const std::string& name) {
    ensureglyphtable();
    if (face.empty() || name.empty()) return;
    int k = getfont(name);
    // Loading a name that already has a slot keeps its glyphs and replaces those whose files are
    // found again, so several faces can add characters to one font.
    const bool reload = k >= 0;
    if (k < 0) {
        for (size_t i = 0; i < fontnames.items.size() && i <= 50; ++i)
            if (fontnames.items[i].empty()) {
                k = int(i);
                break;
            }
    }
    if (k < 0) {
        DebugLog(Str("No free font slot for " + name));
        return;
    }
    if (!reload) {
        // A slot taken afresh (the font table was set up again) keeps no
        // glyph of an earlier font.
        for (int c = 0; c <= 255; ++c) glyphs(k, c) = nullptr;
        fonts.remove_if([k](const font3d& f) { return f.slot == k; });
    }
    fontnames(k) = name;
    const int dir = ReadDir(Str(fontdir));
    if (!dir) return;
    const std::string lowface = lower(face);
    for (;;) {
        const std::string file = Str(NextFile(dir)).str();
        if (file.empty()) break;
        // The name must start with the face, in any case, and have at least one more character,
        // because that next character is read below.
        if (file.size() <= face.size() || lower(file.substr(0, face.size())) != lowface) continue;
        const std::string path = fontdir + file;
        if (FileType(Str(path)) != 1) continue;
        // Glyphs are filed under upper case: with face "red", both "reda.png" and "redA.png"
        // supply 'A'. A lower-case letter in a text therefore finds no glyph, which is why profile
        // names are converted before they are laid out.
        unsigned char c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(file[face.size()])));
        // The blank's picture is stored under '{'. This glyph also sets the advance of characters
        // that have no picture.
        if (c == '{') c = ' ';
        const int texture = LoadTexture(Str(path), 58);
        if (!texture) continue;
        const int sprite = brightsprite(CreateSprite());
        EntityTexture(sprite, texture);
        SpriteViewMode(sprite, 2);
        EntityOrder(sprite, -1);
        // The sprite is a template that getletterentity copies, so it stays hidden itself.
        HideEntity(sprite);
        float factor;
        // The timer face takes its factor from the picture's proportions, so 40 by 80 gives 0.5.
        // Other faces divide a width by 32, so a listed width of 24 gives 0.75.
        if (lowface == "timer") {
            const int h = TextureHeight(texture);
            factor = h > 0 ? float(TextureWidth(texture)) / float(h) : 1.0f;
        } else {
            const int listed = listedwidth(path);
            // A glyph missing from the width file spans its whole picture.
            factor = float(listed >= 0 ? listed : TextureWidth(texture)) / 32.0f;
        }
        // The sprite's brush keeps the texture; the handle would outlive
        // every reload of the font.
        FreeTexture(texture);
        // Happens on a reload, or when two files supply the same character. The old sprite and
        // record go first, and the table entry is overwritten right after, so it does not keep
        // pointing at the removed record.
        if (font3d* old = glyphs(k, c)) {
            FreeEntity(old->sprite);
            fonts.remove_if([old](const font3d& f) { return &f == old; });
        }
        fonts.push_back({k, sprite, path, factor});
        glyphs(k, c) = &fonts.back();
    }
    CloseDir(dir);
}

// Returns a hidden entity for every character, with or without a picture, so a letter object has
// something to position and scale.
int getletterentity(int k, unsigned char c) {
    font3d* g = c == '}' ? nullptr : getglyph(k, c);
    int e;
    if (g) {
        e = CopyEntity(g->sprite, pivot1);
        EntityFX(e, 1);
    } else {
        // Nothing to draw: an empty, transparent sprite keeps the letter's place.
        e = brightsprite(CreateSprite(pivot1));
        EntityAlpha(e, 0);
    }
    SpriteViewMode(e, 2);
    // The closing brace is shrunk to nothing, and the text makers skip their own scaling for it so
    // that it stays that way.
    if (c == '}') ScaleSprite(e, 0, 0);
    HideEntity(e);
    return e;
}

// Sums the advances without the spacing between letters. An unknown font counts 0.5 per character,
// so three characters at scale 4 measure 6.
float gettextwidth(const std::string& font, const std::string& text, float scale) {
    const int k = getfont(font);
    float w = 0;
    for (char ch : text) w += getwidthfactor(k, static_cast<unsigned char>(ch)) * scale;
    return w;
}

float getoffset(const std::string& axis, const std::string& value, const std::string& text, float extra) {
    (void)text;
    std::string v = value;
    if (v == "random_pegged") {
        // Picks one of the two opposite edges, about evenly, and then goes on as if that edge had
        // been named.
        const bool low = toint(Rnd(0, 50)) > 25;
        v = axis == "y" ? (low ? "bottom" : "top") : (low ? "left" : "right");
    }
    if (axis == "y") {
        // The extra distance pushes outwards on either side: with extra 10, "right" gives 110 and
        // "left" gives -110.
        if (v == "top") return 75 + extra;
        if (v == "bottom") return -75 - extra;
    } else {
        if (v == "right") return 100 + extra;
        if (v == "left") return -100 - extra;
    }
    // 999 is a marker handed back to the caller, not a position. Anything that is not a known word
    // for the axis is read as a number.
    if (v == "random") return 999;
    return _kvStrToFloat(Str(v));
}

// ---------------------------------------------------------------- texts

object3d* printtext3d(const std::string& font, const std::string& text, float scale, float spacing, int stagger,
                      const std::string& stage1, const std::string& stage2, const std::string& stage3,
                      float unused1, float unused2, float unused3, int justify, int cosine, int order,
                      float attachy) {
    (void)unused1;
    (void)unused2;
    (void)unused3;
    // Returns the first letter, or null for an unknown font or an empty text. The remaining
    // letters are not linked from it.
    const int k = getfont(font);
    if (k < 0 || text.empty()) return nullptr;
    const int n = int(text.size());
    // A justify of 1 centres the line, 3 puts its right edge at the stage's x, and other values
    // put its left edge there.
    const auto [halves, xs] = layoutletters(k, text, scale, scale, spacing, justify == 1 ? 1 : justify == 3 ? 2 : 0);

    object3d* first = nullptr;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[size_t(i)]);
        object3d* o = newletter(k, c, halves[size_t(i)]);
        if (!first) first = o;
        if (c != '}') ScaleSprite(o->entity, 2 * scale, 2 * scale);
        objectstage* last = nullptr;
        int index = 0;
        for (const std::string* s : {&stage1, &stage2, &stage3}) {
            if (s->empty() || *s == "0") continue;
            // The stagger is added to the dormant time of each stage, not just the first: with
            // stagger 3, letter 2 gets 6 more in all of them.
            last = addstringstage(*o, last, *s, xs[size_t(i)], i * stagger, cosine, order);
            ++index;
        }
        if (last) last->last = 1;
        if (o->stage) {
            objectstage* s = o->stage;
            // Takes the first stage's start at once, so the letter does not sit at the origin
            // until its stages are run.
            o->x = s->startx;
            o->y = s->starty;
            o->z = s->startz;
            PositionEntity(o->entity, o->x, o->y, o->z);
            if (s->fades) {
                o->alpha = s->startalpha;
                EntityAlpha(o->entity, o->alpha);
            }
        }
        // An attachy of 0 means not attached, so a text cannot be attached at exactly that height.
        if (attachy != 0) {
            o->attached = 1;
            o->attachy = attachy;
        }
    }
    return first;
}

// Copies the object's stage chain to the profile name by writing the stages back into attribute
// strings, the form printtext3d accepts. At most three stages are carried over, and the name is
// centred.
object3d* printprofilename(const object3d& o) {
    if (!currentplayerprofile || currentplayerprofile->name.empty()) return nullptr;
    std::string name = currentplayerprofile->name;
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    auto q = [](float v) { return "\"" + std::to_string(v) + "\""; };
    std::string stages[3];
    int n = 0;
    for (const objectstage* s = o.stage; s && n < 3; s = s->next, ++n) {
        std::string& t = stages[n];
        t = "duration=" + q(s->duration) + " dormant=" + q(s->dormant) + " end_x=" + q(s->endx) +
            " end_y=" + q(s->endy) + " end_z=" + q(s->endz);
        // The start is left out when both coordinates are 0, so that addstringstage treats the
        // stage as having none.
        if (s->startx != 0 || s->starty != 0)
            t += " start_x=" + q(s->startx) + " start_y=" + q(s->starty) + " start_z=" + q(s->startz);
        if (s->fades) t += " start_alpha=" + q(s->startalpha) + " end_alpha=" + q(s->endalpha);
        if (s->repeatstart) t += " repeat_start=\"1\"";
        if (s->repeatend) t += " repeat_end=\"1\"";
        if (!s->name.empty()) t += " name=\"" + s->name + "\"";
        if (s->last) {
            ++n;
            break;
        }
    }
    // An order of 0 is passed on as -1337, so the new letters keep the order newstage gave them.
    const int order = o.stage ? toint(o.stage->order) : -1337;
    return printtext3d("red1", name, 4, -1, 0, stages[0], stages[1], stages[2], 0, 0, 0, 1, 0,
                       order == 0 ? -1337 : order, 0);
}

void deleteheadsup(headsup3d* display) {
    if (!display) return;
    if (display->stamp) {
        // The letters are found by stamp and not through the first pointer, so letters that were
        // already deleted elsewhere do no harm. The record itself survives and can be filled
        // again.
        for (auto it = objects.begin(); it != objects.end();) {
            auto next = std::next(it);
            if (it->kind == 0 && it->created == display->stamp) deleteobject(&*it);
            it = next;
        }
    }
    display->first = nullptr;
    display->count = 0;
}

namespace {
// Owns the records made when a caller passes null. Being a list, it keeps the returned pointers
// valid as more displays are added, until forgetfonts clears it.
std::list<headsup3d> displays;
}

headsup3d* maketext3d(headsup3d* display, const std::string& font, const std::string& text, float scale,
                      float spacing, int stagger, int duration, float startx, float starty, float startz, float endx,
                      float endy, float endz, float startalpha, float endalpha, int justify, int order) {
    (void)scale;  // heads-up texts are always drawn at scale 4
    if (!display) {
        displays.emplace_back();
        display = &displays.back();
    }
    // Calling again with the same display replaces its text: the old letters go first, found by
    // the old stamp, and the new ones then get a fresh stamp.
    deleteheadsup(display);
    display->stamp = ++nextstamp;
    const int k = getfont(font);
    // An unknown font or empty text still returns the display, now without letters, so the
    // caller's pointer stays usable.
    if (k < 0 || text.empty()) return display;
    const int n = int(text.size());
    // Heads-up letters are drawn at scale 4: a half advance is 2 × the width factor.
    const auto [halves, xs] = layoutletters(k, text, 2, 4, spacing, justify == 1 ? 1 : justify == 3 ? 2 : 0);
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[size_t(i)]);
        object3d* o = newletter(k, c, halves[size_t(i)]);
        o->created = display->stamp;
        if (!display->first) display->first = o;
        ++display->count;
        if (c != '}') ScaleSprite(o->entity, 4, 4);
        EntityOrder(o->entity, order);
        o->lastorder = float(order);
        // The slide, then a hold at the end position for as long as the
        // display stands.
        objectstage* s = addcodestage(*o, nullptr, float(i * stagger), float(duration), startx + xs[size_t(i)],
                                      starty, startz, endx + xs[size_t(i)], endy, endz, startalpha, endalpha, 1,
                                      float(order), "", 0);
        s->elapsed = 1;
        objectstage* hold = addcodestage(*o, s, 0, 30, endx + xs[size_t(i)], endy, endz, endx + xs[size_t(i)], endy,
                                         endz, endalpha, endalpha, 1, float(order), "", 1);
        hold->last = 1;
        o->x = s->startx;
        o->y = s->starty;
        o->z = s->startz;
        PositionEntity(o->entity, o->x, o->y, o->z);
        o->alpha = startalpha;
        // Letters without a picture begin at alpha 0 whatever the display asks for, since their
        // placeholder sprite has no texture and would otherwise show as a plain square.
        EntityAlpha(o->entity, c == '}' || !getglyph(k, c) ? 0.0f : startalpha);
        ShowEntity(o->entity);
    }
    return display;
}

// ---------------------------------------------------------------- "text" elements

void loadtext3d() {
    // The attributes are read before any call to xmlnext, which moves on from the "text" element
    // to its children.
    const std::string font = xmlvalue("font");
    std::string letters = xmlvalue("letters");
    const float scale = xmlfloatvalue("scale");
    const int stagger = xmlintvalue("staggered");
    const float spacing = xmlfloatvalue("spacing");
    // The file's numbering differs from printtext3d's: 1 becomes 2, which the layout below takes
    // as left-aligned, and anything else is centred.
    const int justify = xmlintvalue("justify") == 1 ? 2 : 1;
    const int order = toint(xmlfloatvalue("order"));

    bool profiles = false;
    if (contains(letters, "<profile>")) profiles = true;
    if (contains(letters, "<name>")) {
        std::string name = currentplayerprofile ? currentplayerprofile->name : "";
        for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        const size_t at = letters.find("<name>");
        // Replaces the first "<name>" only; 6 is the length of that marker. Without a profile the
        // name is empty and the marker just disappears.
        letters = letters.substr(0, at) + name + letters.substr(at + 6);
    }
    const size_t tilde = letters.find('~');
    // The tilde becomes the level number and whatever follows it is dropped: on level 3, "LEVEL ~"
    // and "LEVEL ~ GO" both read "LEVEL 3".
    if (tilde != std::string::npos) letters = letters.substr(0, tilde) + std::to_string(currentlevel);

    if (profiles) {
        // The profile list: one text per profile, made by the profile family.
        // Each call adds the text of the first profile without one; there
        // are at most nine profiles.
        for (int i = 0; i < 9; ++i) createplayerprofiletext();
        // The children are skipped up to the closing tag, so the section reader does not take them
        // for elements of its own.
        while (xmlnext() && xmltag() != "/text") {
        }
        return;
    }

    const int n = int(letters.size());
    const int k = getfont(font);
    const auto [halves, xs] = layoutletters(k, letters, scale, scale, spacing, justify == 1 ? 1 : 0);

    std::vector<object3d*> made;
    // With an unknown font no letters are made, but the loop below still consumes the children up
    // to the closing tag.
    if (k >= 0)
        for (int i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(letters[size_t(i)]);
            object3d* o = newletter(k, c, halves[size_t(i)]);
            if (c != '}') ScaleSprite(o->entity, 2 * scale, 2 * scale);
            made.push_back(o);
        }

    int stagecount = 0;
    // The tail of each letter's stage chain, to which the next "stage" element is appended.
    std::vector<objectstage*> lasts(made.size(), nullptr);
    while (xmlnext()) {
        const std::string tag = xmltag();
        if (tag == "/text") break;
        if (tag == "stage") {
            ++stagecount;
            for (size_t i = 0; i < made.size(); ++i) {
                object3d& o = *made[i];
                objectstage* s = newstage(lasts[i]);
                // The same element is read once per letter, so every letter owns its stage and can
                // be shifted and delayed separately.
                readstage(s, &o, 0);
                if (s->startx != 0 || s->starty != 0) s->startx += xs[i];
                s->endx += xs[i];
                // Only the first stage is delayed: with a stagger of 5, letter 2 waits 10 longer,
                // and its later stages follow on from there.
                if (stagecount == 1) s->dormant += float(int(i) * stagger);
                // An order of 0 leaves whatever order the stage itself was read with.
                if (order != 0) s->order = float(order);
                if (!o.stage) {
                    o.stage = s;
                    s->first = 1;
                    o.x = s->startx;
                    o.y = s->starty;
                    o.z = s->startz;
                    PositionEntity(o.entity, o.x, o.y, o.z);
                    if (s->fades) {
                        o.alpha = s->startalpha;
                        EntityAlpha(o.entity, o.alpha);
                    }
                }
                lasts[i] = s;
            }
        } else if (tag == "filter") {
            // A filter applies to the stage most recently read, on each letter; before the first
            // stage it has no effect.
            for (size_t i = 0; i < made.size(); ++i)
                if (lasts[i]) assignfilter(lasts[i]);
        } else if (tag == "event") {
            if (!made.empty()) {
                // The event belongs to the first letter's current stage.
                objectstage* keep = made[0]->stage;
                // The event is read while the newest stage temporarily stands in as the current
                // one; the head of the chain is put back afterwards, or the letter would start in
                // the middle.
                made[0]->stage = lasts[0] ? lasts[0] : keep;
                readevent(made[0]);
                made[0]->stage = keep;
            }
        }
    }
    for (size_t i = 0; i < made.size(); ++i) {
        if (lasts[i]) {
            lasts[i]->last = 1;
        } else {
            // A text without stages stands where it was laid out.
            PositionEntity(made[i]->entity, xs[i], 0, 0);
            ShowEntity(made[i]->entity);
        }
    }
}

void forgetfonts() {
    // The table must be emptied along with the list, as its entries point into it. Display
    // pointers handed out by maketext3d end here too. The font names are not touched, and neither
    // the sprites nor the letters are freed.
    fonts.clear();
    glyphs.items.clear();
    displays.clear();
}

}  // namespace ptep
