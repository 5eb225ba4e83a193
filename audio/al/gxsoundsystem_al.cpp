// audio/al/gxsoundsystem_al.cpp: gxSoundSystem over OpenAL Soft. Samples go
// whole into OpenAL buffers; music streams, songs, CD audio and pushed frames
// are fed piece by piece by one feeder thread into queued buffers. The
// decoding is in audio/al/gxdecoders.h. Owns the device, the context, every
// voice, buffer and decoder; the audio module owns the objects handed out
// (samples, streams, songs) and frees them through this class.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/al/gxdecoders.h"
#include "audio/gxsoundsystem.h"

namespace {

using gxal::Feeder;
using gxal::kMixRate;
using gxal::PushFeeder;

constexpr int kSlotBits = 13;  // a channel index is slot | generation << kSlotBits
constexpr int kMaxVoices = 1 << kSlotBits;
constexpr uint32_t kGenerationMask = (1u << (31 - kSlotBits)) - 1;
constexpr int kStreamBuffers = 4;
constexpr size_t kStreamFrames = 4096;  // per queued buffer, about 93 ms

ALenum formatOf(int channels) { return channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }

}  // namespace

struct gxSample {
    ALuint buffer = 0;
    int channels = 1;
    int rate = kMixRate;
    bool positional = false;
    bool loop = false;
    double seconds = 0;  // length at the sample's own rate
    gxSoundSystem::SampleDefaults defaults{};
};

struct gxMusicStream {
    std::unique_ptr<Feeder> feeder;
    int32_t channel = -1;
};

struct gxPushStream {
    std::unique_ptr<PushFeeder> feeder;
    int32_t channel = -1;
    bool started = false;
};

struct gxSong {
    std::unique_ptr<Feeder> feeder;
    int32_t channel = -1;
    int32_t volume = 255;
};

namespace {

// One kit channel: an OpenAL source carrying a sample play or a feeder.
struct Voice {
    ALuint source = 0;
    uint32_t generation = 0;
    gxSample* sample = nullptr;
    Feeder* feeder = nullptr;
    ALuint buffers[kStreamBuffers] = {};
    bool feederDone = false;
    // Buffers a waiting feeder could not fill yet.
    ALuint idle[kStreamBuffers] = {};
    int idleCount = 0;
    bool paused = false;  // held by the program, or started paused
    // When the last play started, and how long after that a source
    // reporting stopped still counts as playing (see busy()).
    std::chrono::steady_clock::time_point startedAt{};
    double startGrace = 0;
    bool positional = false;
    int channels = 1;
    int rate = kMixRate;
};

class gxSoundSystemAL final : public gxSoundSystem {
public:
    gxSoundSystemAL(ALCdevice* device, ALCcontext* context, int voices)
        : device_(device), context_(context), voices_(std::min(voices, kMaxVoices)) {
        stereoAngles_ = alIsExtensionPresent("AL_EXT_STEREO_ANGLES");
        feederThread_ = std::thread([this] { feedLoop(); });
    }
    ~gxSoundSystemAL() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        feederThread_.join();
        bind();
        for (Voice& v : voices_) {
            if (v.feeder) detach(v);
            if (v.source) alDeleteSources(1, &v.source);
        }
        alcSetThreadContext(nullptr);
        alcDestroyContext(context_);
        alcCloseDevice(device_);
    }

    gxSample* loadSample(const std::string& path, bool positional) override;
    void freeSample(gxSample* sample) override;
    SampleDefaults sampleDefaults(const gxSample* sample) override { return sample->defaults; }
    void setSampleDefaults(gxSample* sample, const SampleDefaults& defaults) override { sample->defaults = defaults; }
    void setSampleLoop(gxSample* sample, bool loop) override { sample->loop = loop; }

    int32_t play(gxSample* sample, bool paused) override;
    void stop(int32_t channel) override;
    void setPaused(int32_t channel, bool paused) override;
    void setFrequency(int32_t channel, int32_t hz) override;
    void setVolume(int32_t channel, int32_t volume) override;
    void setPan(int32_t channel, int32_t pan) override;
    void set3d(int32_t channel, const SoundVec3& position, const SoundVec3& velocity) override;
    bool playing(int32_t channel) override;
    int64_t mixedFrames(int32_t channel) override;

