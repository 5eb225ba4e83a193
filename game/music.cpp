// game/music.cpp: background music. Every tick the wanted track is worked
// out from the loaded file; the stream restarts only when it has stopped or
// the wanted tag changed, so a finished era track is followed by another.
#include "audio/audio.h"
#include "game/game.h"
#include "game/objects.h"
#include "language/math_commands.h"
#include "language/str.h"

namespace ptep {

int assertmusic(const std::string& path, const std::string& tag) {
    if (musicchannel && ChannelPlaying(musicchannel) && tag == currenttag) return 0;
    if (musicchannel) StopChannel(musicchannel);
    musicchannel = PlayMusic(Str(path));
    if (musicchannel) ChannelVolume(musicchannel, 0.35f);
    currenttag = tag;
    return 1;
}

void updatemusic() {
    if (!ismusicon) {
        if (musicchannel) StopChannel(musicchannel);
        return;
    }
    if (musicchannel) ChannelVolume(musicchannel, musicvolumeconf);
    if (contains(currentxmlfile, "mainmenu")) {
        if (objectwithmodelexists("storybacking"))
            assertmusic("music\\storymap.ogg", "storymap");
        else
            assertmusic("music\\main0.ogg", "mainmenu");
        return;
    }
    const std::string era = currentxmlname();
    if (era == "tutorial") {
        assertmusic("music\\tutorial.ogg", "tutorial");
    } else if (era == "prehistoric") {
        // The track number is drawn every tick, as the random sequence of a
        // recorded run expects; only a restart uses it.
        assertmusic("music\\prehistoric\\prehist" + std::to_string(Rand(0, 3)) + ".ogg", era);
    } else if (!era.empty()) {
        assertmusic("music\\" + era + "\\" + era + std::to_string(Rand(0, 3)) + ".ogg", era);
    }
}

}  // namespace ptep
