// audio/al/fluidsynth_api.cpp: opens FluidSynth by soname and resolves the
// MIDI decoder's functions into FluidApi.
#include "audio/al/fluidsynth_api.h"

#include <dlfcn.h>

namespace gxal {
namespace {

// The soname of the library ABI of the 2.2 and later headers; the headers
// carry no soname of their own, so other headers must change it here.
static_assert(FLUIDSYNTH_VERSION_MAJOR == 2 && FLUIDSYNTH_VERSION_MINOR >= 2,
              "built against FluidSynth headers of another library ABI");
constexpr const char* kFluidSynth = "libfluidsynth.so.3";

bool load(FluidApi& api) {
    // Never closed. The handle is named as the library column of
    // KV_FLUIDSYNTH_FUNCTIONS.
    void* const fluidsynth = dlopen(kFluidSynth, RTLD_NOW | RTLD_LOCAL);
    if (!fluidsynth) return false;
    return KV_DL_RESOLVE(KV_FLUIDSYNTH_FUNCTIONS, api, dlsym);
}

}  // namespace

const FluidApi* fluidSynth() { return kvDlLoadOnce(load); }

}  // namespace gxal
