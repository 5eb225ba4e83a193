// game/sounds.cpp: the game's sound effects. Each is loaded once as a 3D
// sound under its file name and played from the camera or an entity at the
// configured effect volume.
#include "audio/audio.h"
#include "engine3d/kinds/kind_commands.h"
#include "game/game.h"
#include "io/filesystem.h"
#include "language/str.h"

namespace ptep {

std::list<sound3d> sound3ds;

int getwav(const std::string& name) {
    for (const sound3d& s : sound3ds)
        if (s.name == name) return s.sound;
    return 0;
}

// A missing sound file stops the game with its name. A file that is there
// but gives no sound (no sound device on this machine) is registered as
// silent, so the game still runs.
int loadwav(const std::string& name, int ignored) {
    for (const sound3d& s : sound3ds)
        if (s.name == name) return s.sound;
    const std::string path = sounddir + name;
    if (FileType(Str(path)) != 1) fail(path);
    const int sound = Load3DSound(Str(path));
    sound3ds.push_back({name, sound});
    return sound;
}

int playwav(int sound, int ignored) {
    if (!sound) return 0;
    SoundVolume(sound, soundvolumeconf * 0.75f);
    if (camera) return EmitSound(sound, camera);
    return PlaySound(sound);
}

int emitwav(int sound, int entity) {
    if (!sound) return 0;
    SoundVolume(sound, soundvolumeconf * 0.75f);
    return EmitSound(sound, entity);
}

void loopwav(int sound) {
    if (!sound) return;
    SoundVolume(sound, soundvolumeconf * 0.75f);
    LoopSound(sound);
}

void stopwavchannel(int channel) {
    if (channel) StopChannel(channel);
}

}  // namespace ptep
