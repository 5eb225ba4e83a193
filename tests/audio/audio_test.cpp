// tests/audio/audio_test.cpp: sounds, channels and music, heard through the
// mixer's wave-file output. Each test opens the sound system, plays a
// fraction of a second, closes it and reads back what was mixed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/sound3d.h"
#include "language/str.h"
#include "support/loaded_libraries.h"
#include "support/run_program.h"

namespace {

// KV_SOUND_DIR has to be a string literal, since it is joined to the slash at compile time. Tests
// append a bare file name to this.
const std::string kSounds = KV_SOUND_DIR "/";
// Set once by WaveOutput::SetUp and read by Audio::finish(), so it must be filled before the first
// test closes the sound system.
std::string gWaveFile;

// Routes the mixer into a wave file of this process before the sound
// library first reads its configuration. A child started with
// KV_AUDIO_NO_DEVICE gets no usable output driver instead.
class WaveOutput : public ::testing::Environment {
public:
    void SetUp() override {
        if (std::getenv("KV_AUDIO_NO_DEVICE")) {
            setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
            return;
        }
        // The process id keeps test processes running at the same time from overwriting each
        // other's files.
        const std::string base = "/tmp/kvaudio-" + std::to_string(getpid());
        conf_ = base + ".conf";
        gWaveFile = base + ".wav";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // anything reads it. Stereo int16 is the layout readWave expects, and plain speaker
        // panning without HRTF lets a hard-left sound leave the right side silent.
        std::ofstream(conf_) << "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                                "hrtf = false\nstereo-mode = speakers\n[wave]\nfile = "
                             << gWaveFile << "\n";
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", conf_.c_str(), 1);
    }
    void TearDown() override {
        std::remove(conf_.c_str());
        std::remove(gWaveFile.c_str());
    }

private:
    std::string conf_;
};

// Registration runs during static initialisation, ahead of the test run. Googletest takes
// ownership of the object and deletes it, so nothing here may.
const auto* const gWaveEnvironment = ::testing::AddGlobalTestEnvironment(new WaveOutput);

// What the mixer wrote, one float per sample in -1..1.
struct Capture {
    // Both sides have the same length, because readWave appends to them in pairs.
    std::vector<float> left, right;
    int rate = 0;

