// game/hud.cpp: the heads-up display (score, hearts, lives and the level
// timer in the "timer1" font, with their permanent icons), the level timer
// with its countdown sounds and time-out, and the end-of-level statistics.
// Heads-up texts are shown in level files only; menus have none.
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "io/filesystem.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

// Draws the score, hearts, lives and timer texts, runs the level clock and builds the statistics
// screen. dolevelcounter counts ticks, 30 to a second, and redraws the timer when the whole
// seconds change; at zero it calls timeout, which ends a bonus level or takes a life and starts
// the follow-up ticks. The score and hearts updates remember the last values shown and skip the
// redraw when nothing changed. createstats sets instats, which blanks later texts and holds the
// clock, then adds the bonuses to the pending score.
int timeleft = 0;
// Null makes maketext3d create a new display. erasehud deletes the letters but keeps these
// pointers; forgethud drops the pointers and deletes nothing.
headsup3d *scoredisplay = nullptr, *heartsdisplay = nullptr, *livesdisplay = nullptr, *timerdisplay = nullptr;

namespace {

int lastscoreshown = -1;
int lastheartsshown = -1, lasttotalshown = -1;
int timedout = 0;  // ticks since the timer ran out, 0 while it runs

const char* const kHudFont = "timer1";

bool hudshown() { return contains(currentxmlfile, "levels") && !instats; }

int pendingscore() { return currentplayerprofile ? currentplayerprofile->pendingscore : 0; }

// Plays a countdown sound at pivot2; a sound the data lacks is skipped.
void countdownsound(const std::string& name) {
    if (FileType(Str(sounddir + name)) != 1) return;
    emitwav(loadwav(name), pivot2);
}

std::string timertext(int seconds, int limit) { return seconds >= limit ? "" : std::to_string(seconds); }

void showtimer(int seconds, int limit) {
    timerdisplay = maketext3d(timerdisplay, kHudFont, hudshown() ? timertext(seconds, limit) : "", 4, 2, 0, 10, -95,
                              -65, 0, -86, -65, 0, 1, 1, 2, -50);
}

// The time-out of a normal level: with lives left the section is played
// again once the "time_ran_out" stages had a moment to show (unless the
// level's own events already moved on); without lives the game is over.
void timeoutfollowup() {
    // timeout leaves this at 1, so the first call here sees 2, and the restart is due at 90, about
    // three seconds after the time-out at 30 ticks a second. The exact comparisons let each step
    // fire once.
    ++timedout;
    if (timedout == 2 && currentplayerprofile && currentplayerprofile->lives <= 0) dogameover();
    if (timedout == 90 && newlevel == 0 && newfile == 0 && !ingameover) newlevel = -1;
}

void timeout() {
    if (!friends.empty()) {
        friend3d& last = friends.back();
        last.vx = last.vy = last.vz = 0;
        last.thrust = last.basethrust = last.gravity = last.decay = 0;
        last.state = 18;
        // Stepping back two needs at least two friends; this one gets the state only and keeps its
        // motion.
        if (friends.size() > 1) std::prev(friends.end(), 2)->state = 18;
    }
    countdownsound("no.ogg");
    // A bonus level costs no life. timedout stays 0, and instats, set by createstats, holds the
    // clock at zero so that this does not run again.
    if (bonuslevel) {
        createstats("NO}BONUS!");
        ++currentlevel;
        return;
    }
    if (currentplayerprofile) --currentplayerprofile->lives;
    sendallstages("time_ran_out");
    timedout = 1;
}

}  // namespace

// ---------------------------------------------------------------- code-made objects

objectstage* addcodestage(object3d& o, objectstage* after, float dormant, float duration, float sx, float sy,
                          float sz, float ex, float ey, float ez, float salpha, float ealpha, int fades, float order,
                          const std::string& name, int repeat) {
    objectstage* s = newstage(after);
    s->dormant = dormant;
    s->duration = duration;
    s->startx = sx;
    s->starty = sy;
    s->startz = sz;
    s->endx = ex;
    s->endy = ey;
    s->endz = ez;
    s->startalpha = salpha;
    s->endalpha = ealpha;
    s->fades = fades;
    s->order = order;
    s->name = name;
    // A repeat of 1 marks both ends on this stage, so it loops on itself.
    s->repeatstart = s->repeatend = repeat;
    // Only the first stage is hooked to the object; later ones hang on the stage passed as after.
    // Setting last on the final stage is left to the caller.
    if (!o.stage) {
        o.stage = s;
        s->first = 1;
    }
    return s;
}

