// game/hud.h: 3D bitmap-font texts, the heads-up display and level timer,
// statistics, overlays, pause-menu sprites and comics.
#pragma once

#include <list>
#include <string>

namespace ptep {

struct object3d;
struct objectstage;

// A heads-up text: its first letter object and the number of letters.
// `stamp` marks the display's letters (object3d::created), so that they are
// found again even after a level clear has deleted them.
struct headsup3d {
    object3d* first = nullptr;
    int count = 0;
    int stamp = 0;
};

// One glyph of a loaded 3D font.
struct font3d {
    int slot = 0;
    int sprite = 0;  // hidden template sprite
    std::string path;
    float widthfactor = 1;  // half-advance per unit of scale
};

void loadfont3d(const std::string& face, const std::string& name);
// The slot of a loaded font; -1 when no font has that name.
int getfont(const std::string& name);
// The glyph of character c in font slot k; null when it has none.
font3d* getglyph(int k, unsigned char c);
// The width factor used for character c (a character without a glyph
// advances like a blank).
float getwidthfactor(int k, unsigned char c);
// A picture's width in pixels (0 when it does not load).
int getvirtualimagewidth(const std::string& path);
// A hidden copy of a glyph sprite, parented to pivot1.
int getletterentity(int k, unsigned char c);
float gettextwidth(const std::string& font, const std::string& text, float scale);
// A stage coordinate: "top", "bottom", "left", "right", "random",
// "random_pegged" or a number.
float getoffset(const std::string& axis, const std::string& value, const std::string& text, float extra);

// Reads a "text" element of a level file.
void loadtext3d();
// One stage object per character; stage strings are parsed with
// xmlvaluefromstring. Returns the first letter (nullptr for an empty text).
object3d* printtext3d(const std::string& font, const std::string& text, float scale, float spacing, int stagger,
                      const std::string& stage1, const std::string& stage2, const std::string& stage3,
                      float unused1, float unused2, float unused3, int justify, int cosine, int order,
                      float attachy);
// A heads-up text with one stage; the display's previous letters are deleted.
// A null display makes a new one.
headsup3d* maketext3d(headsup3d* display, const std::string& font, const std::string& text, float scale,
                      float spacing, int stagger, int duration, float startx, float starty, float startz, float endx,
                      float endy, float endz, float startalpha, float endalpha, int justify, int order);
// The selected profile's name (upper case, "red1") along the first three
// stages of a "name" object.
object3d* printprofilename(const object3d& o);
// Deletes a display's letters.
void deleteheadsup(headsup3d* display);

// The end-of-level statistics screen with its title.
void createstats(const std::string& title);
// The statistics values for the current level; the row texts with them.
struct statsvalues {
    int timebonus = 0;
    int allitems = 0;  // -1: the level has no hearts
    int bubbles = 0;   // -1: the level has no hearts
    int total = 0;     // the pending score once the bonuses are added
};
statsvalues computestats();

// Comics.
struct comicframe {
    int number = 0;
    int frametexture = 0, speechtexture = 0;
    object3d* frame = nullptr;
    object3d* speech = nullptr;
    object3d* backing = nullptr;
    int frameentity = 0, speechentity = 0, backingentity = 0;
    float framex = 0, framey = 0, framew = 0, frameh = 0;
    float speechx2 = 0, speechy2 = 0, speechw = 0, speechh = 0;
    int highlight = 0;
};
extern std::list<comicframe> comicframes;
extern std::string currentcomic;
void initcomics(const std::string& folder, int flag);
object3d* createcomicsprite(int texture, float x, float y, float w, float h, int order, int backing);
void updatecomics();
void destroycomics();
// Action "comicdone": the next comic page or the end of the comic.
void comicdone();
// Action "show_comic" with its parameter.
void showcomic(const std::string& parameter);

// The heads-up display and level timer.
extern int timeleft;
void dolevelcounter();
void updatescore(int force);
void updatehearts(int force);
void updatelives(int force);
void makeleveltimerdisplay(int seconds);
void erasehud();
extern headsup3d *scoredisplay, *heartsdisplay, *livesdisplay, *timerdisplay;
void addpermanentsprite(const std::string& path, float x, float y, float w, float h);

// Overlays.
// The loading overlay; fadein 1 when leaving for the main menu, 0 at a level start.
void addloadingsprite(int fadein = 1);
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
// The level-name picture of the current file; false when it does not load.
bool addintrotextsprite(const std::string& path, int hold);
void readfontpositions();

// Builds one stage for an object from values; used by every code-made overlay.
objectstage* addcodestage(object3d& o, objectstage* after, float dormant, float duration, float sx, float sy,
                          float sz, float ex, float ey, float ez, float salpha, float ealpha, int fades, float order,
                          const std::string& name, int repeat);
// A new code-made overlay object (kind 3) on entity e.
object3d* addcodeobject(int entity, const std::string& model);

}  // namespace ptep
