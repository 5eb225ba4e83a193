// graphics/gxrenderdevice.cpp: the render device's life.
#include "graphics/gxrenderdevice.h"

#include <memory>

namespace {
std::unique_ptr<gxRenderDevice> device;
}

gxRenderDevice* gxOpenRenderDevice() {
    if (!device) device = std::make_unique<gxRenderDevice>();
    return device.get();
}

void gxCloseRenderDevice() { device.reset(); }

gxRenderDevice* gxCurrentRenderDevice() { return device.get(); }
