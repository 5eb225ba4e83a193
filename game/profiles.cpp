// game/profiles.cpp: the player profiles and their file
// "playerprofiles.txt": the selected position on the first line, then per
// profile a "!" line, name, difficulty, introseen, messageshown,
// masteredshown, lives, played, pending score and 80 level states
// (prehistoric, medieval, future, bonus; levels 1..20 each).
//
// A hand-edited or damaged file loads as far as it is sound: values out of
// their range take their defaults, a profile cut short keeps what was read,
// and the file is kept as a backup before it is first written over.
#include <algorithm>
#include <iterator>

#include "game/events.h"
#include "game/game.h"
#include "game/profiles.h"
#include "io/filesystem.h"
#include "io/streams.h"
#include "language/str.h"

namespace ptep {

std::list<playerprofile> playerprofiles;
playerprofile* currentplayerprofile = nullptr;

namespace {

const char* const kProfileFile = "playerprofiles.txt";

// A name as it is stored: one line, no more than the entry takes.
std::string storedname(const std::string& name, bool& sound) {
    std::string out;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 32) {
            if (c != '\r') sound = false;
            continue;
        }
        out += c;
    }
    if (int(out.size()) > kMaxNameLength) {
        out.resize(size_t(kMaxNameLength));
        sound = false;
    }
    return out;
}

// Reads the lines of one profile after its "!" line; false when the file
// ended before the profile was whole.
class profilereader {
public:
    profilereader(int file, bool& sound) : file_(file), sound_(sound) {}

    bool line(std::string& out) {
        if (Eof(file_)) {
            sound_ = false;
            return false;
        }
        out = Str(ReadLine(file_)).str();
        return true;
    }
    // An integer line within [low, high]; a line that is not one gives fallback.
    bool number(int& out, int low, int high, int fallback) {
        std::string text;
        if (!line(text)) return false;
        int v = 0;
        if (parsesaveint(text, v) && v >= low && v <= high) {
            out = v;
        } else {
            out = fallback;
            sound_ = false;
        }
        return true;
    }

private:
    int file_;
    bool& sound_;
};

void readprofile(int file, bool& sound) {
    profilereader in(file, sound);
    std::string name;
    if (!in.line(name)) return;
    playerprofile& p = playerprofiles.emplace_back();
    p.name = storedname(name, sound);
    constexpr int kBig = 999999999;
    if (!in.number(p.difficulty, 0, 2, 1)) return;
    if (!in.number(p.introseen, 0, 1, 0)) return;
    if (!in.number(p.messageshown, 0, 1, 0)) return;
    if (!in.number(p.masteredshown, 0, 1, 0)) return;
    if (!in.number(p.lives, 0, kBig, 0)) return;
    if (!in.number(p.played, 0, 1, 0)) return;
    if (!in.number(p.pendingscore, 0, kBig, 0)) return;
    for (std::vector<int>* era : {&p.prehistoric, &p.medieval, &p.future, &p.bonus})
        for (int level = 1; level <= 20; ++level)
            if (!in.number((*era)[size_t(level)], 0, 2, 0)) return;
}

}  // namespace

int countplayerprofiles() { return int(playerprofiles.size()); }

playerprofile* playerprofileat(int number) {
    if (number < 1 || number > countplayerprofiles()) return nullptr;
    return &*std::next(playerprofiles.begin(), number - 1);
}

int playerprofileexists(int number) { return playerprofileat(number) ? 1 : 0; }

void selectplayerprofile(int number) {
    if (playerprofile* p = playerprofileat(number)) currentplayerprofile = p;
}

int selectedplayerprofile() {
    int n = 1;
    for (playerprofile& p : playerprofiles) {
        if (&p == currentplayerprofile) return n;
        ++n;
    }
    return 0;
}

void refillprofilelives(playerprofile* profile) {
    if (profile && profile->lives <= 0) profile->lives = 8 - 2 * std::clamp(profile->difficulty, 0, 2);
}

int selectedprofilenumber() { return selectedplayerprofile(); }

void loadplayerprofiles() {
    highscoresload();
    playerprofiletexts.clear();
    playerprofiles.clear();
    currentplayerprofile = nullptr;
    const int file = ReadFile(Str(getappdir(kProfileFile)));
    if (!file) {
        playerprofileenterfromstart = 1;
        return;
    }
    bool sound = true;
    int selected = 0;
    if (!parsesaveint(Str(ReadLine(file)).str(), selected) || selected < 0) {
        sound = false;
        selected = 0;
    }
    while (!Eof(file)) {
        const std::string line = Str(ReadLine(file)).str();
        if (line.find('!') != std::string::npos) {
            if (countplayerprofiles() >= kMaxProfiles) {
                sound = false;
                break;
            }
            readprofile(file, sound);
        } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
            sound = false;  // stray text between profiles is skipped
        }
    }
    CloseFile(file);
    if (!sound) marksaveunsound(kProfileFile);
    if (playerprofiles.empty()) {
        // Nobody to play as: the main menu opens the name entry.
        playerprofileenterfromstart = 1;
        return;
    }
    // 0 and 1 give the first, a number beyond the list the last.
    currentplayerprofile = selected > countplayerprofiles() ? &playerprofiles.back() : playerprofileat(selected);
    if (!currentplayerprofile) currentplayerprofile = &playerprofiles.front();
}

void saveplayerprofiles() {
    highscoressave();
    const int file = beginsavefile(kProfileFile);
    if (!file) return;
    auto line = [file](const std::string& text) { WriteLine(file, Str(text)); };
    auto number = [&line](int v) { line(std::to_string(v)); };
    number(selectedplayerprofile());
    for (const playerprofile& p : playerprofiles) {
        bool ignored = true;
        line("!");
        line(storedname(p.name, ignored));
        for (int v : {p.difficulty, p.introseen, p.messageshown, p.masteredshown, p.lives, p.played, p.pendingscore})
            number(v);
        for (const std::vector<int>* era : {&p.prehistoric, &p.medieval, &p.future, &p.bonus})
            for (int level = 1; level <= 20; ++level) number((*era)[size_t(level)]);
    }
    finishsavefile(file, kProfileFile);
}

}  // namespace ptep
