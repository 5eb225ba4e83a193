// game/profilescreens.cpp: the screens of the main menu built in code: the
// name entry, the profile list with its new / delete / edit buttons, the help
// and credits pages, and the dispatcher of the menu actions that belong to
// them.
#include <algorithm>
#include <cctype>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "input/input.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

// Runs the name entry, the profile list and the help and credits pages of the main menu.
// playerprofileupdate does the repeated work: it feeds typed keys to the open name entry or to the
// list line being edited, fades the overlay and prints the names afresh, while menupagerules shows
// the current page and its arrows. menuaction turns button codes into calls that change
// playerprofiles and currentplayerprofile. The list lines hold pointers into playerprofiles, so
// they must be rebuilt whenever a profile is removed.
std::list<playerprofiletext> playerprofiletexts;
std::string playerprofileentered;

namespace {

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The first object whose name or model matches wins. The other functions also use it as the test
// for which screen is open, by looking for that screen's backing object.
object3d* objectnamed(const std::string& name) {
    for (object3d& o : objects)
        if (o.name == name || o.model == name) return &o;
    return nullptr;
}

// A one-stage text that lives three ticks (it is printed again every tick).
std::string holdstage(float x, float y) {
    const std::string xs = std::to_string(x), ys = std::to_string(y);
    return "duration=\"3\" start_x=\"" + xs + "\" start_y=\"" + ys + "\" end_x=\"" + xs + "\" end_y=\"" + ys + "\"";
}

// The dim overlay behind a profile name being edited. It is kept as a stage
// object without stages, so that it goes with the level section like
// everything else on the screen.
void updatedimoverlay(bool editing) {
    // The overlay object is made the first time editing starts and is reused as long as it stays
    // in the object list. It starts at alpha 0 so that it fades in.
    object3d* o = objectnamed("profiledimoverlay");
    if (!o && editing && pivot1) {
        int sprite = brightsprite(LoadSprite(Str("sprites\\black.png"), 2 | 48, pivot1));
        if (!sprite) sprite = brightsprite(CreateSprite(pivot1));
        ScaleSprite(sprite, -100, 75);
        PositionEntity(sprite, 0, 0, 0);
        EntityOrder(sprite, -250);
        EntityAlpha(sprite, 0.5f);
        HideEntity(sprite);
        o = &objects.emplace_back();
        o->name = o->model = "profiledimoverlay";
        o->entity = sprite;
        o->alpha = 0;
    }
    if (!o || !o->entity) return;
    // Each call moves alpha by 0.05, so the full 0.6 takes about twelve calls and fading out takes
    // as many. At 0 the sprite is hidden.
    o->alpha = editing ? std::min(0.6f, o->alpha + 0.05f) : std::max(0.0f, o->alpha - 0.05f);
    if (o->alpha > 0.1f) EntityFX(o->entity, 17);
    if (o->alpha <= 0) {
        HideEntity(o->entity);
    } else {
        EntityAlpha(o->entity, o->alpha);
        ShowEntity(o->entity);
    }
}

// Sets a stage object's x on its current stage (9999 puts it off screen).
void placex(object3d& o, float x) {
    if (!o.stage) return;
    o.stage->startx = x;
    o.stage->endx = x;
}

// "help7" gives 7 for prefix "help"; -1 when the rest is not a number.
int pagenumber(const std::string& name, const std::string& prefix) {
    // Takes one or two digits after the prefix: "help11" gives 1, then 1 * 10 + 1 = 11. A bare
    // "help", "help123" and "helpforward0" all give -1.
    if (name.size() <= prefix.size() || name.size() > prefix.size() + 2 || name.compare(0, prefix.size(), prefix))
        return -1;
    int n = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

// Hiding takes effect at once, but showing can be put off, so the caller has to keep asking until
// the stage has begun.
void showobject(object3d& o, bool shown) {
    // A page whose stage has not begun yet stays hidden until it does.
    if (shown && (!o.stage || o.stage->elapsed <= 0)) return;
    for (int e : {o.entity, o.altmodel1})
        if (e) shown ? ShowEntity(e) : HideEntity(e);
}

}  // namespace

// ---------------------------------------------------------------- name typing

int playerprofiletypekey(std::string& name, int key) {
    // Return confirms only a name that has something in it. Callers add their own minimum of two
    // letters.
    if (key == 10 || key == 13) return name.empty() ? 0 : 1;
    if (key == 8) {
        if (!name.empty()) name.pop_back();
        return 0;
    }
    // The bounds on key keep the argument of isalnum valid. Letters are stored in upper case, and
    // once twelve characters are in, further ones are dropped.
    if (key > 0 && key < 128 && std::isalnum(key) && int(name.size()) < kMaxNameLength)
        name += char(std::toupper(key));
    return 0;
}

void playerprofileenterupdate() {
    if (!objectnamed("enternamebacking")) return;
    for (int key = GetKey(); key; key = GetKey())
        if (playerprofiletypekey(playerprofileentered, key)) {
            playerprofileenterokhit();
            // A confirmed name may have closed the screen, so the backing is looked up again
            // before more keys are taken from the queue.
            if (!objectnamed("enternamebacking")) return;
        }
    if (!playerprofileentered.empty())
        printtext3d("blue1", playerprofileentered, 4, -1, 0, holdstage(0, -1.5f), "", "", 0, 0, 0, 1, 0, -400, 0);
}

void playerprofileenterokhit() {
    // The button and the Return key both end here, so this one test refuses a one-letter name for
    // either of them.
    if (playerprofileentered.size() < 2) return;
    // A std::list never moves its elements, so the pointers held by the list lines and by
    // currentplayerprofile stay valid when one is added.
    playerprofile& p = playerprofiles.emplace_back();
    p.name = playerprofileentered;
    p.difficulty = 1;
    currentplayerprofile = &p;
    playerprofileentered.clear();
    sendallstages("terminator");
    // The start-up flag picks the value here, so it may be cleared only afterwards.
    endlevelskips = playerprofileenterfromstart ? -10 : -8;
    playerprofileenterfromstart = 0;
    enteringnamedone = 1;
}

void playerprofileentercancelhit() {
    // loadplayerprofiles sets this flag when it ends with no profile, and then there is nobody to
    // go back to.
    if (playerprofileenterfromstart) return;
    playerprofileentered.clear();
    sendallstages("terminator");
    endlevelskips = -8;
}

// ---------------------------------------------------------------- profile list

void createplayerprofiletext() {
    // Adds one line per call, for the first profile that has none, so callers repeat it to fill
    // the list. The offset is worked out after the line is added: the first gets 48 - 8 = 40, the
    // second 32, the third 24.
    for (playerprofile& p : playerprofiles) {
        const bool has = std::any_of(playerprofiletexts.begin(), playerprofiletexts.end(),
                                     [&p](const playerprofiletext& t) { return t.profile == &p; });
        if (has) continue;
        playerprofiletext& t = playerprofiletexts.emplace_back();
        t.profile = &p;
        t.yoffset = float(48 - 8 * playerprofiletextcount());
        return;
    }
}

void noprofiletext() { playerprofiletexts.clear(); }

int playerprofiletextcount() { return int(playerprofiletexts.size()); }

int anyplayerprofilesediting() {
    return std::any_of(playerprofiletexts.begin(), playerprofiletexts.end(),
                       [](const playerprofiletext& t) { return t.editing != 0; });
}

void playerprofileupdate() {
    playerprofileenterupdate();
    const int count = countplayerprofiles();
    // Actions 1031 to 1040 stand for list positions 1 to 10. With three profiles, 1033 gives 3 and
    // is left alone, while 1034 gives 4 and its owner is silenced.
    for (event3d& ev : events)
        if (ev.owner && ev.action >= 1031 && ev.action <= 1040 && ev.action - 1030 > count) ev.owner->silent = 1;

    // Editing ends with the profile screen (a text left marked would keep
    // every menu click ignored).
    if (!objectnamed("profilebacking"))
        for (playerprofiletext& t : playerprofiletexts) t.editing = 0;
    // A name being edited takes the typed keys; Return with two letters or
    // more ends the editing.
    playerprofiletext* editing = nullptr;
    for (playerprofiletext& t : playerprofiletexts)
        if (t.editing) editing = &t;
    // The name entry has already emptied the key queue when it is open, so the list takes keys
    // only without it.
    if (editing && editing->profile && !objectnamed("enternamebacking")) {
        for (int key = GetKey(); key; key = GetKey())
            if (playerprofiletypekey(editing->profile->name, key) && editing->profile->name.size() >= 2)
                editing->editing = 0;
    }
    // This comes before the screen test below, so the flag is still cleared and the overlay still
    // fades out after the profile screen has gone.
    enteringname = anyplayerprofilesediting();
    updatedimoverlay(enteringname != 0);

    if (!objectnamed("profilebacking")) return;
    for (playerprofiletext& t : playerprofiletexts) {
        if (!t.profile) continue;
        std::string text = upper(t.profile->name);
        int order = -900;
        if (t.editing) {
            ++t.blink;
            // The cursor changes every 15 ticks between "^" and "@". The added characters also
            // keep a line being edited from counting as empty, so a new profile without a name
            // still shows its cursor.
            text = "@" + text + ((t.blink / 15) % 2 == 0 ? "^" : "@");
            order = -1000;
        }
        if (text.empty()) continue;
        // The sixth line has offset 48 - 48 = 0, which is taken as 0.01 and gives -9.99. The first
        // line gives 40 - 10 = 30.
        const float attach = (t.yoffset == 0 ? 0.01f : t.yoffset) - 10;
        printtext3d("blue1", text, 4, -1, 0, holdstage(0, playerprofiley + attach), "", "", 0, 0, 0, 1, 0, order,
                    attach);
    }
}

// The new profile starts without a name and is selected at once. Its name is then typed straight
// into its line of the list, the only one left marked for editing.
void playerprofilemenunew() {
    if (countplayerprofiles() >= 9) return;
    playerprofile& p = playerprofiles.emplace_back();
    p.difficulty = 1;
    currentplayerprofile = &p;
    createplayerprofiletext();
    for (playerprofiletext& t : playerprofiletexts) t.editing = t.profile == &p;
}

void playerprofilemenudelete() {
    if (countplayerprofiles() <= 1 || !currentplayerprofile) return;
    DebugLog(Str("DELETETINGINGING "));
    // The position has to be read before the removal, because afterwards the pointer no longer
    // finds it.
    const int n = selectedplayerprofile();
    playerprofiles.remove_if([](const playerprofile& p) { return &p == currentplayerprofile; });
    currentplayerprofile = nullptr;
    const int texts = playerprofiletextcount();
    // The old lines may point at the removed profile, so all are dropped and as many are made
    // again as there are profiles left to fill them. This also closes the gap in their offsets.
    noprofiletext();
    for (int i = 0; i < texts && i < countplayerprofiles(); ++i) createplayerprofiletext();
    // Deleting the third profile selects the second. Deleting the first selects the one that has
    // moved up into its place.
    selectplayerprofile(std::max(1, n - 1));
}

void playerprofilemenuedit() {
    for (playerprofiletext& t : playerprofiletexts) {
        t.editing = currentplayerprofile && t.profile == currentplayerprofile;
        t.blink = 0;
    }
}

void selectprofilefrom(int number) {
    // An empty position leaves the present selection and its highlight untouched. Otherwise all
    // the profile buttons are cleared first, so that just the chosen position ends up marked.
    if (!playerprofileexists(number)) return;
    for (event3d& ev : events) {
        if (ev.dead || !ev.owner || ev.action < 1031 || ev.action > 1040) continue;
        ev.owner->selected = 0;
        if (ev.owner->altmodel3) HideEntity(ev.owner->altmodel3);
    }
    selectplayerprofile(number);
    for (event3d& ev : events)
        if (!ev.dead && ev.owner && ev.action == 1030 + number) {
            ev.owner->selected = 1;
            ev.owner->selection = "profile";
            if (ev.owner->altmodel3) ShowEntity(ev.owner->altmodel3);
        }
}

// ---------------------------------------------------------------- menu pages

void menupagerules() {
    for (object3d& o : objects) {
        const std::string& n = o.name;
        // Each arrow is moved away at its end of the range: forward on help page 11 or credits
        // page 4, back on page 0.
        if (n == "helpforward0") placex(o, helppage == 11 ? 9999.0f : 20.0f);
        else if (n == "creditsforward0") placex(o, creditspage == 4 ? 9999.0f : 20.0f);
        else if (n == "helpback0") placex(o, helppage == 0 ? 9999.0f : -20.0f);
        else if (n == "creditsback0") placex(o, creditspage == 0 ? 9999.0f : -20.0f);
        else if (n == "enternamecancel0") {
            if (playerprofileenterfromstart) {
                placex(o, 9999);
                showobject(o, false);
                if (o.entity) ScaleEntity(o.entity, 0, 10, 1);
            }
        } else {
            const int help = pagenumber(n, "help"), credits = pagenumber(n, "credits");
            // An object that is no page gives -1 for both numbers, so its visibility is not
            // touched.
            if (help >= 0 && help <= 11) showobject(o, help == helppage);
            if (credits >= 0 && credits <= 4) showobject(o, credits == creditspage);
        }
    }
}

// ---------------------------------------------------------------- actions

void menuaction(event3d& ev) {
    const int code = ev.action;
    switch (code) {
        case 3001: playerprofilemenuedit(); break;
        case 3002: playerprofilemenudelete(); break;
        case 3003: playerprofilemenunew(); break;
        case 3004:
        case 3005:
        // Codes 3004 to 3006 become score tables 1 to 3.
        case 3006: showscoresselect(code - 3003); break;
        case 3016: playerprofileenterokhit(); break;
        case 3017: playerprofileentercancelhit(); break;
        case 2006: comicdone(); break;
        case 1005: showcomic(ev.parameter); break;
        case 14: noprofiletext(); break;
        default:
            if (code >= 1031 && code <= 1040) selectprofilefrom(code - 1030);
            break;
    }
}

}  // namespace ptep