object3d* addcodeobject(int entity, const std::string& model) {
    objects.emplace_back();
    object3d& o = objects.back();
    o.entity = entity;
    o.model = model;
    o.name = model;
    return &o;
}

// ---------------------------------------------------------------- heads-up display

void updatescore(int force) {
    const int score = pendingscore();
    // A change in hudshown alone does not count as a change here, so the caller must then pass
    // force.
    if (!force && score == lastscoreshown) return;
    lastscoreshown = score;
    scoredisplay = maketext3d(scoredisplay, kHudFont, hudshown() ? std::to_string(score) : "", 4, 1, 0, 10, -95, 69,
                              0, -95, 69, 0, 1, 1, 2, -50);
}

void updatehearts(int force) {
    if (!force && heartscollected == lastheartsshown && totalhearts == lasttotalshown) return;
    lastheartsshown = heartscollected;
    lasttotalshown = totalhearts;
    const std::string text = std::to_string(heartscollected) + "^" + std::to_string(totalhearts);
    heartsdisplay = maketext3d(heartsdisplay, kHudFont, hudshown() ? text : "", 4, 1, 0, 10, 90, -65, 0, 90, -65, 0,
                               1, 1, 1, -50);
}

void updatelives(int force) {
    (void)force;
    const std::string text = currentplayerprofile ? std::to_string(currentplayerprofile->lives) : "";
    livesdisplay =
        maketext3d(livesdisplay, kHudFont, hudshown() ? text : "", 4, -2, 0, 15, 99, 65, 0, 95, 69, 0, 0, 1, 3, -50);
}

void makeleveltimerdisplay(int seconds) {
    timeleft = seconds;
    // Ends a follow-up still running from an earlier time-out. counterticks is not reset here, and
    // dolevelcounter works out the time left from it.
    timedout = 0;
    showtimer(seconds, 9999);
}

void erasehud() {
    for (headsup3d* d : {scoredisplay, heartsdisplay, livesdisplay, timerdisplay}) deleteheadsup(d);
    lastscoreshown = lastheartsshown = lasttotalshown = -1;
}

void addpermanentsprite(const std::string& path, float x, float y, float w, float h) {
    const int sprite = brightsprite(LoadSprite(Str(path), 3, pivot1));
    if (!sprite) return;
    ScaleSprite(sprite, w / 8, h / 8);
    HideEntity(sprite);
    object3d* o = addcodeobject(sprite, "");
    o->permanent = 1;
    // The first stage fades in over a duration of 30 and the second, which repeats, holds the icon
    // at full alpha.
    objectstage* in = addcodestage(*o, nullptr, 0, 30, x, y, 0, x, y, 0, 0, 1, 1, -40, "", 0);
    addcodestage(*o, in, 0, 30, x, y, 0, x, y, 0, 1, 1, 1, -40, "", 1)->last = 1;
    o->x = x;
    o->y = y;
    PositionEntity(sprite, x, y, 0);
    EntityAlpha(sprite, 0);
}

// ---------------------------------------------------------------- level timer

void dolevelcounter() {
    if (!headsupon || !contains(currentxmlfile, "levels")) return;
    // The camera mover of the level must exist; its introduction stages stop
    // the clock.
    if (!cameramover() || introrunning()) return;
    if (timedout) {
        timeoutfollowup();
        return;
    }
    const friend3d* f = currentfriend();
    // The clock also stands still while the current friend is in a bubble and for its first 55
    // live ticks.
    const bool held = inswapspot || instats || (f && (f->inbubble || f->liveticks < 55));
    if (!held) ++counterticks;
    // Whole seconds: ticks 0 to 29 count as 0, tick 30 as 1.
    timeelapsed = counterticks / 30;
    const int left = leveltime - timeelapsed;
    // What follows runs once per second, so a sound or the time-out is not repeated on every tick.
    // timeleft has to be set before timeout is called for that to hold.
    if (left == timeleft) return;
    timeleft = left;
    showtimer(left, 99999);
    if (left == 12) countdownsound("hurry.ogg");
    if (left >= 1 && left <= 10) countdownsound("ten.ogg");
    if (left == 0) timeout();
}

