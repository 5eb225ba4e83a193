// game/events.cpp: events turn clicks, hovers, keys and stage ends into the
// game's actions. An event belongs to an owner object and works only while
// the owner is on the stage it was on when the event was made, so a button
// stops answering as soon as its screen moves on.
#include "game/events.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "game/friends.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/obstacles.h"
#include "game/profiles.h"
#include "graphics/images.h"
#include "input/input.h"
#include "io/filesystem.h"
#include "language/math_commands.h"
#include "language/str.h"
#include "language/strings.h"
#include "language/system_commands.h"

namespace ptep {

// A std::list keeps its elements in place, so the pointer readevent() returns stays good while
// others are added, and an action may append events during a walk: the same pass then reaches
// them.
std::list<event3d> events;
// Button state at the end of the last doevents() pass. A click counts only when this is 0, so one
// long press does not fire on each pass.
int lastmousedown = 0;
int helppage = 0, creditspage = 0;

// Restarts an object's stage chain from its first stage.
void resetobjectstage(object3d* o) {
    // An object without a stage has no chain to rewind and is left alone.
    if (!o || !o->stage) return;
    objectstage* s = o->stage;
    while (!s->first && s->prev) s = s->prev;
    // The first stage starts its time over. Because o->stage changes back to it, events made on
    // that first stage pass the stage test in doevent() again.
    s->elapsed = 0;
    o->stage = s;
}


namespace {

int running = 0;  // doevents is walking the list: deletions only mark

void debuglog(const std::string& text) { DebugLog(Str(text)); }

std::string floattext(float v) { return std::string(Str(_kvStrFromFloat(v)).view()); }

// The number made of the digits of text (0 when it has none).
int digitsof(const std::string& text) {
    // Digits are joined across the whole text, wherever they stand: "end_level66" gives 66, and
    // "a1b2" would give 12.
    int n = 0;
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) n = n * 10 + (c - '0');
    return n;
}

struct namedaction {
    const char* text;
    int code;
};
// Longer names first where one contains another ("next_level2" before "next_level").
const namedaction kActions[] = {
    {"newplayerok", 3016}, {"newplayercancel", 3017}, {"helpback", 3013}, {"helpforward", 3012},
    {"creditsback", 3015}, {"creditsforward", 3014}, {"setmusicvolume", 3008}, {"setsoundvolume", 3009},
    {"start_selected_go", 3007}, {"start_selected", 1009}, {"showeasyscores", 3004}, {"showmediumscores", 3005},
    {"showhardscores", 3006}, {"newprofile", 3003}, {"deleteprofile", 3002}, {"editprofile", 3001},
    {"playtutorial", 1051}, {"joystick", 1}, {"keyboard_2", 13}, {"keyboard", 2}, {"mouse", 12},
    {"next_level2", 1006}, {"next_level", 5}, {"next_stage_level", 1001}, {"prev_level2", 1007},
    {"prev_level", 14}, {"repeat_level", 7}, {"continue", 16}, {"next_file", 6}, {"quit", 4},
    {"send_all_stages", 11}, {"set_next_file_selectable", 1008}, {"set_next_file", 9}, {"comicdone", 2006},
    {"setarrowon", 3010}, {"setarrowoff", 3011}, {"setwindowed", 1010}, {"setfullscreen", 1011},
    {"seteasy", 1020}, {"setmedium", 1021}, {"sethard", 1022}, {"set_skips", 10}, {"set_target", 1000},
    {"show_comic", 1005}, {"url", 15}, {"grow", 3},
};

// Which selection group a code belongs to: selecting one deselects the
// others of its group. 0: the code does not select.
int selectiongroup(int code) {
    // The numbers only need to differ from one another. Choosing 1021, for example, clears an
    // owner whose event carries 1020 or 1022, since these share group 3.
    if (code == 1009 || code == 1008) return 1;
    if (code == 1010 || code == 1011) return 2;
    if (code >= 1020 && code <= 1022) return 3;
    if (code >= 3004 && code <= 3006) return 4;
    if (code == 3010 || code == 3011) return 5;
    if (code >= 1031 && code <= 1040) return 6;
    return 0;
}

void showentity(int e) {
    if (e) ShowEntity(e);
}
void hideentity(int e) {
    if (e) HideEntity(e);
}

void deselect(object3d& o) {
    // The selection word stays in place, so code that reads it must test selected first, as action
    // 1009 and storymapchoice() do.
    o.selected = 0;
    hideentity(o.altmodel3);
}

// Marks the owner selected with word, shows its selected picture and
// deselects the previously selected owner of the same group.
void select(event3d& ev, const std::string& word) {
    // The event's code must belong to a group: with group 0 the loop would also match the owners
    // of events that select nothing.
    if (!ev.owner) return;
    const int group = selectiongroup(ev.action);
    // The group is known only from the events, so the owners are found through them. An owner with
    // several events is deselected when one of them has a code of this group.
    for (event3d& other : events)
        if (!other.dead && other.owner && other.owner != ev.owner && other.owner->selected &&
            selectiongroup(other.action) == group)
            deselect(*other.owner);
    ev.owner->selected = 1;
    ev.owner->selection = word;
    showentity(ev.owner->altmodel3);
}

// Sliders are exempt from the one-action-per-press rule in doevent(), so they follow a drag, and
// from the action sound, which would otherwise repeat during that drag.
bool isslider(const object3d* o) { return o && (o->model == "slidergadget" || o->name == "slidergadget"); }

void showselected(event3d& ev) {
    if (ev.owner) showentity(ev.owner->altmodel3);
}

// The era of a level file: 1 prehistoric, 2 medieval, 3 future, 4 bonus, 0 none.
int fileera(const std::string& file) {
    // Lowering the case first lets the tests match however the path is written; the first word
    // found decides.
    const std::string f = lower(file);
    if (contains(f, "prehist")) return 1;
    if (contains(f, "medieval")) return 2;
    if (contains(f, "future")) return 3;
    if (contains(f, "bonus")) return 4;
    return 0;
}

// The number at the end of a file name ("levels\future\level12" gives 12).
int extractnumber(const std::string& file) {
    // Skips back over whatever follows the last digit, so an extension does no harm: "level12.xml"
    // still gives 12.
    size_t end = file.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(file[end - 1]))) --end;
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(file[start - 1]))) --start;
    // At most nine digits go to std::stoi, which keeps the value inside an int; a name without
    // digits gives 0.
    return start == end ? 0 : std::stoi(file.substr(start, std::min<size_t>(end - start, 9)));
}

