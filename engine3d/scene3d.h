// engine3d/scene3d.h: whether the 3D scene exists. The scene lives while a
// 3D graphics mode is open; the 3D world module (world.cpp) creates and
// tears it down. Commands that need it ask here.
#pragma once

// Whether a 3D scene exists (a 3D graphics mode is open).
bool scene3DOpen();
// Raises "3D Graphics mode not set" unless a 3D scene exists.
void requireScene3D();
