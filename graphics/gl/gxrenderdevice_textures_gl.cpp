// graphics/gl/gxrenderdevice_textures_gl.cpp: the 3D device's textures and
// read-backs: textures of canvases (re-sent when a face's stamp moved, with
// mip levels built here), the colour textures that stand for the display
// buffers, uploads of 2D drawing into them, reading their pixels back into
// the canvases, and presenting one straight from its texture.
#include "graphics/gl/gxrenderdevice_gl.h"

#include "host/gl/gxgl_pixels.h"

namespace gxgl {

// --- the buffers' colour textures ------------------------------------------------

GlDevice::Target& GlDevice::targetFor(gxCanvas& buffer) {
    // Targets are keyed by surface id and made on first use. The new texture takes the device's
    // width_ and height_, not a size read from the buffer.
    if (Target* t = findTarget(buffer.surface().id)) return *t;
    Target t;
    t.surface = buffer.surface().id;
    GL(GenTextures, 1, &t.color);
    activeUnit(0);
    // The shadow is written without comparing because a name just generated has to be bound in any
    // case.
    ts_[0][TsTexture2D] = t.color;
    GL(BindTexture, GL_TEXTURE_2D, t.color);
    // The texture has one level only. GL's default minifying filter expects mip levels and would
    // leave it incomplete.
    GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A null pointer allocates storage without filling it, so the contents are undefined until
    // something is uploaded or drawn.
    GL(TexImage2D, GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    t.syncedStamp = buffer.stamp() - 1;  // never uploaded
    // Targets are few (one or two buffers); drop ones whose surface went.
    targets_.push_back(t);
    return targets_.back();
}

// Sends the whole buffer at most once per request, since the flag is cleared before the upload. No
// row length is set, so the canvas rows must lie as GL's unpack alignment of 4 expects.
void GlDevice::flushUpload() {
    if (!pendingUpload_ || !current_) return;
    pendingUpload_ = false;
    gxCanvas& c = *currentCanvas_;
    GLenum format, type;
    gxLayoutToGl(c.format().layout, format, type);
    activeUnit(0);
    if (stageShadow(0, TsTexture2D, current_->color)) GL(BindTexture, GL_TEXTURE_2D, current_->color);
    GL(TexSubImage2D, GL_TEXTURE_2D, 0, 0, 0, width_, height_, format, type, c.pixels());
    current_->syncedStamp = c.stamp();
}

// --- textures of canvases ----------------------------------------------------------

GLuint GlDevice::textureOf(gxCanvas& canvas, int stage) {
    // The id of face 0 stands for the whole canvas, so a cube has one entry for its six faces.
    // dropDeadTextures looks entries up by the same id.
    const uint32_t key = canvas.faceSurface(0).id;
    auto [it, fresh] = textures_.try_emplace(key);
    TextureEntry& e = it->second;
    if (fresh) {
        e.cube = canvas.isCube();
        GL(GenTextures, 1, &e.name);
    }
    const GLenum target = e.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (stageShadow(stage, e.cube ? TsTextureCube : TsTexture2D, e.name)) {
        activeUnit(stage);
        GL(BindTexture, target, e.name);
    }
    // A new texture has no image yet and is stale whatever its stamps say. Otherwise the loop
    // stops at the first face whose stamp moved, and upload then picks out the changed faces
    // itself.
    bool stale = fresh;
    for (int face = 0, faces = e.cube ? 6 : 1; face < faces && !stale; ++face)
        stale = e.stamps[face] != canvas.faceSurface(face).stamp();
    if (stale) {
        // The bind above may have been skipped with another unit active. The calls in upload act
        // on whatever the active unit has bound, so the unit is selected again here.
        activeUnit(stage);
        upload(canvas, e, fresh);
    }
    return e.name;
}

// Sends the canvas's pixels (each face of a cube) to its texture when they
// changed since the last time; mipmapped canvases get their levels built by
// averaging 2 x 2 blocks byte by byte.
void GlDevice::upload(gxCanvas& canvas, TextureEntry& e, bool fresh) {
    const GLenum target = e.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    const int32_t flags = canvas.flags();
    const bool mip = (flags & kCanvasTexMipmap) != 0;
    // Filters and wrap modes are stored in the texture object, so they are set only once, for a
    // new name.
    if (fresh) {
        GL(TexParameteri, target, GL_TEXTURE_MIN_FILTER, mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        GL(TexParameteri, target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const bool cube = e.cube;
        GL(TexParameteri, target, GL_TEXTURE_WRAP_S,
           cube || (flags & kCanvasTexClampU) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        GL(TexParameteri, target, GL_TEXTURE_WRAP_T,
           cube || (flags & kCanvasTexClampV) ? GL_CLAMP_TO_EDGE : GL_REPEAT);
        if (cube) GL(TexParameteri, target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    }
    // Indexed by canvas face number: face 0 goes to negative X, face 1 to positive Z, and so on.
    // Reordering the table would turn the cube's pictures.
    static const GLenum kFaces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                     GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                                     GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};
    // With GL_RGB8 the texture samples as fully opaque, whatever alpha the pixels carry.
    const GLint internal = (flags & (kCanvasTexAlpha | kCanvasTexMasked)) ? GL_RGBA8 : GL_RGB8;
    const gxPixelFormat& f = canvas.format();
    const int faces = e.cube ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
        const gxSurface& s = canvas.faceSurface(face);
        // The stamps of a new entry start at 0, which a face's own stamp might equal, so a new
        // texture sends each face without trusting the comparison.
        if (!fresh && e.stamps[face] == s.stamp()) continue;
        e.stamps[face] = s.stamp();
        const GLenum faceTarget = e.cube ? kFaces[face] : GL_TEXTURE_2D;
        int w = canvas.width(), h = canvas.height();
        std::vector<uint32_t> level(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = s.pixels.data() + size_t(y) * s.pitch;
            for (int x = 0; x < w; ++x) level[size_t(y) * w + x] = f.read(row + size_t(x) * f.bytesPerPixel);
        }
        for (int lod = 0;; ++lod) {
            GL(TexImage2D, faceTarget, lod, internal, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, level.data());
            // A mipmapping filter needs the complete chain, so levels are sent down to 1 x 1. An 8
            // x 2 canvas gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
            if (!mip || (w == 1 && h == 1)) break;
            const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
            std::vector<uint32_t> next(size_t(nw) * nh);
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x) {
                    const int x0 = std::min(x * 2, w - 1), y0 = std::min(y * 2, h - 1);
                    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
                    uint32_t p[4] = {level[size_t(y0) * w + x0], level[size_t(y0) * w + x1],
                                     level[size_t(y1) * w + x0], level[size_t(y1) * w + x1]};
                    // With w == 1 the two samples of a row are the same pixel, so the one below
                    // replaces the second. With h == 1 the first two are already the horizontal
                    // neighbours.
                    int n = 4;
                    // A parent one pixel wide or high averages two pixels.
                    if (w == 1) p[1] = p[2], n = 2;
                    else if (h == 1) n = 2;
                    uint32_t out = 0;
                    // Each byte is averaged on its own so no carry reaches the next channel, and
                    // the division truncates: 10, 11, 11 and 11 sum to 43 and give 10.
                    for (int sh = 0; sh < 32; sh += 8) {
                        uint32_t sum = 0;
                        for (int i = 0; i < n; ++i) sum += (p[i] >> sh) & 255;
                        out |= (sum / uint32_t(n)) << sh;
                    }
                    next[size_t(y) * nw + x] = out;
                }
            level.swap(next);
            w = nw, h = nh;
        }
    }
}

// The name textureOf returns is not needed here: the call is made for its side effects, binding
// the texture to the stage and refreshing it.
void GlDevice::bindCanvas(int stage, gxCanvas& canvas) {
    setTarget(stage, canvas.isCube() ? 2 : 1);
    textureOf(canvas, stage);
}

// --- keeping the buffer's pixels in step ----------------------------------------------

void GlDevice::uploadRect(Target& t, const gxCanvas& canvas, const gxRect& r) {
    const gxRect c = r.clippedTo(canvas.rect());
    if (c.empty()) return;
    const int w = c.x1 - c.x0, h = c.y1 - c.y0, bpp = canvas.format().bytesPerPixel;
    // Rows of a partial rectangle are a full canvas pitch apart, so they are packed together
    // before being handed to GL.
    scratch_.resize(size_t(w) * h * bpp);
    for (int y = 0; y < h; ++y)
        std::memcpy(scratch_.data() + size_t(y) * w * bpp, canvas.at(c.x0, c.y0 + y), size_t(w) * bpp);
    GLenum format, type;
    gxLayoutToGl(canvas.format().layout, format, type);
    activeUnit(0);
    if (stageShadow(0, TsTexture2D, t.color)) GL(BindTexture, GL_TEXTURE_2D, t.color);
    // Packed rows need not be a multiple of 4 bytes: three 2-byte pixels make 6, where an
    // alignment of 4 would step 8. The value 4 is put back because the other uploads count on it.
    GL(PixelStorei, GL_UNPACK_ALIGNMENT, 1);
    GL(TexSubImage2D, GL_TEXTURE_2D, 0, c.x0, c.y0, w, h, format, type, scratch_.data());
    GL(PixelStorei, GL_UNPACK_ALIGNMENT, 4);
}

// Copies a rectangle of the texture over the canvas pixels, replacing what was there. Callers must
// first upload any 2D drawing inside it. It leaves gpuNewer and cpuRect to them.
void GlDevice::readRect(Target& t, gxCanvas& canvas, const gxRect& r) {
    const gxRect c = r.clippedTo(canvas.rect());
    if (c.empty()) return;
    ++readBacks_;
    bindFramebuffer(fbo_);
    attach(t.color);
    const int w = c.x1 - c.x0, h = c.y1 - c.y0;
    const gxPixelFormat& f = canvas.format();
    // GL can write straight into the canvas only if the rows follow each other without a gap,
    // which means a rectangle as wide as the pitch.
    const bool direct = f.bytesPerPixel == 4 && canvas.pitch() == w * 4;
    uint8_t* out = direct ? canvas.at(c.x0, c.y0) : nullptr;
    if (!direct) {
        scratch_.resize(size_t(w) * h * 4);
        out = scratch_.data();
    }
    GL(ReadPixels, c.x0, c.y0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, out);
    if (direct) {
        if (f.layout != gxPixelLayout::Argb8888) {
            // Canvas pixels without alpha keep that byte clear.
            uint32_t* p = reinterpret_cast<uint32_t*>(out);
            for (size_t i = 0, n = size_t(w) * h; i < n; ++i) p[i] &= 0x00FFFFFFu;
        }
    } else {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(scratch_.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) f.write(canvas.at(c.x0 + x, c.y0 + y), src[size_t(y) * w + x] | 0xFF000000u);
    }
    // Reading may have attached another buffer's texture, so a running scene gets its own back.
    // Outside a scene the default framebuffer is bound again.
    if (!inScene_) bindFramebuffer(0);
    else attach(current_->color);
}

void GlDevice::readBack(Target& t, gxCanvas& canvas) {
    // Pixels drawn in 2D since the frame go into the picture, then the whole
    // picture comes back.
    if (!t.cpuRect.empty()) uploadRect(t, canvas, t.cpuRect);
    // This overwrites the whole canvas, so it must follow the upload above or the 2D drawing in
    // cpuRect would be lost.
    readRect(t, canvas, canvas.rect());
    t.gpuNewer = false;
    t.cpuRect = {};
    t.syncedStamp = canvas.stamp();
}

void GlDevice::beforeCpuAccess(gxCanvas& canvas) {
    Target* t = findTarget(canvas.surface().id);
    if (t && t->gpuNewer) readBack(*t, canvas);
}

void GlDevice::beforeCpuAccessIn(gxCanvas& canvas, const gxRect& r) {
    Target* t = findTarget(canvas.surface().id);
    if (!t || !t->gpuNewer) return;
    const gxRect want = r.clippedTo(canvas.rect());
    if (want.empty()) return;
    gxRect& have = t->cpuRect;
    // These pixels were read back earlier and may have been drawn on since. Reading them again
    // would put the old picture over that drawing.
    if (!have.empty() && want.x0 >= have.x0 && want.y0 >= have.y0 && want.x1 <= have.x1 && want.y1 <= have.y1)
        return;
    // One rectangle is kept, so it grows to enclose both: (10,10)-(20,20) and (30,10)-(40,15)
    // become (10,10)-(40,20).
    const gxRect grown = have.empty() ? want
                                      : gxRect{std::min(have.x0, want.x0), std::min(have.y0, want.y0),
                                               std::max(have.x1, want.x1), std::max(have.y1, want.y1)};
    // Most of the buffer: read all of it and be done.
    if (int64_t(grown.x1 - grown.x0) * (grown.y1 - grown.y0) * 2 > int64_t(canvas.width()) * canvas.height()) {
        // In a 640 x 480 buffer, 640 x 240 is exactly half and stays partial, while 640 x 241
        // takes this path. Later accesses then return early, as gpuNewer is off.
        readBack(*t, canvas);
        return;
    }
    // The grown rectangle covers the old one, so its pixels go into the texture first and come
    // back unchanged with the read.
    if (!have.empty()) uploadRect(*t, canvas, have);
    readRect(*t, canvas, grown);
    have = grown;
}

// Drops the texture's newer picture without reading it back, so the caller must replace the whole
// buffer, not part of it.
void GlDevice::beforeOverwrite(gxCanvas& canvas) {
    if (Target* t = findTarget(canvas.surface().id)) t->gpuNewer = false, t->cpuRect = {};
}

// Returns true if the picture was drawn from the texture. On false only the GL state was made
// neutral, and the caller has to show the canvas pixels itself.
bool GlDevice::present(const gxCanvas& canvas, int viewWidth, int viewHeight) {
    Target* t = findTarget(canvas.surface().id);
    // Whoever draws next leaves the shared GL state alone only as far as
    // this neutral state goes.
    bindFramebuffer(0);
    for (int s = maxUnits_ - 1; s >= 0; --s) {
        setTarget(s, 0);
        setTexGen(s, 0);
        setTextureMatrix(s, kIdentity);
    }
    activeUnit(0);
    for (auto [rs, what] : {std::pair{RsAlphaTest, GL_ALPHA_TEST}, {RsFog, GL_FOG}, {RsCullEnable, GL_CULL_FACE},
                            {RsScissor, GL_SCISSOR_TEST}, {RsColorMaterial, GL_COLOR_MATERIAL},
                            {RsLighting, GL_LIGHTING}, {RsBlend, GL_BLEND}, {RsDepthTest, GL_DEPTH_TEST}})
        cap(rs, what, false);
    if (shadow(RsPolygonMode, 0)) GL(PolygonMode, GL_FRONT_AND_BACK, GL_FILL);
    stages_[0] = Stage{};
    const bool direct = t && t->gpuNewer;
    // Inside cpuRect the pixels are the newer ones, so they are merged into the texture before it
    // is shown. gpuNewer stays set, and presenting needs no read-back.
    if (direct && !t->cpuRect.empty()) uploadRect(*t, canvas, t->cpuRect);
    if (direct) {
        // The picture straight from the texture, top row first.
        setTarget(0, 1);
        if (stageShadow(0, TsTexture2D, t->color)) GL(BindTexture, GL_TEXTURE_2D, t->color);
        if (stageShadow(0, TsEnvMode, GL_REPLACE)) GL(TexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        GL(Viewport, 0, 0, viewWidth, viewHeight);
        // With both matrices at identity, the corners below are clip coordinates, and -1 to 1
        // fills the viewport.
        loadMatrix(GL_PROJECTION, projGl_, projValid_, kIdentity);
        loadMatrix(GL_MODELVIEW, modelviewGl_, modelviewValid_, kIdentity);
        GL(Begin, GL_QUADS);
        // Texture row 0 is the top canvas row, so coordinate 0 goes with y = 1, the upper edge of
        // the view.
        GL(TexCoord2f, 0, 0), GL(Vertex2f, -1, 1);
        GL(TexCoord2f, 1, 0), GL(Vertex2f, 1, 1);
        GL(TexCoord2f, 1, 1), GL(Vertex2f, 1, -1);
        GL(TexCoord2f, 0, 1), GL(Vertex2f, -1, -1);
        GL(End);
        setTarget(0, 0);
    }
    afterForeignDrawing();
    return direct;
}

void GlDevice::dropDeadTextures() {
    for (uint32_t id : deadSurfaces_) {
        auto it = textures_.find(id);
        if (it == textures_.end()) continue;
        // GL may hand out a deleted name again. A stage still shadowing it would then take the new
        // texture for bound and skip the bind, so the shadow is forgotten first.
        for (auto& stage : ts_)
            if (stage[TsTexture2D] == it->second.name || stage[TsTextureCube] == it->second.name)
                stage[TsTexture2D] = stage[TsTextureCube] = kUnset;
        GL(DeleteTextures, 1, &it->second.name);
        textures_.erase(it);
    }
    deadSurfaces_.clear();
}

}  // namespace gxgl
