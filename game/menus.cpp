// game/menus.cpp: profiles, high scores, configuration, 3D texts and the
// heads-up display are still to come. Until then the game runs with no
// profile, default settings and no on-screen texts.
#include "game/game.h"

namespace ptep {

playerprofile* currentplayerprofile = nullptr;

void configload() {}
void configsave() {}
void loadplayerprofiles() {}
void saveplayerprofiles() {}
void playerprofileupdate() {}
void displayhighscoresupdate() {}
void dohighscorefile(const std::string& name) { worldname = name; }
void addtohighscores() {}
void printhighscores() {}
void loadfont3d(const std::string& face, const std::string& name) {}
void maketext3d() {}
void dolevelcounter() {}
void updatescore(int force) {}
void updatehearts(int force) {}
void updatelives(int force) {}
void makeleveltimerdisplay(int seconds) {}
void erasehud() {}
void addpermanentsprite(const std::string& path, float x, float y, float w, float h) {}
void addloadingsprite() {}
void addgameoversprite() {}
void addpausesprite(const std::string& name, float x, float y, float w, float h, int action, float value,
                    const std::string& entityname, float scale) {}
void addpausepointer() {}
void keeppausespritesinview() {}
void destroypausesprites() {}
void createintrotext() {}
void applynextlevelpreselection() {}
int masteredfirstthreeworlds() { return 0; }
std::string storymodelname(const std::string& name) { return name; }

}  // namespace ptep
