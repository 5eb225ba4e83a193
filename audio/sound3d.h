// audio/sound3d.h: positional sound for the 3D engine. Listeners and
// EmitSound place channels and the listener through these calls; the audio
// module owns the channels they return. Without a sound system every call
// does nothing and plays return 0.
#pragma once

#include <cstdint>

// A point or direction in the world: left-handed, +Y up, +Z forward.
struct SoundVec3 {
    float x = 0, y = 0, z = 0;
};

// True when a sound device was opened.
bool soundAvailable();

// Plays a sound at a position with a velocity: started paused, placed, then
// unpaused, so that the first sample is already positioned. Returns the
// channel handle, 0 for sound 0 or when the kit has no free voice.
int32_t soundPlay3d(int32_t sound, const SoundVec3& position, const SoundVec3& velocity);

// Moves a playing channel. Channel 0 does nothing.
void soundChannel3d(int32_t channel, const SoundVec3& position, const SoundVec3& velocity);

// Places the listener, then runs the kit's per-frame 3D update.
void soundSetListener(const SoundVec3& position, const SoundVec3& velocity, const SoundVec3& forward,
                      const SoundVec3& up);

// Rolloff (how fast sound fades with distance), Doppler scale and distance
// scale (world units per metre), as CreateListener gives them.
void soundSetListenerFactors(float rolloff, float doppler, float distance);
