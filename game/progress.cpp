// game/progress.cpp: what the selected profile has opened: levels of each
// era, the bonus era, the three extra characters, the story-map buttons and
// messages, and the level preselected on the story map after a level.
#include <algorithm>
#include <cctype>

#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/game.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

namespace {

// Works out what the selected profile has opened from its level states each time it is asked.
// Levels, characters, story-map buttons and messages all go through status, which reads the vector
// that erastates picks. An era is its place in this table plus one, so the order here must match
// the cases in erastates. The button functions take the level number from the levelcount counters,
// which must already stand at the button in question. recordlevelwon writes the states, and
// preselectitem marks a level on the map.
const char* const kEras[] = {"prehistoric", "medieval", "future", "bonus"};

// The state vector of era 1..4 of the selected profile, null without one.
std::vector<int>* erastates(int era) {
    playerprofile* p = currentplayerprofile;
    if (!p) return nullptr;
    switch (era) {
        case 1: return &p->prehistoric;
        case 2: return &p->medieval;
        case 3: return &p->future;
        case 4: return &p->bonus;
        default: return nullptr;
    }
}

// With no profile, or a number outside 1 to 20, the answer is 0, the same as an unfinished level.
// Callers can therefore ask about any number.
int status(int era, int number) {
    const std::vector<int>* s = erastates(era);
    if (!s || number < 1 || number > 20 || size_t(number) >= s->size()) return 0;
    return (*s)[size_t(number)];
}

// A level opens once all those before it are finished: level 4 needs 1, 2 and 3. Level 1 has none
// before it and is open even without a profile. The bonus era opens as a whole.
int available(int era, int number) {
    if (era == 4) return bonusavailable(number);
    if (!currentplayerprofile) return number <= 1;
    for (int n = 1; n < number; ++n)
        if (!status(era, n)) return 0;
    return 1;
}

// The era a story-map model belongs to (1..4), 0 for none.
int modelera(const std::string& model) {
    // A title such as "text_medieval" also contains an era name, so titles are ruled out first.
    if (contains(model, "text")) return 0;
    for (int i = 0; i < 4; ++i)
        if (contains(model, kEras[i])) return i + 1;
    return 0;
}

// The place of the button being read within its era (the per-era counters).
int buttonnumber(int era) {
    switch (era) {
        case 1: return levelcountprehistoric;
        case 2: return levelcountmedieval;
        case 3: return levelcountfuture;
        case 4: return levelcountbonus;
        default: return 0;
    }
}

int charavailable(int era) {
    if (contains(currentxmlfile, "tutorial")) return 1;
    // Level 19 is enough in either finished state; level 20 is not asked for.
    return status(era, 19) != 0;
}

// The era of a level file and the number at its end.
int fileera(const std::string& file) {
    const std::string f = lower(file);
    for (int i = 0; i < 4; ++i)
        if (contains(f, kEras[i])) return i + 1;
    return 0;
}
int filenumber(const std::string& file) {
    // Takes the last run of digits, even with an extension after it: "medieval12.xml" gives 12. No
    // digits, or more than four, give 0, which also keeps stoi within range.
    size_t end = file.size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>(file[end - 1]))) --end;
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(file[start - 1]))) --start;
    if (start == end || end - start > 4) return 0;
    return std::stoi(file.substr(start, end - start));
}

}  // namespace

int prehistoricavailable(int number) { return available(1, number); }
int medievalavailable(int number) { return available(2, number); }
int futureavailable(int number) { return available(3, number); }
// The number is ignored: levels 1 to 19 of all three eras, 57 in all, must be finished.
int bonusavailable(int) {
    for (int era = 1; era <= 3; ++era)
        for (int n = 1; n <= 19; ++n)
            if (!status(era, n)) return 0;
    return 1;
}
int levelavailable(int era, int number) { return available(era, number); }

// These mean exactly state 1. A level finished with every heart has state 2 and answers only to
// the supercomplete functions.
int prehistoriccomplete(int number) { return status(1, number) == 1; }
int medievalcomplete(int number) { return status(2, number) == 1; }
int futurecomplete(int number) { return status(3, number) == 1; }
int bonuscomplete(int number) { return status(4, number) == 1; }
int prehistoricsupercomplete(int number) { return status(1, number) == 2; }
int medievalsupercomplete(int number) { return status(2, number) == 2; }
int futuresupercomplete(int number) { return status(3, number) == 2; }
int bonussupercomplete(int number) { return status(4, number) == 2; }

