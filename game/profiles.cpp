// game/profiles.cpp: profiles, high scores, configuration and progress are
// still to come. Until then the game runs with no profile and default settings.
#include "game/game.h"

namespace ptep {

playerprofile* currentplayerprofile = nullptr;

void configload() {}
void configsave() {}
void loadplayerprofiles() {}
void saveplayerprofiles() {}
void playerprofileupdate() {}
void playerprofileenterupdate() {}
void createplayerprofiletext() {}
void displayhighscoresupdate() {}
void dohighscorefile(const std::string& name) { worldname = name; }
void addtohighscores() {}
void printhighscores() {}
void applynextlevelpreselection() {}
int masteredfirstthreeworlds() { return 0; }
int velkaavailable() { return 1; }
int mrtolloavailable() { return 1; }
int hulmeravailable() { return 1; }
std::string storymodelname(const std::string& name) { return name; }

}  // namespace ptep