    void setListener(const SoundVec3& position, const SoundVec3& velocity, const SoundVec3& forward,
                     const SoundVec3& up) override;
    void setRolloff(float factor) override;
    void setDoppler(float factor) override;
    void setDistanceFactor(float factor) override;
    // OpenAL applies every change as it is made; nothing is batched.
    void update3d() override {}

    gxMusicStream* openStream(const std::string& path) override;
    int32_t playStream(gxMusicStream* stream) override;
    void stopStream(gxMusicStream* stream) override;
    void closeStream(gxMusicStream* stream) override;

    gxPushStream* openPushStream(int channels, int rate) override;
    void pushFrames(gxPushStream* stream, const int16_t* frames, size_t count) override;
    void endPushStream(gxPushStream* stream) override;
    void closePushStream(gxPushStream* stream) override;

    gxSong* loadSong(const std::string& path) override;
    void playSong(gxSong* song) override;
    void stopSong(gxSong* song) override;
    void setSongPaused(gxSong* song, bool paused) override { setPaused(song->channel, paused); }
    void setSongVolume(gxSong* song, int32_t volume) override;
    bool songFinished(gxSong* song) override { return !playing(song->channel); }
    void freeSong(gxSong* song) override;

    void cdSetPlayMode(int32_t mode) override { cdMode_ = mode; }
    void cdPlay(int32_t track) override;
    void cdStop() override;
    void cdSetPaused(bool paused) override { setPaused(cdChannel_, paused); }
    void cdSetVolume(int32_t volume) override;
    bool cdPlaying() override { return playing(cdChannel_); }

private:
    // Every entry point holds the lock and makes the context current for its
    // thread, so other OpenAL users in the process cannot redirect our calls.
    std::unique_lock<std::mutex> enter() {
        std::unique_lock lock(mutex_);
        bind();
        return lock;
    }
    void bind() {
        if (alcGetThreadContext() != context_) alcSetThreadContext(context_);
    }

    Voice* voiceOf(int32_t channel) {
        if (channel < 0) return nullptr;
        const size_t slot = size_t(channel) & (kMaxVoices - 1);
        if (slot >= voices_.size()) return nullptr;
        Voice& v = voices_[slot];
        return v.generation == (uint32_t(channel) >> kSlotBits) ? &v : nullptr;
    }
    int32_t indexOf(const Voice& v) const {
        return int32_t(size_t(&v - voices_.data()) | size_t(v.generation) << kSlotBits);
    }
    // A voice is busy while the program holds it (paused, feeding) or its
    // source plays. The mixer thread can report a source it has just started
    // as stopped (see startSource); within its first quarter second, and
    // never past the sample's own length, such a play still counts as
    // playing, so that a pause right after the start holds the voice.
    bool busy(const Voice& v) const {
        if (v.feeder || v.paused) return true;
        if (!v.source) return false;
        ALint state = AL_STOPPED;
        alGetSourcei(v.source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING || state == AL_PAUSED) return true;
        return v.startGrace > 0 &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - v.startedAt).count() < v.startGrace;
    }
    Voice* takeVoice();
    void place2d(Voice& v, int32_t pan);
    void startSource(ALuint source);
    void setGain(Voice& v, int32_t volume) { alSourcef(v.source, AL_GAIN, float(std::clamp(volume, 0, 255)) / 255.0f); }
    int32_t startFeeder(Feeder& feeder, int32_t volume);
    bool refill(Voice& v, ALuint buffer);
    void detach(Voice& v);
    void feedLoop();
    void service(Voice& v);
    void stopFeeder(int32_t channel, const Feeder* feeder);

    ALCdevice* device_;
    ALCcontext* context_;
    std::vector<Voice> voices_;
    size_t cursor_ = 0;
    bool stereoAngles_ = false;
    float rolloff_ = 1.0f;
    std::vector<int16_t> pcm_ = std::vector<int16_t>(kStreamFrames * 2);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread feederThread_;
    bool quit_ = false;

    gxal::CdDrive cd_;
    int32_t cdMode_ = 1;
    int32_t cdVolume_ = 255;
    int32_t cdChannel_ = -1;
    std::unique_ptr<Feeder> cdFeeder_;
};

// --- samples

