// game/sounds.cpp: the game's sound effects. Each is loaded once as a 3D
// sound under its file name and played from the camera or an entity at the
// configured effect volume.
#include "audio/audio.h"
#include "engine3d/kinds/kind_commands.h"
#include "game/game.h"
#include "language/str.h"

namespace ptep {

std::list<sound3d> sound3ds;

int getwav(const std::string& name) {
    for (const sound3d& s : sound3ds)
        if (s.name == name) return s.sound;
    return 0;
}

int loadwav(const std::string& name, int ignored) {
    if (const int known = getwav(name)) return known;
    const int sound = Load3DSound(Str(sounddir + name));
    if (!sound) fail(sounddir + name);
    sound3ds.push_back({name, sound});
    return sound;
}

int playwav(int sound, int ignored) {
    SoundVolume(sound, soundvolumeconf * 0.75f);
    if (camera) return EmitSound(sound, camera);
    return PlaySound(sound);
}

int emitwav(int sound, int entity) {
    SoundVolume(sound, soundvolumeconf * 0.75f);
    return EmitSound(sound, entity);
}

void loopwav(int sound) {
    SoundVolume(sound, soundvolumeconf * 0.75f);
    LoopSound(sound);
}

void stopwavchannel(int channel) { StopChannel(channel); }

}  // namespace ptep
