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

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kMaxStreamVertices = 65536;
constexpr size_t kMaxStreamIndices = 3 * 65536;

void unpack(uint32_t rgb, float out[3]) {
    out[0] = float((rgb >> 16) & 255) / 255.0f;
    out[1] = float((rgb >> 8) & 255) / 255.0f;
    out[2] = float(rgb & 255) / 255.0f;
}

uint32_t toByte(float c) {
    // Also maps NaN to 0.
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return uint32_t(c * 255.0f + 0.5f);
}

uint64_t mixBits(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

uint64_t floatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

uint64_t stateHash(const gxBrushState& s) {
    uint64_t h = mixBits(0, floatBits(s.red));
    h = mixBits(h, floatBits(s.green));
    h = mixBits(h, floatBits(s.blue));
    h = mixBits(h, floatBits(s.alpha));
    h = mixBits(h, floatBits(s.shininess));
    h = mixBits(h, uint64_t(uint32_t(s.blend)) << 32 | uint32_t(s.fx));
    for (const gxBrushLayer& l : s.layers) {
        h = mixBits(h, reinterpret_cast<uintptr_t>(l.canvas));
        h = mixBits(h, reinterpret_cast<uintptr_t>(l.matrix));
        h = mixBits(h, uint64_t(uint32_t(l.blend)) << 32 | uint32_t(l.coords));
    }
    return h;
}

bool nearly(float a, float b) { return std::abs(a - b) <= 0.0001f; }

}  // namespace

bool sameBrushState(const gxBrushState& a, const gxBrushState& b) {
    if (a.red != b.red || a.green != b.green || a.blue != b.blue || a.shininess != b.shininess ||
        a.alpha != b.alpha || a.blend != b.blend || a.fx != b.fx)
        return false;
    for (int i = 0; i < 8; ++i) {
        const gxBrushLayer &x = a.layers[i], &y = b.layers[i];
        if (x.canvas != y.canvas || x.matrix != y.matrix || x.blend != y.blend || x.coords != y.coords) return false;
    }
    return true;
}

// ---- FixedLighting ----------------------------------------------------------------

void FixedLighting::setLights(std::span<gxLight* const> lights, uint32_t ambient, uint32_t ambient2) {
    allCount_ = 0;
    for (const gxLight* l : lights) {
        if (allCount_ == 8) break;
        if (!l) continue;
        Light& o = all_[allCount_++];
        o.directional = l->type == gxLight::Directional;
        o.spot = l->type == gxLight::Spot;
        const Vector3 d{l->direction[0], l->direction[1], l->direction[2]};
        const float len = length(d);
        o.toLight = len > 0 ? d * (-1 / len) : Vector3{};
        o.spotDirection = len > 0 ? d * (1 / len) : Vector3{};
        o.position = {l->position[0], l->position[1], l->position[2]};
        // The device's cone: half the outer angle, at most 90 degrees.
        const float cutoff = o.spot ? std::min(l->outerAngle * 0.5f * 57.29578f, 90.0f) : 180.0f;
        o.cosCutoff = std::cos(cutoff * 0.017453292f);
        o.a0 = l->attenuation0, o.a1 = l->attenuation1, o.a2 = l->attenuation2;
        for (int c = 0; c < 3; ++c) o.diffuse[c] = l->diffuse[c], o.ambient[c] = l->ambient[c];
    }
    unpack(ambient, ambient_);
    unpack(ambient2, ambient2_);
}