// ---------------------------------------------------------------- statistics

statsvalues computestats() {
    statsvalues v;
    const int difficulty = currentplayerprofile ? currentplayerprofile->difficulty : 1;
    // An untimed level (the timer shows no digits) earns no time bonus.
    const int left = leveltime >= 9999 ? 0 : std::max(0, timeleft);
    // 20 seconds left at difficulty 1 give 20 * 50 * 2 = 2000.
    v.timebonus = left * 50 * (difficulty + 1);
    if (totalhearts > 0) {
        // Integer division makes this all or nothing: 7 of 8 hearts gives 0, 8 of 8 gives 1000.
        v.allitems = (heartscollected / totalhearts) * 1000 > 0 ? 1000 : 0;
        v.bubbles = heartscollected * 100;
    } else {
        v.allitems = -1;
        v.bubbles = -1;
    }
    // The bubbles value is shown but not added, and max keeps the -1 of a level without hearts
    // from costing a point.
    v.total = pendingscore() + std::max(0, v.allitems) + v.timebonus;
    return v;
}

namespace {

std::string q(float value) {
    std::string s = std::to_string(value);
    return "\"" + s + "\"";
}

// The three stages of a statistics text: in from x - 200, hold, out to x + 200.
void statstext(const std::string& font, const std::string& text, float scale, float spacing, float x, float y,
               int dormant, int justify) {
    // Rows pass a growing dormant value, so they slide in one after another.
    const std::string in = "dormant=" + q(float(dormant)) + " duration=\"35\" start_x=" + q(x - 200) +
                           " start_y=" + q(y) + " end_x=" + q(x) + " end_y=" + q(y);
    const std::string hold =
        "duration=\"140\" start_x=" + q(x) + " start_y=" + q(y) + " end_x=" + q(x) + " end_y=" + q(y);
    const std::string out = "name=\"term2\" duration=\"35\" end_x=" + q(x + 200) + " end_y=" + q(y);
    printtext3d(font, text, scale, spacing, 0, in, hold, out, 0, 0, 0, justify, 1, -200, 0);
}

}  // namespace

void createstats(const std::string& title) {
    instats = 1;
    wonlevel = 1;
    for (object3d& o : objects) {
        if (!o.permanent) continue;
        // All stages are zeroed, not just the current one, so that a later stage cannot bring the
        // icon back.
        for (objectstage* s = o.stage; s; s = s->next) {
            s->fades = 1;
            s->startalpha = s->endalpha = 0;
        }
        if (o.entity) HideEntity(o.entity);
    }
    statstext("red1", title, 6, -1.5f, 0.001f, 50, 0, 1);
    // A tutorial shows the title alone and earns no bonus; the pending score is left as it was.
    if (contains(currentxmlfile, "tutorial")) return;

    for (headsup3d* d : {scoredisplay, heartsdisplay, livesdisplay, timerdisplay}) deleteheadsup(d);
    const statsvalues v = computestats();
    auto value = [](int n) { return n < 0 ? std::string() : std::to_string(n); };
    statstext("blue1", "TIME}LEFT}BONUS`", 4, -1, -85, 25, 10, 2);
    statstext("red1", value(v.timebonus), 4, -1, 75, 25, 10, 1);
    statstext("blue1", "ALL}ITEMS}BONUS`", 4, -1, -85, 5, 20, 2);
    statstext("red1", value(v.allitems), 4, -1, 75, 5, 20, 1);
    statstext("blue1",
              std::to_string(heartscollected) + "}OF}" + std::to_string(totalhearts) + "}BUBBLES}COLLECTED", 4, -1,
              -85, -10, 30, 2);
    statstext("red1", value(v.bubbles), 4, -1, 75, -10, 30, 1);
    statstext("blue1", "TOTAL}SCORE", 5.2f, -1, -85, -30, 40, 2);
    // The total already holds the old pending score. A second call would add the bonuses again.
    if (currentplayerprofile) currentplayerprofile->pendingscore = v.total;
    lastscoreshown = v.total;
    statstext("red1", std::to_string(v.total), 5.2f, -1, 75, -30, 40, 1);
}

void forgethud() {
    scoredisplay = heartsdisplay = livesdisplay = timerdisplay = nullptr;
    lastscoreshown = lastheartsshown = lasttotalshown = -1;
    timedout = 0;
    timeleft = 0;
}

}  // namespace ptep
