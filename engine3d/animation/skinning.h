// engine3d/animation/skinning.h: vertex skinning on the processor. Deforms
// bind-pose positions and normals by the bone matrices of an animation
// player into world space, for a renderer to copy into the device buffer.
//
// How a mesh uses it at draw time:
//   player.boneMatrices(bones, true);          // M_i = bind_i, then the bone's tween world transform
//   skinVertices(bones, {vertices, 64, 0, 12, 44},     // source: the mesh's 64-byte vertices
//                {deviceVertices, 44, 0, 12}, count); // destination: positions and normals
// Nothing else of a vertex is touched: copy colour and texture
// coordinates as for an unskinned mesh, then draw without a world matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/maths/transform.h"

// Bytes 44-63 of a mesh vertex: up to four bone indices, the list ending
// at the first 255, then their weights.
struct SkinWeights {
    static constexpr uint8_t kNoBone = 255;
    uint8_t bones[4] = {kNoBone, kNoBone, kNoBone, kNoBone};
    float weights[4] = {0, 0, 0, 0};
};
static_assert(sizeof(SkinWeights) == 20);

// Where the bind-pose data sits: interleaved vertices of `stride` bytes,
// with the position (3 floats), normal (3 floats) and SkinWeights at the
// given byte offsets.
struct SkinSource {
    const void* data;
    size_t stride;
    size_t positionOffset, normalOffset, weightsOffset;
};

// Where the deformed positions and normals go (3 floats each).
struct SkinTarget {
    void* data;
    size_t stride;
    size_t positionOffset, normalOffset;
};

// For each of `count` vertices, with M_b the bone matrix b and N_b the
// cofactor of its 3x3 part (which keeps normals perpendicular to surfaces
// under any scale):
// - no bone (first index 255): position by M_0, normal by N_0;
// - one bone b: position by M_b, normal by N_b;
// - two to four bones: position = sum of weight_k * (M_bk position),
//   normal = normalised sum of weight_k * (N_bk normal).
// A bone index with no matrix, and M_0 when there are no bones, use the
// identity. Source and target may be the same buffer only when the
// positions and normals are at the same places.
void skinVertices(std::span<const Transform> bones, const SkinSource& source, const SkinTarget& target, size_t count);
