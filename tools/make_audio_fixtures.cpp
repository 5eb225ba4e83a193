// tools/make_audio_fixtures.cpp: writes the sound fixtures the audio tests
// and benchmarks play: sine tones as WAV, Ogg Vorbis, MP3 and FLAC (through
// libsndfile), a four-row tracker module and a one-note MIDI file written
// byte by byte.
// Usage: make_audio_fixtures OUTPUT_DIR
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

bool writeTone(const std::string& path, int format, double hz, double seconds, double amplitude, int channels = 1) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    const size_t frames = size_t(seconds * info.samplerate);
    std::vector<float> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i / channels) / info.samplerate));
    sf_writef_float(f, samples.data(), sf_count_t(frames));
    sf_close(f);
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0;
}

void put16be(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// A 4-channel module: one looping 64-byte sine sample, one pattern whose
// first row plays it and whose fourth row breaks to the (missing) next
// order, so the song ends after about half a second.
std::vector<uint8_t> tinyModule() {
    std::vector<uint8_t> m(20, 0);  // title
    const unsigned sampleWords = 32;
    for (int s = 0; s < 31; ++s) {
        m.insert(m.end(), 22, 0);  // sample name
        put16be(m, s == 0 ? sampleWords : 0);
        m.push_back(0);                 // finetune
        m.push_back(s == 0 ? 64 : 0);   // volume
        put16be(m, 0);                  // loop start
        put16be(m, s == 0 ? sampleWords : 1);
    }
    m.push_back(1);    // song length
    m.push_back(127);  // restart position
    m.insert(m.end(), 128, 0);  // order table: pattern 0
    for (char c : std::string("M.K.")) m.push_back(uint8_t(c));
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    const unsigned period = 428;  // C-2
    uint8_t* note = &pattern[0];
    note[0] = uint8_t((1 & 0xF0) | (period >> 8));
    note[1] = uint8_t(period & 0xFF);
    note[2] = uint8_t((1 & 0x0F) << 4 | 0xC);  // sample 1, set volume
    note[3] = 64;
    uint8_t* brk = &pattern[(3 * 4 + 1) * 4];
    brk[2] = 0xD;  // pattern break
    m.insert(m.end(), pattern.begin(), pattern.end());
    for (unsigned i = 0; i < sampleWords * 2; ++i)
        m.push_back(uint8_t(int8_t(std::lround(100 * std::sin(2 * std::numbers::pi * i / (sampleWords * 2))))));
    return m;
}

// Format 0, one track: piano, A4 for one beat at 120 beats per minute.
std::vector<uint8_t> tinyMidi() {
    const std::vector<uint8_t> track = {
        0x00, 0xC0, 0x00,        // program change: piano
        0x00, 0x90, 0x45, 0x64,  // note on A4
        0x60, 0x80, 0x45, 0x40,  // 96 ticks later: note off
        0x00, 0xFF, 0x2F, 0x00,  // end of track
    };
    std::vector<uint8_t> m = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0};
    m.push_back(uint8_t(track.size()));
    m.insert(m.end(), track.begin(), track.end());
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_audio_fixtures OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16, ogg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    const int mp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, flac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const bool ok = writeTone(dir + "tone440.wav", wav, 440, 1.0, 0.5) &&
                    writeTone(dir + "blip440.wav", wav, 440, 0.05, 0.5) &&
                    writeTone(dir + "stereo440.wav", wav, 440, 1.0, 0.5, 2) &&
                    writeTone(dir + "tone440.ogg", ogg, 440, 1.0, 0.5) &&
                    writeTone(dir + "tone440.mp3", mp3, 440, 1.0, 0.5) &&
                    writeTone(dir + "tone440.flac", flac, 440, 1.0, 0.5) &&
                    writeFile(dir + "song.mod", tinyModule()) && writeFile(dir + "song.mid", tinyMidi());
    if (!ok) {
        std::fprintf(stderr, "make_audio_fixtures: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
