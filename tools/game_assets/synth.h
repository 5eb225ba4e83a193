// tools/game_assets/synth.h: the building blocks of generated sounds
// (mono float samples at 22050 Hz): tones that glide, filtered noise
// bursts, note runs, and a final pad and peak limit. Shared by the game's
// sounds and the example programs' media.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/maths/angles.h"
#include "tools/game_assets/gamedata.h"

namespace gamedata {

constexpr int kRate = 22050;
constexpr float kTwoPi = 2 * kPi;

using Samples = std::vector<float>;

enum class Wave { Sine, Square, Triangle, Saw };

inline float wave(Wave w, float phase) {  // phase in cycles
    const float f = phase - std::floor(phase);
    switch (w) {
        case Wave::Sine: return std::sin(kTwoPi * f);
        case Wave::Square: return f < 0.5f ? 0.6f : -0.6f;
        case Wave::Triangle: return 4 * std::fabs(f - 0.5f) - 1;
        case Wave::Saw: return (2 * f - 1) * 0.6f;
    }
    return 0;
}

// A tone gliding from f0 to f1 (exponentially) with attack and decay.
inline void sweep(Samples& s, float at, float dur, float f0, float f1, Wave w, float vol, float attack = 0.005f) {
    const size_t start = size_t(at * kRate), n = size_t(dur * kRate);
    if (s.size() < start + n) s.resize(start + n, 0);
    float phase = 0;
    for (size_t i = 0; i < n; ++i) {
        const float t = float(i) / float(n), sec = float(i) / kRate;
        const float f = f0 * std::pow(f1 / f0, t);
        phase += f / kRate;
        const float env = std::min(1.0f, sec / attack) * std::pow(1 - t, 1.5f);
        s[start + i] += vol * env * wave(w, phase);
    }
}

// A noise burst through a one-pole low-pass (`tone` 0..1: dark..bright).
inline void noise(Samples& s, float at, float dur, float tone, float vol, uint32_t seed) {
    const size_t start = size_t(at * kRate), n = size_t(dur * kRate);
    if (s.size() < start + n) s.resize(start + n, 0);
    Rng rng(seed);
    float y = 0;
    for (size_t i = 0; i < n; ++i) {
        const float x = rng.uniform(-1, 1), t = float(i) / float(n);
        y += tone * (x - y);
        s[start + i] += vol * y * std::pow(1 - t, 2.0f);
    }
}

inline void notes(Samples& s, float at, float step, const std::vector<float>& freqs, Wave w, float vol) {
    for (size_t i = 0; i < freqs.size(); ++i) sweep(s, at + step * float(i), step * 1.6f, freqs[i], freqs[i] * 1.01f, w, vol);
}

inline float midi(int note) { return 440.0f * std::pow(2.0f, float(note - 69) / 12.0f); }

inline void finish(Samples& s, float pad = 0.05f) {
    s.resize(s.size() + size_t(pad * kRate), 0);
    float peak = 0;
    for (float v : s) peak = std::max(peak, std::fabs(v));
    if (peak > 0.95f)
        for (float& v : s) v *= 0.95f / peak;
}

}  // namespace gamedata
