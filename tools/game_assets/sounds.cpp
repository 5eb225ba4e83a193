// tools/game_assets/sounds.cpp: sound effects synthesised from sweeps,
// chirps and filtered noise, and one short looping tune per menu and era
// (three voices: bass, chords and a lead over a drum pattern), all written
// as Ogg Vorbis.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/maths/angles.h"
#include "tools/game_assets/gamedata.h"
#include "tools/game_assets/synth.h"

namespace gamedata {

namespace {

// Running result of the batch. Each write puts its own call to the left of the &&, so one failure
// leaves this false for good while the files after it are still attempted.
bool gOk = true;
// Prefix joined directly to each relative path, with no separator added, so it has to end in one
// if it names a directory.
std::string gOut;

// Takes the samples by value, so finish works on a copy. The caller's buffer keeps its contents
// after a save.
void save(Samples s, const std::string& rel) {
    finish(s);
    gOk = writeOgg(s, kRate, gOut + rel) && gOk;
}

void effects() {
    const std::string a = "audio/";
    Samples s;
    // All effects share one buffer, and save leaves it filled, so each effect has to start here or
    // it would carry the previous one along.
    auto fresh = [&] { s.clear(); };
    // the developer jingle: a bouncy four-note rise and a chord
    fresh();
    notes(s, 0, 0.12f, {midi(72), midi(76), midi(79), midi(84)}, Wave::Triangle, 0.5f);
    // Equal start and end pitches make each sweep a steady tone. The four rising notes take 4 *
    // 0.12 = 0.48 s, so the chord at 0.5 s comes in just after them.
    for (int n : {72, 76, 79, 84}) sweep(s, 0.5f, 0.9f, midi(n), midi(n), Wave::Sine, 0.2f);
    save(s, a + "tock4jump.ogg");
    fresh(); sweep(s, 0, 0.08f, 900, 1400, Wave::Sine, 0.4f); save(s, a + "button_roll.ogg");
    fresh(); sweep(s, 0, 0.1f, 700, 1100, Wave::Triangle, 0.4f); save(s, a + "GO_button_roll.ogg");
    fresh(); notes(s, 0, 0.07f, {midi(67), midi(72), midi(79)}, Wave::Square, 0.35f); save(s, a + "GO_button_hit.ogg");
    fresh(); sweep(s, 0, 0.09f, 600, 800, Wave::Sine, 0.4f); save(s, a + "level_roll.ogg");
    fresh(); notes(s, 0, 0.06f, {midi(76), midi(83)}, Wave::Triangle, 0.4f); save(s, a + "level_select.ogg");
    fresh(); sweep(s, 0, 0.25f, 220, 90, Wave::Square, 0.5f); noise(s, 0, 0.15f, 0.5f, 0.4f, 11); save(s, a + "arm_hit.ogg");
    fresh();  // a seamless whoosh loop: noise swelling twice a second
    {
        Rng rng(12);
        float y = 0;
        for (int i = 0; i < kRate; ++i) {
            // A one-pole low-pass: y moves 8 % of the way towards a new random value at each
            // sample. A smaller factor gives a duller sound.
            y += 0.08f * (rng.uniform(-1, 1) - y);
            // The gain swings between 0.2 and 1.0. The loop makes kRate samples, one second, in
            // which the sine completes exactly two cycles, so the swell ends where it began.
            s.push_back(0.6f * y * (0.6f + 0.4f * std::sin(kTwoPi * 2 * float(i) / kRate)));
        }
        // Written directly rather than through save, so finish is not applied to the loop.
        gOk = writeOgg(s, kRate, gOut + a + "arm_rotate_loop.ogg") && gOk;
    }
    fresh(); sweep(s, 0, 0.5f, 300, 1200, Wave::Triangle, 0.4f); notes(s, 0.3f, 0.08f, {midi(84), midi(88), midi(91)}, Wave::Sine, 0.3f); save(s, a + "swap_spot_activate.ogg");
    fresh(); sweep(s, 0, 0.4f, 1200, 300, Wave::Triangle, 0.4f); save(s, a + "swap_spot_return.ogg");
    fresh(); noise(s, 0, 0.3f, 0.3f, 0.7f, 13); sweep(s, 0, 0.3f, 160, 60, Wave::Sine, 0.6f); save(s, a + "catapult_fire.ogg");
    fresh(); sweep(s, 0, 0.35f, 180, 420, Wave::Sine, 0.6f); sweep(s, 0.05f, 0.3f, 360, 840, Wave::Sine, 0.2f); save(s, a + "jelly_hit.ogg");
    fresh(); notes(s, 0, 0.08f, {midi(81), midi(86)}, Wave::Sine, 0.4f); save(s, a + "text_prompt.ogg");
    fresh(); sweep(s, 0, 0.4f, 400, 1000, Wave::Sine, 0.4f); save(s, a + "training_bubble_appear.ogg");
    fresh(); noise(s, 0, 0.08f, 0.9f, 0.5f, 14); sweep(s, 0, 0.1f, 1500, 600, Wave::Sine, 0.3f); save(s, a + "training_bubble_burst.ogg");
    fresh(); sweep(s, 0, 0.3f, 150, 500, Wave::Square, 0.4f); sweep(s, 0, 0.3f, 300, 1000, Wave::Sine, 0.3f); save(s, a + "bumper.ogg");
    fresh(); sweep(s, 0, 0.12f, 1000, 2000, Wave::Sine, 0.4f); notes(s, 0.08f, 0.06f, {midi(88), midi(91), midi(96)}, Wave::Triangle, 0.3f); save(s, a + "yeah.ogg");
    fresh(); notes(s, 0, 0.09f, {midi(72), midi(76), midi(79), midi(84), midi(88)}, Wave::Square, 0.3f); save(s, a + "xtra_life.ogg");
    fresh(); notes(s, 0, 0.07f, {midi(79), midi(79), midi(91)}, Wave::Triangle, 0.4f); save(s, a + "dblbbl.ogg");
    fresh(); sweep(s, 0, 0.6f, 400, 1600, Wave::Saw, 0.3f); save(s, a + "pwr_moretime.ogg");
    // level timer: a hurry-up alarm at 12 seconds, a clock tick for each of
    // the last ten, and a sad falling "womp womp" when time runs out
    fresh();
    // Each burst lasts 3 * 0.055 = 0.165 s and they start 0.22 s apart, leaving a 0.055 s gap
    // between them.
    for (int k = 0; k < 3; ++k) notes(s, k * 0.22f, 0.055f, {midi(84), midi(88), midi(91)}, Wave::Square, 0.3f);
    save(s, a + "hurry.ogg");
    fresh(); sweep(s, 0, 0.09f, 1760, 1700, Wave::Triangle, 0.5f); noise(s, 0, 0.02f, 0.9f, 0.3f, 23); save(s, a + "ten.ogg");
    fresh();
    sweep(s, 0, 0.35f, midi(62), midi(60), Wave::Saw, 0.4f);
    // Starts as the first glide ends, and falls six semitones where that one falls two.
    sweep(s, 0.35f, 0.75f, midi(59), midi(53), Wave::Saw, 0.4f);
    save(s, a + "no.ogg");
    // the goal friend calling out "over here!": two bright vowel-like chirps
    fresh();
    // The quieter sine runs at exactly twice the triangle's frequency throughout, an octave above
    // it; the second chirp is built the same way.
    sweep(s, 0, 0.16f, 520, 780, Wave::Triangle, 0.4f); sweep(s, 0, 0.16f, 1040, 1560, Wave::Sine, 0.15f);
    sweep(s, 0.2f, 0.3f, 880, 600, Wave::Triangle, 0.4f); sweep(s, 0.2f, 0.3f, 1760, 1200, Wave::Sine, 0.15f);
    save(s, a + "overhere.ogg");
    // character sounds
    fresh(); sweep(s, 0, 0.2f, 300, 900, Wave::Square, 0.35f); save(s, a + "jump.ogg");
    fresh(); sweep(s, 0, 0.25f, 150, 450, Wave::Square, 0.4f); save(s, a + "jump_big.ogg");
    fresh(); sweep(s, 0, 0.12f, 500, 700, Wave::Triangle, 0.3f); save(s, a + "no_jump.ogg");
    fresh(); noise(s, 0, 0.1f, 0.2f, 0.6f, 15); sweep(s, 0, 0.1f, 120, 70, Wave::Sine, 0.5f); save(s, a + "land.ogg");
    fresh(); sweep(s, 0, 0.9f, 900, 120, Wave::Triangle, 0.4f); save(s, a + "fall.ogg");
    // Two tones close in pitch, 7 Hz apart at the start and 40 Hz at the end, beat against each
    // other, which gives the wobble.
    fresh(); sweep(s, 0, 0.4f, 500, 520, Wave::Sine, 0.4f); sweep(s, 0, 0.4f, 507, 480, Wave::Sine, 0.3f); save(s, a + "wobble.ogg");
    fresh(); notes(s, 0, 0.1f, {midi(72), midi(74), midi(76), midi(77), midi(79), midi(84)}, Wave::Triangle, 0.4f); save(s, a + "win.ogg");
    fresh(); noise(s, 0, 0.4f, 0.6f, 0.4f, 16); save(s, a + "slide.ogg");
    fresh(); noise(s, 0, 0.05f, 0.3f, 0.5f, 17); save(s, a + "step1.ogg");
    fresh(); noise(s, 0, 0.05f, 0.4f, 0.5f, 18); save(s, a + "step2.ogg");
    fresh(); noise(s, 0, 0.04f, 0.5f, 0.5f, 19); noise(s, 0.12f, 0.04f, 0.5f, 0.5f, 20); save(s, a + "run.ogg");
    fresh(); sweep(s, 0, 0.3f, 600, 1200, Wave::Saw, 0.25f); save(s, a + "speed.ogg");
    fresh(); noise(s, 0, 0.5f, 0.15f, 0.5f, 21); sweep(s, 0, 0.5f, 90, 70, Wave::Sine, 0.3f); save(s, a + "mud.ogg");
    fresh(); sweep(s, 0, 0.8f, 200, 1600, Wave::Sine, 0.35f); sweep(s, 0.1f, 0.7f, 300, 2400, Wave::Triangle, 0.2f); save(s, a + "warp.ogg");
    fresh(); noise(s, 0, 0.6f, 0.7f, 0.35f, 22); save(s, a + "fountain.ogg");
    fresh(); sweep(s, 0, 0.5f, 440, 450, Wave::Triangle, 0.3f); save(s, a + "arrow_loop.ogg");
    fresh(); notes(s, 0, 0.09f, {midi(84), midi(88), midi(86)}, Wave::Sine, 0.25f); save(s, a + "bird.ogg");
}

// A tune: `bars` bars of 4 beats over a chord progression in the key of
// `root`, with a voice per era.
struct Style {
    // MIDI note number of the key; the scale entries are semitone offsets above it.
    int root;
    float bpm;
    Wave lead, chords;
    int scale[7];
    // Counted from 0, one entry per bar, repeating every four bars.
    int progression[4];  // scale degrees
};

// Lays down the voices bar by bar at times computed from the tempo. The variant changes both the
// bar at which the progression starts and the random lead, so one style yields several related
// tunes.
Samples tune(const Style& st, int variant, int bars) {
    Samples s;
    const float beat = 60.0f / st.bpm;
    // The seed depends only on variant and root, so changing either gives another melody, while
    // changing the tempo or waves keeps the same random draws.
    Rng rng(1000 + variant * 17 + st.root);
    for (int bar = 0; bar < bars; ++bar) {
        // Variant 2 of {0, 5, 3, 4} runs 3, 4, 0, 5.
        const int degree = st.progression[(bar + variant) % 4];
        const float t0 = bar * 4 * beat;
        const int chordRoot = st.root + st.scale[degree % 7];
        // bass on beats 1 and 3
        for (int b = 0; b < 4; b += 2) sweep(s, t0 + b * beat, beat * 1.8f, midi(chordRoot - 24), midi(chordRoot - 24), Wave::Triangle, 0.35f);
        // chord stabs on the off-beats
        for (int b = 0; b < 4; ++b)
            for (int k = 0; k < 3; ++k) {
                // Every other scale degree makes a triad, and d / 7 carries notes past the seventh
                // into the next octave. In major with root 72, degree 5 gives d = 5, 7, 9 and
                // notes 81, 84, 88.
                const int d = degree + 2 * k;
                const int n = st.root + st.scale[d % 7] + 12 * (d / 7);
                sweep(s, t0 + (b + 0.5f) * beat, beat * 0.4f, midi(n), midi(n), st.chords, 0.07f);
            }
        // lead: eighth notes wandering over the scale near the chord
        int pos = degree + 7;
        for (int e = 0; e < 8; ++e) {
            // About one eighth in four is a rest. It leaves pos alone, so the melody resumes from
            // the last note played.
            if (rng.next() % 4 == 0) continue;
            pos += int(rng.next() % 5) - 2;
            // Keeps the lead between degrees 5 and 16, so the index and octave sums below never
            // see a negative value. In major that is 9 to 28 semitones above the root.
            pos = std::max(5, std::min(16, pos));
            const int n = st.root + st.scale[pos % 7] + 12 * (pos / 7);
            // 0.45 of a beat in a half-beat slot leaves a small gap between notes.
            sweep(s, t0 + e * beat / 2, beat * 0.45f, midi(n), midi(n), st.lead, 0.16f);
        }
        // drums: kick on 1 and 3, snare on 2 and 4, hats on eighths
        for (int b = 0; b < 4; ++b) {
            if (b % 2 == 0) sweep(s, t0 + b * beat, 0.15f, 150, 45, Wave::Sine, 0.5f);
            else noise(s, t0 + b * beat, 0.12f, 0.6f, 0.25f, uint32_t(bar * 8 + b));
            // Adding 4 keeps the hat seeds (bar * 8 + 4 to 7) apart from the snare's (bar * 8 + 1
            // and 3), so no two hits in a tune share a seed.
            noise(s, t0 + (b + 0.5f) * beat, 0.03f, 0.95f, 0.08f, uint32_t(bar * 8 + b + 4));
        }
    }
    // The last lead note is timed to end by beat 3.95 of the bar, so the length is set explicitly
    // to reach the bar line. Eight bars at 120 bpm come to 8 * 4 * 0.5 = 16 s.
    s.resize(size_t(bars * 4 * beat * kRate), 0);  // exact length: it loops
    return s;
}

void music() {
    const int major[7] = {0, 2, 4, 5, 7, 9, 11}, dorian[7] = {0, 2, 3, 5, 7, 9, 10}, lydian[7] = {0, 2, 4, 6, 7, 9, 11};
    // scale must point to seven entries, and prog must hold no more than the four that progression
    // has room for; with fewer, the rest stay 0.
    auto style = [](int root, float bpm, Wave lead, Wave chords, const int* scale, std::initializer_list<int> prog) {
        Style s{root, bpm, lead, chords, {}, {}};
        for (int i = 0; i < 7; ++i) s.scale[i] = scale[i];
        int i = 0;
        for (int p : prog) s.progression[i++] = p;
        return s;
    };
    const Style menu = style(72, 120, Wave::Triangle, Wave::Sine, major, {0, 5, 3, 4});
    const Style tutorial = style(67, 112, Wave::Sine, Wave::Triangle, major, {0, 3, 4, 0});
    const Style eras[4] = {
        style(69, 126, Wave::Triangle, Wave::Square, dorian, {0, 6, 3, 4}),  // drums and marimba feel
        style(74, 104, Wave::Square, Wave::Triangle, dorian, {0, 3, 6, 4}),  // a jig-like lilt
        style(70, 132, Wave::Saw, Wave::Square, lydian, {0, 1, 5, 4}),       // bright synths
        style(76, 140, Wave::Square, Wave::Sine, major, {0, 4, 5, 3}),       // a party
    };
    gOk = writeOgg(tune(menu, 0, 8), kRate, gOut + "music/main0.ogg") && gOk;
    // Same style as main0, but variant 2 starts two chords later and has its own lead.
    gOk = writeOgg(tune(menu, 2, 8), kRate, gOut + "music/storymap.ogg") && gOk;
    gOk = writeOgg(tune(tutorial, 0, 8), kRate, gOut + "music/tutorial.ogg") && gOk;
    // In the same order as eras, since one index picks both the style and the file prefix.
    const char* prefixes[4] = {"prehistoric/prehist", "medieval/medieval", "future/future", "bonus/bonus"};
    for (int e = 0; e < 4; ++e)
        for (int v = 0; v < 4; ++v)
            gOk = writeOgg(tune(eras[e], v, 8), kRate, gOut + "music/" + prefixes[e] + std::to_string(v) + ".ogg") && gOk;
}

}  // namespace

// Sets the prefix and clears any earlier failure before the writers run, so it can be called
// again. False means at least one file failed; the others may still have been written.
bool makeSounds(const std::string& out) {
    gOut = out;
    gOk = true;
    effects();
    music();
    return gOk;
}

}  // namespace gamedata
