// audio/gxsoundsystem.h: the sound kit under the audio commands. Samples
// with default settings, numbered kit channels, the 3D listener, music
// streams, songs (modules and MIDI) and CD audio. Names no library type; the
// one implementation lives in audio/al/. Volumes and pans arrive as the
// commands computed them (0..255 in range, anything outside passed as is),
// frequencies in Hz; the implementation maps them to its library last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/sound3d.h"

// Opaque objects of the implementation.
struct gxSample;
struct gxMusicStream;
struct gxSong;
struct gxPushStream;

class gxSoundSystem {
public:
    struct SampleDefaults {
        int32_t frequency;  // Hz
        int32_t volume;     // 0..255
        int32_t pan;        // 0 left, 127 centre, 255 right
        int32_t priority;   // 0..255, kept for the program; mixing ignores it
    };

    virtual ~gxSoundSystem() = default;

    // Opens the default output device at 44100 Hz with room for `channels`
    // kit channels. Null when there is no device or the library refuses.
    static std::unique_ptr<gxSoundSystem> create(int channels);

    // --- samples. `path` is an operating-system path.
    // Decodes a whole file; a positional sample is mixed down to mono so that
    // it can be placed in 3D. Null for a missing or unreadable file.
    virtual gxSample* loadSample(const std::string& path, bool positional) = 0;
    // Stops every channel still playing the sample, then frees it.
    virtual void freeSample(gxSample* sample) = 0;
    // Frequency is the file's rate; volume 255, pan 127, priority 128.
    virtual SampleDefaults sampleDefaults(const gxSample* sample) = 0;
    // Used by later plays only.
    virtual void setSampleDefaults(gxSample* sample, const SampleDefaults& defaults) = 0;
    // Later plays loop until stopped.
    virtual void setSampleLoop(gxSample* sample, bool loop) = 0;

    // --- kit channels. An index names one play; once that play is over the
    // index stays dead (is playing answers false, adjustments do nothing)
    // even when its voice carries a later play.
    // Starts the sample with its defaults on a free voice; paused leaves it
    // ready but silent. Negative when every voice is busy.
    virtual int32_t play(gxSample* sample, bool paused) = 0;
    virtual void stop(int32_t channel) = 0;
    virtual void setPaused(int32_t channel, bool paused) = 0;
    virtual void setFrequency(int32_t channel, int32_t hz) = 0;
    virtual void setVolume(int32_t channel, int32_t volume) = 0;
    virtual void setPan(int32_t channel, int32_t pan) = 0;
    // Position and velocity in world units; only positional samples move.
    virtual void set3d(int32_t channel, const SoundVec3& position, const SoundVec3& velocity) = 0;
    // True while the play is running or paused.
    virtual bool playing(int32_t channel) = 0;
    // Frames of the play the mixer has consumed (for latency measurements).
    virtual int64_t mixedFrames(int32_t channel) = 0;

    // --- the listener, in the runtime's left-handed world (+Z forward).
    virtual void setListener(const SoundVec3& position, const SoundVec3& velocity, const SoundVec3& forward,
                             const SoundVec3& up) = 0;
    virtual void setRolloff(float factor) = 0;
    virtual void setDoppler(float factor) = 0;
    // World units per metre.
    virtual void setDistanceFactor(float factor) = 0;
    // Called once per frame after the listener and channels have moved.
    virtual void update3d() = 0;

    // --- music streams: decoded piece by piece while they play.
    virtual gxMusicStream* openStream(const std::string& path) = 0;
    // Plays from the start on a free voice; returns its channel index, or
    // negative. The stream stops by itself at its end.
    virtual int32_t playStream(gxMusicStream* stream) = 0;
    virtual void stopStream(gxMusicStream* stream) = 0;
    virtual void closeStream(gxMusicStream* stream) = 0;

    // --- pushed streams: 16-bit PCM another part of the runtime produces as
    // it goes (a movie's sound track). Plays on a free voice from the first
    // frames pushed; when the queue runs dry before the end the voice waits
    // and goes on with the next frames. Null when the format is not 1..2
    // channels at 1..384000 Hz.
    virtual gxPushStream* openPushStream(int channels, int rate) = 0;
    // Queues interleaved frames (copied).
    virtual void pushFrames(gxPushStream* stream, const int16_t* frames, size_t count) = 0;
    // No more frames follow; the voice ends once the queued ones have played.
    virtual void endPushStream(gxPushStream* stream) = 0;
    // Stops at once and frees the stream.
    virtual void closePushStream(gxPushStream* stream) = 0;

    // --- songs: tracker modules and MIDI files, played once through.
    virtual gxSong* loadSong(const std::string& path) = 0;
    virtual void playSong(gxSong* song) = 0;  // from the start
    virtual void stopSong(gxSong* song) = 0;
    virtual void setSongPaused(gxSong* song, bool paused) = 0;
    virtual void setSongVolume(gxSong* song, int32_t volume) = 0;
    // True once the song has played to its end or was stopped.
    virtual bool songFinished(gxSong* song) = 0;
    virtual void freeSong(gxSong* song) = 0;

    // --- CD audio on the first drive. Without a drive or an audio disc
    // these do nothing and the CD never plays.
    // 0 play on to the end of the disc, 1 play the track once, 2 loop it.
    virtual void cdSetPlayMode(int32_t mode) = 0;
    virtual void cdPlay(int32_t track) = 0;
    virtual void cdStop() = 0;
    virtual void cdSetPaused(bool paused) = 0;
    virtual void cdSetVolume(int32_t volume) = 0;
    virtual bool cdPlaying() = 0;
};
