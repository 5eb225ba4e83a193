// game/background.cpp: the drifting 2D background of a file (clouds, stars,
// decorations) read from its "background" element, and the fog colour the
// camera uses. Background records own the entity copies they move.
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/game.h"
#include "language/math_commands.h"

namespace ptep {

// Filled by loadbackground, moved by dobackground, and emptied by deletebackground, which also
// frees the entities.
std::list<backobject> backobjects;
int fogred, foggreen, fogblue, fogset;
float camerarigdx;

namespace {

int hexdigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Two hex digits at a 0-based position; missing digits read as 0.
int hexpair(const std::string& hex, size_t at) {
    // A string that ends early still gives a value: "F" reads as 15 * 16 + 0 = 240.
    const int hi = at < hex.size() ? hexdigit(hex[at]) : 0;
    const int lo = at + 1 < hex.size() ? hexdigit(hex[at + 1]) : 0;
    return hi * 16 + lo;
}

// Draws a random value between two attributes: "scale" uses min_scale and max_scale.
float rndpair(const std::string& what) {
    return Rnd(xmlfloatvalue("min_" + what), xmlfloatvalue("max_" + what));
}

// Puts the copy number in place of each star, so "cloud*" becomes "cloud3" for the third copy.
std::string replacestar(const std::string& name, int i) {
    std::string out;
    for (char c : name) out += c == '*' ? std::to_string(i) : std::string(1, c);
    return out;
}

// Makes the records of one "object" child; false when its model is missing,
// which ends the whole background.
bool readbackobject() {
    const int number = xmlintvalue("number");
    const std::string model = xmlvalue("model");
    const bool hasorder = xmlvalue("order") != "0";
    for (int i = 1; i <= number; ++i) {
        backobject b;
        b.entity = getmodel(replacestar(model, i));
        // Copies made before the missing model stay in the list and keep moving.
        if (!b.entity) return false;
        b.sprite = lastmodelsprite;
        // Only the first copy carries the sound, so a group of many copies does not play it once
        // per copy.
        if (i == 1 && xmlvalue("sound") != "0") {
            b.sound = loadwav(xmlvalue("sound"));
            b.soundfrequency = xmlintvalue("sound_frequency");
        }
        b.parallax = xmlfloatvalue("parallax");
        b.scale = rndpair("scale");
        b.xscale = xmlfloatvalue("x_scale");
        b.yscale = xmlfloatvalue("y_scale");
        if (b.sprite) {
            // Sprites fall back to the random scale when both fixed scales are 0; other models use
            // the fixed scales as given.
            if (b.xscale == 0 && b.yscale == 0)
                ScaleSprite(b.entity, b.scale, b.scale);
            else
                ScaleSprite(b.entity, b.xscale, b.yscale);
        } else {
            ScaleEntity(b.entity, b.xscale, b.yscale, 1);
            EntityFX(b.entity, 1);
            EntityParent(b.entity, pivot1, 0);
        }
        b.x = b.restartx = rndpair("x");
        b.y = b.restarty = rndpair("y");
        // Larger copies drift faster, and vertically by the square: at scale 2, a drawn speed of 3
        // becomes 6 across and 12 up or down.
        b.xspeed = rndpair("x_speed") * b.scale;
        b.yspeed = rndpair("y_speed") * b.scale * b.scale;
        b.xsinamplitude = rndpair("x_sin_amplitude");
        b.xsinperiod = rndpair("x_sin_period");
        b.ysinamplitude = rndpair("y_sin_amplitude");
        b.ysinperiod = rndpair("y_sin_period");
        b.ztwistspeed = rndpair("z_twist_speed");
        if (b.ztwistspeed != 0 && b.sprite) SpriteViewMode(b.entity, 3);
        b.order = hasorder ? xmlfloatvalue("order") + 0.01f * float(i) : 1.0f;
        backobjects.push_back(b);
    }
    return true;
}

// Called after a record has jumped to the opposite edge. It makes the entity transparent and
// restarts its tick count, so dobackground shows it again two steps later and the jump is not
// seen.
void restart(backobject& b) {
    b.restartx = b.x;
    b.restarty = b.y;
    EntityAlpha(b.entity, 0);
    b.ticks = 0;
    // A higher sound_frequency widens the draw and makes the sound rarer.
    if (b.sound && toint(Rnd(1, float(b.soundfrequency))) == 1) playwav(b.sound);
}

}  // namespace

// For "FF8000" the three functions give 255, 128 and 0.
int extractr(const std::string& hex) { return hexpair(hex, 0); }
int extractg(const std::string& hex) { return hexpair(hex, 2); }
int extractb(const std::string& hex) { return hexpair(hex, 4); }

void loadbackground() {
    const std::string fog = xmlvalue("fog_color");
    if (fog != "0") {
        fogred = extractr(fog);
        foggreen = extractg(fog);
        fogblue = extractb(fog);
        fogset = 1;
    }
    bool reading = true;
    // Walks the children up to "/background"; a file that ends first ends
    // the background there.
    while (xmlnext() && xmltag() != "/background") {
        // After a missing model no more objects are made, but the walk goes on so that the reader
        // ends past the background element.
        if (reading && xmltag() == "object") reading = readbackobject();
    }
}

// Advances the background by one step per call, so speeds and fades are measured in calls, not in
// time.
void dobackground() {
    // The fade value climbs over 30 calls: at the 15th it is 0.5, and from the 30th on it stays at
    // 1.
    if (backobjectfadein < 30) ++backobjectfadein;
    float fade = float(backobjectfadein) / 30.0f;
    if (fade < 0) fade = 0;
    for (backobject& b : backobjects) {
        ++b.ticks;
        // The first tick places the record at its start point and the second makes it visible, so
        // it is not shown before it has been positioned.
        if (b.ticks == 1) {
            b.x = b.restartx;
            b.y = b.restarty;
        } else if (b.ticks == 2) {
            ShowEntity(b.entity);
            EntityAlpha(b.entity, fade);
            EntityOrder(b.entity, toint(b.order));
        }
        b.x += b.xspeed;
        // A larger parallax value weakens the camera's pull: scale 5, camera movement 2 and
        // parallax 4 shift x by 1 * 2 / 4 = 0.5. Zero means no pull and must skip the division.
        if (b.parallax != 0) b.x -= (b.scale / 5.0f) * camerarigdx / b.parallax;
        b.y += b.yspeed;
        // The scale serves as a margin so the object is fully out before it wraps: at scale 10 it
        // leaves past 110 and returns at -110. Both sides are tested whatever the speed, since the
        // camera can push it either way.
        if (b.x - b.scale > 100) {
            b.x = -100 - b.scale;
            restart(b);
        } else if (b.x + b.scale < -100) {
            b.x = 100 + b.scale;
            restart(b);
        }
        // Vertical wrapping follows the direction of travel, so an object that starts beyond an
        // edge and moves inward is left alone.
        if (b.yspeed > 0 && b.y - b.scale > 75) {
            b.y = -75 - b.scale;
            restart(b);
        } else if (b.yspeed < 0 && b.y + b.scale < -75) {
            b.y = 75 + b.scale;
            restart(b);
        }
        // The sway goes only into the drawn position. b.x and b.y keep the plain path, so the sway
        // does not add up from step to step.
        PositionEntity(b.entity, b.x + qsin(b.y * b.xsinperiod) * b.xsinamplitude,
                       b.y + qsin(b.x * b.ysinperiod) * b.ysinamplitude, 0);
        b.roll += b.ztwistspeed;
        if (b.sprite)
            RotateSprite(b.entity, b.roll);
        else
            RotateEntity(b.entity, 0, 0, b.roll);
    }
}

void deletebackground() {
    for (backobject& b : backobjects)
        if (b.entity) FreeEntity(b.entity);
    // The records hold freed entities by now, so they must go before the next dobackground.
    backobjects.clear();
}

}  // namespace ptep
