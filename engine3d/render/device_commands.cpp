// engine3d/render/device_commands.cpp: the device switches and queries.
// Each needs a 3D mode; the switches take any non-zero value as on.
#include "engine3d/render/device_commands.h"

#include "engine3d/scene3d.h"
#include "graphics/gxrenderdevice.h"

namespace {

// Checks for a 3D scene first and for a current device second. The commands below all reach the
// device through it.
gxRenderDevice& device() {
    requireScene3D();
    gxRenderDevice* d = gxCurrentRenderDevice();
    if (!d) kvRuntimeError("3D Graphics mode not set");
    return *d;
}

// The marks in each signature follow the C++ types: # for a float and % for an integer, with a
// leading mark for the return type. Both sides must change together.
const kvCommand kCommands[] = {
    {"AmbientLight#red#green#blue", fn(AmbientLight)},
    {"WireFrame%enable", fn(WireFrame)},
    {"AntiAlias%enable", fn(AntiAlias)},
    {"Dither%enable", fn(Dither)},
    {"WBuffer%enable", fn(WBuffer)},
    {"HWMultiTex%enable", fn(HWMultiTex)},
    {"%HWTexUnits", fn(HWTexUnits)},
    {"%GfxDriverCaps3D", fn(GfxDriverCaps3D)},
};

}  // namespace

std::span<const kvCommand> deviceCommands() { return kCommands; }

// Takes channels on a 0 to 255 scale, so 51 becomes 0.2. Values outside that range are passed on
// unclamped.
void AmbientLight(float red, float green, float blue) {
    device().setAmbient(red / 255.0f, green / 255.0f, blue / 255.0f);
}
void WireFrame(int32_t enable) { device().setWireframe(enable != 0); }
void AntiAlias(int32_t enable) { device().setAntiAlias(enable != 0); }
void Dither(int32_t enable) { device().setDither(enable != 0); }
void WBuffer(int32_t enable) { device().setWBuffer(enable != 0); }
void HWMultiTex(int32_t enable) { device().setMultiTexture(enable != 0); }
int32_t HWTexUnits() { return device().textureUnits(); }
int32_t GfxDriverCaps3D() { return device().capsLevel(); }