gxSample* gxSoundSystemAL::loadSample(const std::string& path, bool positional) {
    const gxal::SamplePcm decoded = gxal::decodeSample(path, positional ? 1 : 2);
    const std::vector<int16_t>& pcm = decoded.values;
    if (pcm.empty()) return nullptr;
    const int outChannels = decoded.channels;

    auto lock = enter();
    auto sample = std::make_unique<gxSample>();
    alGetError();
    alGenBuffers(1, &sample->buffer);
    alBufferData(sample->buffer, formatOf(outChannels), pcm.data(), ALsizei(pcm.size() * sizeof(int16_t)),
                 decoded.rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &sample->buffer);
        return nullptr;
    }
    sample->channels = outChannels;
    sample->rate = decoded.rate;
    sample->seconds = double(pcm.size() / size_t(outChannels)) / double(decoded.rate);
    sample->positional = positional;
    sample->defaults = {decoded.rate, 255, 127, 128};
    return sample.release();
}

void gxSoundSystemAL::freeSample(gxSample* sample) {
    auto lock = enter();
    for (Voice& v : voices_) {
        if (v.sample != sample) continue;
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, 0);
        v.sample = nullptr;
        v.paused = false;
        v.startGrace = 0;
    }
    alDeleteBuffers(1, &sample->buffer);
    delete sample;
}

// --- kit channels

// The next voice not in use, looking round once from the cursor; a voice
// gets its source the first time it is used.
Voice* gxSoundSystemAL::takeVoice() {
    for (size_t looked = 0; looked < voices_.size(); ++looked) {
        Voice& v = voices_[cursor_];
        cursor_ = cursor_ + 1 == voices_.size() ? 0 : cursor_ + 1;
        if (busy(v)) continue;
        if (!v.source) {
            alGetError();
            alGenSources(1, &v.source);
            if (alGetError() != AL_NO_ERROR) {
                v.source = 0;
                return nullptr;
            }
        }
        alSourceStop(v.source);
        alSourcei(v.source, AL_BUFFER, 0);
        v.generation = (v.generation + 1) & kGenerationMask;
        v.sample = nullptr;
        v.paused = false;
        return &v;
    }
    return nullptr;
}

// Unpositioned voices sit on a half circle in front of the listener: pan 0
// hard left, 127 straight ahead, 255 hard right. Stereo data turns its two
// speaker angles the same way where the library can.
void gxSoundSystemAL::place2d(Voice& v, int32_t pan) {
    const float p = std::clamp(pan <= 127 ? (pan - 127) / 127.0f : (pan - 127) / 128.0f, -1.0f, 1.0f);
    alSourcei(v.source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(v.source, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(v.source, AL_VELOCITY, 0, 0, 0);
    alSource3f(v.source, AL_POSITION, p, 0.0f, -std::sqrt(std::max(0.0f, 1.0f - p * p)));
    if (v.channels == 2 && stereoAngles_) {
        const float side = std::numbers::pi_v<float> / 2, normal = std::numbers::pi_v<float> / 6;
        const float left = p <= 0 ? normal + (side - normal) * -p : normal - (normal + side) * p;
        const float right = p >= 0 ? -normal - (side - normal) * p : -normal + (normal + side) * -p;
        const ALfloat angles[2] = {left, right};
        alSourcefv(v.source, AL_STEREO_ANGLES, angles);
    }
}

// Starts a source that holds a whole sample. Under load the library's mixer
// thread can leave a source it was just asked to play reporting stopped, with
// no error; the play would then count as over at once (a pause is ignored,
// and its voice and channel are handed out again while the program still
// holds them). Playing again until the source reports playing makes a play
// last as long as its sample; one retry has always been enough. The bound
// only matters for a sample with nothing to play, which stops at once anyway.
void gxSoundSystemAL::startSource(ALuint source) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        alSourcePlay(source);
        ALint state = AL_STOPPED;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return;
    }
}

