// audio/al/fluidsynth_api.h: the FluidSynth functions the MIDI decoder
// calls, reached through a table of pointers filled when the first MIDI
// song opens. The library is opened with dlopen, so a program that plays no
// MIDI never loads it or the libraries it pulls in.
#pragma once

#include <fluidsynth.h>

#include "core/dl_table.h"

// X(library, function) for every function the decoder calls; all come from
// the one library.
#define KV_FLUIDSYNTH_FUNCTIONS(X)          \
    X(fluidsynth, fluid_set_log_function)   \
    X(fluidsynth, new_fluid_settings)       \
    X(fluidsynth, delete_fluid_settings)    \
    X(fluidsynth, fluid_settings_setnum)    \
    X(fluidsynth, fluid_settings_setstr)    \
    X(fluidsynth, fluid_settings_setint)    \
    X(fluidsynth, new_fluid_synth)          \
    X(fluidsynth, delete_fluid_synth)       \
    X(fluidsynth, fluid_synth_sfload)       \
    X(fluidsynth, fluid_synth_write_s16)    \
    X(fluidsynth, fluid_synth_system_reset) \
    X(fluidsynth, new_fluid_player)         \
    X(fluidsynth, delete_fluid_player)      \
    X(fluidsynth, fluid_player_add_mem)     \
    X(fluidsynth, fluid_player_play)        \
    X(fluidsynth, fluid_player_stop)        \
    X(fluidsynth, fluid_player_get_status)

namespace gxal {

struct FluidApi {
    KV_FLUIDSYNTH_FUNCTIONS(KV_DL_MEMBER)
};

// The table, the library opened and every function resolved on the first
// call (thread-safe); null, on that call and every later one, when the
// library or a function is missing.
const FluidApi* fluidSynth();

}  // namespace gxal