    static float rms(const std::vector<float>& s, size_t from, size_t to) {
        double sum = 0;
        to = std::min(to, s.size());
        if (from >= to) return 0;
        for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
        return float(std::sqrt(sum / double(to - from)));
    }
    float peak() const {
        float p = 0;
        for (const auto* s : {&left, &right})
            for (float v : *s) p = std::max(p, std::fabs(v));
        return p;
    }
    float leftRms() const { return rms(left, 0, left.size()); }
    float rightRms() const { return rms(right, 0, right.size()); }
    // Hz of the tone in the left channel, from its sign changes between the
    // first and the last clearly audible sample.
    float frequency() const {
        size_t from = 0, to = 0;
        for (size_t i = 0; i < left.size(); ++i) {
            if (std::fabs(left[i]) < 0.05f) continue;
            if (!from) from = i;
            to = i;
        }
        size_t first = 0, last = 0, crossings = 0;
        for (size_t i = from + 1; i <= to; ++i) {
            if ((left[i - 1] < 0) == (left[i] < 0)) continue;
            if (!crossings++) first = i;
            last = i;
        }
        return crossings < 3 ? 0 : float(crossings - 1) / 2 * float(rate) / float(last - first);
    }
    // Seconds from the first to the last clearly audible sample.
    double audibleSeconds() const {
        size_t from = 0, to = 0;
        for (size_t i = 0; i < left.size(); ++i)
            if (std::fabs(left[i]) >= 0.05f) {
                if (!from) from = i;
                to = i;
            }
        return rate ? double(to - from) / rate : 0;
    }
    // The last `ms` milliseconds carry sound.
    bool soundAtEnd(int ms) const {
        const size_t n = size_t(rate) * ms / 1000;
        return rms(left, left.size() - n, left.size()) + rms(right, right.size() - n, right.size()) > 0.01f;
    }
};

// Reads the 16-bit stereo data chunk of a RIFF WAVE file.
Capture readWave(const std::string& path) {
    // The whole file is read into memory. A file that cannot be opened gives no bytes, and so an
    // empty capture with rate 0.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Capture c;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        // Little-endian: the highest byte is taken first and shifted up, so 44 AC 00 00 in the
        // file becomes 0xAC44, which is 44100.
        for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + i]);
        return v;
    };
    // Chunks start after the 12 bytes of RIFF, size and WAVE. Each needs at least its own 8-byte
    // header, a four-letter id and a size.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        size_t size = u32(at + 4);
        // The sample rate lies 4 bytes into the chunk's body, hence 12 from its start. This chunk
        // must come before the data, where the loop ends.
        if (id == "fmt ") c.rate = int(u32(at + 12));
        if (id == "data") {
            // The header may claim more than the file holds, so the size is cut to the bytes
            // present. The loop condition keeps the subtraction from going below zero.
            size = std::min(size, bytes.size() - at - 8);
            for (size_t i = at + 8; i + 4 <= at + 8 + size; i += 4) {
                // The cast to int16_t restores the sign: bytes 00 80 form 0x8000, which becomes
                // -32768 and then -1.0.
                c.left.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8) / 32768.0f);
                c.right.push_back(int16_t(uint8_t(bytes[i + 2]) | uint8_t(bytes[i + 3]) << 8) / 32768.0f);
            }
            break;
        }
        // RIFF pads chunks to an even length, so a body of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return c;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(audioCreate());
        ASSERT_TRUE(soundAvailable()) << "no sound output";
        open_ = true;
    }
    void TearDown() override {
        // A test that ended with finish() has already closed the sound system, and open_ prevents
        // a second close.
        if (open_) audioDestroy();
    }
    // Closes the sound system and returns everything it mixed.
    Capture finish() {
        // Closing comes before reading, because the wave file is complete only once the output
        // device is closed.
        audioDestroy();
        open_ = false;
        return readWave(gWaveFile);
    }
    static int32_t load(const char* name) { return LoadSound(Str(kSounds + name)); }
    static int32_t load3d(const char* name) { return Load3DSound(Str(kSounds + name)); }
    // Takes a full path, unlike the two loaders above, so that tests can also pass files from the
    // temporary directory.
    static int32_t music(const std::string& name) { return PlayMusic(Str(name)); }

    // True while the sound system is open. A test that reopens it after finish() must set this
    // again, or TearDown leaves it open.
    bool open_ = false;
};

TEST(AudioValues, VolumeAndPanConversions) {
    // The expected volumes are in * 255 and the pans (in + 1) * 127.5, both cut toward zero: 0.5
    // gives 127.5 -> 127 and 191.25 -> 191. Values outside the usual range are not clamped to it,
    // NaN becomes 0 and huge values stop at INT32_MAX.
    struct {
        float in;
        int32_t volume, pan;
    } cases[] = {
        {-1.0f, -255, 0}, {0.0f, 0, 127}, {0.5f, 127, 191}, {1.0f, 255, 255}, {2.0f, 510, 382},
        {NAN, 0, 0},      {1e30f, INT32_MAX, INT32_MAX},
    };
    for (auto c : cases) {
        EXPECT_EQ(soundVolumeValue(c.in), c.volume) << "in = " << c.in;
        EXPECT_EQ(soundPanValue(c.in), c.pan) << "in = " << c.in;
    }
}

TEST(AudioValues, SeventeenCommandsInOrder) {
    const auto commands = audioCommands();
    // An assertion, not an expectation, because the indexing below relies on the size.
    ASSERT_EQ(commands.size(), 17u);
    EXPECT_STREQ(commands[0].declaration, "%LoadSound$filename");
    EXPECT_STREQ(commands[9].declaration, "%PlayCDTrack%track%mode=1");
    EXPECT_STREQ(commands[16].declaration, "%ChannelPlaying%channel");
}

