// game/hud.cpp: 3D texts, the heads-up display, statistics, overlays and
// comics are still to come. Until then the game shows no on-screen texts.
#include "game/game.h"

namespace ptep {

void loadfont3d(const std::string& face, const std::string& name) {}
void loadtext3d() {}
object3d* printtext3d(const std::string& font, const std::string& text, float scale, float spacing, int stagger,
                      const std::string& stage1, const std::string& stage2, const std::string& stage3,
                      float unused1, float unused2, float unused3, int justify, int cosine, int order,
                      float attachy) {
    return nullptr;
}
headsup3d* maketext3d(headsup3d* display, const std::string& font, const std::string& text, float scale,
                      float spacing, int stagger, int duration, float startx, float starty, float startz, float endx,
                      float endy, float endz, float startalpha, float endalpha, int justify, int order) {
    return display;
}
void createstats(const std::string& title) {}
void initcomics(const std::string& folder, int flag) {}
void updatecomics() {}
void destroycomics() {}
void comicdone() {}
void showcomic(const std::string& parameter) {}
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

}  // namespace ptep
