// game/hud.h: 3D bitmap-font texts, the heads-up display and level timer,
// statistics, overlays, pause-menu sprites and comics.
#pragma once

#include <string>

namespace ptep {

struct object3d;

// A heads-up text: its first letter object and the number of letters.
struct headsup3d {
    object3d* first = nullptr;
    int count = 0;
};

void loadfont3d(const std::string& face, const std::string& name);
// Reads a "text" element of a level file.
void loadtext3d();
// One stage object per character; stage strings are parsed with
// xmlvaluefromstring. Returns the first letter (nullptr for an empty text).
object3d* printtext3d(const std::string& font, const std::string& text, float scale, float spacing, int stagger,
                      const std::string& stage1, const std::string& stage2, const std::string& stage3,
                      float unused1, float unused2, float unused3, int justify, int cosine, int order,
                      float attachy);
// A heads-up text with one stage; the display's previous letters are deleted.
headsup3d* maketext3d(headsup3d* display, const std::string& font, const std::string& text, float scale,
                      float spacing, int stagger, int duration, float startx, float starty, float startz, float endx,
                      float endy, float endz, float startalpha, float endalpha, int justify, int order);
// The end-of-level statistics screen with its title.
void createstats(const std::string& title);
// Comics.
void initcomics(const std::string& folder, int flag);
void updatecomics();
void destroycomics();
// Action "comicdone": the next comic page or the end of the comic.
void comicdone();
// Action "show_comic" with its parameter.
void showcomic(const std::string& parameter);
void dolevelcounter();
void updatescore(int force);
void updatehearts(int force);
void updatelives(int force);
void makeleveltimerdisplay(int seconds);
void erasehud();
void addpermanentsprite(const std::string& path, float x, float y, float w, float h);
void addloadingsprite();
void addgameoversprite();
void addpausesprite(const std::string& name, float x, float y, float w, float h, int action, float value = 0,
                    const std::string& entityname = "", float scale = 1);
void destroypausesprites();
// The pointer object of the pause menu (moved with the mouse by doobjects).
void addpausepointer();
// Keeps the backing, the pointer and the pause sprites facing the camera at
// their orders and holds the sliders still.
void keeppausespritesinview();
void createintrotext();
void readfontpositions();

}  // namespace ptep
