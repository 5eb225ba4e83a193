// game/xml.cpp: the game's own reader for its XML-like data files. A byte
// level state machine turns a file into a flat list of elements with
// attributes plus the level markers; the rest of the game navigates that list.
// There are no entities, comments or self-closing forms: a closing tag is an
// element of its own whose tag keeps the slash.
#include <algorithm>
#include <array>
#include <string_view>

#include "game/game.h"
#include "io/filesystem.h"
#include "io/streams.h"
#include "language/str.h"

namespace ptep {

std::vector<std::unique_ptr<xmlelement>> xmlelements;
std::vector<int> xmlmarkers;
int globalelement = -1;
int globalmarker = -1;

namespace {

// Attribute names in id order: id = index + 1. "run_sound2" is listed so that
// it is a known name, but it maps to 0 like every unknown name: the character
// reader reads id 0 as its second running sound.
constexpr std::array<std::string_view, 118> kAttributeNames = {
    "model", "x", "y", "z", "type", "name", "copy", "x_offset", "y_offset", "z_offset", "x_mirror", "y_mirror",
    "z_mirror", "parent", "destination", "view_mode", "shininess", "alpha", "radius", "box_x", "box_y", "box_z",
    "box_w", "box_h", "box_d", "scale", "sound", "radius2", "x_sin_amplitude", "y_sin_amplitude",
    "z_sin_amplitude", "x_sin_period", "y_sin_period", "z_sin_period", "x_push", "y_push", "z_push",
    "rotation_speed", "x_angle", "points", "x_scale", "y_scale", "x_pow2scale", "y_pow2scale", "dormant",
    "duration", "start_x", "start_y", "start_z", "end_x", "end_y", "end_z", "start_alpha", "end_alpha", "order",
    "repeat_start", "repeat_end", "end_level", "start", "end", "rate", "loop", "transition", "dust", "once",
    "protagonist", "shadow_model", "speed", "run_speed", "acceleration", "decay", "min_x", "max_x", "min_y",
    "max_y", "min_z", "max_z", "x_drift", "z_drift", "gravity", "fall_tweak", "jump_sound", "win_sound",
    "land_sound", "fall_sound", "wobble_sound", "speed_sound", "slide_sound", "walk_sound_1", "walk_sound_2",
    "run_sound", "run_sound2", "global", "copy_prev", "friction", "x_friction", "z_friction", "jump_speed",
    "copy_prev_type", "rotated", "depends_first", "no_jump_sound", "freeze", "cutscene", "particle_group",
    "xstretch", "ystretch", "zstretch", "color", "altmodel1", "altmodel2", "altmodel3", "swapaltmodels",
    "coolinterpolate", "nonprotagonisttweak", "no_slide", "attractionradius", "useradius"};

// The table is full (an array with too few names would hold empty ones) and
// the ids of the enum in game.h follow it.
static_assert(!kAttributeNames.back().empty() && kAttributeNames[XML_USERADIUS - 1] == "useradius");
static_assert(kAttributeNames[XML_RUN_SOUND2 - 1] == "run_sound2" && kAttributeNames[XML_COLOR - 1] == "color");
static_assert(size_t(XML_ATTRIBUTE_END) == kAttributeNames.size() + 1);

bool isblank(int c) { return c == ' ' || c == 9 || c == 10 || c == 13; }

xmlelement* current() {
    if (globalelement < 0 || globalelement >= int(xmlelements.size())) return nullptr;
    return xmlelements[size_t(globalelement)].get();
}

// Finds an attribute by a test, starting at the cursor and wrapping after the
// last attribute, so attributes read in file order cost one step each.
template <class Match>
const xmlv* lookup(Match match) {
    xmlelement* e = current();
    if (!e || e->values.empty()) return nullptr;
    int at = std::clamp(e->cursor, 0, e->valuecount() - 1);
    for (int tested = 0; tested < e->valuecount(); ++tested) {
        const xmlv& v = e->values[size_t(at)];
        if (match(v)) {
            if (!v.last) e->cursor = at + 1;
            return &v;
        }
        at = v.last ? 0 : at + 1;
    }
    return nullptr;
}

// One marker step: 1 forward (wrapping to the first), -2 back (the first
// when there is none before).
void markerstep(int step) {
    if (xmlmarkers.empty()) return;
    const int count = int(xmlmarkers.size());
    if (step == 1) {
        globalmarker = (globalmarker < 0 || globalmarker + 1 >= count) ? 0 : globalmarker + 1;
    } else if (step == -2) {
        globalmarker = (globalmarker <= 0) ? 0 : globalmarker - 1;
    }
}

}  // namespace

int xmlassignconstant(const std::string& name) {
    if (name == "run_sound2") return 0;
    for (size_t i = 0; i < kAttributeNames.size(); ++i)
        if (kAttributeNames[i] == name) return int(i) + 1;
    return 0;
}

std::string xmlattributename(int id) {
    if (id < 1 || id > int(kAttributeNames.size())) return "";
    return std::string(kAttributeNames[size_t(id - 1)]);
}

int xmlinit(const std::string& path) {
    const int file = ReadFile(Str(path));
    if (!file) fail("Unable to open xmlfile: " + path);
    enum { OUTSIDE, TAG, BETWEEN, NAME, BEFOREVALUE, VALUE } state = OUTSIDE;
    std::string buffer;
    xmlelement* element = nullptr;
    while (!Eof(file)) {
        const int c = ReadByte(file);
        switch (state) {
        case OUTSIDE:
            if (c == '<') {
                xmlelements.push_back(std::make_unique<xmlelement>());
                element = xmlelements.back().get();
                buffer.clear();
                state = TAG;
            }
            break;
        case TAG:
            if (c == '>' || isblank(c)) {
                element->tag = buffer;
                state = c == '>' ? OUTSIDE : BETWEEN;
            } else {
                buffer += char(c);
            }
            break;
        case BETWEEN:
            if (c == '>') {
                state = OUTSIDE;
            } else if (!isblank(c)) {
                buffer.assign(1, char(c));
                state = NAME;
            }
            break;
        case NAME:
            if (c == '=') {
                if (!element->values.empty()) element->values.back().last = 0;
                xmlv v;
                v.name = buffer;
                v.id = xmlassignconstant(buffer);
                v.last = 1;
                element->values.push_back(std::move(v));
                buffer.clear();
                state = BEFOREVALUE;
            } else {
                buffer += char(c);
            }
            break;
        case BEFOREVALUE:
            if (c == '"') state = VALUE;
            break;
        case VALUE:
            if (c == '"') {
                xmlv& v = element->values.back();
                v.textvalue = buffer;
                v.intvalue = _kvStrToInt(Str(buffer).release());
                v.floatvalue = _kvStrToFloat(Str(buffer).release());
                if (element->tag == "level") {
                    xmlmarkers.push_back(int(xmlelements.size()) - 1);
                    globalmarker = int(xmlmarkers.size()) - 1;
                }
                buffer.clear();
                state = BETWEEN;
            } else {
                buffer += char(c);
            }
            break;
        }
    }
    CloseFile(file);
    globalelement = xmlelements.empty() ? -1 : 0;
    return 0;
}

void xmlclear() {
    xmlelements.clear();
    xmlmarkers.clear();
    globalelement = -1;
    globalmarker = -1;
}

bool xmlhaselement() { return current() != nullptr; }

std::string xmltag() {
    const xmlelement* e = current();
    return e ? e->tag : std::string();
}

int xmlnext() {
    if (!current()) return 0;
    ++globalelement;
    if (!current()) {
        globalelement = int(xmlelements.size());
        return 0;
    }
    return 1;
}

int xmlprev() {
    if (!current()) return 0;
    --globalelement;
    return current() ? 1 : 0;
}

std::string xmlvalue(const std::string& name) {
    const xmlv* v = lookup([&](const xmlv& a) { return a.name == name; });
    return v ? v->textvalue : "0";
}
int xmlintvalue(const std::string& name) {
    const xmlv* v = lookup([&](const xmlv& a) { return a.name == name; });
    return v ? v->intvalue : 0;
}
float xmlfloatvalue(const std::string& name) {
    const xmlv* v = lookup([&](const xmlv& a) { return a.name == name; });
    return v ? v->floatvalue : 0.0f;
}
std::string xmlvalueconst(int id) {
    const xmlv* v = lookup([&](const xmlv& a) { return a.id == id; });
    return v ? v->textvalue : "0";
}
int xmlintvalueconst(int id) {
    const xmlv* v = lookup([&](const xmlv& a) { return a.id == id; });
    return v ? v->intvalue : 0;
}
float xmlfloatvalueconst(int id) {
    const xmlv* v = lookup([&](const xmlv& a) { return a.id == id; });
    return v ? v->floatvalue : 0.0f;
}

xmlv* xmlfirstvalue() {
    xmlelement* e = current();
    if (!e || e->values.empty()) return nullptr;
    e->cursor = 0;
    return &e->values[0];
}

xmlv* xmlnextvalue() {
    xmlelement* e = current();
    if (!e || e->values.empty()) return nullptr;
    if (e->values[size_t(e->cursor)].last) return nullptr;
    ++e->cursor;
    return &e->values[size_t(e->cursor)];
}

int xmlgotomarker(const std::string& name, int step) {
    if (step > 1) {
        for (int i = 0; i < step - 1; ++i) xmlgotomarker(name, 1);
        markerstep(1);
    } else if (step < -2) {
        for (int i = 0; i < -2 - step; ++i) xmlgotomarker(name, -2);
        markerstep(-2);
    } else if (step == 1 || step == -2) {
        markerstep(step);
    }
    // A file without level sections has no marker to go to: the current
    // element stays.
    if (globalmarker >= 0 && globalmarker < int(xmlmarkers.size())) globalelement = xmlmarkers[size_t(globalmarker)];
    return 0;
}

std::string xmlvaluefromstring(const std::string& name, const std::string& text) {
    const size_t at = text.find(name + "=");
    if (at == std::string::npos) return "0";
    const size_t start = at + name.size() + 2;  // past '=' and the opening quote
    if (start > text.size()) return "";
    const size_t end = text.find('"', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string currentxmlname() {
    for (const char* era : {"prehistoric", "medieval", "future", "bonus", "tutorial"})
        if (contains(currentxmlfile, std::string(era) + "\\")) return era;
    return "";
}

std::string currentxmlnameoverridden() {
    if (!overridetimeperiod.empty() && overridetimeperiod != "0") return overridetimeperiod;
    return currentxmlname();
}

}  // namespace ptep
