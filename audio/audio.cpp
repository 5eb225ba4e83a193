// audio/audio.cpp: sounds, channels and music over gxSoundSystem. Owns every
// sound, every channel object (a pool of recycled sample channels, one object
// per music file played, and the CD channel) and the sound system itself;
// destroying the module frees them all. Positional plays for the 3D engine
// (sound3d.h) share the same pool.
#include "audio/audio.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/gxsoundsystem.h"
#include "audio/sound3d.h"
#include "core/handles.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "language/str.h"

namespace {

// Software voices the kit mixes at once, and the pool's first size. The kit
// gets room for more voices than the pool starts with so that a burst of
// plays grows the pool instead of failing.
constexpr int kKitChannels = 8192;
constexpr size_t kFirstPoolSize = 4096;

struct Sound {
    static constexpr HandleKind kHandleKind = HandleKind::Sound;
    gxSample* sample = nullptr;
    gxSoundSystem::SampleDefaults defaults{};
    bool changed = false;  // defaults must reach the kit before the next play
    int32_t handle = 0;
};

// What a program holds a channel handle to. Operations in the order stop,
// pause, pitch, volume, pan, 3D, playing.
class Channel {
public:
    static constexpr HandleKind kHandleKind = HandleKind::Channel;
    Channel() { handle = kvHandles().add(HandleKind::Channel, this); }
    virtual ~Channel() { kvHandles().remove(handle); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    virtual void stop() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void setPitch(int32_t hz) = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setPan(float pan) = 0;
    virtual void set3d(const SoundVec3& position, const SoundVec3& velocity) = 0;
    virtual bool playing() = 0;

    int32_t handle = 0;
};

std::unique_ptr<gxSoundSystem> kit;

// Sound tracks of other modules by id; ids count on across module lives.
std::unordered_map<int32_t, gxPushStream*> tracks;
int32_t lastTrackId = 0;

// A play of a sample on a kit channel; reused once that play is over.
class SampleChannel final : public Channel {
public:
    void stop() override { kit->stop(index); }
    void setPaused(bool paused) override { kit->setPaused(index, paused); }
    void setPitch(int32_t hz) override { kit->setFrequency(index, hz); }
    void setVolume(float volume) override { kit->setVolume(index, soundVolumeValue(volume)); }
    void setPan(float pan) override { kit->setPan(index, soundPanValue(pan)); }
    void set3d(const SoundVec3& p, const SoundVec3& v) override { kit->set3d(index, p, v); }
    bool playing() override { return kit->playing(index); }

    int32_t index = -1;
};

// A music file's channel: lives until the module is destroyed and starts
// over each time the same file is played again.
class MusicChannel : public Channel {
public:
    // Plays from the beginning; false when the kit has no voice for it.
    virtual bool restart() = 0;
};

// A music stream; stopping and playing again starts it on a new kit channel.
class StreamChannel final : public MusicChannel {
public:
    explicit StreamChannel(gxMusicStream* s) : stream(s) {}
    ~StreamChannel() override {
        kit->stopStream(stream);
        kit->closeStream(stream);
    }
    bool restart() override {
        index = kit->playStream(stream);
        return index >= 0;
    }
    void stop() override { kit->stopStream(stream); }
    void setPaused(bool paused) override { kit->setPaused(index, paused); }
    void setPitch(int32_t hz) override { kit->setFrequency(index, hz); }
    void setVolume(float volume) override { kit->setVolume(index, soundVolumeValue(volume)); }
    void setPan(float pan) override { kit->setPan(index, soundPanValue(pan)); }
    void set3d(const SoundVec3&, const SoundVec3&) override {}
    bool playing() override { return kit->playing(index); }