void FixedLighting::setMaterial(const gxBrushState& b) {
    const bool fullBright = b.fx & kFxFullBright;
    const bool second = b.fx & kFxSecondAmbient;
    vertexEmissive_ = (b.fx & kFxVertexEmissive) != 0;
    vertexColor_ = !vertexEmissive_ && (b.fx & kFxVertexColor);
    color_[0] = b.red, color_[1] = b.green, color_[2] = b.blue, color_[3] = b.alpha;
    for (int c = 0; c < 3; ++c) sceneAmbient_[c] = fullBright ? 1.0f : second ? ambient2_[c] : ambient_[c];
    litCount_ = 0;
    if (!fullBright)
        for (int i = 0; i < allCount_; ++i)
            if (!(second && all_[i].directional)) lit_[litCount_++] = &all_[i];
    simple_ = !vertexColor_ && !vertexEmissive_;
    for (int i = 0; i < litCount_; ++i) simple_ = simple_ && lit_[i]->directional;
    if (simple_) {
        for (int c = 0; c < 3; ++c) {
            base_[c] = sceneAmbient_[c] * color_[c];
            for (int i = 0; i < litCount_; ++i) base_[c] += lit_[i]->ambient[c] * color_[c];
        }
        alphaByte_ = toByte(color_[3]);
        for (int i = 0; i < litCount_; ++i)
            for (int c = 0; c < 3; ++c) simpleDiffuse_[i][c] = lit_[i]->diffuse[c] * color_[c];
    }
}

void FixedLighting::shadeAll(gxVertex* v, size_t count) const {
    if (!simple_) {
        for (size_t i = 0; i < count; ++i)
            v[i].argb = shade({v[i].x, v[i].y, v[i].z}, {v[i].nx, v[i].ny, v[i].nz}, v[i].argb);
        return;
    }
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
            if (d > 0) r += d * diffuse[l][0], g += d * diffuse[l][1], b += d * diffuse[l][2];
        }
        x.argb = alpha | toByte(r) << 16 | toByte(g) << 8 | toByte(b);
    }
}

uint32_t FixedLighting::shade(const Vector3& p, const Vector3& n, uint32_t color) const {
    float vc[4];
    unpack(color, vc);
    vc[3] = float(color >> 24) / 255.0f;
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
            const Vector3 dir = d > 0 ? vp * (1 / d) : Vector3{};
            ndl = dot(n, dir);
            const float att = l.a0 + l.a1 * d + l.a2 * d * d;
            f = att > 0 ? 1 / att : 0.0f;
            if (l.spot && -dot(dir, l.spotDirection) < l.cosCutoff) continue;
        }
        const float diffuse = ndl > 0 ? ndl : 0.0f;
        for (int c = 0; c < 3; ++c) out[c] += f * (l.ambient[c] * mat[c] + diffuse * l.diffuse[c] * mat[c]);
    }
    return toByte(mat[3]) << 24 | toByte(out[0]) << 16 | toByte(out[1]) << 8 | toByte(out[2]);
}

// ---- RenderBatch -------------------------------------------------------------------

void RenderBatch::beginView(gxRenderDevice& device, std::span<gxLight* const> lights, const Transform& toCamera) {
    lighting_.setLights(lights, device.ambient(), device.ambient2());
    const Matrix3& b = toCamera.basis;
    // GL lights in camera space: the same as world space when the view
    // keeps lengths and angles (a rotation, possibly mirrored).
    rigidView_ = nearly(dot(b.i, b.i), 1) && nearly(dot(b.j, b.j), 1) && nearly(dot(b.k, b.k), 1) &&
                 nearly(dot(b.i, b.j), 0) && nearly(dot(b.j, b.k), 0) && nearly(dot(b.i, b.k), 0);
    entries_.clear();
}

void RenderBatch::add(const RenderOp& op, const Transform& world) { entries_.push_back({op, &world}); }