int32_t gxSoundSystemAL::play(gxSample* sample, bool paused) {
    auto lock = enter();
    Voice* v = takeVoice();
    if (!v) return -1;
    v->sample = sample;
    v->positional = sample->positional;
    v->channels = sample->channels;
    v->rate = sample->rate;
    const SampleDefaults& d = sample->defaults;
    alSourcei(v->source, AL_BUFFER, ALint(sample->buffer));
    alSourcei(v->source, AL_LOOPING, sample->loop ? AL_TRUE : AL_FALSE);
    alSourcef(v->source, AL_PITCH, std::min(255.0f, float(std::max(d.frequency, 0)) / float(v->rate)));
    setGain(*v, d.volume);
    if (v->positional) {
        alSourcei(v->source, AL_SOURCE_RELATIVE, AL_FALSE);
        alSourcef(v->source, AL_ROLLOFF_FACTOR, rolloff_);
    } else {
        place2d(*v, d.pan);
    }
    v->paused = paused;
    v->startGrace = 0;
    if (!paused) {
        startSource(v->source);
        const float pitch = std::max(float(std::max(d.frequency, 0)) / float(v->rate), 1e-3f);
        v->startedAt = std::chrono::steady_clock::now();
        v->startGrace = std::min(0.25, sample->loop ? 0.25 : sample->seconds / double(pitch));
    }
    return indexOf(*v);
}

void gxSoundSystemAL::stop(int32_t channel) {
    auto lock = enter();
    Voice* v = voiceOf(channel);
    if (!v) return;
    if (v->feeder) {
        detach(*v);
        return;
    }
    if (v->source) alSourceStop(v->source);
    v->paused = false;
    v->startGrace = 0;
}

void gxSoundSystemAL::setPaused(int32_t channel, bool paused) {
    auto lock = enter();
    Voice* v = voiceOf(channel);
    if (!v || !busy(*v)) return;
    v->paused = paused;
    ALint state = AL_STOPPED;
    alGetSourcei(v->source, AL_SOURCE_STATE, &state);
    // A source that reports stopped within its start grace may still be
    // starting: pausing a stopped source changes nothing, so always ask.
    if (paused && state != AL_PAUSED) alSourcePause(v->source);
    if (!paused && state != AL_PLAYING) {
        ALint queued = 0;
        alGetSourcei(v->source, AL_BUFFERS_QUEUED, &queued);
        if (queued > 0) alSourcePlay(v->source);
    }
}

void gxSoundSystemAL::setFrequency(int32_t channel, int32_t hz) {
    auto lock = enter();
    if (Voice* v = voiceOf(channel))
        alSourcef(v->source, AL_PITCH, std::min(255.0f, float(std::max(hz, 0)) / float(v->rate)));
}

void gxSoundSystemAL::setVolume(int32_t channel, int32_t volume) {
    auto lock = enter();
    if (Voice* v = voiceOf(channel)) setGain(*v, volume);
}

void gxSoundSystemAL::setPan(int32_t channel, int32_t pan) {
    auto lock = enter();
    Voice* v = voiceOf(channel);
    if (v && !v->positional) place2d(*v, pan);
}

// The runtime's world is left-handed with +Z forward, OpenAL's right-handed
// with -Z forward: z changes sign on the way in.
void gxSoundSystemAL::set3d(int32_t channel, const SoundVec3& p, const SoundVec3& vel) {
    auto lock = enter();
    Voice* v = voiceOf(channel);
    if (!v || !v->positional) return;
    alSource3f(v->source, AL_POSITION, p.x, p.y, -p.z);
    alSource3f(v->source, AL_VELOCITY, vel.x, vel.y, -vel.z);
}

bool gxSoundSystemAL::playing(int32_t channel) {
    auto lock = enter();
    Voice* v = voiceOf(channel);
    return v && busy(*v);
}

int64_t gxSoundSystemAL::mixedFrames(int32_t channel) {
    auto lock = enter();
    Voice* v = voiceOf(channel);
    if (!v || !v->source) return 0;
    ALint offset = 0;
    alGetSourcei(v->source, AL_SAMPLE_OFFSET, &offset);
    return offset;
}

// --- listener

