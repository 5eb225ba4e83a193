// graphics/gxrenderdevice.h: gxRenderDevice, the 3D device of the open 3D
// display: shadowed render states, brush state, texture stages, lights,
// transforms, fog, depth modes, clears, scenes and mesh buffers.
#pragma once

class gxRenderDevice {};

// Makes the render device of the open display; null when there is no open
// 3D display or the device cannot be made. At most one exists.
gxRenderDevice* gxOpenRenderDevice();
// Frees the render device, if any.
void gxCloseRenderDevice();
// The render device, or null.
gxRenderDevice* gxCurrentRenderDevice();