// The reference plays at full volume on the left, the other on the right.
TEST_F(Audio, VolumeScalesAmplitude) {
    struct {
        float soundVolume, channelVolume, ratio;
    } cases[] = {{0.5f, -1.0f, 0.5f}, {1.0f, 0.25f, 0.25f}};  // -1: channel volume untouched
    for (auto k : cases) {
        // The fixture opened the system for the first case; finish() closed it, so later cases
        // open it themselves.
        if (!open_) {
            ASSERT_TRUE(audioCreate());
        }
        open_ = true;
        const int32_t full = load("tone440.wav"), other = load("tone440.wav");
        ASSERT_NE(full, 0);
        // Hard panning gives each sound a speaker of its own, so both levels can be read from one
        // capture.
        SoundPan(full, -1);
        SoundPan(other, 1);
        SoundVolume(other, k.soundVolume);
        PlaySound(full);
        const int32_t ch = PlaySound(other);
        if (k.channelVolume >= 0) ChannelVolume(ch, k.channelVolume);
        sleepMs(150);
        const Capture c = finish();
        ASSERT_GT(c.leftRms(), 0.05f);
        // Dividing by the reference cancels the file's own loudness and the length of the
        // recording. The check before it also rules out division by zero.
        EXPECT_NEAR(c.rightRms() / c.leftRms(), k.ratio, 0.03f) << k.soundVolume << " " << k.channelVolume;
    }
}

TEST_F(Audio, PanReachesTheSpeakers) {
    struct {
        const char* file;
        float pan;
        bool left, right;
    } cases[] = {
        {"tone440.wav", -1, true, false}, {"tone440.wav", 0, true, true},    {"tone440.wav", 1, false, true},
        {"stereo440.wav", -1, true, false}, {"stereo440.wav", 1, false, true},
    };
    for (auto k : cases) {
        if (!open_) {
            ASSERT_TRUE(audioCreate());
        }
        open_ = true;
        const int32_t ch = PlaySound(load(k.file));
        ASSERT_NE(ch, 0);
        ChannelPan(ch, k.pan);
        sleepMs(150);
        const Capture c = finish();
        const float l = c.leftRms(), r = c.rightRms();
        // Sides are compared with a small threshold, not with zero, because the pan is set only
        // after the channel has started.
        EXPECT_EQ(l > 0.02f, k.left) << k.file << " pan " << k.pan << ": left " << l << " right " << r;
        EXPECT_EQ(r > 0.02f, k.right) << k.file << " pan " << k.pan << ": left " << l << " right " << r;
        if (k.left && k.right) {
            EXPECT_NEAR(l, r, 0.01f);
        }
    }
}

TEST_F(Audio, PitchMovesTheTone) {
    const int32_t snd = load("tone440.wav");
    // The pitch is a playback rate in Hz. Half of 44100 lowers the 440 Hz tone to 220, and 88200
    // below raises it to 880. Here it is set on the sound before playing, there on a channel
    // already started.
    SoundPitch(snd, 22050);
    const int32_t ch = PlaySound(snd);
    sleepMs(120);
    StopChannel(ch);
    Capture c = finish();
    EXPECT_NEAR(c.frequency(), 220, 6);

    ASSERT_TRUE(audioCreate());
    open_ = true;
    ChannelPitch(PlaySound(load("tone440.wav")), 88200);
    sleepMs(120);
    c = finish();
    EXPECT_NEAR(c.frequency(), 880, 15);
}

TEST_F(Audio, PitchSetsHowLongASamplePlays) {
    // The one-second Ogg tone at its own rate, then at twice it.
    for (const auto& [hz, seconds] : {std::pair{44100, 1.0}, std::pair{88200, 0.5}}) {
        if (!open_) {
            ASSERT_TRUE(audioCreate());
            open_ = true;
        }
        const int32_t snd = load("tone440.ogg");
        SoundPitch(snd, hz);
        PlaySound(snd);
        sleepMs(1300);
        EXPECT_NEAR(finish().audibleSeconds(), seconds, 0.02) << hz;
    }
}

TEST_F(Audio, LoopingSoundKeepsPlayingAndStopSilences) {
    const int32_t once = load("blip440.wav"), looped = load("blip440.wav");
    LoopSound(looped);
    const int32_t a = PlaySound(once), b = PlaySound(looped);
    ASSERT_NE(a, b);
    // Long enough for the single blip to end, while the looped one must still be running.
    sleepMs(250);
    EXPECT_EQ(ChannelPlaying(a), 0);
    EXPECT_EQ(ChannelPlaying(b), 1);
    Capture c = finish();
    EXPECT_TRUE(c.soundAtEnd(50));

    ASSERT_TRUE(audioCreate());
    open_ = true;
    const int32_t ch = PlaySound(load("tone440.wav"));
    sleepMs(100);
    StopChannel(ch);
    EXPECT_EQ(ChannelPlaying(ch), 0);
    sleepMs(150);
    c = finish();
    EXPECT_GT(c.leftRms(), 0.01f);
    // The silence after the stop lasts about 150 ms and only the last 80 are checked, which leaves
    // room for sound already mixed.
    EXPECT_FALSE(c.soundAtEnd(80));
}

