// engine3d/render/batch.cpp: state-sorted opaque draws, processor-side
// batching and the fixed-function lighting formula.
//
// The lighting here is the one the device asks GL for (graphics/gl/
// gxrenderdevice_gl.cpp): material ambient and diffuse from the brush
// colour (or the vertex colour with fx 2), emission zero (or the vertex
// colour with fx 0x8000), specular from the shininess; the scene ambient,
// white for full-bright brushes and the second ambient with fx 0x4000 (which
// also switches directional lights off); per light: attenuation
// 1 / (a0 + a1 d + a2 d^2) for positional lights, a spot cone with exponent
// 0, light ambient and diffuse. Batches with a specular term are left to GL.
#include "engine3d/render/batch.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/maths/angles.h"

namespace {

// Stream indices are 16-bit, so 65536 vertices (indices 0 to 65535) is the most that one stream
// can address.
constexpr int kMaxStreamVertices = 65536;
// Room for 65536 triangles. Vertices and indices can run out independently, so flush() checks both
// limits.
constexpr size_t kMaxStreamIndices = 3 * 65536;

// Takes the low 24 bits as red, green, blue and ignores the top byte, so 0xFF8000 gives 1, about
// 0.502 and 0. shade() reads the alpha byte itself.
void unpack(uint32_t rgb, float out[3]) {
    out[0] = float((rgb >> 16) & 255) / 255.0f;
    out[1] = float((rgb >> 8) & 255) / 255.0f;
    out[2] = float(rgb & 255) / 255.0f;
}

uint32_t toByte(float c) {
    // Also maps NaN to 0.
    if (!(c > 0)) return 0;
    // Cuts off large values and infinity before the conversion below, which is undefined for a
    // float that does not fit the integer type.
    if (c >= 1) return 255;
    // Adding a half makes the truncating cast round to nearest: 0.5 becomes 127.5 + 0.5 = 128.
    return uint32_t(c * 255.0f + 0.5f);
}

// Folds one value into a running hash. The result depends on the order of the calls, so equal
// states must feed their fields in the same order.
uint64_t mixBits(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

// The raw bit pattern, copied with memcpy because reading a float through an integer pointer
// breaks the aliasing rules. 0.0 and -0.0 compare equal but give different bits, which at worst
// sorts two equal states apart.
uint64_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The hash decides the sort order in flush() and nothing else. Whether two draws share a brush is
// settled by sameBrushState(), so a collision can cost extra state changes but cannot draw with
// the wrong state.
uint64_t stateHash(const gxBrushState& s) {
    uint64_t h = mixBits(0, floatBits(s.red));
    h = mixBits(h, floatBits(s.green));
    h = mixBits(h, floatBits(s.blue));
    h = mixBits(h, floatBits(s.alpha));
    h = mixBits(h, floatBits(s.shininess));
    // blend fills the high 32 bits and fx the low 32. The casts through uint32_t keep a negative
    // value from spreading its sign bits over the other half.
    h = mixBits(h, uint64_t(uint32_t(s.blend)) << 32 | uint32_t(s.fx));
    // Layers with a texture only: states that differ elsewhere still
    // compare unequal when grouped, at worst drawing in more batches.
    for (int i = 0; i < 8; ++i) {
        const gxBrushLayer& l = s.layers[i];
        if (!l.canvas) continue;
        // Adding the layer number makes the same canvas hash differently in layer 0 and in layer
        // 1.
        h = mixBits(h, reinterpret_cast<uintptr_t>(l.canvas) + uint64_t(i));
        h = mixBits(h, reinterpret_cast<uintptr_t>(l.matrix));
        h = mixBits(h, uint64_t(uint32_t(l.blend)) << 32 | uint32_t(l.coords));
    }
    return h;
}

// Absolute tolerance, suited to the values near 0 and 1 that beginView() compares.
bool nearly(float a, float b) { return std::abs(a - b) <= 0.0001f; }

}  // namespace

// Floats are compared exactly, so a state holding a NaN differs even from itself and starts a new
// group for each draw.
bool sameBrushState(const gxBrushState& a, const gxBrushState& b) {
    if (a.red != b.red || a.green != b.green || a.blue != b.blue || a.shininess != b.shininess ||
        a.alpha != b.alpha || a.blend != b.blend || a.fx != b.fx)
        return false;
    for (int i = 0; i < 8; ++i) {
        const gxBrushLayer &x = a.layers[i], &y = b.layers[i];
        // Canvas and matrix are compared by address. Two matrices with equal contents at different
        // addresses count as different states.
        if (x.canvas != y.canvas || x.matrix != y.matrix || x.blend != y.blend || x.coords != y.coords) return false;
    }
    return true;
}

// ---- FixedLighting ----------------------------------------------------------------

void FixedLighting::setLights(std::span<gxLight* const> lights, uint32_t ambient, uint32_t ambient2) {
    allCount_ = 0;
    for (const gxLight* l : lights) {
        if (allCount_ == 8) break;
        // A null entry is skipped without using up one of the eight slots.
        if (!l) continue;
        Light& o = all_[allCount_++];
        o.directional = l->type == gxLight::Directional;
        o.spot = l->type == gxLight::Spot;
        const Vector3 d{l->direction[0], l->direction[1], l->direction[2]};
        const float len = length(d);
        // toLight points against the direction the light shines, as N.L needs. A zero direction
        // stays a zero vector, so N.L is 0 and a directional light adds its ambient part alone.
        o.toLight = len > 0 ? d * (-1 / len) : Vector3{};
        o.spotDirection = len > 0 ? d * (1 / len) : Vector3{};
        o.position = {l->position[0], l->position[1], l->position[2]};
        // The device's cone: half the outer angle, at most 90 degrees.
        const float cutoff = o.spot ? std::min(l->outerAngle * 0.5f * kRadToDeg, 90.0f) : 180.0f;
        // Worked example: an outer angle of pi/2 radians halves to 45 degrees, giving a cosine of
        // about 0.707. Lights that are not spots get 180 degrees, a cosine of -1, which shade()
        // does not test.
        o.cosCutoff = std::cos(cutoff * kDegToRad);
        o.a0 = l->attenuation0, o.a1 = l->attenuation1, o.a2 = l->attenuation2;
        for (int c = 0; c < 3; ++c) o.diffuse[c] = l->diffuse[c], o.ambient[c] = l->ambient[c];
    }
    unpack(ambient, ambient_);
    unpack(ambient2, ambient2_);
}

// Resolves the brush's fx bits against the lights from setLights(), then precomputes what the fast
// paths need. lit_ holds pointers into all_, so the selection is valid until the next setLights().
void FixedLighting::setMaterial(const gxBrushState& b) {
    const bool fullBright = b.fx & kFxFullBright;
    const bool second = b.fx & kFxSecondAmbient;
    vertexEmissive_ = (b.fx & kFxVertexEmissive) != 0;
    // The emissive bit wins when both are set: the vertex colour is then the emission and the
    // material stays the brush colour.
    vertexColor_ = !vertexEmissive_ && (b.fx & kFxVertexColor);
    color_[0] = b.red, color_[1] = b.green, color_[2] = b.blue, color_[3] = b.alpha;
    // Full bright takes precedence over the second ambient when a brush asks for both.
    for (int c = 0; c < 3; ++c) sceneAmbient_[c] = fullBright ? 1.0f : second ? ambient2_[c] : ambient_[c];
    litCount_ = 0;
    // A full-bright brush keeps litCount_ at 0, so its colour comes from white ambient and, if
    // set, vertex emission.
    if (!fullBright)
        for (int i = 0; i < allCount_; ++i)
            if (!(second && all_[i].directional)) lit_[litCount_++] = &all_[i];
    // Simple means that the colour depends on the normal alone. Vertex colours or a positional
    // light bring in per-vertex inputs that the precomputed terms below cannot express.
    simple_ = !vertexColor_ && !vertexEmissive_;
    for (int i = 0; i < litCount_; ++i) simple_ = simple_ && lit_[i]->directional;
    if (simple_) {
        for (int c = 0; c < 3; ++c) {
            // The part that is the same for all vertices. With scene ambient 0.5, brush colour 0.8
            // and one light of ambient 0.1 it is 0.4 + 0.08 = 0.48.
            base_[c] = sceneAmbient_[c] * color_[c];
            for (int i = 0; i < litCount_; ++i) base_[c] += lit_[i]->ambient[c] * color_[c];
        }
        alphaByte_ = toByte(color_[3]);
        for (int i = 0; i < litCount_; ++i)
            for (int c = 0; c < 3; ++c) simpleDiffuse_[i][c] = lit_[i]->diffuse[c] * color_[c];
    }
}

// Replaces argb with the lit colour. In the general path the old argb is also an input, so running
// it twice over the same vertices would light colours that are already lit.
void FixedLighting::shadeAll(gxVertex* v, size_t count) const {
    if (!simple_) {
        for (size_t i = 0; i < count; ++i)
            v[i].argb = shade({v[i].x, v[i].y, v[i].z}, {v[i].nx, v[i].ny, v[i].nz}, v[i].argb);
        return;
    }
    // Light directions and colour products do not change between vertices, so they are gathered
    // once before the loop.
    float dir[8][3], diffuse[8][3];
    const int n = litCount_;
    for (int l = 0; l < n; ++l)
        for (int c = 0; c < 3; ++c) dir[l][c] = lit_[l]->toLight[c], diffuse[l][c] = lit_[l]->diffuse[c] * color_[c];
    const float b0 = base_[0], b1 = base_[1], b2 = base_[2];
    const uint32_t alpha = alphaByte_ << 24;
    for (size_t i = 0; i < count; ++i) {
        gxVertex& x = v[i];
        float r = b0, g = b1, b = b2;
        for (int l = 0; l < n; ++l) {
            const float d = x.nx * dir[l][0] + x.ny * dir[l][1] + x.nz * dir[l][2];
            // A light behind the surface adds no diffuse. Its ambient share is already in base_,
            // whichever way the vertex faces.
            if (d > 0) r += d * diffuse[l][0], g += d * diffuse[l][1], b += d * diffuse[l][2];
        }
        x.argb = alpha | toByte(r) << 16 | toByte(g) << 8 | toByte(b);
    }
}

// The general formula, one vertex at a time: emission plus scene ambient, then the ambient and
// diffuse of each selected light, clamped once at the end.
uint32_t FixedLighting::shade(const Vector3& p, const Vector3& n, uint32_t color) const {
    float vc[4];
    unpack(color, vc);
    // unpack() fills three channels, so the alpha byte is taken separately.
    vc[3] = float(color >> 24) / 255.0f;
    // With vertex colours the alpha of the result comes from the vertex too, not from the brush.
    const float* mat = vertexColor_ ? vc : color_;
    float out[3];
    for (int c = 0; c < 3; ++c) out[c] = (vertexEmissive_ ? vc[c] : 0.0f) + sceneAmbient_[c] * mat[c];
    for (int i = 0; i < litCount_; ++i) {
        const Light& l = *lit_[i];
        float ndl, f = 1;
        if (l.directional) {
            ndl = dot(n, l.toLight);
        } else {
            const Vector3 vp = l.position - p;
            const float d = length(vp);
            // A vertex exactly at the light has no direction. The zero vector avoids a division by
            // zero and makes the diffuse term 0.
            const Vector3 dir = d > 0 ? vp * (1 / d) : Vector3{};
            ndl = dot(n, dir);
            // With a0 = 1, a1 = 0.1, a2 = 0 and a distance of 10 the sum is 2, so the light
            // arrives at half strength.
            const float att = l.a0 + l.a1 * d + l.a2 * d * d;
            // A sum of zero or less switches the light off here instead of dividing by it.
            f = att > 0 ? 1 / att : 0.0f;
            // dir points to the light, so its negative runs from the light to the vertex and is
            // compared with the cone's axis. Outside the cone the light's ambient part is skipped
            // as well.
            if (l.spot && -dot(dir, l.spotDirection) < l.cosCutoff) continue;
        }
        const float diffuse = ndl > 0 ? ndl : 0.0f;
        // The light's ambient is attenuated but not scaled by N.L, so surfaces facing away still
        // receive it.
        for (int c = 0; c < 3; ++c) out[c] += f * (l.ambient[c] * mat[c] + diffuse * l.diffuse[c] * mat[c]);
    }
    // Channels are clamped after all lights are summed, so strong lights saturate at 255 and
    // cannot spill into the neighbouring channel.
    return toByte(mat[3]) << 24 | toByte(out[0]) << 16 | toByte(out[1]) << 8 | toByte(out[2]);
}

// ---- RenderBatch -------------------------------------------------------------------

void RenderBatch::beginView(gxRenderDevice& device, std::span<gxLight* const> lights, const Transform& toCamera) {
    lighting_.setLights(lights, device.ambient(), device.ambient2());
    // Unit lengths and right angles are tested through dot products, with no look at the
    // determinant, so a mirrored view passes. A scale of 1.01 gives a squared length of 1.0201 and
    // fails, leaving the lighting to the device.
    const Matrix3& b = toCamera.basis;
    // GL lights in camera space: the same as world space when the view
    // keeps lengths and angles (a rotation, possibly mirrored).
    rigidView_ = nearly(dot(b.i, b.i), 1) && nearly(dot(b.j, b.j), 1) && nearly(dot(b.k, b.k), 1) &&
                 nearly(dot(b.i, b.j), 0) && nearly(dot(b.j, b.k), 0) && nearly(dot(b.i, b.k), 0);
    entries_.clear();
}

// The op is copied but the transform is kept by address, so changing it before flush() would move
// the draw.
void RenderBatch::add(const RenderOp& op, const Transform& world) { entries_.push_back({op, &world}); }

// Adds one op to the stream, or returns false and leaves the counts as they were. The caller must
// have made sure that the vertices and indices fit.
bool RenderBatch::append(const Entry& e, bool prelit) {
    const RenderOp& op = e.op;
    const gxVertex* src = op.buffer->vertexData();
    const uint16_t* idx = op.buffer->indexData();
    // The op's ranges are checked against its buffer before anything is read, since the copy below
    // goes through raw pointers.
    if (!src || !idx || op.buffer->locked() || op.firstVertex < 0 || op.firstTriangle < 0 ||
        op.firstVertex + op.vertexCount > op.buffer->vertexCount() ||
        op.firstTriangle + op.triangleCount > op.buffer->triangleCount())
        return false;
    const size_t base = vertexCount_;
    idx += size_t(op.firstTriangle) * 3;
    const size_t n = size_t(op.triangleCount) * 3;
    // Indices are written past the used part of the array. If the op is refused halfway,
    // indexCount_ has not moved and the next op overwrites them.
    uint16_t* outIdx = indices_.data() + indexCount_;
    // Indices count from the op's first vertex, not from the start of the buffer, so the op's
    // vertex count is their bound.
    const int limit = op.vertexCount;
    for (size_t i = 0; i < n; ++i) {
        // An index reaching past the op's vertices: the device checks the
        // draw on its own.
        if (idx[i] >= limit) return false;
        // With 300 vertices already in the stream, index 5 becomes 305. The cast loses nothing
        // because flush() keeps the total at 65536 vertices or fewer.
        outIdx[i] = uint16_t(base + idx[i]);
    }
    indexCount_ += n;

    const Transform& w = *e.world;
    const Matrix3& m = w.basis;
    // Normals as GL maps them (inverse transpose, then normalised): the
    // cofactor, turned round for a mirroring basis.
    Matrix3 nm = cofactor(m);
    // Example: a mirror diag(-1, 1, 1) has the cofactor diag(1, -1, -1) and determinant -1.
    // Negating gives diag(-1, 1, 1), its inverse transpose. Any remaining scale goes when the
    // normals are normalised.
    if (determinant(m) < 0) nm = nm * -1.0f;
    src += op.firstVertex;
    gxVertex* out = vertices_.data() + base;
    const int count = op.vertexCount;
    // transformLit() has two light slots, so brushes with more lights take the general path even
    // when they are simple.
    if (prelit && lighting_.simple() && lighting_.simpleLights() <= 2) {
        // The common case in one pass: directional lights, brush colour.
        transformLit(src, out, count, w, nm);
    } else {
        transform(src, out, count, w, nm);
        // Lighting works on the transformed output, because the lights are in world space.
        if (prelit) lighting_.shadeAll(out, size_t(count));
    }
    vertexCount_ += size_t(count);
    return true;
}

void RenderBatch::transform(const gxVertex* src, gxVertex* out, int count, const Transform& w, const Matrix3& nm) {
    const Matrix3& m = w.basis;
    for (int i = 0; i < count; ++i) {
        const gxVertex& v = src[i];
        gxVertex& o = out[i];
        const Vector3 p = w.position + m.i * v.x + m.j * v.y + m.k * v.z;
        Vector3 nn = nm.i * v.nx + nm.j * v.ny + nm.k * v.nz;
        const float len2 = dot(nn, nn);
        // A zero normal is left at zero, which avoids dividing by zero and gives no diffuse light.
        if (len2 > 0) nn = nn * (1 / std::sqrt(len2));
        // The whole vertex is copied first, so colour and texture coordinates carry over. Position
        // and normal are then replaced.
        o = v;
        o.x = p.x, o.y = p.y, o.z = p.z;
        o.nx = nn.x, o.ny = nn.y, o.nz = nn.z;
    }
}

// Transforms and lights in one pass. It needs a material for which simple() holds with at most two
// lights, and it ignores the source vertex colours.
void RenderBatch::transformLit(const gxVertex* src, gxVertex* out, int count, const Transform& w,
                               const Matrix3& nm) {
    const Matrix3& m = w.basis;
    const FixedLighting& l = lighting_;
    const int lights = l.simpleLights();
    // Two light slots; an unused one has no colour.
    Vector3 dir[2];
    // The zeroes matter: with fewer than two lights the unused slot is still evaluated and must
    // add nothing.
    float diffuse[2][3] = {};
    for (int k = 0; k < lights; ++k) {
        dir[k] = l.simpleDirection(k);
        std::memcpy(diffuse[k], l.simpleDiffuse(k), sizeof diffuse[k]);
    }
    const float* base = l.simpleBase();
    const uint32_t alpha = l.simpleAlpha() << 24;

    // Four vertices at a time, one lane each.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1), scale = _mm_set1_ps(255), half = _mm_set1_ps(0.5f);
    struct Factors {
        __m128 a, b, c;
    };
    auto row = [](float a, float b, float c) { return Factors{_mm_set1_ps(a), _mm_set1_ps(b), _mm_set1_ps(c)}; };
    // Column c of a basis: the factors of x, y and z for output component c.
    const Factors mx = row(m.i.x, m.j.x, m.k.x), my = row(m.i.y, m.j.y, m.k.y), mz = row(m.i.z, m.j.z, m.k.z);
    const Factors nx = row(nm.i.x, nm.j.x, nm.k.x), ny = row(nm.i.y, nm.j.y, nm.k.y), nz = row(nm.i.z, nm.j.z, nm.k.z);
    const __m128 tx = _mm_set1_ps(w.position.x), ty = _mm_set1_ps(w.position.y), tz = _mm_set1_ps(w.position.z);
    const __m128 l0x = _mm_set1_ps(dir[0].x), l0y = _mm_set1_ps(dir[0].y), l0z = _mm_set1_ps(dir[0].z);
    const __m128 l1x = _mm_set1_ps(dir[1].x), l1y = _mm_set1_ps(dir[1].y), l1z = _mm_set1_ps(dir[1].z);
    __m128 base4[3], diff0[3], diff1[3];
    for (int c = 0; c < 3; ++c) {
        base4[c] = _mm_set1_ps(base[c]);
        diff0[c] = _mm_set1_ps(diffuse[0][c]);
        diff1[c] = _mm_set1_ps(diffuse[1][c]);
    }
    auto dot3 = [](__m128 a, __m128 b, __m128 c, const Factors& f) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a, f.a), _mm_mul_ps(b, f.b)), _mm_mul_ps(c, f.c));
    };
    // Colour channel to 0..255 as toByte does (NaN and below 0 to 0).
    auto bytes = [&](__m128 c) {
        // _mm_max_ps returns its second operand when either one is NaN, so zero has to stand
        // second for a NaN to become 0.
        c = _mm_min_ps(_mm_max_ps(c, zero), one);
        // Truncating after adding a half rounds to nearest. Since c is at most 1 the sum is at
        // most 255.5, so the result fits in 8 bits and the shifts below cannot overlap.
        return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
    };
    int i = 0;
    // With 10 vertices this loop handles 8, and the scalar loop below takes the last 2.
    for (; i + 4 <= count; i += 4) {
        const gxVertex* v = src + i;
        const __m128 x = _mm_setr_ps(v[0].x, v[1].x, v[2].x, v[3].x);
        const __m128 y = _mm_setr_ps(v[0].y, v[1].y, v[2].y, v[3].y);
        const __m128 z = _mm_setr_ps(v[0].z, v[1].z, v[2].z, v[3].z);
        const __m128 a = _mm_setr_ps(v[0].nx, v[1].nx, v[2].nx, v[3].nx);
        const __m128 b = _mm_setr_ps(v[0].ny, v[1].ny, v[2].ny, v[3].ny);
        const __m128 c = _mm_setr_ps(v[0].nz, v[1].nz, v[2].nz, v[3].nz);
        // _mm_store_ps needs addresses aligned to 16 bytes.
        alignas(16) float px[4], py[4], pz[4], qx[4], qy[4], qz[4];
        _mm_store_ps(px, _mm_add_ps(tx, dot3(x, y, z, mx)));
        _mm_store_ps(py, _mm_add_ps(ty, dot3(x, y, z, my)));
        _mm_store_ps(pz, _mm_add_ps(tz, dot3(x, y, z, mz)));
        __m128 ox = dot3(a, b, c, nx), oy = dot3(a, b, c, ny), oz = dot3(a, b, c, nz);
        const __m128 len2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ox, ox), _mm_mul_ps(oy, oy)), _mm_mul_ps(oz, oz));
        // Zero-length normals stay zero.
        const __m128 inv = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(len2, zero), _mm_div_ps(one, _mm_sqrt_ps(len2))),
                                     _mm_andnot_ps(_mm_cmpgt_ps(len2, zero), one));
        // inv is 1/length, or 1 where the length is zero. The masks discard the infinity that
        // dividing by zero leaves in such a lane.
        ox = _mm_mul_ps(ox, inv), oy = _mm_mul_ps(oy, inv), oz = _mm_mul_ps(oz, inv);
        _mm_store_ps(qx, ox), _mm_store_ps(qy, oy), _mm_store_ps(qz, oz);
        const __m128 d0 = _mm_max_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(ox, l0x), _mm_mul_ps(oy, l0y)), _mm_mul_ps(oz, l0z)), zero);
        const __m128 d1 = _mm_max_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(ox, l1x), _mm_mul_ps(oy, l1y)), _mm_mul_ps(oz, l1z)), zero);
        __m128i rgb[3];
        for (int k = 0; k < 3; ++k)
            rgb[k] = bytes(_mm_add_ps(_mm_add_ps(base4[k], _mm_mul_ps(d0, diff0[k])), _mm_mul_ps(d1, diff1[k])));
        alignas(16) uint32_t argb[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(argb),
                        _mm_or_si128(_mm_or_si128(_mm_slli_epi32(rgb[0], 16), _mm_slli_epi32(rgb[1], 8)), rgb[2]));
        for (int k = 0; k < 4; ++k) {
            gxVertex& o = out[i + k];
            o.x = px[k], o.y = py[k], o.z = pz[k];
            o.nx = qx[k], o.ny = qy[k], o.nz = qz[k];
            o.argb = alpha | argb[k];
            // Fields are copied one by one here, unlike in transform(). A field added to gxVertex
            // has to be added here and in the loop below too.
            o.u0 = v[k].u0, o.v0 = v[k].v0, o.u1 = v[k].u1, o.v1 = v[k].v1;
        }
    }
    // The remaining zero to three vertices, using the same formula in scalar form.
    for (; i < count; ++i) {
        const gxVertex& v = src[i];
        gxVertex& o = out[i];
        const Vector3 p = w.position + m.i * v.x + m.j * v.y + m.k * v.z;
        Vector3 nn = nm.i * v.nx + nm.j * v.ny + nm.k * v.nz;
        const float len2 = dot(nn, nn);
        if (len2 > 0) nn = nn * (1 / std::sqrt(len2));
        const float d0 = std::max(dot(nn, dir[0]), 0.0f), d1 = std::max(dot(nn, dir[1]), 0.0f);
        const float r = base[0] + d0 * diffuse[0][0] + d1 * diffuse[1][0];
        const float g = base[1] + d0 * diffuse[0][1] + d1 * diffuse[1][1];
        const float b = base[2] + d0 * diffuse[0][2] + d1 * diffuse[1][2];
        o.x = p.x, o.y = p.y, o.z = p.z;
        o.nx = nn.x, o.ny = nn.y, o.nz = nn.z;
        o.argb = alpha | toByte(r) << 16 | toByte(g) << 8 | toByte(b);
        o.u0 = v.u0, o.v0 = v.v0, o.u1 = v.u1, o.v1 = v.v1;
    }
}