    gxMusicStream* stream;
    int32_t index = -1;
};

// A module or MIDI song; pitch and pan mean nothing to it.
class SongChannel final : public MusicChannel {
public:
    explicit SongChannel(gxSong* s) : song(s) {}
    bool restart() override {
        kit->playSong(song);
        return true;
    }
    ~SongChannel() override {
        kit->stopSong(song);
        kit->freeSong(song);
    }
    void stop() override { kit->stopSong(song); }
    void setPaused(bool paused) override { kit->setSongPaused(song, paused); }
    void setPitch(int32_t) override {}
    void setVolume(float volume) override { kit->setSongVolume(song, soundVolumeValue(volume)); }
    void setPan(float) override {}
    void set3d(const SoundVec3&, const SoundVec3&) override {}
    bool playing() override { return !kit->songFinished(song); }

    gxSong* song;
};

class CdChannel final : public Channel {
public:
    ~CdChannel() override { kit->cdStop(); }
    void stop() override { kit->cdStop(); }
    void setPaused(bool paused) override { kit->cdSetPaused(paused); }
    void setPitch(int32_t) override {}
    void setVolume(float volume) override { kit->cdSetVolume(soundVolumeValue(volume)); }
    void setPan(float) override {}
    void set3d(const SoundVec3&, const SoundVec3&) override {}
    bool playing() override { return kit->cdPlaying(); }
};

std::unordered_map<int32_t, std::unique_ptr<Sound>> sounds;
std::vector<std::unique_ptr<SampleChannel>> pool;  // null slots are empty
size_t poolPosition = 0;
std::map<std::string, std::unique_ptr<MusicChannel>> music;  // by file name as given
std::unique_ptr<CdChannel> cd;

const kvCommand kAudioCommands[] = {
    {"%LoadSound$filename", fn(LoadSound)},
    {"%Load3DSound$filename", fn(Load3DSound)},
    {"FreeSound%sound", fn(FreeSound)},
    {"LoopSound%sound", fn(LoopSound)},
    {"SoundPitch%sound%pitch", fn(SoundPitch)},
    {"SoundVolume%sound#volume", fn(SoundVolume)},
    {"SoundPan%sound#pan", fn(SoundPan)},
    {"%PlaySound%sound", fn(PlaySound)},
    {"%PlayMusic$midifile", fn(PlayMusic)},
    {"%PlayCDTrack%track%mode=1", fn(PlayCDTrack)},
    {"StopChannel%channel", fn(StopChannel)},
    {"PauseChannel%channel", fn(PauseChannel)},
    {"ResumeChannel%channel", fn(ResumeChannel)},
    {"ChannelPitch%channel%pitch", fn(ChannelPitch)},
    {"ChannelVolume%channel#volume", fn(ChannelVolume)},
    {"ChannelPan%channel#pan", fn(ChannelPan)},
    {"%ChannelPlaying%channel", fn(ChannelPlaying)},
};

// A sound handle of 0 gives null: every sound command then does nothing.
Sound* soundOf(int32_t handle) {
    if (!handle) return nullptr;
    return &kvLookup<Sound>(handle, "Sound does not exist");
}

Channel* channelOf(int32_t handle) {
    if (!handle) return nullptr;
    return &kvLookup<Channel>(handle, "Channel does not exist");
}

// Truncation toward zero that stays defined for any float.
int32_t truncateToInt(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

int32_t loadSample(StringRecord* file, bool positional) {
    Str name(file);
    if (!kit) return 0;
    gxSample* sample = kit->loadSample(kvResolvePath(name.view()), positional);
    if (!sample) return 0;
    auto s = std::make_unique<Sound>();
    s->sample = sample;
    s->defaults = kit->sampleDefaults(sample);
    s->handle = kvHandles().add(HandleKind::Sound, s.get());
    const int32_t handle = s->handle;
    sounds.emplace(handle, std::move(s));
    return handle;
}

// A pool object for a new play: from the pool position, going round once,
// the first empty slot or the first object whose play is over. When every
// object is busy the pool doubles and the first new slot is used.
SampleChannel& takeChannel() {
    for (size_t looked = 0; looked < pool.size(); ++looked) {
        std::unique_ptr<SampleChannel>& slot = pool[poolPosition];
        poolPosition = poolPosition + 1 == pool.size() ? 0 : poolPosition + 1;
        if (!slot) slot = std::make_unique<SampleChannel>();
        else if (slot->playing()) continue;
        return *slot;
    }
    const size_t first = pool.size();
    pool.resize(first * 2);
    poolPosition = first + 1;
    pool[first] = std::make_unique<SampleChannel>();
    return *pool[first];
}

int32_t playSample(Sound& s, const SoundVec3* position, const SoundVec3* velocity) {
    if (s.changed) {
        kit->setSampleDefaults(s.sample, s.defaults);
        s.changed = false;
    }
    const int32_t index = kit->play(s.sample, position != nullptr);
    if (index < 0) return 0;
    if (position) {
        kit->set3d(index, *position, *velocity);
        kit->setPaused(index, false);
    }
    SampleChannel& channel = takeChannel();
    channel.index = index;
    return channel.handle;
}

bool hasStreamExtension(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* ext : {".raw", ".wav", ".mp2", ".mp3", ".ogg", ".wma", ".asf"}) {
        if (lower.find(ext) != std::string::npos) return true;
    }
    return false;
}

std::unique_ptr<MusicChannel> openMusic(const std::string& path, bool streamed) {
    if (!streamed) {
        if (gxSong* song = kit->loadSong(path)) return std::make_unique<SongChannel>(song);
    }
    if (gxMusicStream* stream = kit->openStream(path)) return std::make_unique<StreamChannel>(stream);
    return nullptr;
}

}  // namespace

std::span<const kvCommand> audioCommands() { return kAudioCommands; }

bool audioCreate() {
    kit = gxSoundSystem::create(kKitChannels);
    if (!kit) return true;  // no sound system: loads return 0
    pool.resize(kFirstPoolSize);
    poolPosition = 0;
    cd = std::make_unique<CdChannel>();
    return true;
}

void audioDestroy() {
    for (auto& [id, stream] : tracks) kit->closePushStream(stream);
    tracks.clear();
    cd.reset();
    music.clear();
    pool.clear();
    poolPosition = 0;
    for (auto& [handle, s] : sounds) {
        kit->freeSample(s->sample);
        kvHandles().remove(handle);
    }
    sounds.clear();
    kit.reset();
}

int32_t openSoundTrack(int channels, int rate) {
    if (!kit) return 0;
    gxPushStream* stream = kit->openPushStream(channels, rate);
    if (!stream) return 0;
    tracks.emplace(++lastTrackId, stream);
    return lastTrackId;
}

void pushSoundTrack(int32_t track, const int16_t* frames, size_t count) {
    auto it = tracks.find(track);
    if (it != tracks.end() && count > 0) kit->pushFrames(it->second, frames, count);
}

void endSoundTrack(int32_t track) {
    auto it = tracks.find(track);
    if (it != tracks.end()) kit->endPushStream(it->second);
}

void closeSoundTrack(int32_t track) {
    auto it = tracks.find(track);
    if (it == tracks.end()) return;
    kit->closePushStream(it->second);
    tracks.erase(it);
}

int32_t soundVolumeValue(float volume) { return truncateToInt(volume * 255.0f); }

int32_t soundPanValue(float pan) { return truncateToInt((pan + 1.0f) * 127.5f); }

int32_t soundChannelPoolSize() { return int32_t(pool.size()); }

int32_t LoadSound(StringRecord* file) { return loadSample(file, false); }

int32_t Load3DSound(StringRecord* file) { return loadSample(file, true); }

void FreeSound(int32_t sound) {
    Sound* s = soundOf(sound);
    if (!s) return;
    kit->freeSample(s->sample);
    kvHandles().remove(sound);
    sounds.erase(sound);
}

void LoopSound(int32_t sound) {
    if (Sound* s = soundOf(sound)) kit->setSampleLoop(s->sample, true);
}

void SoundPitch(int32_t sound, int32_t pitch) {
    Sound* s = soundOf(sound);
    if (!s) return;
    s->defaults.frequency = pitch;
    s->changed = true;
}

void SoundVolume(int32_t sound, float volume) {
    Sound* s = soundOf(sound);
    if (!s) return;
    s->defaults.volume = soundVolumeValue(volume);
    s->changed = true;
}

void SoundPan(int32_t sound, float pan) {
    Sound* s = soundOf(sound);
    if (!s) return;
    s->defaults.pan = soundPanValue(pan);
    s->changed = true;
}

int32_t PlaySound(int32_t sound) {
    Sound* s = soundOf(sound);
    return s ? playSample(*s, nullptr, nullptr) : 0;
}

// The same file name played again restarts its cached object. Names with a
// sampled-audio extension are streamed; others are tried as songs first and
// streamed when they are neither a module nor MIDI, so that sampled files
// with other extensions (".flac") still play.
int32_t PlayMusic(StringRecord* file) {
    Str name(file);
    if (!kit) return 0;
    const std::string key = name.str();
    if (auto it = music.find(key); it != music.end()) {
        MusicChannel& channel = *it->second;
        channel.stop();
        channel.restart();
        return channel.handle;
    }
    std::unique_ptr<MusicChannel> channel = openMusic(kvResolvePath(key), hasStreamExtension(key));
    if (!channel || !channel->restart()) return 0;
    const int32_t handle = channel->handle;
    music.emplace(key, std::move(channel));
    return handle;
}

// The mode numbers map to the kit's: 1 once, 2 looped, 3 to the end of the
// disc; anything else plays once.
int32_t PlayCDTrack(int32_t track, int32_t mode) {
    if (!kit) return 0;
    cd->stop();
    kit->cdSetPlayMode(mode == 2 ? 2 : mode == 3 ? 0 : 1);
    kit->cdPlay(track);
    return cd->handle;
}

void StopChannel(int32_t channel) {
    if (Channel* c = channelOf(channel)) c->stop();
}

void PauseChannel(int32_t channel) {
    if (Channel* c = channelOf(channel)) c->setPaused(true);
}

void ResumeChannel(int32_t channel) {
    if (Channel* c = channelOf(channel)) c->setPaused(false);
}

void ChannelPitch(int32_t channel, int32_t pitch) {
    if (Channel* c = channelOf(channel)) c->setPitch(pitch);
}

void ChannelVolume(int32_t channel, float volume) {
    if (Channel* c = channelOf(channel)) c->setVolume(volume);
}

void ChannelPan(int32_t channel, float pan) {
    if (Channel* c = channelOf(channel)) c->setPan(pan);
}

int32_t ChannelPlaying(int32_t channel) {
    Channel* c = channelOf(channel);
    return c && c->playing() ? 1 : 0;
}

// --- positional sound for the 3D engine

bool soundAvailable() { return kit != nullptr; }

int32_t soundPlay3d(int32_t sound, const SoundVec3& position, const SoundVec3& velocity) {
    Sound* s = soundOf(sound);
    return s ? playSample(*s, &position, &velocity) : 0;
}

void soundChannel3d(int32_t channel, const SoundVec3& position, const SoundVec3& velocity) {
    if (Channel* c = channelOf(channel)) c->set3d(position, velocity);
}

void soundSetListener(const SoundVec3& position, const SoundVec3& velocity, const SoundVec3& forward,
                      const SoundVec3& up) {
    if (!kit) return;
    kit->setListener(position, velocity, forward, up);
    kit->update3d();
}

void soundSetListenerFactors(float rolloff, float doppler, float distance) {
    if (!kit) return;
    kit->setRolloff(rolloff);
    kit->setDoppler(doppler);
    kit->setDistanceFactor(distance);
}
