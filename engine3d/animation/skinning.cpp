// engine3d/animation/skinning.cpp: vertex skinning over interleaved vertex
// arrays. The bones are first flattened into a table of 3x4 position
// matrices and 3x3 normal matrices (one identity entry stands in for every
// missing bone), so the vertex loop is plain multiply-adds over floats.
#include "engine3d/animation/skinning.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct alignas(16) BoneRows {
    float m[12];  // rows i, j, k and the position
    float n[9];   // cofactor rows
};

BoneRows rowsOf(const Transform& t) {
    const Matrix3 c = cofactor(t.basis);
    return {{t.basis.i.x, t.basis.i.y, t.basis.i.z, t.basis.j.x, t.basis.j.y, t.basis.j.z, t.basis.k.x, t.basis.k.y,
             t.basis.k.z, t.position.x, t.position.y, t.position.z},
            {c.i.x, c.i.y, c.i.z, c.j.x, c.j.y, c.j.z, c.k.x, c.k.y, c.k.z}};
}

inline void load3(const unsigned char* p, float v[3]) { std::memcpy(v, p, 3 * sizeof(float)); }
inline void store3(unsigned char* p, const float v[3]) { std::memcpy(p, v, 3 * sizeof(float)); }

// out += w * (p by m), out += w * (n by b.n).
inline void accumulate(const BoneRows& b, float w, const float p[3], const float n[3], float op[3], float on[3]) {
    const float* m = b.m;
    for (int c = 0; c < 3; ++c) {
        op[c] += w * (m[9 + c] + p[0] * m[c] + p[1] * m[3 + c] + p[2] * m[6 + c]);
        on[c] += w * (n[0] * b.n[c] + n[1] * b.n[3 + c] + n[2] * b.n[6 + c]);
    }
}

}  // namespace

void skinVertices(std::span<const Transform> bones, const SkinSource& source, const SkinTarget& target,
                  size_t count) {
    // Bone table: the given bones, then one identity for missing ones.
    thread_local std::vector<BoneRows> table;
    table.resize(bones.size() + 1);
    for (size_t b = 0; b < bones.size(); ++b) table[b] = rowsOf(bones[b]);
    table[bones.size()] = rowsOf(Transform{});
    const size_t missing = bones.size();
    auto bone = [&](uint8_t index) -> const BoneRows& { return table[index < missing ? index : missing]; };

    const auto* src = static_cast<const unsigned char*>(source.data);
    auto* dst = static_cast<unsigned char*>(target.data);
    for (size_t v = 0; v < count; ++v, src += source.stride, dst += target.stride) {
        float p[3], n[3];
        load3(src + source.positionOffset, p);
        load3(src + source.normalOffset, n);
        SkinWeights s;
        std::memcpy(&s, src + source.weightsOffset, sizeof s);

        float op[3] = {0, 0, 0}, on[3] = {0, 0, 0};
        if (s.bones[0] == SkinWeights::kNoBone) {
            accumulate(table[0], 1, p, n, op, on);
        } else if (s.bones[1] == SkinWeights::kNoBone) {
            accumulate(bone(s.bones[0]), 1, p, n, op, on);
        } else {
            for (int k = 0; k < 4 && s.bones[k] != SkinWeights::kNoBone; ++k)
                accumulate(bone(s.bones[k]), s.weights[k], p, n, op, on);
            const float len = std::sqrt(on[0] * on[0] + on[1] * on[1] + on[2] * on[2]);
            if (len > 0 && std::isfinite(len))
                for (float& c : on) c /= len;
        }
        store3(dst + target.positionOffset, op);
        store3(dst + target.normalOffset, on);
    }
}
