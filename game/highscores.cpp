// game/highscores.cpp: the high-score table and its file "highscores.txt"
// ("!easy", up to ten "name,score" lines, "!medium", ..., "!hard", ...), the
// score screen, and the world table shown as the scrolling hall of fame.
#include <algorithm>
#include <cctype>

#include "engine3d/scene/entity_commands.h"
#include "game/events.h"
#include "game/game.h"
#include "game/hud.h"
#include "game/objects.h"
#include "game/profiles.h"
#include "io/filesystem.h"
#include "io/streams.h"
#include "language/str.h"
#include "language/system_commands.h"

namespace ptep {

// Scores of all three difficulties live in one unsorted vector, and the rank table
// highscores(rank, difficulty) holds 1-based positions in it, with 0 for an empty rank. Loading
// and adding change the vector and then call sorthighscoress to refill the ranks; saving and the
// score screen read through the ranks. A position is good only until the vector changes, so a new
// caller has to keep that order. The scrolling hall of fame is separate: it prints from hs_names
// and hs_scores and leaves the vector alone.
std::vector<highscore> highscoretable;
// Runs from 1 to 3: a profile's difficulty, held to 0 to 2, plus one.
int shownscoretable = 1;

namespace {

const char* const kScoreFile = "highscores.txt";
// Entries read from a file beyond this are dropped: a table of ten per
// difficulty has no use for thousands.
constexpr int kMaxEntries = 300;

void addentry(const std::string& name, int score, int difficulty) {
    highscoretable.push_back({name, score, difficulty, 0});
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A name as the file can hold it: no comma (it ends the name) and no line break.
std::string filename(const std::string& name) {
    std::string out;
    // The cast matters where char is signed: a byte above 127 would turn negative and be dropped
    // as a control character.
    for (char c : name)
        if (c != ',' && static_cast<unsigned char>(c) >= 32) out += c;
    // The limit is in bytes, the same one highscoresload applies, so a name written here is not
    // cut or flagged for its length when read back.
    return out.substr(0, size_t(kMaxNameLength));
}

std::string stage(int duration, float x, float y) {
    return "duration=\"" + std::to_string(duration) + "\" start_x=\"" + std::to_string(x) + "\" start_y=\"" +
           std::to_string(y) + "\" end_x=\"" + std::to_string(x) + "\" end_y=\"" + std::to_string(y) + "\"";
}

}  // namespace

// Only the easy table gets entries; medium and hard stay empty. The caller has to sort afterwards.
void makedefaulthighscore() {
    addentry("Quillo", 5000, 1);
    addentry("Hulmer", 4000, 1);
    addentry("Velka", 3000, 1);
    addentry("Mr. Tollo", 2000, 1);
    addentry("Oderon", 1000, 1);
}

void sorthighscoress() {
    // Marks left from an earlier sort would hide their entries from this one.
    for (highscore& h : highscoretable) h.placed = 0;
    for (int d = 1; d <= 3; ++d)
        for (int r = 1; r <= 10; ++r) {
            int best = -1;
            for (int i = 0; i < int(highscoretable.size()); ++i) {
                const highscore& h = highscoretable[size_t(i)];
                if (h.placed || h.difficulty != d) continue;
                // On equal scores the strict comparison keeps the earlier entry: 50, 70, 70 ranks
                // positions 2, 3, 1.
                if (best < 0 || h.score > highscoretable[size_t(best)].score) best = i;
            }
            // With no entry left, -1 becomes 0, the empty rank. Entries past the tenth get no
            // rank, so they are neither shown nor saved.
            highscores(r, d) = best + 1;
            if (best >= 0) highscoretable[size_t(best)].placed = 1;
        }
}

void highscoresload() {
    highscoretable.clear();
    const int file = ReadFile(Str(getappdir(kScoreFile)));
    // A file that does not open is not marked unsound; the defaults simply take its place.
    if (!file) {
        makedefaulthighscore();
        sorthighscoress();
        return;
    }
    // A fault clears sound but reading goes on, so the good lines survive. Entries ahead of the
    // first header count as easy.
    bool sound = true, header = false;
    int difficulty = 1;
    int count[4] = {0, 0, 0, 0};
    while (!Eof(file)) {
        const std::string line = Str(ReadLine(file)).str();
        if (line.find("!easy") != std::string::npos) {
            difficulty = 1, header = true;
        } else if (line.find("!medium") != std::string::npos) {
            difficulty = 2, header = true;
        } else if (line.find("!hard") != std::string::npos) {
            difficulty = 3, header = true;
        } else if (line.find_first_not_of(" \t\r") != std::string::npos) {
            const size_t comma = line.find(',');
            int score = 0;
            // The comma test must come first: npos + 1 wraps to 0, and the whole line would be
            // parsed as the score.
            if (comma == std::string::npos || !parsesaveint(line.substr(comma + 1), score) || score < 0 ||
                int(highscoretable.size()) >= kMaxEntries) {
                sound = false;
                continue;
            }
            std::string name = line.substr(0, comma);
            if (int(name.size()) > kMaxNameLength) {
                name.resize(size_t(kMaxNameLength));
                sound = false;
            }
            if (++count[difficulty] > 10) sound = false;  // the file never holds more than ten
            // Surplus entries are still added, so the ranking, not the file order, decides which
            // ten count.
            addentry(name, score, difficulty);
        }
    }
    CloseFile(file);
    // An empty file has no bad line to report and is caught here.
    if (!header) sound = false;
    if (!sound) marksaveunsound(kScoreFile);
    sorthighscoress();
}

void highscoressave() {
    const int file = beginsavefile(kScoreFile);
    if (!file) return;
    static const char* const kHeaders[] = {"", "!easy", "!medium", "!hard"};
    for (int d = 1; d <= 3; ++d) {
        WriteLine(file, Str(kHeaders[d]));
        for (int r = 1; r <= 10; ++r) {
            const int i = highscores(r, d);
            // Skips empty ranks, which are 0, and positions outside the vector.
            if (i < 1 || i > int(highscoretable.size())) continue;
            const highscore& h = highscoretable[size_t(i - 1)];
            WriteLine(file, Str(filename(h.name) + "," + std::to_string(h.score)));
        }
    }
    finishsavefile(file, kScoreFile);
}

void addtohighscores() {
    if (!currentplayerprofile) return;
    // Each difficulty keeps its own table.
    addentry(currentplayerprofile->name, currentplayerprofile->pendingscore,
             std::clamp(currentplayerprofile->difficulty, 0, 2) + 1);
    // Cleared once filed, so the same points cannot be entered twice.
    currentplayerprofile->pendingscore = 0;
    sorthighscoress();
}

void showscoresselect(int difficulty) { shownscoretable = std::clamp(difficulty, 1, 3); }

void displayhighscoresupdate() {
    if (!findobjectbymodel("highscorebacking")) return;
    // Actions 3004 to 3006 belong to tables 1 to 3. Once a live one is selected, the opening
    // choice below is skipped and shownscoretable stays as it is.
    bool tab = false;
    for (event3d& ev : events)
        if (!ev.dead && ev.owner && ev.owner->selected && ev.action >= 3004 && ev.action <= 3006) tab = true;
    if (!tab) {
        // Entries are filed by difficulty: the screen opens on the table of
        // the player's own difficulty (easy without a profile), so that a
        // score just added after a game over is in view.
        const int own = currentplayerprofile ? std::clamp(currentplayerprofile->difficulty, 0, 2) + 1 : 1;
        for (event3d& ev : events)
            if (!ev.dead && ev.owner && ev.action == 3003 + own) {
                ev.owner->selected = 1;
                ev.owner->selection = "scores";
                if (ev.owner->altmodel3) ShowEntity(ev.owner->altmodel3);
                shownscoretable = own;
                break;
            }
    }
    for (int r = 1; r <= 10; ++r) {
        const int i = highscores(r, shownscoretable);
        if (i < 1 || i > int(highscoretable.size())) continue;
        const highscore& h = highscoretable[size_t(i - 1)];
        // Rank 1 lands at 40 and rank 10 at -32; rank 6 gives exactly 0 and needs the nudge below.
        float y = float(48 - 8 * r);
        if (y == 0) y = 0.01f;  // an attach offset of 0 would not attach
        const float at = playerprofiley + y;
        printtext3d("blue1", upper(h.name), 3, -1, 0, stage(3, -45, at), "", "", 0, 0, 0, 2, 0, -900, y);
        printtext3d("blue1", std::to_string(h.score), 3, -1, 0, stage(3, 45, at), "", "", 0, 0, 0, 3, 0, -900, y);
    }
}

// ---------------------------------------------------------------- world table

void createhighscorefile() {
    static const char* const kNames[] = {"QUILLO", "HULMER", "VELKA", "MR.}TOLLO", "ODERON"};
    for (int i = 1; i <= 5; ++i) {
        hs_names(i) = kNames[i - 1];
        hs_scores(i) = 30000 - 5000 * i;
    }
}

void dohighscorefile(const std::string& name) {
    worldname = name;
    createhighscorefile();
}

void printhighscores() {
    // Every line climbs from below the bottom edge to above the top edge,
    // then returns unseen and climbs again; lines start one after another.
    auto roll = [](const std::string& font, const std::string& text, float scale, float spacing, float x,
                   int justify, int dormant) {
        // The scale widens the path, so larger text starts farther out: scale 5 runs from -80 to
        // 80.
        const std::string bottom = std::to_string(-75 - scale), top = std::to_string(75 + scale);
        const std::string xs = std::to_string(x);
        const std::string up = "dormant=\"" + std::to_string(dormant) + "\" duration=\"300\" start_x=\"" + xs +
                               "\" start_y=\"" + bottom + "\" end_x=\"" + xs + "\" end_y=\"" + top +
                               "\" start_alpha=\"1.1\" end_alpha=\"1\" repeat_start=\"1\"";
        const std::string back = "duration=\"450\" start_x=\"" + xs + "\" start_y=\"" + top + "\" end_x=\"" + xs +
                                 "\" end_y=\"" + bottom + "\" start_alpha=\"-1\" end_alpha=\"0\" repeat_end=\"1\"";
        printtext3d(font, text, scale, spacing, 0, up, back, "", 0, 0, 0, justify, 0, -900, 0);
    };
    // The title waits 30, the first world 80 and its rows 105 to 205, the next world 255.
    int dormant = 30;
    roll("red1", "HALL}OF}FAME", 5, -1.2f, 0, 1, dormant);
    static const char* const kTitles[] = {"MARLU}BOTTOM", "GLIMMERFISH}FIELDS", "BLUE}ABYSS"};
    for (const char* title : kTitles) {
        dormant += 50;
        roll("red1", title, 4, -1.2f, 0, 1, dormant);
        for (int i = 1; i <= 5; ++i) {
            dormant += 25;
            // All three parts share scale and dormant time, so they cover the same path together
            // and the row stays level.
            roll("blue1", std::to_string(i) + ".", 3, -1, -80, 2, dormant);
            roll("blue1", "}" + hs_names(i), 3, -1, -72, 2, dormant);
            roll("blue1", std::to_string(hs_scores(i)), 3, -1, 80, 3, dormant);
        }
    }
}

}  // namespace ptep