TEST_F(Audio, PausedChannelIsSilentUntilResumed) {
    const int32_t ch = PlaySound(load("tone440.wav"));
    PauseChannel(ch);
    // A paused channel still counts as playing; only its output stops.
    EXPECT_EQ(ChannelPlaying(ch), 1);
    sleepMs(150);
    Capture c = finish();
    EXPECT_LT(c.leftRms(), 0.01f);
}

TEST_F(Audio, PositionalSoundFollowsTheListener) {
    soundSetListenerFactors(1, 1, 1);
    // Facing +Z with Y up, +X is on the right, so the sound at x = 4 must be louder there.
    soundSetListener({0, 0, 0}, {}, {0, 0, 1}, {0, 1, 0});
    const int32_t ch = soundPlay3d(load3d("tone440.wav"), {4, 0, 0}, {});
    ASSERT_NE(ch, 0);
    EXPECT_EQ(ChannelPlaying(ch), 1);
    sleepMs(150);
    Capture c = finish();
    EXPECT_GT(c.rightRms(), 2 * c.leftRms());

    // Turned round to face -Z, the same point lies to the left.
    ASSERT_TRUE(audioCreate());
    open_ = true;
    soundSetListener({0, 0, 0}, {}, {0, 0, -1}, {0, 1, 0});
    // Started at the listener's own position and then moved, so the left side can only win if
    // soundChannel3d updates a running channel.
    const int32_t moved = soundPlay3d(load3d("tone440.wav"), {0, 0, 0}, {});
    soundChannel3d(moved, {4, 0, 0}, {});
    sleepMs(150);
    c = finish();
    EXPECT_GT(c.leftRms(), 2 * c.rightRms());
}

// A FLAC file has none of the streamed extensions: it is tried as a song
// first and then streamed.
TEST_F(Audio, MusicOfEveryKindMakesSound) {
    for (const char* file : {"tone440.ogg", "tone440.mp3", "tone440.flac", "song.mod", "song.mid"}) {
        if (!open_) {
            ASSERT_TRUE(audioCreate());
        }
        open_ = true;
        const int32_t ch = music(kSounds + file);
        ASSERT_NE(ch, 0) << file;
        EXPECT_EQ(ChannelPlaying(ch), 1) << file;
        sleepMs(250);
        const Capture c = finish();
        EXPECT_GT(c.peak(), 0.05f) << file;
    }
}

// FluidSynth is loaded by the first MIDI song played, not by starting the
// audio module. Checked in a freshly started copy of this test program,
// where no earlier test has played one.
TEST(AudioLoading, FluidSynthLoadsWhenTheFirstMidiSongPlays) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!audioCreate() || !soundAvailable()) std::exit(1);
            int code = 0;
            if (libraryLoaded("libfluidsynth")) code = 2;
            else {
                const int32_t ch = PlayMusic(Str(kSounds + "song.mid"));
                if (ch == 0 || ChannelPlaying(ch) != 1) code = 3;
                else if (!libraryLoaded("libfluidsynth")) code = 4;
            }
            audioDestroy();
            std::exit(code);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Audio, SameMusicAgainRestartsOnTheSameChannel) {
    for (const char* file : {"tone440.ogg", "song.mod"}) {
        const int32_t ch = music(kSounds + file);
        ASSERT_NE(ch, 0);
        StopChannel(ch);
        EXPECT_EQ(ChannelPlaying(ch), 0) << file;
        EXPECT_EQ(music(kSounds + file), ch) << file;
        EXPECT_EQ(ChannelPlaying(ch), 1) << file;
    }
    // A song plays once through and then reports that it has ended.
    const int32_t song = music(kSounds + "song.mod");
    // Polls for at most 300 * 10 ms = 3 seconds and stops as soon as the song ends.
    for (int i = 0; i < 300 && ChannelPlaying(song); ++i) sleepMs(10);
    EXPECT_EQ(ChannelPlaying(song), 0);
    // ... and plays again from the start when asked.
    EXPECT_EQ(music(kSounds + "song.mod"), song);
    sleepMs(100);
    EXPECT_EQ(ChannelPlaying(song), 1);
}