void levelfinished() {
    const int number = extractnumber(currentxmlfile);
    debuglog("In next action level: " + std::to_string(wonlevel));
    debuglog("extractnumber: " + std::to_string(number));
    const int era = fileera(currentxmlfile);
    // A win is recorded only for a file with a known era. The last argument tells whether the
    // hearts collected reached the level's total.
    if (era && wonlevel) recordlevelwon(era, number, heartscollected >= totalhearts);
    if (era) {
        // The next level is noted whether or not this one was won: finishing level 12 of era 3
        // leaves zone 3, number 13. A file outside the eras leaves both values as they were.
        nextlevelzone = era;
        nextlevelnumber = number + 1;
    }
    // Level 19 of the first three eras and level 17 of the bonus era queue a comic; other numbers
    // leave startingcomicbook unchanged.
    if ((era == 1 || era == 2 || era == 3) && number == 19)
        startingcomicbook = era == 1 ? "comics\\payoffvelka" : era == 2 ? "comics\\payofftollo" : "comics\\payoffhul";
    if (era == 4 && number == 17) startingcomicbook = "comics\\concscreen1";
    saveplayerprofiles();
    debuglog("GOING GOING GOING");
}

void storymapchoice(event3d& ev) {
    if (!ev.owner) return;
    const int now = MilliSecs();
    // A second click on the level already chosen, less than 500 ms after the one before, starts
    // it. A lastclick of 0 means no earlier click, and testing the selection keeps two quick
    // clicks on different levels from starting one.
    if (ev.owner->selected && ev.owner->selection == ev.parameter && ev.lastclick &&
        now - ev.lastclick < 500) {
        sendallstages("terminator");
        startselectedpendingfile = ev.parameter;
    }
    ev.lastclick = now;
    static const char* const kTitles[] = {"text_prehistoric", "text_medieval", "text_future", "text_bonus"};
    const int era = fileera(ev.parameter);
    // The title of the chosen era is drawn solid and the other three faint. With era 2 only
    // "text_medieval" gets 1.0; with era 0 all four get 0.3.
    for (object3d& o : objects)
        for (int i = 0; i < 4; ++i)
            if (o.name == kTitles[i] && o.entity) EntityAlpha(o.entity, i + 1 == era ? 1.0f : 0.3f);
    // Clears every object, not just one group as select() does, so this must come before the new
    // owner is marked.
    for (object3d& o : objects) deselect(o);
    ev.owner->selected = 1;
    ev.owner->selection = ev.parameter;
    showentity(ev.owner->altmodel3);
}

