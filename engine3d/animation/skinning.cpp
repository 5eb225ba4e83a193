// engine3d/animation/skinning.cpp: vertex skinning over interleaved vertex
// arrays. The bones are first flattened into a table of SSE rows, 3x4 for
// positions and 3x3 for normals (one identity entry stands in for every
// missing bone), so the vertex loop is multiply-adds of whole rows.
#include "engine3d/animation/skinning.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A bone as SSE rows: position rows i, j, k and the translation, then the
// cofactor rows; the fourth lane is unused.
struct alignas(16) BoneRows {
    __m128 m[4];
    __m128 n[3];
};

BoneRows rowsOf(const Transform& t) {
    const Matrix3 c = cofactor(t.basis);
    auto row = [](const Vector3& v) { return _mm_setr_ps(v.x, v.y, v.z, 0); };
    return {{row(t.basis.i), row(t.basis.j), row(t.basis.k), row(t.position)}, {row(c.i), row(c.j), row(c.k)}};
}

inline void store3(unsigned char* p, __m128 v) {
    float out[4];
    _mm_storeu_ps(out, v);
    std::memcpy(p, out, 3 * sizeof(float));
}

// Position and normal of one bone: p by m, n by the cofactor rows.
inline void apply(const BoneRows& b, __m128 px, __m128 py, __m128 pz, __m128 nx, __m128 ny, __m128 nz, __m128& op,
                  __m128& on) {
    op = _mm_add_ps(_mm_add_ps(b.m[3], _mm_mul_ps(px, b.m[0])), _mm_add_ps(_mm_mul_ps(py, b.m[1]), _mm_mul_ps(pz, b.m[2])));
    on = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, b.n[0]), _mm_mul_ps(ny, b.n[1])), _mm_mul_ps(nz, b.n[2]));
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
        std::memcpy(p, src + source.positionOffset, sizeof p);
        std::memcpy(n, src + source.normalOffset, sizeof n);
        SkinWeights s;
        std::memcpy(&s, src + source.weightsOffset, sizeof s);
        const __m128 px = _mm_set1_ps(p[0]), py = _mm_set1_ps(p[1]), pz = _mm_set1_ps(p[2]);
        const __m128 nx = _mm_set1_ps(n[0]), ny = _mm_set1_ps(n[1]), nz = _mm_set1_ps(n[2]);

        __m128 op, on;
        if (s.bones[0] == SkinWeights::kNoBone) {
            apply(table[0], px, py, pz, nx, ny, nz, op, on);
        } else if (s.bones[1] == SkinWeights::kNoBone) {
            apply(bone(s.bones[0]), px, py, pz, nx, ny, nz, op, on);
        } else {
            op = on = _mm_setzero_ps();
            for (int k = 0; k < 4 && s.bones[k] != SkinWeights::kNoBone; ++k) {
                __m128 bp, bn;
                apply(bone(s.bones[k]), px, py, pz, nx, ny, nz, bp, bn);
                const __m128 w = _mm_set1_ps(s.weights[k]);
                op = _mm_add_ps(op, _mm_mul_ps(w, bp));
                on = _mm_add_ps(on, _mm_mul_ps(w, bn));
            }
            float o[4];
            _mm_storeu_ps(o, on);
            const float len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
            if (len > 0 && std::isfinite(len)) on = _mm_div_ps(on, _mm_set1_ps(len));
        }
        store3(dst + target.positionOffset, op);
        store3(dst + target.normalOffset, on);
    }
}
