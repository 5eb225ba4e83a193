// audio/audio.h: sounds, channels and music. Sounds are loaded samples with
// default playback settings; every play hands back a channel through which
// the program stops, pauses and adjusts what is playing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/command.h"
#include "language/strings.h"

// The module's commands in registration order.
std::span<const kvCommand> audioCommands();
// Module creation and destruction, called by the program runner. Creation
// succeeds without a sound device; loads then return 0.
bool audioCreate();
void audioDestroy();

int32_t LoadSound(StringRecord* file);
int32_t Load3DSound(StringRecord* file);
void FreeSound(int32_t sound);
void LoopSound(int32_t sound);
void SoundPitch(int32_t sound, int32_t pitch);
void SoundVolume(int32_t sound, float volume);
void SoundPan(int32_t sound, float pan);
int32_t PlaySound(int32_t sound);
int32_t PlayMusic(StringRecord* file);
int32_t PlayCDTrack(int32_t track, int32_t mode = 1);
void StopChannel(int32_t channel);
void PauseChannel(int32_t channel);
void ResumeChannel(int32_t channel);
void ChannelPitch(int32_t channel, int32_t pitch);
void ChannelVolume(int32_t channel, float volume);
void ChannelPan(int32_t channel, float pan);
int32_t ChannelPlaying(int32_t channel);

// A sound track another module produces piece by piece (a movie's): 16-bit
// interleaved PCM, 1 or 2 channels. Tracks are named by ids that are never
// reused; once a track is closed, or the audio module destroyed, its id is
// dead and every call with it does nothing. Open returns 0 without a sound
// device or for a format the device cannot play. Playing starts with the
// first frames pushed; end says no more follow.
int32_t openSoundTrack(int channels, int rate);
void pushSoundTrack(int32_t track, const int16_t* frames, size_t count);
void endSoundTrack(int32_t track);
void closeSoundTrack(int32_t track);

// The kit's values for the program's 0..1 volume and -1..1 pan: volume x 255
// and (pan + 1) x 127.5, truncated toward zero in single precision. Values
// outside the ranges pass through (NaN gives 0, huge values saturate).
int32_t soundVolumeValue(float volume);
int32_t soundPanValue(float pan);

// Number of channel objects the pool holds room for (grows by doubling).
int32_t soundChannelPoolSize();