void setcontrols(int code) {
    // Each flag is a comparison with the same code, so choosing one device switches the other
    // three off.
    use_joystick = code == 1;
    use_keyboard = code == 2;
    use_keyboard_2 = code == 13;
    use_mouse = code == 12;
    sendallstages("terminator");
}

}  // namespace

int actioncode(const std::string& text) {
    // These two forms carry a number and are matched by part of the text, before the exact names.
    // "end_level5" gives 0, with the 5 read separately by readevent(); "select_profile3" gives
    // 1033. Empty text also gives 0, and so ends the level.
    if (contains(text, "end_level")) return 0;
    if (contains(text, "select_profile")) return 1030 + digitsof(text);
    for (const namedaction& a : kActions)
        if (text == a.text) return a.code;
    // A misspelt action must not end the level: it does nothing.
    return text.empty() ? 0 : -1;
}

event3d* readevent(object3d* owner) {
    // The exception names a level that must be available for the event to exist, such as "m7" for
    // era 2, level 7. The letters are tried in the order p, m, f, b and only the first one present
    // is judged. When the level is not available no event is made, so callers must expect null.
    const std::string exception = lower(xmlvalue("exception"));
    if (!exception.empty()) {
        static const char kEras[] = {'p', 'm', 'f', 'b'};
        for (int i = 0; i < 4; ++i)
            if (exception.find(kEras[i]) != std::string::npos) {
                if (!levelavailable(i + 1, digitsof(exception))) return nullptr;
                break;
            }
    }
    event3d ev;
    ev.owner = owner;
    // Remembers the owner's present stage; doevent() compares against this pointer, so the owner
    // must already be on the stage the event is meant for.
    ev.stage = owner ? owner->stage : nullptr;
    ev.pausetime = owner ? owner->pausetime : 0;
    const std::string type = xmlvalue("type");
    if (type == "click") {
        ev.type = EVENT_CLICK;
        ev.key = xmlintvalue("key");
    } else if (type == "fire" || type == "fire2") {
        ev.type = EVENT_FIRE;
    } else if (type == "escape") {
        ev.type = EVENT_ESCAPE;
    } else if (type == "key") {
        ev.type = EVENT_KEY;
    } else if (type == "mouse_over") {
        ev.type = EVENT_MOUSE_OVER;
    } else if (type == "on_stage_end") {
        ev.type = EVENT_ON_STAGE_END;
    }
    const std::string action = xmlvalue("action");
    ev.action = actioncode(action);
    if (ev.action < 0) debuglog("Unknown action " + action);
    if (contains(action, "end_level")) ev.endlevel = digitsof(action);
    if (owner) {
        if (contains(action, "select_profile")) {
            // The profile in use shows as selected from the start, with the same word that
            // select() stores when a profile is clicked.
            if (digitsof(action) == selectedprofilenumber()) {
                owner->selected = 1;
                owner->selection = "profile";
                showentity(owner->altmodel3);
            }
        }
        // Buttons for a setting already in force start out selected, so that select() finds and
        // clears them when another choice of their group is made. Sliders start from the stored
        // volumes instead.
        int current = 0;
        switch (ev.action) {
            case 1011: current = isfullscreen != 0; break;
            case 1010: current = isfullscreen == 0; break;
            case 3010: current = displaycursor != 0; break;
            case 3011: current = displaycursor == 0; break;
            case 1020: case 1021: case 1022:
                current = currentplayerprofile && currentplayerprofile->difficulty == ev.action - 1020;
                break;
            case 3008: owner->slidervalue = musicvolumeconf; break;
            case 3009: owner->slidervalue = soundvolumeconf; break;
            default: break;
        }
        if (current && owner->altmodel3) {
            owner->selected = 1;
            ScaleSprite(owner->altmodel3, 4, 4);
            EntityAlpha(owner->altmodel3, 0);
            ShowEntity(owner->altmodel3);
        }
    }
    const std::string sound = xmlvalue("sound");
    if (!sound.empty() && sound != "0") ev.sound = loadwav(sound);
    ev.parameter = xmlvalue("parameter");
    const std::string parameter2 = xmlvalue("parameter2");
    if (parameter2.size() > 2) {
        SeedRnd(MilliSecs());
        if (toint(std::floor(Rnd(0, 1))) == 1) ev.parameter = parameter2;
    }
    ev.thirdimage = xmlintvalue("thirdimage");
    ev.radius = xmlfloatvalue("radius");
    events.push_back(std::move(ev));
    return &events.back();
}