void gxSoundSystemAL::setListener(const SoundVec3& p, const SoundVec3& vel, const SoundVec3& f, const SoundVec3& u) {
    auto lock = enter();
    alListener3f(AL_POSITION, p.x, p.y, -p.z);
    alListener3f(AL_VELOCITY, vel.x, vel.y, -vel.z);
    const ALfloat orientation[6] = {f.x, f.y, -f.z, u.x, u.y, -u.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

void gxSoundSystemAL::setRolloff(float factor) {
    auto lock = enter();
    rolloff_ = std::max(0.0f, factor);
    for (Voice& v : voices_) {
        if (v.source && v.positional) alSourcef(v.source, AL_ROLLOFF_FACTOR, rolloff_);
    }
}

void gxSoundSystemAL::setDoppler(float factor) {
    auto lock = enter();
    if (factor >= 0) alDopplerFactor(factor);
}

// Distances in world units: sound travels 343.3 m/s times units per metre.
void gxSoundSystemAL::setDistanceFactor(float factor) {
    auto lock = enter();
    if (factor > 0) alSpeedOfSound(343.3f * factor);
}

// --- streamed voices

// Starts a feeder from its beginning on a free voice with its buffers
// filled ahead; the feeder thread keeps them filled.
int32_t gxSoundSystemAL::startFeeder(Feeder& feeder, int32_t volume) {
    Voice* v = takeVoice();
    if (!v) return -1;
    v->positional = false;
    v->channels = feeder.channels();
    v->rate = feeder.rate();
    v->feeder = &feeder;
    v->feederDone = false;
    v->idleCount = 0;
    feeder.rewind();
    alGenBuffers(kStreamBuffers, v->buffers);
    for (ALuint buffer : v->buffers) {
        if (!refill(*v, buffer)) {
            if (v->feederDone) break;
            continue;  // left idle until the feeder has frames
        }
        alSourceQueueBuffers(v->source, 1, &buffer);
    }
    alSourcei(v->source, AL_LOOPING, AL_FALSE);
    alSourcef(v->source, AL_PITCH, 1.0f);
    setGain(*v, volume);
    place2d(*v, 127);
    alSourcePlay(v->source);
    wake_.notify_all();
    return indexOf(*v);
}

bool gxSoundSystemAL::refill(Voice& v, ALuint buffer) {
    if (v.feederDone) return false;
    const size_t frames = v.feeder->read(pcm_.data(), kStreamFrames);
    if (frames == 0) {
        if (v.feeder->waiting()) v.idle[v.idleCount++] = buffer;
        else v.feederDone = true;
        return false;
    }
    alBufferData(buffer, formatOf(v.channels), pcm_.data(), ALsizei(frames * v.channels * sizeof(int16_t)), v.rate);
    return true;
}

// Ends a streamed play: the voice is free again and its buffers are gone.
void gxSoundSystemAL::detach(Voice& v) {
    alSourceStop(v.source);
    alSourcei(v.source, AL_BUFFER, 0);
    alDeleteBuffers(kStreamBuffers, v.buffers);
    std::fill(std::begin(v.buffers), std::end(v.buffers), 0);
    v.idleCount = 0;
    v.feeder = nullptr;
    v.paused = false;
}

void gxSoundSystemAL::stopFeeder(int32_t channel, const Feeder* feeder) {
    Voice* v = voiceOf(channel);
    if (v && v->feeder == feeder) detach(*v);
}

void gxSoundSystemAL::feedLoop() {
    std::unique_lock lock(mutex_);
    bind();
    while (!quit_) {
        wake_.wait_for(lock, std::chrono::milliseconds(15));
        bind();
        for (Voice& v : voices_) {
            if (v.feeder) service(v);
        }
    }
    alcSetThreadContext(nullptr);
}

// Refills what the mixer has played, restarts a voice that ran dry, and
// frees the voice once the feeder has ended and every buffer has played.
void gxSoundSystemAL::service(Voice& v) {
    ALint processed = 0;
    alGetSourcei(v.source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(v.source, 1, &buffer);
        if (refill(v, buffer)) alSourceQueueBuffers(v.source, 1, &buffer);
    }
    // Idle buffers take what a waiting feeder has received since.
    while (v.idleCount > 0 && !v.feederDone) {
        const ALuint buffer = v.idle[--v.idleCount];
        if (!refill(v, buffer)) break;
        alSourceQueueBuffers(v.source, 1, &buffer);
    }
    ALint queued = 0, state = AL_STOPPED;
    alGetSourcei(v.source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    if (queued == 0 && v.feederDone) {
        detach(v);
        return;
    }
    if (queued > 0 && state != AL_PLAYING && !v.paused) alSourcePlay(v.source);
}

gxMusicStream* gxSoundSystemAL::openStream(const std::string& path) {
    auto feeder = gxal::openMusic(path);
    if (!feeder) return nullptr;
    auto stream = new gxMusicStream;
    stream->feeder = std::move(feeder);
    return stream;
}

int32_t gxSoundSystemAL::playStream(gxMusicStream* stream) {
    auto lock = enter();
    stopFeeder(stream->channel, stream->feeder.get());
    stream->channel = startFeeder(*stream->feeder, 255);
    return stream->channel;
}

void gxSoundSystemAL::stopStream(gxMusicStream* stream) {
    auto lock = enter();
    stopFeeder(stream->channel, stream->feeder.get());
}

void gxSoundSystemAL::closeStream(gxMusicStream* stream) {
    stopStream(stream);
    delete stream;
}

// --- pushed streams

gxPushStream* gxSoundSystemAL::openPushStream(int channels, int rate) {
    if (channels < 1 || channels > 2 || rate < 1 || rate > 384000) return nullptr;
    auto stream = new gxPushStream;
    stream->feeder = std::make_unique<PushFeeder>(channels, rate);
    return stream;
}

// The voice starts with the first frames.
void gxSoundSystemAL::pushFrames(gxPushStream* stream, const int16_t* frames, size_t count) {
    auto lock = enter();
    stream->feeder->push(frames, count);
    if (!stream->started && count > 0) {
        stream->channel = startFeeder(*stream->feeder, 255);
        stream->started = stream->channel >= 0;
    }
}

void gxSoundSystemAL::endPushStream(gxPushStream* stream) {
    auto lock = enter();
    stream->feeder->end();
}

void gxSoundSystemAL::closePushStream(gxPushStream* stream) {
    {
        auto lock = enter();
        stopFeeder(stream->channel, stream->feeder.get());
    }
    delete stream;
}

// --- songs

gxSong* gxSoundSystemAL::loadSong(const std::string& path) {
    std::unique_ptr<Feeder> feeder = gxal::openSong(path);
    if (!feeder) return nullptr;
    auto song = new gxSong;
    song->feeder = std::move(feeder);
    return song;
}

void gxSoundSystemAL::playSong(gxSong* song) {
    auto lock = enter();
    stopFeeder(song->channel, song->feeder.get());
    song->channel = startFeeder(*song->feeder, song->volume);
}

void gxSoundSystemAL::stopSong(gxSong* song) {
    auto lock = enter();
    stopFeeder(song->channel, song->feeder.get());
}

void gxSoundSystemAL::setSongVolume(gxSong* song, int32_t volume) {
    song->volume = volume;
    setVolume(song->channel, volume);
}

void gxSoundSystemAL::freeSong(gxSong* song) {
    stopSong(song);
    delete song;
}

// --- CD audio

void gxSoundSystemAL::cdPlay(int32_t track) {
    auto lock = enter();
    stopFeeder(cdChannel_, cdFeeder_.get());
    cdChannel_ = -1;
    cdFeeder_.reset();
    cdFeeder_ = cd_.open(track, cdMode_);
    if (cdFeeder_) cdChannel_ = startFeeder(*cdFeeder_, cdVolume_);
}

void gxSoundSystemAL::cdStop() {
    auto lock = enter();
    stopFeeder(cdChannel_, cdFeeder_.get());
}

void gxSoundSystemAL::cdSetVolume(int32_t volume) {
    cdVolume_ = volume;
    setVolume(cdChannel_, volume);
}

}  // namespace

namespace {

extern "C" void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// A machine without a sound card is an ordinary case: keep the sound
// library and the ALSA library it loads from printing about it on standard
// error, unless the user asked the sound library for its log.
void quietLibraries() {
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    static void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);  // stays loaded, as OpenAL keeps it
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"))) set(ignoreAlsaError);
}

}  // namespace

std::unique_ptr<gxSoundSystem> gxSoundSystem::create(int channels) {
    quietLibraries();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) return nullptr;
    // No effect sends: nothing uses them, and each costs memory per voice.
    const ALCint attributes[] = {ALC_FREQUENCY,      kMixRate, ALC_MONO_SOURCES,        std::min(channels, kMaxVoices),
                                 ALC_STEREO_SOURCES, 16,       ALC_MAX_AUXILIARY_SENDS, 0,
                                 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (!context) {
        alcCloseDevice(device);
        return nullptr;
    }
    alcSetThreadContext(context);
    return std::make_unique<gxSoundSystemAL>(device, context, channels);
}