bool RenderBatch::append(const Entry& e, bool prelit) {
    const RenderOp& op = e.op;
    const gxVertex* src = op.buffer->vertexData();
    const uint16_t* idx = op.buffer->indexData();
    if (!src || !idx || op.buffer->locked() || op.firstVertex < 0 || op.firstTriangle < 0 ||
        op.firstVertex + op.vertexCount > op.buffer->vertexCount() ||
        op.firstTriangle + op.triangleCount > op.buffer->triangleCount())
        return false;
    const size_t base = vertexCount_;
    idx += size_t(op.firstTriangle) * 3;
    const size_t n = size_t(op.triangleCount) * 3;
    uint16_t* outIdx = indices_.data() + indexCount_;
    const int limit = op.vertexCount;
    for (size_t i = 0; i < n; ++i) {
        // An index reaching past the op's vertices: the device checks the
        // draw on its own.
        if (idx[i] >= limit) return false;
        outIdx[i] = uint16_t(base + idx[i]);
    }
    indexCount_ += n;

    const Transform& w = *e.world;
    const Matrix3& m = w.basis;
    // Normals as GL maps them (inverse transpose, then normalised): the
    // cofactor, turned round for a mirroring basis.
    Matrix3 nm = cofactor(m);
    if (determinant(m) < 0) nm = nm * -1.0f;
    src += op.firstVertex;
    gxVertex* out = vertices_.data() + base;
    const int count = op.vertexCount;
    if (prelit && lighting_.simple() && lighting_.simpleLights() <= 2) {
        // The common case in one pass: directional lights, brush colour.
        transformLit(src, out, count, w, nm);
    } else {
        transform(src, out, count, w, nm);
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
        if (len2 > 0) nn = nn * (1 / std::sqrt(len2));
        o = v;
        o.x = p.x, o.y = p.y, o.z = p.z;
        o.nx = nn.x, o.ny = nn.y, o.nz = nn.z;
    }
}

void RenderBatch::transformLit(const gxVertex* src, gxVertex* out, int count, const Transform& w,
                               const Matrix3& nm) {
    const Matrix3& m = w.basis;
    const FixedLighting& l = lighting_;
    const int lights = l.simpleLights();
    // Two light slots; an unused one has no colour.
    Vector3 dir[2];
    float diffuse[2][3] = {};
    for (int k = 0; k < lights; ++k) {
        dir[k] = l.simpleDirection(k);
        std::memcpy(diffuse[k], l.simpleDiffuse(k), sizeof diffuse[k]);
    }
    const float* base = l.simpleBase();
    const uint32_t alpha = l.simpleAlpha() << 24;
    for (int i = 0; i < count; ++i) {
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

uint64_t RenderBatch::drawStream(gxRenderDevice& device, bool prelit) {
    if (!vertexCount_) return 0;
    device.drawStream(vertices_.data(), int(vertexCount_), indices_.data(), int(indexCount_ / 3), prelit);
    vertexCount_ = indexCount_ = 0;
    return 1;
}

uint64_t RenderBatch::flush(gxRenderDevice& device) {
    uint64_t calls = 0;
    order_.clear();
    for (size_t i = 0; i < entries_.size(); ++i)
        order_.push_back({stateHash(entries_[i].op.brush->state()), uint32_t(i)});
    std::sort(order_.begin(), order_.end());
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
            if (vertexCount_ + size_t(op.vertexCount) > size_t(kMaxStreamVertices) ||
                indexCount_ + size_t(op.triangleCount) * 3 > kMaxStreamIndices)
                calls += drawStream(device, prelit);
            if (append(e, prelit)) continue;
        }
        if (lastWorld != e.world) {
            float m[16];
            const Vector3* rows[4] = {&e.world->basis.i, &e.world->basis.j, &e.world->basis.k, &e.world->position};
            for (int r = 0; r < 4; ++r) {
                m[r * 4 + 0] = rows[r]->x, m[r * 4 + 1] = rows[r]->y, m[r * 4 + 2] = rows[r]->z;
                m[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
            }
            device.setWorldMatrix(m);
            lastWorld = e.world;
        }
        device.draw(op.buffer, op.firstVertex, op.vertexCount, op.firstTriangle, op.triangleCount);
        ++calls;
    }
    calls += drawStream(device, prelit);
    entries_.clear();
    return calls;
}
