// audio/al/gxdecoders.h: the decoders the OpenAL sound system plays from,
// private to audio/al/. Samples are decoded whole by libsndfile; music
// streams (libsndfile), songs (libopenmpt for modules, FluidSynth with a
// General MIDI bank for MIDI), CD audio (libcdio digital extraction) and
// frames pushed by the program come out piece by piece through Feeder.
// Everything here yields 16-bit interleaved PCM and names no OpenAL type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _CdIo CdIo_t;  // as <cdio/cdio.h> declares it

namespace gxal {

// The rate the sound system mixes at; songs and CD audio are made at it.
constexpr int kMixRate = 44100;

// A source of 16-bit interleaved PCM for streamed voices.
class Feeder {
public:
    virtual ~Feeder() = default;
    virtual int channels() const = 0;  // 1 or 2
    virtual int rate() const = 0;
    // Up to `frames` frames into out; 0 once the end is reached.
    virtual size_t read(int16_t* out, size_t frames) = 0;
    virtual void rewind() = 0;
    // True while a read that gave nothing means "not yet" rather than the
    // end: the voice keeps its buffers idle and fills them later.
    virtual bool waiting() const { return false; }
};

// Frames pushed by the producer, played in order. Runs under the sound
// system's lock like every feeder. While the queue is empty before the end
// the voice waits for more.
class PushFeeder final : public Feeder {
public:
    PushFeeder(int channels, int rate) : channels_(channels), rate_(rate) {}
    int channels() const override { return channels_; }
    int rate() const override { return rate_; }
    size_t read(int16_t* out, size_t frames) override;
    void rewind() override {}
    bool waiting() const override { return !ended_; }
    void push(const int16_t* frames, size_t count) { queue_.insert(queue_.end(), frames, frames + count * channels_); }
    void end() { ended_ = true; }

private:
    int channels_, rate_;
    std::vector<int16_t> queue_;
    size_t head_ = 0;
    bool ended_ = false;
};

// The whole of a decoded sound file.
struct SamplePcm {
    std::vector<int16_t> values;  // interleaved frames
    int channels = 1;
    int rate = kMixRate;
};

// Decodes a sound file whole, reduced to at most `maxChannels` (1 or 2)
// channels; no values when it cannot be read, holds nothing or is too long.
SamplePcm decodeSample(const std::string& path, int maxChannels);
// A sound file read piece by piece (at most two channels); null when it
// cannot be opened.
std::unique_ptr<Feeder> openMusic(const std::string& path);
// A MIDI file or a module; null when it is neither or cannot be read.
std::unique_ptr<Feeder> openSong(const std::string& path);

// The CD drive, opened when first asked for.
class CdDrive {
public:
    CdDrive() = default;
    CdDrive(const CdDrive&) = delete;
    CdDrive& operator=(const CdDrive&) = delete;
    ~CdDrive();
    // Audio from `track`: mode 0 plays on through the audio tracks after
    // it, mode 1 the track alone, mode 2 the track over and over. Null
    // without a drive, a disc, or an audio track of that number.
    std::unique_ptr<Feeder> open(int32_t track, int32_t mode);

private:
    CdIo_t* cdio_ = nullptr;
    bool probed_ = false;
};

}  // namespace gxal
