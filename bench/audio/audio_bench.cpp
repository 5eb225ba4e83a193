// bench/audio/audio_bench.cpp: the cost of a play, a burst of plays that
// keeps every channel busy, and the delay from a play to its first mixed
// sample. Runs on the sound library's null output unless ALSOFT_DRIVERS
// names another.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <vector>

#include "audio/audio.h"
#include "audio/gxsoundsystem.h"
#include "language/str.h"

namespace {

const bool gNullOutput = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

// The audio module, open for one benchmark.
struct OpenAudio {
    OpenAudio() { audioCreate(); }
    ~OpenAudio() { audioDestroy(); }
};

void BM_PlaySound(benchmark::State& state) {
    OpenAudio audio;
    const int32_t snd = LoadSound(Str(KV_SOUND_DIR "/tone440.wav"));
    if (!snd) return state.SkipWithError("no sound output");
    std::vector<int32_t> playing;
    for (auto _ : state) {
        playing.push_back(PlaySound(snd));
        if (playing.size() == 512) {
            state.PauseTiming();
            for (int32_t ch : playing) StopChannel(ch);
            playing.clear();
            state.ResumeTiming();
        }
    }
    for (int32_t ch : playing) StopChannel(ch);
}
BENCHMARK(BM_PlaySound);

// 5,000 plays of a looping sound without stopping: each play must get a
// channel of its own, so the pool grows past its first 4,096 objects.
void BM_PlaySound5000Busy(benchmark::State& state) {
    OpenAudio audio;
    const int32_t snd = LoadSound(Str(KV_SOUND_DIR "/tone440.wav"));
    if (!snd) return state.SkipWithError("no sound output");
    LoopSound(snd);
    for (auto _ : state) {
        std::set<int32_t> channels;
        for (int i = 0; i < 5000; ++i) channels.insert(PlaySound(snd));
        state.PauseTiming();
        int playing = 0;
        for (int32_t ch : channels) playing += ChannelPlaying(ch);
        for (int32_t ch : channels) StopChannel(ch);
        state.counters["pool"] = soundChannelPoolSize();
        if (channels.size() != 5000 || channels.count(0) || playing != 5000) {
            state.SkipWithError("plays shared a channel or failed");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlaySound5000Busy)->Unit(benchmark::kMillisecond)->Iterations(3);

// Wall time from starting a play until the mixer has consumed its first
// frames, measured on the sound kit the commands sit on.
void BM_PlayToFirstMixedFrame(benchmark::State& state) {
    auto kit = gxSoundSystem::create(64);
    if (!kit) return state.SkipWithError("no sound output");
    gxSample* sample = kit->loadSample(KV_SOUND_DIR "/tone440.wav", false);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t ch = kit->play(sample, false);
        while (kit->mixedFrames(ch) == 0 && kit->playing(ch)) {
        }
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        kit->stop(ch);
    }
    kit->freeSample(sample);
}
BENCHMARK(BM_PlayToFirstMixedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace
