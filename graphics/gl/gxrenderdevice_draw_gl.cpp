// graphics/gl/gxrenderdevice_draw_gl.cpp: the 3D device's buffers and
// drawing: mesh buffers backed by GL vertex and index buffers, the stream
// buffers drawStream refills, scenes, clears and the draw calls with the
// extra passes of brush layers beyond the texture units.
#include "graphics/gl/gxrenderdevice_gl.h"

#include "core/maths/angles.h"
#include "graphics/gxdisplay.h"

namespace gxgl {

// --- mesh buffers ---------------------------------------------------------------

GlMeshBuffer::GlMeshBuffer(GlDevice& device, int vertices, int triangles)
    : gxMeshBuffer(vertices, triangles), device_(device) {
    vertices_.assign(size_t(vertices), gxVertex{});
    indices_.assign(size_t(triangles) * 3, 0);
    auto& gl_ = device_.gl_;
    GL(GenBuffers, 1, &vbo_);
    GL(GenBuffers, 1, &ibo_);
    device_.bindArrayBuffer(vbo_);
    GL(BufferData, GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(gxVertex)), nullptr, GL_DYNAMIC_DRAW);
    device_.bindElementBuffer(ibo_);
    GL(BufferData, GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(std::max<size_t>(indices_.size(), 1) * 2), nullptr,
       GL_DYNAMIC_DRAW);
}

GlMeshBuffer::~GlMeshBuffer() {
    auto& gl_ = device_.gl_;
    // The device drops both names before GL deletes them. GL may give the same number to a later
    // buffer, and a remembered binding or vertex pointer would then wrongly pass for current.
    device_.forgetBuffer(vbo_, ibo_);
    GL(DeleteBuffers, 1, &vbo_);
    GL(DeleteBuffers, 1, &ibo_);
}

void GlMeshBuffer::unlock() {
    if (!locked_) return;
    locked_ = false;
    auto& gl_ = device_.gl_;
    GlDevice::DrawTimer timer{device_.drawNanos_};
    device_.bindArrayBuffer(vbo_);
    GL(BufferSubData, GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices_.size() * sizeof(gxVertex)),
       device_.uploadable(vertices_.data(), vertices_.size()));
    // A lock that only rewrote vertices (skinning, morphs) leaves the
    // device's index list as it is.
    if (!indicesWritten_) return;
    indicesWritten_ = false;
    // Highest index of the whole mesh, kept so that draw() can often check its range without a
    // scan. An empty index list leaves it at 0.
    maxIndex_ = 0;
    for (uint16_t i : indices_) maxIndex_ = std::max<int>(maxIndex_, i);
    if (!indices_.empty()) {
        device_.bindElementBuffer(ibo_);
        GL(BufferSubData, GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(indices_.size() * 2), indices_.data());
    }
}

gxMeshBuffer* GlDevice::createMeshBuffer(int vertexCount, int triangleCount) {
    // Indices are 16 bits wide, so 65536 vertices (0 to 65535) is the most they can reach. The
    // triangle limit of 16777216 keeps the index count, 50331648, well inside an int.
    if (vertexCount <= 0 || vertexCount > 65536 || triangleCount < 0 || triangleCount > (1 << 24)) return nullptr;
    auto buffer = std::make_unique<GlMeshBuffer>(*this, vertexCount, triangleCount);
    gxMeshBuffer* b = buffer.get();
    meshes_.emplace(b, std::move(buffer));
    return b;
}

void GlDevice::freeMeshBuffer(gxMeshBuffer* buffer) { meshes_.erase(buffer); }

// --- scenes -------------------------------------------------------------------------

void GlDevice::beginScene(std::span<gxLight* const> lights) {
    dropDeadTextures();
    gxCanvas* back = display_.backBuffer();
    if (back->surface().sync != this) back->setSync(this);
    current_ = &targetFor(*back);
    currentCanvas_ = back;
    // When the texture holds the newer picture, just the rectangle touched by the CPU is sent; the
    // rest of the canvas is older and would overwrite what the GPU drew.
    if (current_->gpuNewer && !current_->cpuRect.empty()) {
        // 2D drawn over the last frame goes into the picture first.
        uploadRect(*current_, *back, current_->cpuRect);
        current_->cpuRect = {};
    }
    bindFramebuffer(fbo_);
    attach(current_->color);
    // Otherwise a moved stamp means the canvas changed since the last match. The upload waits for
    // flushUpload(), so a clear of the full picture can still cancel it.
    pendingUpload_ = !current_->gpuNewer && back->stamp() != current_->syncedStamp;
    inScene_ = true;
    triangles_ = 0;
    // What presenting a buffer may have switched off.
    cap(RsLighting, GL_LIGHTING, true);
    applyDepth();
    setWireframe(wireframe_);
    for (Stage& s : stages_) s = Stage{};
    brushValid_ = false;
    activeCount_ = 0;
    for (gxLight* l : lights) {
        if (activeCount_ == 8) break;
        // Null entries and lights this device does not own take no slot: for {null, A, B}, A
        // becomes GL_LIGHT0 and B GL_LIGHT1. The lookup uses the pointer as a key before anything
        // is read through it.
        if (!l || !lights_.count(l)) continue;
        const int i = activeCount_;
        active_[activeCount_++] = l;
        const GLenum id = GLenum(GL_LIGHT0 + i);
        GL(Lightfv, id, GL_DIFFUSE, l->diffuse);
        GL(Lightfv, id, GL_SPECULAR, l->specular);
        GL(Lightfv, id, GL_AMBIENT, l->ambient);
        GL(Lightf, id, GL_CONSTANT_ATTENUATION, l->attenuation0);
        GL(Lightf, id, GL_LINEAR_ATTENUATION, l->attenuation1);
        GL(Lightf, id, GL_QUADRATIC_ATTENUATION, l->attenuation2);
        // GL wants half the cone in degrees, 0 to 90, or 180 for no cone at all. A full angle of
        // pi/2 radians gives pi/4, sent as 45.
        const float cutoff = l->type == gxLight::Spot ? std::min(l->outerAngle * 0.5f * kRadToDeg, 90.0f) : 180.0f;
        GL(Lightf, id, GL_SPOT_CUTOFF, cutoff);
        GL(Lightf, id, GL_SPOT_EXPONENT, 0.0f);
    }
    // Positions depend on the view matrix, which may still change, so they are left to
    // specLights() before the next draw.
    lightsDirty_ = true;
    applyLightEnables();
}

void GlDevice::endScene() {
    if (!inScene_) return;
    // Needed for a scene that neither drew nor cleared: the texture is marked as newer below, so
    // it must hold the canvas picture by then.
    flushUpload();
    inScene_ = false;
    bindFramebuffer(0);
    currentCanvas_->touch();
    current_->syncedStamp = currentCanvas_->stamp();
    current_->gpuNewer = true;
    current_ = nullptr;
}

