// audio/al/gxdecoders.cpp: the decoders behind audio/al/gxdecoders.h, each
// over its library: libsndfile for samples and music streams, libopenmpt for
// modules, FluidSynth for MIDI (opened on first use, fluidsynth_api.h),
// libcdio for CD audio.
#include "audio/al/gxdecoders.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <libopenmpt/libopenmpt.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "audio/al/fluidsynth_api.h"
#include "core/report.h"

namespace gxal {
namespace {

constexpr int64_t kMaxSampleValues = 64 << 20;  // 16-bit values a decoded sample may hold
constexpr size_t kMaxSongFileBytes = 64u << 20;
// One frame is two 16-bit samples, 4 bytes, so 2352 / 4 = 588.
constexpr int kCdFramesPerSector = 588;         // 2352 bytes of 16-bit stereo

// What the decoding libraries say goes to the debug log (they may speak
// from the mixing thread).
void logLibraryMessage(const char* library, const char* message) {
    std::string line = std::string(library) + ": " + (message ? message : "");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    kvLogFromAnyThread(line.c_str());
}

void logModuleMessage(const char* message, void*) { logLibraryMessage("openmpt", message); }

// Reduces interleaved frames of `from` channels to `to` (1 or 2) in place:
// mono averages every channel, stereo keeps the first two.
size_t reduceChannels(int16_t* data, size_t frames, int from, int to) {
    // Working in place relies on `to` not exceeding `from`, which both callers ensure: the write
    // index f * to then never passes the read index f * from. With 6 channels to 2, frame 1 is
    // read from values 6 to 11 and written to values 2 and 3.
    if (from == to) return frames;
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* in = data + f * from;
        if (to == 1) {
            // 32 bits are enough: 64 channels, the most openSoundFile admits, sum to about 2.1
            // million at full scale. The division rounds toward zero.
            int32_t sum = 0;
            for (int c = 0; c < from; ++c) sum += in[c];
            data[f] = int16_t(sum / from);
        } else {
            data[f * 2] = in[0];
            data[f * 2 + 1] = in[from > 1 ? 1 : 0];
        }
    }
    return frames;
}

// Opens a sound file whose channel count and rate are in range; null when
// it cannot be read or they are not.
SNDFILE* openSoundFile(const std::string& path, SF_INFO& info) {
    // libsndfile expects a zeroed format field when it opens a file for reading.
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // The bounds keep buffers sized by channel count small and rule out a zero rate, which
    // loadSample divides by.
    if (file && !(info.channels >= 1 && info.channels <= 64 && info.samplerate >= 1 && info.samplerate <= 384000)) {
        sf_close(file);
        return nullptr;
    }
    return file;
}

// Streams from a file held open for the feeder's lifetime. Mono and stereo are read straight into
// the caller's buffer; wider files go through scratch_ and keep their first two channels.
class SndFeeder final : public Feeder {
public:
    static std::unique_ptr<SndFeeder> open(const std::string& path) {
        SF_INFO info;
        SNDFILE* file = openSoundFile(path, info);
        if (!file) return nullptr;
        return std::unique_ptr<SndFeeder>(new SndFeeder(file, info));
    }
    ~SndFeeder() override { sf_close(file_); }
    int channels() const override { return std::min(info_.channels, 2); }
    int rate() const override { return info_.samplerate; }
    size_t read(int16_t* out, size_t frames) override {
        // A negative count from the library is turned into 0, so a failed read looks like the end
        // of the stream.
        if (info_.channels <= 2) return size_t(std::max<sf_count_t>(0, sf_readf_short(file_, out, frames)));
        // The caller's buffer has room for two channels only. For 4096 frames of 6 channels, 24576
        // values land in scratch_ and the first 8192 are copied out after the reduction.
        scratch_.resize(frames * info_.channels);
        const sf_count_t got = std::max<sf_count_t>(0, sf_readf_short(file_, scratch_.data(), frames));
        reduceChannels(scratch_.data(), size_t(got), info_.channels, 2);
        std::memcpy(out, scratch_.data(), size_t(got) * 2 * sizeof(int16_t));
        return size_t(got);
    }
    void rewind() override { sf_seek(file_, 0, SEEK_SET); }

private:
    SndFeeder(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
    SNDFILE* file_;
    SF_INFO info_;
    std::vector<int16_t> scratch_;
};

// Renders a module at the mix rate, always in stereo. libopenmpt keeps what it needs from the
// file, so the bytes passed to open() may be freed once it returns.
class ModuleFeeder final : public Feeder {
public:
    static std::unique_ptr<ModuleFeeder> open(const std::vector<char>& data) {
        openmpt_module* mod = openmpt_module_create_from_memory2(data.data(), data.size(), logModuleMessage, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
        return mod ? std::unique_ptr<ModuleFeeder>(new ModuleFeeder(mod)) : nullptr;
    }
    ~ModuleFeeder() override { openmpt_module_destroy(mod_); }
    int channels() const override { return 2; }
    int rate() const override { return kMixRate; }
    size_t read(int16_t* out, size_t frames) override {
        return openmpt_module_read_interleaved_stereo(mod_, kMixRate, frames, out);
    }
    void rewind() override { openmpt_module_set_position_seconds(mod_, 0.0); }

private:
    explicit ModuleFeeder(openmpt_module* mod) : mod_(mod) {}
    openmpt_module* mod_;
};

// Tried in this order; the first bank that loads is used, and with none a MIDI song does not open.
const char* const kSoundFonts[] = {
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/sounds/sf2/default-GM.sf2",
};

// A MIDI file rendered by its own synthesizer; the player is driven by the
// rendered sample count, so no timer thread runs. FluidSynth is loaded by
// the first song opened; without it no MIDI song opens.
class MidiFeeder final : public Feeder {
public:
    static std::unique_ptr<MidiFeeder> open(std::vector<char> data) {
        const FluidApi* const fl = fluidSynth();
        if (!fl) return nullptr;
        // FluidSynth's log functions are global to the process, so they are set once and not per
        // song.
        static std::once_flag quiet;
        std::call_once(quiet, [fl] {
            for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN})
                fl->fluid_set_log_function(
                    level, [](int, const char* message, void*) { logLibraryMessage("FluidSynth", message); }, nullptr);
            for (int level : {FLUID_INFO, FLUID_DBG}) fl->fluid_set_log_function(level, nullptr, nullptr);
        });
        // The feeder owns the settings from here on, so every early return below releases what was
        // created through the destructor. Settings must be in place before new_fluid_synth, which
        // reads them as it builds the synthesizer.
        std::unique_ptr<MidiFeeder> feeder(new MidiFeeder(*fl, std::move(data)));
        fluid_settings_t* const settings = feeder->settings_;
        fl->fluid_settings_setnum(settings, "synth.sample-rate", kMixRate);
        fl->fluid_settings_setstr(settings, "player.timing-source", "sample");
        fl->fluid_settings_setint(settings, "synth.lock-memory", 0);
        // The synthesizer's own default gain leaves a General MIDI song far
        // quieter than sampled music at the same volume.
        fl->fluid_settings_setnum(settings, "synth.gain", 0.6);
        feeder->synth_ = fl->new_fluid_synth(settings);
        if (!feeder->synth_) return nullptr;
        for (const char* font : kSoundFonts) {
            // The feeder returned has no player yet: read() gives 0 until rewind() has been
            // called, as startFeeder does before its first read.
            if (fl->fluid_synth_sfload(feeder->synth_, font, 1) != FLUID_FAILED) return feeder;
        }
        return nullptr;
    }
    ~MidiFeeder() override {
        // Deleted in reverse order of dependence: the player drives the synthesizer, which was
        // built from the settings.
        if (player_) fl_.delete_fluid_player(player_);
        if (synth_) fl_.delete_fluid_synth(synth_);
        fl_.delete_fluid_settings(settings_);
    }
    int channels() const override { return 2; }
    int rate() const override { return kMixRate; }
    size_t read(int16_t* out, size_t frames) override {
        // The status is checked before rendering, so the block in which the song ends is still
        // returned at full length and the next read reports the end.
        if (!player_ || fl_.fluid_player_get_status(player_) != FLUID_PLAYER_PLAYING) return 0;
        // Both channels go to the same buffer with a stride of 2: left from offset 0 (values 0, 2,
        // 4), right from offset 1 (values 1, 3, 5).
        fl_.fluid_synth_write_s16(synth_, int(frames), out, 0, 2, out, 1, 2);
        return frames;
    }
    void rewind() override {
        // Each rewind replaces the player and feeds it the file again, which is why data_ is kept.
        // The old player goes before the reset, so it cannot send further events to the
        // synthesizer. If no new player can be made, player_ is null and the next read ends the
        // song.
        if (player_) {
            fl_.fluid_player_stop(player_);
            fl_.delete_fluid_player(player_);
        }
        fl_.fluid_synth_system_reset(synth_);
        player_ = fl_.new_fluid_player(synth_);
        if (!player_) return;
        fl_.fluid_player_add_mem(player_, data_.data(), data_.size());
        fl_.fluid_player_play(player_);
    }

private:
    MidiFeeder(const FluidApi& fl, std::vector<char> data)
        : fl_(fl), data_(std::move(data)), settings_(fl.new_fluid_settings()) {}
    const FluidApi& fl_;
    std::vector<char> data_;
    fluid_settings_t* settings_;
    fluid_synth_t* synth_ = nullptr;
    fluid_player_t* player_ = nullptr;
};

// Audio sectors of a CD read digitally from `first` to `last`, from the
// start again when looping.
class CdFeeder final : public Feeder {
public:
    // `last` is inclusive. The drive handle is borrowed from CdDrive, which must outlive any
    // reading through this feeder.
    CdFeeder(CdIo_t* cdio, lsn_t first, lsn_t last, bool loop)
        : cdio_(cdio), first_(first), last_(last), position_(first), loop_(loop) {}
    int channels() const override { return 2; }
    int rate() const override { return kMixRate; }
    size_t read(int16_t* out, size_t frames) override {
        if (position_ > last_) {
            if (!loop_) return 0;
            position_ = first_;
        }
        // Only whole sectors are read, so a request for 4096 frames yields at most 6 sectors, 3528
        // frames, and one below 588 frames yields 0, which callers take as the end. The + 1 counts
        // the last sector: from 100 to 102 there are 3 left.
        const lsn_t count = std::min<lsn_t>(lsn_t(frames / kCdFramesPerSector), last_ - position_ + 1);
        // A failed read also ends the play, even when looping.
        if (count <= 0 || cdio_read_audio_sectors(cdio_, out, position_, count) != DRIVER_OP_SUCCESS) return 0;
        position_ += count;
        return size_t(count) * kCdFramesPerSector;  // little-endian samples, the host's order
    }
    void rewind() override { position_ = first_; }

private:
    CdIo_t* cdio_;
    lsn_t first_, last_, position_;
    bool loop_;
};

// Reads a whole file of at most `limit` bytes; empty when it cannot.
std::vector<char> readFile(const std::string& path, size_t limit) {
    std::vector<char> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before the append, so the data never grows past the limit. A file that is too
        // large is dropped whole, not cut short.
        if (data.size() + got > limit) {
            data.clear();
            break;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    std::fclose(f);
    return data;
}

bool isMidi(const std::vector<char>& data) {
    static const char kTrack[] = "MTrk";
    // The size test comes first so that memcmp stays within the data. The track marker is searched
    // for through the whole file, and + 4 leaves out the literal's terminating zero.
    return data.size() >= 22 && std::memcmp(data.data(), "MThd", 4) == 0 &&
           std::search(data.begin(), data.end(), kTrack, kTrack + 4) != data.end();
}

}  // namespace

size_t PushFeeder::read(int16_t* out, size_t frames) {
    // Both a drained and an ended queue give 0; waiting() tells the two apart.
    if (queue_.size() <= head_) return 0;
    const size_t have = (queue_.size() - head_) / channels_;
    const size_t n = std::min(frames, have);
    std::copy_n(queue_.data() + head_, n * channels_, out);
    head_ += n * channels_;
    // head_ counts values, not frames, and consumed values stay in front of it until all are read.
    // With 20 stereo values and head_ at 4, a read of 4096 frames returns 8, moves head_ to 20 and
    // empties the queue; both must be reset together.
    if (head_ == queue_.size()) queue_.clear(), head_ = 0;
    return n;
}

SamplePcm decodeSample(const std::string& path, int maxChannels) {
    SamplePcm out;
    SF_INFO info;
    SNDFILE* file = openSoundFile(path, info);
    if (!file) return out;
    // Channels are only ever reduced: a mono file stays mono when two are allowed.
    const int outChannels = std::min(info.channels, maxChannels);
    std::vector<int16_t>& pcm = out.values;
    std::vector<int16_t> chunk(size_t(4096) * info.channels);
    for (;;) {
        const sf_count_t got = sf_readf_short(file, chunk.data(), 4096);
        if (got <= 0) break;
        // A file over the limit gives an empty result, not a truncated sample.
        if (int64_t(pcm.size()) + got * outChannels > kMaxSampleValues) {
            sf_close(file);
            return {};
        }
        reduceChannels(chunk.data(), size_t(got), info.channels, outChannels);
        // After the reduction only the first got * outChannels values of the chunk are valid; the
        // rest are leftovers of the wider frames.
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got * outChannels);
    }
    sf_close(file);
    out.channels = outChannels;
    out.rate = info.samplerate;
    return out;
}

