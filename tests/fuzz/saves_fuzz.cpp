// libFuzzer target: the game's save files on arbitrary bytes. The first
// byte picks the file (profiles, high scores, configuration); the rest is
// its content, read as the game reads it at start-up. Saving stays off, so
// nothing is written back.
#include <cstddef>
#include <cstdint>

#include "core/runtime.h"
#include "game/game.h"
#include "game/profiles.h"
#include "support/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ptep;
    static const bool ready = [] {
        initglobals();
        dimarrays();
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    static const char* const kFiles[] = {"playerprofiles.txt", "highscores.txt", "config.dat"};
    const int which = data[0] % 3;
    const FuzzFile file(data + 1, size - 1, kFiles[which]);
    const std::string& path = file.path();
    if (path.empty()) return 0;
    appdatadir = path.substr(0, path.rfind('/') + 1);
    savingenabled = 0;
    playerprofiles.clear();
    currentplayerprofile = nullptr;
    highscoretable.clear();
    try {
        if (which == 0) {
            loadplayerprofiles();  // the high scores first, from whatever is there
            for (int p = 1; p <= countplayerprofiles(); ++p) playerprofileexists(p);
        } else if (which == 1) {
            highscoresload();
            sorthighscoress();
        } else {
            configload();
        }
    } catch (const kvEx&) {
        // a refused file
    }
    return 0;
}