void readevents() {
    // xmlnext() has to advance before the tag is tested; the loop ends at the closing tag or when
    // there is nothing more to read. These events have no owner, so no stage can silence them.
    while (xmlnext() && xmltag() != "/events")
        if (xmltag() == "event") readevent(nullptr);
}

int mouseover(const event3d& ev) {
    const object3d* o = ev.owner;
    if (!o) return 0;
    if (o->useradius) {
        // Round objects compare the pointer's distance from the centre with the event's own
        // radius, not with a size held by the object.
        const float dx = gmousex - o->x, dy = gmousey - o->y;
        return std::sqrt(dx * dx + dy * dy) < ev.radius;
    }
    // The object's position is its centre and its scales are half sizes. Multiplying by 100 keeps
    // two decimals in the whole-number test: x 10 with xscale 5 gives a box from 500, 1000 wide,
    // which is 5 to 15.
    return RectsOverlap(toint(gmousex * 100), toint(gmousey * 100), 1, 1, toint((o->x - o->xscale) * 100),
                        toint((o->y - o->yscale) * 100), toint(o->xscale * 200), toint(o->yscale * 200));
}

namespace {

// The hover display of the owner at the event's zoom; fires a hover trigger.
void hoverdisplay(event3d& ev) {
    object3d* o = ev.owner;
    if (o->altmodel2) {
        // Zoom 1.0 gives alpha 0 and zoom 1.5 gives alpha 1, so the hover picture fades in as the
        // zoom grows.
        EntityAlpha(o->altmodel2, (ev.zoom - 1) * 2);
        // The first step up from 1.0 lands on 1.1 and plays the sound once. The later steps, 1.21,
        // 1.331 and so on, miss the narrow window, as does the way down from 1.5 through 1.38,
        // 1.27, 1.168 and 1.075.
        if (std::fabs(ev.zoom - 1.1f) < 0.01f && !enteringname && !o->silent) {
            const int sound = ev.sound ? ev.sound : getwav("button_roll.ogg");
            playwav(sound);
        }
    } else {
        if (!ev.nozoom && o->entity) {
            const float s = ev.zoom * ev.basescale;
            ScaleEntity(o->entity, s, s, s);
        }
        // Kept last because the action may delete the owner, after which o must not be used. It
        // runs on each zoom step, growing or shrinking, and rests once the zoom stays at 1.5 or
        // 1.0.
        if (ev.hovertrigger) doeventaction(ev);
    }
}

void shrink(event3d& ev) {
    // Loses 8 percent a call and stops at exactly 1.0, which lets doevent() see that the hover is
    // over; from 1.5 that takes five calls. The event must have an owner.
    ev.zoom = std::max(1.0f, ev.zoom * 0.92f);
    if (ev.owner->altmodel2 && ev.zoom <= 1.0f) EntityAlpha(ev.owner->altmodel2, 0);
}

}  // namespace

