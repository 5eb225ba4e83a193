// game/profiles.h: what the game keeps between runs (configuration, player
// profiles with per-level progress, high scores), the progress rules and the
// profile and high-score screens.
#pragma once

#include <list>
#include <string>
#include <vector>

namespace ptep {

struct event3d;

struct playerprofile {
    std::string name;
    int introseen = 0;
    int difficulty = 1;  // 0 easy, 1 medium, 2 hard
    int messageshown = 0;
    int masteredshown = 0;
    // Level status by level number 1..20 (index 0 unused): 0 not finished,
    // 1 finished, 2 finished with every heart.
    std::vector<int> prehistoric = std::vector<int>(21, 0);
    std::vector<int> medieval = std::vector<int>(21, 0);
    std::vector<int> future = std::vector<int>(21, 0);
    std::vector<int> bonus = std::vector<int>(21, 0);
    // 0 or fewer: refilled to 8 - 2 x difficulty when the next level file loads.
    int lives = 0;
    int played = 0;
    int pendingscore = 0;  // score collected since the last high-score entry
};
extern std::list<playerprofile> playerprofiles;  // in list (file) order
extern playerprofile* currentplayerprofile;

// One line of the profile list screen.
struct playerprofiletext {
    playerprofile* profile = nullptr;
    float unused = 0;
    float yoffset = 0;
    int editing = 0;
    int blink = 0;
};
extern std::list<playerprofiletext> playerprofiletexts;

struct highscore {
    std::string name;
    int score = 0;
    int difficulty = 1;  // 1..3
    int placed = 0;      // taken by a rank while sorting
};
// Every entry, also those beyond the ten ranks of their difficulty. The
// array `highscores(rank, difficulty)` holds the 1-based position in this
// list of the entry at that rank (0: none).
extern std::vector<highscore> highscoretable;

// Longest profile name the name entry takes; longer names in a file are cut.
constexpr int kMaxNameLength = 12;
// Most profiles the list keeps (the select buttons go up to ten).
constexpr int kMaxProfiles = 10;

// ---------------------------------------------------------------- save files
// A save file is written to name + ".tmp" in the save folder, forced to the
// disk and renamed over the old file only once it is complete. A file that
// did not read back soundly is copied to name + ".bak" before it is first
// replaced. A save that cannot be written whole keeps the old file, and the
// game says it could not save (standard error and the debug log).
int beginsavefile(const std::string& name);     // 0 when saving is off or fails
bool finishsavefile(int stream, const std::string& name);  // false: the old file stays
void marksaveunsound(const std::string& name);  // remembered until the next save of it
// A whole decimal number of at most nine digits with an optional minus sign,
// blanks and a carriage return around it allowed; false for anything else.
bool parsesaveint(const std::string& line, int& value);
// Replaces a file by another; tests put a failing one here to stand for a
// save cut short between writing and renaming. Returns 0 on success.
extern int (*savefilerename)(const std::string& from, const std::string& to);

// ---------------------------------------------------------------- configuration
void configload();
void configsave();

// ---------------------------------------------------------------- profiles
void loadplayerprofiles();
void saveplayerprofiles();
// A profile out of lives gets 8 - 2 x difficulty (done as a level file loads).
void refillprofilelives(playerprofile* profile);
// Selects the profile at a 1-based position (nothing when there is none).
void selectplayerprofile(int number);
// The 1-based position of the selected profile, 0 when none.
int selectedplayerprofile();
int playerprofileexists(int number);
int countplayerprofiles();
playerprofile* playerprofileat(int number);
// Action select_profile + n.
void selectprofilefrom(int number);

// Profile list screen.
void createplayerprofiletext();
void noprofiletext();
int playerprofiletextcount();
void playerprofileupdate();
void playerprofilemenunew();
void playerprofilemenudelete();
void playerprofilemenuedit();
int anyplayerprofilesediting();
// Name entry screen.
extern std::string playerprofileentered;  // the name typed so far
void playerprofileenterupdate();
void playerprofileenterokhit();
void playerprofileentercancelhit();
// Applies one key code to a name being typed; returns 1 for a confirming key.
int playerprofiletypekey(std::string& name, int key);

// ---------------------------------------------------------------- high scores
void highscoresload();
void highscoressave();
void makedefaulthighscore();
void addtohighscores();
void sorthighscoress();
void displayhighscoresupdate();
void showscoresselect(int difficulty);
extern int shownscoretable;  // 1..3, the table the score screen shows
void dohighscorefile(const std::string& name);
void createhighscorefile();
void printhighscores();

// ---------------------------------------------------------------- progress
int prehistoricavailable(int number);
int medievalavailable(int number);
int futureavailable(int number);
int bonusavailable(int number);
int prehistoriccomplete(int number);
int medievalcomplete(int number);
int futurecomplete(int number);
int bonuscomplete(int number);
int prehistoricsupercomplete(int number);
int medievalsupercomplete(int number);
int futuresupercomplete(int number);
int bonussupercomplete(int number);
int buttonlocked(const std::string& model);
int buttoncomplete(const std::string& model);
int buttonsupercomplete(const std::string& model);
int buttonglow(const std::string& model);
int masteredfirstthreeworlds();
int velkaavailable();
int mrtolloavailable();
int hulmeravailable();
// The model a story-map name stands for with the current profile.
std::string storymodelname(const std::string& name);
// Records a won level of era 1..4 (prehistoric, medieval, future, bonus):
// 2 with every heart collected, else 1; a 2 is never lowered.
void recordlevelwon(int era, int number, int allhearts);
void preselectitem(int zone, int number);
void applynextlevelpreselection();

// ---------------------------------------------------------------- menus
// The profile, score, comic and page actions of the menus.
void menuaction(event3d& ev);
// Help and credits pages and the name entry's cancel button (each tick).
void menupagerules();

}  // namespace ptep