int buttonlocked(const std::string& model) {
    const int era = modelera(model);
    return era && !available(era, buttonnumber(era));
}
int buttoncomplete(const std::string& model) {
    const int era = modelera(model);
    return era && status(era, buttonnumber(era)) == 1;
}
int buttonsupercomplete(const std::string& model) {
    const int era = modelera(model);
    return era && status(era, buttonnumber(era)) == 2;
}
int buttonglow(const std::string& model) {
    const int era = modelera(model);
    if (!era || era == 4) return 0;
    const int n = buttonnumber(era);
    // Marks the next level to play: with 1 to 4 finished, level 5 glows. The last test matters for
    // a counter of 0, which would otherwise pass because level 1 is open.
    return available(era, n) && !status(era, n) && !available(era, n + 1);
}

int masteredfirstthreeworlds() {
    if (!currentplayerprofile || !bonusavailable(1)) return 0;
    // bonusavailable has already ruled out state 0 for levels 1 to 19, so a state of 1 is all that
    // is left to look for. Level 20 counts against the player only when it is finished without
    // every heart.
    for (int era = 1; era <= 3; ++era)
        for (int n = 1; n <= 20; ++n)
            if (status(era, n) == 1) return 0;
    return 1;
}

int velkaavailable() { return charavailable(1); }
int mrtolloavailable() { return charavailable(2); }
int hulmeravailable() { return charavailable(3); }

std::string storymodelname(const std::string& name) {
    if (contains(name, "empty")) {
        if (!modelera(name)) return name;
        if (buttonlocked(name)) return "story_llocked";
        if (buttonsupercomplete(name)) return "story_spticked";
        if (buttoncomplete(name)) return "story_tticked";
        return name;
    }
    playerprofile* p = currentplayerprofile;
    if (name == "storyinstructions") return p && p->played ? "prehistoric_story_lempty" : name;
    if (name == "storymessage") {
        if (!p) return "prehistoric_story_lempty";
        // Asking for the message also uses it up, because the flag is set as the model is
        // returned. A profile already mastered at the first call gets "masteredmessage", then
        // "supermessage" on the next, and after that the empty model.
        const int bonus = bonusavailable(1), mastered = masteredfirstthreeworlds();
        if (bonus && !mastered && !p->messageshown) {
            p->messageshown = 1;
            return "completemessage";
        }
        if (bonus && mastered && !p->messageshown) {
            p->messageshown = 1;
            return "masteredmessage";
        }
        if (mastered && !p->masteredshown) {
            p->masteredshown = 1;
            return "supermessage";
        }
        return "prehistoric_story_lempty";
    }
    return name;
}

void recordlevelwon(int era, int number, int allhearts) {
    std::vector<int>* states = erastates(era);
    if (!states || number < 1 || number > 20) return;
    int& s = (*states)[size_t(number)];
    s = std::max(s, allhearts ? 2 : 1);
}

void preselectitem(int zone, int number) {
    static const char* const kTitles[] = {"text_prehistoric", "text_medieval", "text_future", "text_bonus"};
    for (object3d& o : objects) {
        for (int i = 0; i < 4; ++i)
            if (o.name == kTitles[i] && o.entity) EntityAlpha(o.entity, i + 1 == zone ? 1.0f : 0.3f);
    }
    // The old selection is cleared on every object first, so only buttons matching the wanted
    // level are marked afterwards.
    for (object3d& o : objects) {
        o.selected = 0;
        if (o.altmodel3) HideEntity(o.altmodel3);
    }
    for (event3d& ev : events) {
        if (ev.dead || ev.action != 1008) continue;
        DebugLog(Str(ev.parameter));
        // The action's parameter names the level file, and both its era and its number must match.
        if (fileera(ev.parameter) != zone || filenumber(ev.parameter) != number || !ev.owner) continue;
        DebugLog(Str("YES " + std::to_string(number)));
        ev.owner->selected = 1;
        ev.owner->selection = ev.parameter;
        if (ev.owner->altmodel3) ShowEntity(ev.owner->altmodel3);
    }
}

void applynextlevelpreselection() {
    if (nextlevelzone < 1 || !contains(currentxmlfile, "mainmenu")) return;
    // A live 1008 action shows that there are level buttons to mark. One is enough, since
    // preselectitem goes through all the events itself. nextlevelzone is not changed here, so
    // another call selects again.
    for (const event3d& ev : events)
        if (!ev.dead && ev.action == 1008) {
            preselectitem(nextlevelzone, nextlevelnumber);
            return;
        }
}

}  // namespace ptep