void doevent(event3d& ev) {
    object3d* o = ev.owner;
    // Also holds back an owner that has moved on during this same pass, through the action of an
    // earlier event.
    if (o && o->stage != ev.stage) return;
    switch (ev.type) {
        case EVENT_MOUSE_OVER:
            if (!o) return;
            if (mouseover(ev)) {
                // At full zoom there is nothing left to animate, so a resting pointer costs no
                // further display calls.
                if (ev.zoom >= 1.5f) return;
                if (!enteringname)
                    ev.zoom = std::min(1.5f, ev.zoom * 1.1f);
                else
                    shrink(ev);
                hoverdisplay(ev);
            } else if (ev.zoom > 1.0f) {
                shrink(ev);
                hoverdisplay(ev);
            }
            return;
        case EVENT_ON_STAGE_END:
            if (o && o->stage && o->stage->elapsed >= o->stage->duration) {
                debuglog("This");
                doeventaction(ev);
            }
            return;
        case EVENT_FIRE:
            if (getfire() || KeyDown(49)) {
                // The pressed picture replaces the normal and hover ones before the action runs,
                // since the action may delete the owner.
                if (o) {
                    hideentity(o->entity);
                    hideentity(o->altmodel2);
                    showentity(o->altmodel3);
                }
                doeventaction(ev);
            }
            return;
        case EVENT_ESCAPE:
            if (KeyDown(1)) doeventaction(ev);
            return;
        case EVENT_KEY:
            if (KeyDown(21)) doeventaction(ev);
            return;
        default: {
            const bool down = MouseDown(1) || MouseDown(2);
            // A fresh press is needed, except on a slider, which keeps acting for as long as the
            // button is held.
            if (!down || (lastmousedown && !isslider(o))) return;
            if ((o && mouseover(ev)) || (ev.key && KeyDown(ev.key))) doeventaction(ev);
            return;
        }
    }
}

void doevents(int pausedonly) {
    // While this is set, deletions only mark events, so an action may delete its own event or any
    // other without breaking the loop or the reference it was given.
    running = 1;
    for (event3d& ev : events)
        if (!ev.dead && (!pausedonly || ev.pausetime)) doevent(ev);
    running = 0;
    // Marked events leave the list only here, once the walk is over and no reference to them is in
    // use.
    events.remove_if([](const event3d& ev) { return ev.dead != 0; });
    // Updated after the walk so that every event in one pass judges the press by the same earlier
    // state.
    lastmousedown = MouseDown(1) || MouseDown(2);
}