void GlDevice::clear(float red, float green, float blue, float alpha, float z, bool color, bool depth) {
    if (!color && !depth) return;
    // glClear ignores the viewport, so the scissor box below limits it. On a 640x480 buffer a
    // viewport of {0, 0, 640, 480} is whole; {0, 0, 640, 240} is not, and the picture outside it
    // must be uploaded first.
    const bool whole = vp_[0] <= 0 && vp_[1] <= 0 && vp_[0] + vp_[2] >= width_ && vp_[1] + vp_[3] >= height_;
    if (color && whole) pendingUpload_ = false;  // every pixel is about to be replaced
    flushUpload();
    cap(RsScissor, GL_SCISSOR_TEST, true);
    if (rs_[RsScissorBox] != 1 || !std::equal(vp_, vp_ + 4, glScissor_)) {
        rs_[RsScissorBox] = 1;
        std::copy(vp_, vp_ + 4, glScissor_);
        GL(Scissor, vp_[0], vp_[1], vp_[2], vp_[3]);
    }
    GLbitfield bits = 0;
    if (color) {
        // The colour as the device stores it: each channel x 255, truncated.
        const uint32_t argb = (uint32_t(std::clamp(int(alpha * 255.0f), 0, 255)) << 24) | packRgb(red, green, blue);
        if (shadow(RsClearColor, argb))
            GL(ClearColor, float((argb >> 16) & 255) / 255.0f, float((argb >> 8) & 255) / 255.0f,
               float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        if (shadow(RsClearDepth, bitsOf(z))) GL(ClearDepth, double(z));
        // The depth mask also governs glClear, so writing is forced on here; applyDepth() at the
        // end restores the current depth mode.
        if (shadow(RsDepthMask, 1)) GL(DepthMask, GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    GL(Clear, bits);
    cap(RsScissor, GL_SCISSOR_TEST, false);
    applyDepth();
}

// --- drawing ----------------------------------------------------------------------------

void GlDevice::draw(gxMeshBuffer* buffer, int firstVertex, int vertexCount, int firstTriangle, int triangleCount) {
    auto it = meshes_.find(buffer);
    if (it == meshes_.end() || !inScene_ || buffer->locked()) return;
    GlMeshBuffer& mb = *it->second;
    if (firstVertex < 0 || vertexCount <= 0 || firstTriangle < 0 || triangleCount <= 0 ||
        firstVertex + int64_t(vertexCount) > mb.vertexCount() ||
        firstTriangle + int64_t(triangleCount) > mb.triangleCount())
        return;
    // Indices reaching past the vertices would read foreign memory.
    if (firstVertex + mb.maxIndex_ >= mb.vertexCount()) {
        // maxIndex_ covers the whole mesh and can refuse too much, so the drawn triangles are
        // checked one by one. With 100 vertices and firstVertex 50, indices up to 49 pass although
        // the mesh also uses 99.
        for (size_t i = size_t(firstTriangle) * 3; i < size_t(firstTriangle + triangleCount) * 3; ++i)
            if (firstVertex + int(mb.indices_[i]) >= mb.vertexCount()) return;
    }
    flushUpload();
    // Comes before the modelview is loaded for the mesh, because specLights() replaces it with the
    // view alone.
    if (lightsDirty_) specLights();
    if (worldIdentity_) {
        loadMatrix(GL_MODELVIEW, modelviewGl_, modelviewValid_, view_);
    } else {
        float mv[16];
        multiply(world_, view_, mv);
        loadMatrix(GL_MODELVIEW, modelviewGl_, modelviewValid_, mv);
    }
    bindElementBuffer(mb.ibo_);
    // firstVertex moves the vertex pointers rather than the indices, which stay relative to it. An
    // index is two bytes, so triangle 10 starts at byte 60.
    drawElements(mb.vbo_, size_t(firstVertex) * sizeof(gxVertex), size_t(firstTriangle) * 6, triangleCount, true);
}

void GlDevice::drawStream(const gxVertex* vertices, int vertexCount, const uint16_t* indices, int triangleCount,
                          bool prelit) {
    if (!inScene_ || !vertices || !indices || vertexCount <= 0 || vertexCount > 65536 || triangleCount <= 0) return;
    int highest = 0;
    for (int i = 0; i < triangleCount * 3; ++i) highest = std::max<int>(highest, indices[i]);
    if (highest >= vertexCount) return;
    flushUpload();
    if (lightsDirty_) specLights();
    loadMatrix(GL_MODELVIEW, modelviewGl_, modelviewValid_, view_);
    if (!stream_.vbo) {
        GL(GenBuffers, 1, &stream_.vbo);
        GL(GenBuffers, 1, &stream_.ibo);
    }
    {
        // Fresh storage each time (GL keeps the old one for draws still
        // reading it), so the upload never waits for them.
        DrawTimer timer{drawNanos_};
        bindArrayBuffer(stream_.vbo);
        GL(BufferData, GL_ARRAY_BUFFER, GLsizeiptr(size_t(vertexCount) * sizeof(gxVertex)),
           uploadable(vertices, size_t(vertexCount)), GL_STREAM_DRAW);
        bindElementBuffer(stream_.ibo);
        GL(BufferData, GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(triangleCount) * 6), indices, GL_STREAM_DRAW);
    }
    // The buffer name and offset stay the same after a refill, so vertex pointers set by an
    // earlier stream draw remain good.
    drawElements(stream_.vbo, 0, 0, triangleCount, !prelit);
}

void GlDevice::drawElements(GLuint vbo, size_t base, size_t indexOffset, int triangleCount, bool lit) {
    DrawTimer timer{drawNanos_};
    cap(RsLighting, GL_LIGHTING, lit);
    bindArrayBuffer(vbo);
    const bool newPointers = pointerBuffer_ != vbo || pointerBase_ != base;
    if (newPointers) {
        pointerBuffer_ = vbo, pointerBase_ = base;
        // Entries of coordArray_: 0 or 1 is the coordinate set in place, -1 means it must be given
        // again, -2 is a disabled array. A new buffer or base makes the old pointers useless.
        std::fill(std::begin(coordArray_), std::end(coordArray_), -1);
        // A vertex is 44 bytes: position at 0, normal at 12, colour at 24, two coordinate pairs at
        // 28 and 36.
        GL(VertexPointer, 3, GL_FLOAT, 44, reinterpret_cast<const void*>(base));
        GL(NormalPointer, GL_FLOAT, 44, reinterpret_cast<const void*>(base + 12));
        GL(ColorPointer, bgraColors_ ? GL_BGRA : 4, GL_UNSIGNED_BYTE, 44, reinterpret_cast<const void*>(base + 24));
    }
    auto coordArrays = [&](int stages) {
        for (int s = 0; s < maxUnits_; ++s) {
            const int want = s < stages ? int(ts_[s][TsCoordArray] == 1) : -2;
            if (coordArray_[s] == want) continue;
            clientUnit(s);
            if (want == -2) {
                GL(DisableClientState, GL_TEXTURE_COORD_ARRAY);
            } else {
                if (coordArray_[s] < 0) GL(EnableClientState, GL_TEXTURE_COORD_ARRAY);
                GL(TexCoordPointer, 2, GL_FLOAT, 44, reinterpret_cast<const void*>(base + 28 + 8 * size_t(want)));
            }
            coordArray_[s] = want;
        }
    };
    const GLsizei count = triangleCount * 3;
    const void* indices = reinterpret_cast<const void*>(indexOffset);
    coordArrays(std::min(brushStages_, units_));
    GL(DrawElements, GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    triangles_ += triangleCount;
    if (extra_.empty()) return;

    // Layers beyond the stages in use: one more pass each, blended over.
    setColorOp(0, OpSelectTexture);
    setAlphaOp(0, OpSelectTexture);
    if (units_ > 1) disableStage(1);
    cap(RsLighting, GL_LIGHTING, false);
    cap(RsBlend, GL_BLEND, true);
    // Each pass repeats the same triangles. They get through the depth test again because
    // initialState() sets GL_LEQUAL, which accepts equal depths.
    for (const gxBrushLayer& layer : extra_) {
        switch (layer.blend) {
        case 1: applyBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case 3: applyBlendFunc(GL_ONE, GL_ONE); break;
        case 2:
        case 4: applyBlendFunc(GL_DST_COLOR, GL_ZERO); break;
        default: break;
        }
        // No combiner setup by layer: the passes keep the plain texture colour, and the
        // framebuffer blend does the mixing.
        bindLayer(0, layer, false);
        coordArrays(1);
        GL(DrawElements, GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    }
    // Back to the brush's own state for the next surface.
    cap(RsLighting, GL_LIGHTING, true);
    applyBlend(brush_.blend);
    brushValid_ = false;
    // Refills extra_, so it has to follow the loop over that list, and the next draw with the same
    // brush gets its passes again.
    bindStages();
}

}  // namespace gxgl