// Sends the pending stream with the brush the device has at that moment, so it must run before the
// next setBrush(). Returns the number of draws, 0 for an empty stream.
uint64_t RenderBatch::drawStream(gxRenderDevice& device, bool prelit) {
    if (!vertexCount_) return 0;
    device.drawStream(vertices_.data(), int(vertexCount_), indices_.data(), int(indexCount_ / 3), prelit);
    vertexCount_ = indexCount_ = 0;
    return 1;
}

// Sorts the entries by state hash, then walks them: small ops collect in the stream while the
// state stays the same, and the others are drawn directly. The stream is sent when the state
// changes, when it is full and at the end.
uint64_t RenderBatch::flush(gxRenderDevice& device) {
    uint64_t calls = 0;
    order_.clear();
    for (size_t i = 0; i < entries_.size(); ++i)
        order_.push_back({stateHash(entries_[i].op.brush->state()), uint32_t(i)});
    // Entries with equal hashes keep the order in which they were added, because the index breaks
    // ties.
    std::sort(order_.begin(), order_.end());
    // Allocated once at full size, on the first flush. append() writes through raw pointers and
    // never grows the arrays.
    if (vertices_.empty()) {
        vertices_.resize(kMaxStreamVertices);
        indices_.resize(kMaxStreamIndices);
    }

    const gxBrushState* current = nullptr;
    bool prelit = false;
    const Transform* lastWorld = nullptr;
    for (const Key& k : order_) {
        const Entry& e = entries_[k.index];
        const gxBrushState& state = e.op.brush->state();
        if (!current || !sameBrushState(*current, state)) {
            // The pending vertices belong to the previous brush and were prepared under the
            // previous value of prelit, so they go out before either changes.
            calls += drawStream(device, prelit);
            device.setBrush(state);
            current = &state;
            // A specular term is left to GL (it adds after texturing).
            prelit = cpuLighting && rigidView_ && !(state.shininess > 0);
            if (prelit) lighting_.setMaterial(state);
        }
        const RenderOp& op = e.op;
        const bool small = enabled && op.vertexCount > 0 && op.vertexCount <= kMaxBatchVertices;
        if (small) {
            // Example: with 65400 vertices waiting, an op of 200 would reach 65600, over the
            // limit, so the stream is drawn first and starts again empty.
            if (vertexCount_ + size_t(op.vertexCount) > size_t(kMaxStreamVertices) ||
                indexCount_ + size_t(op.triangleCount) * 3 > kMaxStreamIndices)
                calls += drawStream(device, prelit);
            // An op that append() refuses falls through to a draw of its own. The brush is already
            // set, and the waiting stream stays as it is.
            if (append(e, prelit)) continue;
        }
        // Compared by address, which spares repeated uploads when ops of one model follow each
        // other.
        if (lastWorld != e.world) {
            float m[16];
            const Vector3* rows[4] = {&e.world->basis.i, &e.world->basis.j, &e.world->basis.k, &e.world->position};
            for (int r = 0; r < 4; ++r) {
                m[r * 4 + 0] = rows[r]->x, m[r * 4 + 1] = rows[r]->y, m[r * 4 + 2] = rows[r]->z;
                // Row vectors: the translation is in the fourth row, and the last column is 0, 0,
                // 0, 1.
                m[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
            }
            device.setWorldMatrix(m);
            lastWorld = e.world;
        }
        device.draw(op.buffer, op.firstVertex, op.vertexCount, op.firstTriangle, op.triangleCount);
        ++calls;
    }
    // The last group has no state change after it, so it has to be sent here.
    calls += drawStream(device, prelit);
    entries_.clear();
    return calls;
}