void doeventaction(event3d& ev) {
    object3d* o = ev.owner;
    const int code = ev.action;
    // The sound comes before the action because the action may select or delete the owner. An
    // owner already selected stays quiet; an event without an owner plays its sound without a
    // position.
    if (ev.sound && o && !o->selected && !enteringname && !o->silent && !isslider(o)) emitwav(ev.sound, o->entity);
    else if (ev.sound && !o) playwav(ev.sound);
    switch (code) {
        case 3013: helppage = std::max(0, helppage - 1); break;
        case 3012: helppage = std::min(11, helppage + 1); break;
        case 3015: creditspage = std::max(0, creditspage - 1); break;
        case 3014: creditspage = std::min(4, creditspage + 1); break;
        case 3008:
        case 3009: {
            if (!o) break;
            // Kept within the slider's travel: a pointer past its end gives the end value.
            const float value = std::clamp((gmousex - o->x) / 55.0f + 0.5f, 0.0f, 1.0f);
            // The pointer at the slider's centre gives 0.5, 11 units to the right gives 0.7, and
            // 27.5 or more gives 1. Only the value in memory changes here; configsave() writes it
            // when it next runs.
            o->slidervalue = value;
            (code == 3008 ? musicvolumeconf : soundvolumeconf) = value;
            debuglog(floattext(value));
            break;
        }
        case 1009: {
            bool any = false;
            // If several objects are selected, the last one in the list decides the file. It is
            // loaded later, when action 3007 takes it up.
            for (object3d& s : objects)
                if (s.selected) {
                    sendallstages("terminator");
                    startselectedpendingfile = s.selection;
                    any = true;
                }
            if (any) showselected(ev);
            break;
        }
        case 3004:
        case 3005:
        case 3006:
            select(ev, "scores");
            menuaction(ev);
            break;
        case 3001:
        case 3002:
        case 3003:
            if (!enteringname) menuaction(ev);
            break;
        case 3016:
        case 3017:
        case 2006:
        case 1005:
            menuaction(ev);
            break;
        case 0:
            if (enteringname) break;
            sendallstages("terminator");
            // The skip is kept for actions 5 and 14 to use. 66 becomes 5 here, but the intro test
            // below reads ev.endlevel, so 66 reaches skip 5 without the intro, while a plain 5 on
            // a profile that has not seen it queues the comic and becomes 6.
            endlevelskips = ev.endlevel == 66 ? 5 : ev.endlevel;
            if (ev.endlevel == 5 && currentplayerprofile && !currentplayerprofile->introseen) {
                currentplayerprofile->introseen = 1;
                startingcomicbook = "comics\\open1";
                endlevelskips = 6;
            }
            showselected(ev);
            for (auto it = objects.begin(); it != objects.end();) {
                // The next position is taken first because deleting the object would leave the
                // current one unusable.
                auto next = std::next(it);
                if (it->name == "loadingbakedmenu") deleteobject(&*it);
                it = next;
            }
            break;
        case 1051:
            sendallstages("terminator");
            startselectedpendingfile = "levels\\tutorial\\tutorial";
            break;
        case 1:
        case 2:
        case 12:
        case 13: setcontrols(code); break;
        case 5: newlevel = endlevelskips ? endlevelskips : 1; break;
        case 1006: newlevel = 2; break;
        case 1001:
            // The result is recorded and saved before the main menu is requested, while
            // currentxmlfile still names the level just played.
            levelfinished();
            pendingfile = "mainmenu";
            newfile = 1;
            sendallstages("terminator");
            break;
        case 14:
            menuaction(ev);  // the profile list texts go
            // Goes one below the stored skip, so 5 gives 4; without a stored skip it asks for -2.
            newlevel = endlevelskips ? endlevelskips - 1 : -2;
            break;
        case 7:
        case 16: newlevel = -1; break;
        case 6: newfile = 1; break;
        case 4:
        case 2003: endgame(); break;
        case 11: sendallstages(ev.parameter); break;
        case 9:
            pendingfile = ev.parameter;
            newfile = 1;
            sendallstages("terminator");
            break;
        case 3007:
            // Takes up the file left by actions 1009, 1008, 1051 or 2001 and clears it, so that a
            // repeated event does not request the load again.
            if (!startselectedpendingfile.empty()) {
                skipflip = 5;
                pendingfile = startselectedpendingfile;
                newfile = 1;
                startselectedpendingfile.clear();
            }
            break;
        case 2002: destroypausemenu(); break;
        case 2001:
            destroypausemenu();
            dostartoflevelloadingscreen = 1;
            addloadingsprite();
            startselectedpendingfile = "mainmenu";
            sendallstages("terminator");
            break;
        case 3010:
        case 3011:
            // The setting has to change before configsave(), which writes the current values of
            // the globals.
            displaycursor = code == 3010;
            configsave();
            select(ev, code == 3010 ? "arrowon" : "arrowoff");
            if (o && o->altmodel3) ScaleSprite(o->altmodel3, 4, 4);
            break;
        case 1010:
        case 1011:
            // Rewinds the "display_restart" objects to their first stage each time the display
            // mode is chosen.
            for (object3d& r : objects)
                if (r.name == "display_restart") resetobjectstage(&r);
            isfullscreen = code == 1011;
            configsave();
            select(ev, code == 1011 ? "fullscreen" : "windowed");
            if (o && o->altmodel3) ScaleSprite(o->altmodel3, 4, 4);
            break;
        case 1020:
        case 1021:
        case 1022:
            // Codes 1020, 1021 and 1022 store difficulty 0, 1 and 2, the same mapping readevent()
            // uses to show the current choice.
            if (currentplayerprofile) currentplayerprofile->difficulty = code - 1020;
            saveplayerprofiles();
            select(ev, code == 1020 ? "easy" : code == 1021 ? "medium" : "hard");
            break;
        case 1008: storymapchoice(ev); break;
        case 10:
            levelskips = std::atoi(ev.parameter.c_str());
            sendallstages("terminator");
            break;
        case 1000: leveltarget = ev.parameter; break;
        case 1002: swapspotclick(ev); break;
        case 1003: swapspotover(ev); break;
        case 15: {
            const int file = OpenFile(Str(ev.parameter));
            if (file) {
                CloseFile(file);
                exiting = 1;
            }
            break;
        }
        // Known actions with nothing to do here; listing them keeps them from being logged as
        // unknown below.
        case 3:
        case 1007: break;
        default:
            if (code >= 1031 && code <= 1040) {
                if (enteringname) break;
                select(ev, "profile");
                // Profiles 1 to 10 arrive as 1031 to 1040. The owner is selected before
                // menuaction() sees the event, and neither happens while a name is being typed.
                menuaction(ev);
            } else if (code > 0) {
                // A code of -1 stays silent here, since readevent() already logged its text when
                // the event was read.
                debuglog("Unknown action " + std::to_string(code));
            }
            break;
    }
}

