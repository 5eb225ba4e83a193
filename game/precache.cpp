// game/precache.cpp: textures of the pause and swap-spot menus, loaded once
// at start-up and found again by path so opening those menus reads no file.
#include "engine3d/texture/textures.h"
#include "game/game.h"
#include "io/filesystem.h"
#include "language/str.h"

namespace ptep {

std::list<precachedtexture> precachedtextures;

int precachetexture(const std::string& path) {
    precachedtextures.push_back({path, LoadTexture(Str(path), 2)});
    return precachedtextures.back().texture;
}

void precachedir(const std::string& folder) {
    const int dir = ReadDir(Str(folder));
    if (!dir) return;
    for (;;) {
        const Str file(NextFile(dir));
        if (file.empty()) break;
        if (contains(lower(file.str()), ".png")) precachetexture(folder + file.str());
    }
    CloseDir(dir);
}

int getprecachedtexture(const std::string& path) {
    const std::string wanted = lower(path);
    for (const precachedtexture& p : precachedtextures)
        if (lower(p.path) == wanted) return p.texture;
    fail("Could not find precached texstures: " + path);
}

}  // namespace ptep