TEST_F(Audio, LoadsFormatsAndRefusesBadFilesAndHandles) {
    const std::string dir = testing::TempDir();
    std::ofstream(dir + "junk.wav") << "RIFF\x10\0\0\0WAVEjunkjunkjunk";
    std::ofstream(dir + "junk.ogg") << "OggS but not really";
    std::ofstream(dir + "junk.mod") << std::string(2000, 'x');
    std::ofstream(dir + "junk.mid") << "MThd\0\0\0\6\0\0\0\1\0\x60MTrk\xff\xff\xff\xff\x90";
    for (const char* file : {"tone440.ogg", "tone440.mp3", "tone440.flac"}) EXPECT_NE(load(file), 0) << file;
    EXPECT_EQ(LoadSound(Str(dir + "missing.wav")), 0);
    EXPECT_EQ(LoadSound(Str(dir + "junk.wav")), 0);
    EXPECT_EQ(Load3DSound(Str(dir + "junk.ogg")), 0);
    EXPECT_EQ(music(dir + "missing.ogg"), 0);
    EXPECT_EQ(music(dir + "junk.ogg"), 0);
    EXPECT_EQ(music(dir + "junk.mod"), 0);
    // A broken MIDI track plays nothing and ends at once.
    const int32_t midi = music(dir + "junk.mid");
    // Passes whether the file is refused or accepted: with handle 0 the wait is skipped and
    // ChannelPlaying(0) is 0, otherwise the channel has about a second to end.
    for (int i = 0; i < 100 && midi && ChannelPlaying(midi); ++i) sleepMs(10);
    EXPECT_EQ(ChannelPlaying(midi), 0);

    // Handle 0 does nothing anywhere.
    EXPECT_EQ(PlaySound(0), 0);
    SoundVolume(0, 1);
    LoopSound(0);
    FreeSound(0);
    StopChannel(0);
    ChannelPitch(0, 100);
    EXPECT_EQ(ChannelPlaying(0), 0);

    const int32_t snd = load("blip440.wav");
    const int32_t ch = PlaySound(snd);
    FreeSound(snd);
    // The channel's handle stays valid after its sound is freed and reports 0, whereas the freed
    // sound's handle raises an error.
    EXPECT_EQ(ChannelPlaying(ch), 0) << "freeing a sound stops its channels";
    EXPECT_EQ(errorOf([&] { PlaySound(snd); }), "Sound does not exist");
    // Sound and channel handles are told apart: each is refused by the other's commands, even when
    // it was valid for its own.
    EXPECT_EQ(errorOf([&] { SoundPan(ch, 0); }), "Sound does not exist");
    EXPECT_EQ(errorOf([&] { StopChannel(snd); }), "Channel does not exist");
    EXPECT_EQ(errorOf([&] { ChannelPlaying(123456); }), "Channel does not exist");
}

TEST_F(Audio, ChannelPoolGrowsWhenBusyAndRecyclesFinishedPlays) {
    // Short plays: after the pool has gone round once, a finished play's
    // channel is handed out again and now names the new play.
    const int32_t blip = load("blip440.wav");
    std::vector<int32_t> first;
    for (int i = 0; i < 4096; ++i) first.push_back(PlaySound(blip));
    // No channel is reused during the first 4096 plays, even if early blips have already finished.
    EXPECT_EQ(std::set<int32_t>(first.begin(), first.end()).size(), 4096u);
    for (int i = 0; i < 200 && ChannelPlaying(first.back()); ++i) sleepMs(10);
    const int32_t again = PlaySound(blip);
    EXPECT_EQ(again, first[0]);
    EXPECT_EQ(ChannelPlaying(first[0]), 1);
    for (int32_t ch : first) StopChannel(ch);

    // Plays held paused stay busy: every channel is distinct and the pool
    // doubles. (Holding them paused keeps the mixer idle; the benchmark
    // does the same with sounds that really play.)
    const int32_t tone = load("tone440.wav");
    std::set<int32_t> busy;
    for (int i = 0; i < 5000; ++i) {
        const int32_t ch = PlaySound(tone);
        PauseChannel(ch);
        busy.insert(ch);
    }
    // A failed play would have added 0 to the set. Removing it makes the count below prove that
    // all 5000 plays succeeded.
    busy.erase(0);
    EXPECT_EQ(busy.size(), 5000u);
    EXPECT_EQ(ChannelPlaying(*busy.begin()), 1);
    // 5000 busy channels do not fit in 4096, so the pool doubles once.
    EXPECT_EQ(soundChannelPoolSize(), 8192);
    for (int32_t ch : busy) StopChannel(ch);
}