void deleteevent(event3d* ev) {
    if (!ev) return;
    if (running) {
        // The event stays in memory until doevents() sweeps it, so the caller's reference holds.
        // Clearing the owner keeps it from pointing at an object that may be deleted next.
        ev->dead = 1;
        ev->owner = nullptr;
        return;
    }
    // Compared by address, so an equal-looking event elsewhere in the list is kept.
    events.remove_if([ev](const event3d& e) { return &e == ev; });
}

void deleteownerevents(const object3d* owner) {
    if (!owner) return;
    // Call this before the object's memory goes, so that no event is left pointing to it; the
    // events themselves are erased now or at the end of the running pass.
    for (event3d& ev : events)
        if (ev.owner == owner) ev.dead = 1, ev.owner = nullptr;
    if (!running) events.remove_if([](const event3d& e) { return e.dead != 0; });
}

void deleteevents() {
    if (running) {
        // Events added after this within the same pass are not marked, so an action can clear the
        // old screen's events and then build new ones.
        for (event3d& ev : events) ev.dead = 1, ev.owner = nullptr;
        return;
    }
    events.clear();
}

void forgetevents() {
    // Unlike deleteevents(), this empties the list even if a walk is under way, so it must not be
    // called from an action.
    events.clear();
    lastmousedown = 0;
    helppage = creditspage = 0;
    running = 0;
}

}  // namespace ptep