std::unique_ptr<Feeder> openMusic(const std::string& path) { return SndFeeder::open(path); }

std::unique_ptr<Feeder> openSong(const std::string& path) {
    std::vector<char> data = readFile(path, kMaxSongFileBytes);
    if (data.empty()) return nullptr;
    // A file recognised as MIDI is not offered to libopenmpt if the MIDI decoder fails to open it.
    // The bytes are moved because that feeder keeps them for later rewinds.
    if (isMidi(data)) return MidiFeeder::open(std::move(data));
    return ModuleFeeder::open(data);
}

CdDrive::~CdDrive() {
    if (cdio_) cdio_destroy(cdio_);
}

std::unique_ptr<Feeder> CdDrive::open(int32_t track, int32_t mode) {
    // The drive is looked for once, and a failure is remembered too: every later call then returns
    // null. The log handler is set first so that messages from opening the drive reach the log.
    if (!probed_) {
        probed_ = true;
        cdio_log_set_handler([](cdio_log_level_t, const char* message) { logLibraryMessage("cdio", message); });
        cdio_ = cdio_open(nullptr, DRIVER_DEVICE);
    }
    if (!cdio_) return nullptr;
    const track_t first = cdio_get_first_track_num(cdio_), count = cdio_get_num_tracks(cdio_);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK) return nullptr;
    // The range is tested on the full 32-bit number before it is narrowed to track_t, which has 8
    // bits; otherwise 257 would pass as track 1. With first 1 and count 12, tracks 1 to 12 are
    // accepted.
    if (track < first || track >= first + count) return nullptr;
    if (cdio_get_track_format(cdio_, track_t(track)) != TRACK_FORMAT_AUDIO) return nullptr;
    track_t lastTrack = track_t(track);
    // Mode 0 extends the range up to the first track that is not audio. Starting at track 2 with
    // audio on 2 and 3 and data on 4, lastTrack stops at 3.
    while (mode == 0 && lastTrack + 1 < first + count &&
           cdio_get_track_format(cdio_, track_t(lastTrack + 1)) == TRACK_FORMAT_AUDIO)
        ++lastTrack;
    const lsn_t start = cdio_get_track_lsn(cdio_, track_t(track));
    const lsn_t end = cdio_get_track_last_lsn(cdio_, lastTrack);
    if (start == CDIO_INVALID_LSN || end == CDIO_INVALID_LSN || end < start) return nullptr;
    return std::make_unique<CdFeeder>(cdio_, start, end, mode == 2);
}

}  // namespace gxal
