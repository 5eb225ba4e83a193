// game/profiles.h: what the game keeps between runs (configuration, player
// profiles with per-level progress, high scores), the progress rules and the
// profile and high-score screens.
#pragma once

#include <string>
#include <vector>

namespace ptep {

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
    int lives = 6;
    int played = 0;
    int pendingscore = 0;
};
extern playerprofile* currentplayerprofile;

// Configuration.
void configload();
void configsave();

// Profiles and their screens.
void loadplayerprofiles();
void saveplayerprofiles();
void playerprofileupdate();
void playerprofileenterupdate();
// Adds a profile-list text for the first profile without one.
void createplayerprofiletext();

// High scores.
void displayhighscoresupdate();
void dohighscorefile(const std::string& name);
void addtohighscores();
void printhighscores();

// Progress.
void applynextlevelpreselection();
int masteredfirstthreeworlds();
int velkaavailable();
int mrtolloavailable();
int hulmeravailable();
// The model a story-map name stands for with the current profile.
std::string storymodelname(const std::string& name);

}  // namespace ptep