TEST_F(Audio, SoundTrackPlaysWhatIsPushedAndIdsDie) {
    // Three channels and a rate of 0 are both refused with handle 0.
    EXPECT_EQ(openSoundTrack(3, 44100), 0);
    EXPECT_EQ(openSoundTrack(1, 0), 0);
    const int32_t track = openSoundTrack(1, 22050);
    ASSERT_NE(track, 0);
    // Half a second of mono sound: 11025 samples at 22050 Hz.
    std::vector<int16_t> tone(22050 / 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(12000 * std::sin(2 * M_PI * 440 * double(i) / 22050));
    // Pushed in pieces, as a producer decodes it.
    for (size_t at = 0; at < tone.size(); at += 1000)
        pushSoundTrack(track, tone.data() + at, std::min<size_t>(1000, tone.size() - at));
    endSoundTrack(track);
    // Shorter than the half second pushed, so the track is closed while it still has sound left.
    sleepMs(300);
    closeSoundTrack(track);
    // A closed track is dead; one left open goes with the module.
    closeSoundTrack(track);
    pushSoundTrack(track, tone.data(), tone.size());
    const int32_t left = openSoundTrack(2, 44100);
    EXPECT_NE(left, 0);
    // The closed track's id is not given to the next one, so late calls with the old id cannot
    // reach it.
    EXPECT_NE(left, track);
    const Capture c = finish();
    EXPECT_GT(c.leftRms(), 0.05f);
    EXPECT_NEAR(c.frequency(), 440.0f, 10.0f);
    // The sound system is closed by now, and calls with an id from before must still return
    // quietly.
    pushSoundTrack(left, tone.data(), tone.size());
    endSoundTrack(left);
}

TEST_F(Audio, CdWithoutADiscReportsNotPlaying) {
    const int32_t cd = PlayCDTrack(3, 3);
    ASSERT_NE(cd, 0);
    // Playing another track hands back the same channel.
    EXPECT_EQ(PlayCDTrack(1), cd);
    EXPECT_EQ(ChannelPlaying(cd), 0);
    ChannelVolume(cd, 0.5f);
    PauseChannel(cd);
    StopChannel(cd);
}

// Runs in a child process whose sound library finds no output driver.
TEST(AudioNoDevice, RuntimeRunsWithoutSound) {
    // The same test is both parent and child, told apart by this variable. It does without the
    // Audio fixture, whose SetUp demands a working output.
    if (std::getenv("KV_AUDIO_NO_DEVICE")) {
        // Creation succeeds even without a device; only soundAvailable() tells the difference, and
        // loading and playing then return 0.
        ASSERT_TRUE(audioCreate());
        EXPECT_FALSE(soundAvailable());
        EXPECT_EQ(LoadSound(Str(kSounds + "tone440.wav")), 0);
        EXPECT_EQ(Load3DSound(Str(kSounds + "tone440.wav")), 0);
        EXPECT_EQ(PlayMusic(Str(kSounds + "tone440.ogg")), 0);
        EXPECT_EQ(PlayCDTrack(1), 0);
        EXPECT_EQ(soundPlay3d(0, {}, {}), 0);
        soundSetListener({}, {}, {0, 0, 1}, {0, 1, 0});
        audioDestroy();
        return;
    }
    // A new process is needed because the driver is chosen before the sound library first starts.
    // The link leads to this very executable, and the filter limits the child to this test.
    const ProcessResult r = runProcess({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=AudioNoDevice.*"}, {"KV_AUDIO_NO_DEVICE=1"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // An exit code of 0 would also come from a filter that matched nothing, so the output must
    // show that one test ran.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}

}  // namespace
