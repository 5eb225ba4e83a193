// graphics/gl/gxrenderdevice_gl.cpp: the 3D device's life (loading the GL
// table, making the framebuffer, tearing everything down) and its shadowed
// GL state: settings, lights, projections, brushes and the combiners,
// coordinate generation and matrices of the texture stages. Each setter
// compares with the shadow value first and reaches GL only on a change.
#include "graphics/gl/gxrenderdevice_gl.h"

#include <SDL.h>

#include <cstdlib>

#include "graphics/gxdisplay.h"

// Tries each name as it stands and then with EXT, for drivers that offer framebuffer objects just
// as an extension. A missing entry does not stop the loop; it turns the result false.
bool gxGlApi::load(void* (*lookup)(const char*)) {
    bool ok = true;
#define KV_GL_LOAD(name)                                                         \
    name = reinterpret_cast<decltype(name)>(lookup("gl" #name));                \
    if (!name) name = reinterpret_cast<decltype(name)>(lookup("gl" #name "EXT")); \
    ok = ok && name != nullptr;
    KV_GL_FUNCTIONS(KV_GL_LOAD)
#undef KV_GL_LOAD
    ProvokingVertex = reinterpret_cast<decltype(ProvokingVertex)>(lookup("glProvokingVertex"));
    if (!ProvokingVertex) ProvokingVertex = reinterpret_cast<decltype(ProvokingVertex)>(lookup("glProvokingVertexEXT"));
    return ok;
}

namespace gxgl {
namespace {

// The device whose buffers are live; destroyed surfaces are reported to it.
GlDevice* activeDevice = nullptr;

void unpackRgb(uint32_t rgb, float* out) {
    out[0] = float((rgb >> 16) & 255) / 255.0f;
    out[1] = float((rgb >> 8) & 255) / 255.0f;
    out[2] = float(rgb & 255) / 255.0f;
    out[3] = 1;
}

}  // namespace

// --- the device -------------------------------------------------------------------

GlDevice::~GlDevice() {
    // Pixels the GPU drew last go back to the buffers before they are left
    // alone.
    for (gxCanvas* c : {display_.backBuffer(), display_.frontBuffer()}) {
        if (!c) continue;
        // Has to run while the textures and the framebuffer still exist; they are deleted further
        // down.
        if (Target* t = findTarget(c->surface().id); t && t->gpuNewer) readBack(*t, *c);
        if (c->surface().sync == this) c->setSync(nullptr);
    }
    // The mesh destructors call back into this device for gl_ and forgetBuffer(), so the meshes go
    // while its members are still alive.
    meshes_.clear();
    if (stream_.vbo) {
        forgetBuffer(stream_.vbo, stream_.ibo);
        GL(DeleteBuffers, 1, &stream_.vbo);
        GL(DeleteBuffers, 1, &stream_.ibo);
    }
    for (auto& [id, e] : textures_) GL(DeleteTextures, 1, &e.name);
    for (Target& t : targets_) GL(DeleteTextures, 1, &t.color);
    bindFramebuffer(0);
    if (fbo_) GL(DeleteFramebuffers, 1, &fbo_);
    if (depth_) GL(DeleteRenderbuffers, 1, &depth_);
    if (activeDevice == this) {
        activeDevice = nullptr;
        gxSurface::onDestroy = nullptr;
    }
}

bool GlDevice::init() {
    if (!SDL_GL_GetCurrentContext()) return false;
    if (!gl_.load([](const char* name) { return SDL_GL_GetProcAddress(name); })) return false;
    gxCanvas* back = display_.backBuffer();
    if (!back) return false;
    width_ = back->width(), height_ = back->height();
    targets_.reserve(8);  // a window has one buffer, full screen two
    const char* version = reinterpret_cast<const char*>(GL(GetString, GL_VERSION));
    const char* ext = reinterpret_cast<const char*>(GL(GetString, GL_EXTENSIONS));
    const int major = version ? std::atoi(version) : 0;
    const int minor = version && std::strchr(version, '.') ? std::atoi(std::strchr(version, '.') + 1) : 0;
    // Vertex colours in BGRA order are core since GL 3.2. The search leaves out the prefix, so the
    // ARB and EXT extension names both match.
    bgraColors_ = major > 3 || (major == 3 && minor >= 2) ||
                  (ext && (std::strstr(ext, "_vertex_array_bgra") != nullptr));
    GLint units = 1;
    GL(GetIntegerv, GL_MAX_TEXTURE_UNITS, &units);
    maxUnits_ = units_ = std::clamp<int>(units, 1, kStages);

    // The framebuffer the scene is drawn into.
    GL(GenFramebuffers, 1, &fbo_);
    GL(GenRenderbuffers, 1, &depth_);
    GL(BindRenderbuffer, GL_RENDERBUFFER, depth_);
    GL(RenderbufferStorage, GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width_, height_);
    std::fill(std::begin(rs_), std::end(rs_), kUnset);
    bindFramebuffer(fbo_);
    GL(FramebufferRenderbuffer, GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    Target& t = targetFor(*back);
    attach(t.color);
    const bool complete = GL(CheckFramebufferStatus, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    bindFramebuffer(0);
    // What was created so far is released by ~GlDevice() when the caller drops the device.
    if (!complete) return false;

    std::memcpy(view_, kIdentity, 64);
    std::memcpy(viewRotT_, kIdentity, 64);
    std::memcpy(world_, kIdentity, 64);
    vp_[0] = 0, vp_[1] = 0, vp_[2] = width_, vp_[3] = height_;
    setPerspective(1, 1000, 1, 1);
    initialState();

    for (gxCanvas* c : {display_.backBuffer(), display_.frontBuffer()}) c->setSync(this);
    activeDevice = this;
    // The hook only queues the id. No GL call is made from inside a surface's destruction, which
    // may come at any point of a frame.
    gxSurface::onDestroy = [](uint32_t id) {
        if (activeDevice) activeDevice->deadSurfaces_.push_back(id);
    };
    return true;
}

// Puts every state the device keeps into GL, from scratch.
void GlDevice::initialState() {
    std::fill(std::begin(rs_), std::end(rs_), kUnset);
    for (auto& stage : ts_) std::fill(std::begin(stage), std::end(stage), kUnset);
    std::fill(std::begin(stageMatrixValid_), std::end(stageMatrixValid_), false);
    std::fill(std::begin(coordArray_), std::end(coordArray_), -1);
    projValid_ = modelviewValid_ = materialValid_ = false;
    brushValid_ = false;
    pointerBuffer_ = 0;
    lightsDirty_ = true;

    GL(Enable, GL_NORMALIZE);
    GL(DepthFunc, GL_LEQUAL);
    // Front faces wind clockwise on screen; drawn upside down they wind
    // counter-clockwise in the framebuffer.
    GL(FrontFace, GL_CCW);
    GL(ShadeModel, GL_SMOOTH);
    // Set by hand because the call above went past the shadow; 0 stands for smooth, as in
    // setBrush().
    rs_[RsShadeModel] = 0;
    if (gl_.ProvokingVertex) GL(ProvokingVertex, GL_FIRST_VERTEX_CONVENTION);
    GL(LightModeli, GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    GL(LightModeli, GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    GL(Fogi, GL_FOG_MODE, GL_LINEAR);
    GL(PixelStorei, GL_UNPACK_ALIGNMENT, 4);
    GL(PixelStorei, GL_UNPACK_ROW_LENGTH, 0);
    GL(PixelStorei, GL_PACK_ALIGNMENT, 4);
    GL(EnableClientState, GL_VERTEX_ARRAY);
    GL(EnableClientState, GL_NORMAL_ARRAY);
    GL(EnableClientState, GL_COLOR_ARRAY);
    GL(AlphaFunc, GL_GREATER, 128.0f / 255.0f);
    rs_[RsAlphaRef] = 128;
    GL(BlendFunc, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    rs_[RsBlendFunc] = (GL_SRC_ALPHA << 16) ^ GL_ONE_MINUS_SRC_ALPHA;
    matrixMode(GL_MODELVIEW);
    GL(LoadIdentity);
    // Per stage: combiners reading the texture and what came before;
    // eye-linear planes taken with an identity modelview.
    static const float planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int s = 0; s < maxUnits_; ++s) {
        activeUnit(s);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        ts_[s][TsEnvMode] = GL_COMBINE;
        GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC2_RGB, GL_TEXTURE);
        // For OpBlendTextureAlpha the third source is the texture's alpha: at 0.25 the result is a
        // quarter texture and three quarters of the previous stage.
        GL(TexEnvi, GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_PREVIOUS);
        GL(TexGenfv, GL_S, GL_EYE_PLANE, planes[0]);
        GL(TexGenfv, GL_T, GL_EYE_PLANE, planes[1]);
        GL(TexGenfv, GL_R, GL_EYE_PLANE, planes[2]);
        setColorOp(s, OpModulate);
        setAlphaOp(s, OpSelectCurrent);
        disableStage(s);
        setTexGen(s, 0);
    }
    // Settings.
    cap(RsLighting, GL_LIGHTING, true);
    cap(RsScissor, GL_SCISSOR_TEST, false);
    applyDepth();
    setDither(dither_);
    setAntiAlias(antialias_);
    setWireframe(wireframe_);
    applyFog();
    applyViewport();
    applyProjection();
    gxBrushState initial;
    setBrush(initial);
}

void GlDevice::afterForeignDrawing() {
    // Someone else drew with GL (presenting a buffer): forget what it may
    // have changed.
    for (int i : {RsViewport, RsMatrixMode, RsActiveTexture, RsLighting, RsBlend, RsDepthTest, RsScissor})
        rs_[i] = kUnset;
    // Only unit 0 is forgotten, so the foreign drawing must leave the other units as they were. An
    // unset target makes setTarget() switch off both kinds.
    ts_[0][TsTexture2D] = ts_[0][TsEnvMode] = ts_[0][TsTarget] = kUnset;
    projValid_ = modelviewValid_ = false;
    brushValid_ = false;
}

// --- lights ---------------------------------------------------------------------

gxLight* GlDevice::createLight(int kind) {
    auto light = std::make_unique<gxLight>(kind);
    gxLight* l = light.get();
    lights_.emplace(l, std::move(light));
    return l;
}

void GlDevice::freeLight(gxLight* light) {
    // A freed light leaves a hole instead of moving the others up, so each remaining one keeps its
    // GL index. specLights() and applyLightEnables() step over the null.
    for (int i = 0; i < activeCount_; ++i)
        if (active_[i] == light) active_[i] = nullptr;
    lights_.erase(light);
}

// --- settings ---------------------------------------------------------------------

void GlDevice::applyFog() {
    cap(RsFog, GL_FOG, fogMode_ == 1 && !(fx_ & kFxNoFog));
    if (shadow(RsFogColor, fogColor_)) {
        float c[4];
        unpackRgb(fogColor_, c);
        GL(Fogfv, GL_FOG_COLOR, c);
    }
    if (shadow(RsFogStart, bitsOf(fogNear_))) GL(Fogf, GL_FOG_START, fogNear_);
    if (shadow(RsFogEnd, bitsOf(fogFar_))) GL(Fogf, GL_FOG_END, fogFar_);
}

void GlDevice::applyAmbient() {
    // Full bright wins over the second ambient. White ambient with the lights off shows the
    // material colour at full strength.
    const uint32_t rgb = (fx_ & kFxFullBright) ? 0xFFFFFF : (fx_ & kFxSecondAmbient) ? ambient2_ : ambient_;
    if (shadow(RsAmbient, rgb)) {
        float c[4];
        unpackRgb(rgb, c);
        GL(LightModelfv, GL_LIGHT_MODEL_AMBIENT, c);
    }
}

void GlDevice::applyLightEnables() {
    for (int i = 0; i < 8; ++i) {
        // Runs over eight slots, not activeCount_, so lights left on by an earlier scene with more
        // of them go out.
        const gxLight* l = i < activeCount_ ? active_[i] : nullptr;
        // Full bright puts out every light; the second ambient puts out directional ones and keeps
        // the rest.
        const bool on = l && !(fx_ & kFxFullBright) && !((fx_ & kFxSecondAmbient) && l->type == gxLight::Directional);
        cap(RsLight0 + i, GLenum(GL_LIGHT0 + i), on);
    }
}

void GlDevice::applyDepth() {
    // Mode 0 tests and writes, mode 1 does neither, and other modes test without writing.
    cap(RsDepthTest, GL_DEPTH_TEST, depthMode_ != 1);
    const bool write = depthMode_ == 0;
    if (shadow(RsDepthMask, write)) GL(DepthMask, write ? GL_TRUE : GL_FALSE);
}

void GlDevice::applyBlend(int blend) {
    // 1 mixes by alpha, 2 multiplies with the framebuffer, 3 adds scaled by alpha. With blending
    // off the last factors stay in place, as they have no effect.
    cap(RsBlend, GL_BLEND, blend >= 1 && blend <= 3);
    switch (blend) {
    case 1: applyBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 2: applyBlendFunc(GL_DST_COLOR, GL_ZERO); break;
    case 3: applyBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    default: break;
    }
}

void GlDevice::applyAlphaTest() {
    const bool on = (fx_ & kFxAlphaTest) != 0;
    cap(RsAlphaTest, GL_ALPHA_TEST, on);
    if (!on) return;
    // Scaling by the brush alpha keeps a cut-out in shape as it fades: at brush alpha 0.5 the
    // reference is 64, and a texel of alpha 0.6 arrives as 0.3, still above 64/255 or 0.251.
    const int ref = (fx_ & kFxAlphaRefZero) ? 0 : int(brush_.alpha * 128.0f);
    if (shadow(RsAlphaRef, uint32_t(ref))) GL(AlphaFunc, GL_GREATER, float(ref) / 255.0f);
}

void GlDevice::applyColorMaterial() {
    const GLenum mode = (fx_ & kFxVertexEmissive) ? GL_EMISSION : (fx_ & kFxVertexColor) ? GL_AMBIENT_AND_DIFFUSE : 0;
    if (mode && shadow(RsColorMaterialMode, mode)) {
        GL(ColorMaterial, GL_FRONT_AND_BACK, mode);
        // glColorMaterial can overwrite material values with the current vertex colour, so the
        // kept copy is no longer a sure match.
        materialValid_ = false;
    }
    // Checked before cap() changes the entry. While tracking was on, vertex colours replaced
    // material values in GL, so turning it on or off calls for a full resend.
    if (rs_[RsColorMaterial] != uint32_t(mode != 0)) materialValid_ = false;
    cap(RsColorMaterial, GL_COLOR_MATERIAL, mode != 0);
}

void GlDevice::applyMaterial(const Material& m) {
    auto send = [&](const float* want, float* have, GLenum what) {
        if (materialValid_ && std::memcmp(want, have, 16) == 0) return;
        std::memcpy(have, want, 16);
        GL(Materialfv, GL_FRONT_AND_BACK, what, want);
    };
    send(m.diffuse, material_.diffuse, GL_DIFFUSE);
    send(m.ambient, material_.ambient, GL_AMBIENT);
    send(m.specular, material_.specular, GL_SPECULAR);
    send(m.emission, material_.emission, GL_EMISSION);
    if (!materialValid_ || material_.power != m.power) {
        material_.power = m.power;
        GL(Materialf, GL_FRONT_AND_BACK, GL_SHININESS, m.power);
    }
    materialValid_ = true;
}

void GlDevice::applyViewport() {
    if (rs_[RsViewport] == 1 && std::equal(vp_, vp_ + 4, glViewport_)) return;
    rs_[RsViewport] = 1;
    std::copy(vp_, vp_ + 4, glViewport_);
    GL(Viewport, vp_[0], vp_[1], vp_[2], vp_[3]);
}

void GlDevice::setViewport(int x, int y, int width, int height) {
    // Negative sizes become 0, since GL refuses them with an error. y goes on unflipped, because
    // applyProjection() turns the picture upside down in the framebuffer.
    vp_[0] = x, vp_[1] = y, vp_[2] = std::max(width, 0), vp_[3] = std::max(height, 0);
    applyViewport();
}

void GlDevice::setPerspective(float n, float f, float w, float h) {
    if (!ortho_ && proj_[0] == n && proj_[1] == f && proj_[2] == w && proj_[3] == h && projValid_) return;
    ortho_ = false;
    proj_[0] = n, proj_[1] = f, proj_[2] = w, proj_[3] = h;
    float p[16] = {};
    // w and h are the view size at distance n. With n = 1 and w = 1, a point at x 0.5, z 1 gets
    // clip x 1 and clip w 1, the right edge.
    p[0] = 2 * n / w;
    p[5] = 2 * n / h;
    // Depth runs from 0 at n to 1 at f: z = n gives 0, and z = f gives f, divided by the clip w of
    // f that p[11] copies from z. f must differ from n, and w and h from 0, as they divide.
    p[10] = f / (f - n);
    p[11] = 1;
    p[14] = -n * f / (f - n);
    std::memcpy(projMatrix_, p, 64);
    applyProjection();
}

void GlDevice::setOrtho(float n, float f, float w, float h) {
    if (ortho_ && proj_[0] == n && proj_[1] == f && proj_[2] == w && proj_[3] == h && projValid_) return;
    ortho_ = true;
    proj_[0] = n, proj_[1] = f, proj_[2] = w, proj_[3] = h;
    float p[16] = {};
    p[0] = 2 / w;
    p[5] = 2 / h;
    p[10] = 1 / (f - n);
    p[14] = -n / (f - n);
    p[15] = 1;
    std::memcpy(projMatrix_, p, 64);
    applyProjection();
}

void GlDevice::applyProjection() {
    // Left-handed clip space with depth 0..1 to GL's -1..1, y flipped so the
    // framebuffer rows run top to bottom like the canvas rows.
    static const float fix[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 2, 0, 0, 0, -1, 1};
    float m[16];
    multiply(projMatrix_, fix, m);
    loadMatrix(GL_PROJECTION, projGl_, projValid_, m);
}

void GlDevice::setViewMatrix(const float* m) {
    const float* v = m ? m : kIdentity;
    if (std::memcmp(v, view_, 64) == 0) return;
    std::memcpy(view_, v, 64);
    // The transposed rotation turns camera-space vectors back into world
    // space for cube-map lookups.
    float* t = viewRotT_;
    std::memcpy(t, kIdentity, 64);
    // Copies view_ with rows and columns swapped, which undoes the rotation as long as the view
    // has no scale. The translation stays 0 because directions do not move.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i * 4 + j] = view_[j * 4 + i];
    // GL has stored the lights in eye space and cube-map layers carry viewRotT_, so both are out
    // of date after a new view.
    lightsDirty_ = true;
    brushValid_ = false;
}

void GlDevice::specLights() {
    // GL takes light positions through the modelview at the time they are
    // given: give them with the view alone so they stay in world space.
    loadMatrix(GL_MODELVIEW, modelviewGl_, modelviewValid_, view_);
    for (int i = 0; i < activeCount_; ++i) {
        const gxLight* l = active_[i];
        if (!l) continue;
        const GLenum id = GLenum(GL_LIGHT0 + i);
        float pos[4];
        // GL wants the way towards a directional light, with w 0: one shining along (0, -1, 0) is
        // given as (0, 1, 0, 0). Others have a real position and w 1.
        if (l->type == gxLight::Directional)
            pos[0] = -l->direction[0], pos[1] = -l->direction[1], pos[2] = -l->direction[2], pos[3] = 0;
        else
            pos[0] = l->position[0], pos[1] = l->position[1], pos[2] = l->position[2], pos[3] = 1;
        GL(Lightfv, id, GL_POSITION, pos);
        // GL turns the spot direction by the same modelview, so it is sent here and not in
        // beginScene().
        GL(Lightfv, id, GL_SPOT_DIRECTION, l->direction);
    }
    lightsDirty_ = false;
}

void GlDevice::setMultiTexture(bool enable) {
    // Covers all units before units_ shrinks, since bindStages() does not touch stages from units_
    // upwards.
    for (int s = 0; s < maxUnits_; ++s) disableStage(s);
    units_ = enable ? maxUnits_ : 1;
    brushValid_ = false;
}

// --- brushes and stages -------------------------------------------------------------------

void GlDevice::setBrush(const gxBrushState& b) {
    const bool all = !brushValid_;
    const gxBrushState& p = brush_;
    // XOR keeps the flags that differ: 0b0011 against 0b0110 gives 0b0101. ~0 treats each flag as
    // changed.
    const int changedFx = all ? ~0 : (b.fx ^ p.fx);
    const bool colorChanged = all || b.red != p.red || b.green != p.green || b.blue != p.blue;
    const bool alphaChanged = all || b.alpha != p.alpha;
    const bool shineChanged = all || b.shininess != p.shininess;
    // p is brush_ itself: compare before the assignment below.
    const bool blendChanged = all || b.blend != p.blend;
    brush_ = b;
    fx_ = b.fx;
    if (colorChanged || alphaChanged || shineChanged || changedFx & (kFxVertexColor | kFxVertexEmissive) ||
        !materialValid_) {
        // Comes before applyMaterial(), because it may mark the material copy invalid and so force
        // a full resend.
        if (changedFx & (kFxVertexColor | kFxVertexEmissive)) applyColorMaterial();
        Material m;
        m.diffuse[0] = m.ambient[0] = b.red;
        m.diffuse[1] = m.ambient[1] = b.green;
        m.diffuse[2] = m.ambient[2] = b.blue;
        m.diffuse[3] = b.alpha;
        m.ambient[3] = 1;
        const float c = std::clamp(b.shininess, 0.0f, 1.0f);
        m.specular[0] = m.specular[1] = m.specular[2] = c;
        m.specular[3] = 1;
        // One value drives strength and sharpness of the highlight: 0.5 gives grey 0.5 and
        // exponent 64. GL accepts exponents from 0 to 128.
        m.power = std::clamp(b.shininess * 128.0f, 0.0f, 128.0f);
        m.emission[0] = m.emission[1] = m.emission[2] = 0;
        m.emission[3] = 1;
        applyMaterial(m);
    }
    if (blendChanged) applyBlend(b.blend);
    if (changedFx & (kFxFullBright | kFxSecondAmbient)) {
        applyLightEnables();
        applyAmbient();
    }
    if (changedFx & kFxFlatShaded)
        if (shadow(RsShadeModel, (fx_ & kFxFlatShaded) != 0)) GL(ShadeModel, (fx_ & kFxFlatShaded) ? GL_FLAT : GL_SMOOTH);
    if (changedFx & kFxNoFog) applyFog();
    if (changedFx & kFxNoCulling) applyCulling();
    if ((changedFx & (kFxAlphaTest | kFxAlphaRefZero)) || alphaChanged) applyAlphaTest();
    // Layers are not compared with the old ones, so they are bound on each call; the stage shadows
    // hold back what repeats.
    bindStages();
    brushValid_ = true;
}

// Binds the brush's layers to the stages in use; the rest wait for extra
// passes.
void GlDevice::bindStages() {
    extra_.clear();
    int stage = 0;
    for (const gxBrushLayer& layer : brush_.layers) {
        // Layers without a canvas or with blend 0 use up no stage, so the ones after them move
        // down.
        if (!layer.canvas || !layer.blend) continue;
        if (stage < units_) bindLayer(stage, layer, true);
        else extra_.push_back(layer);
        ++stage;
    }
    // Counts the extra layers too. With two units and three layers, two are bound, one waits in
    // extra_ and this is 3; hence the min() here and in drawElements().
    brushStages_ = stage;
    for (int s = std::min(stage, units_); s < units_; ++s) disableStage(s);
}

void GlDevice::setTarget(int stage, int target) {
    const uint32_t was = ts_[stage][TsTarget];
    if (!stageShadow(stage, TsTarget, target)) return;
    activeUnit(stage);
    // When both are enabled GL lets the cube map win over the 2D texture, so the old kind must go.
    // With an unset entry both are switched off.
    if (was == 1 || was == kUnset) GL(Disable, GL_TEXTURE_2D);
    if (was == 2 || was == kUnset) GL(Disable, GL_TEXTURE_CUBE_MAP);
    if (target == 1) GL(Enable, GL_TEXTURE_2D);
    if (target == 2) GL(Enable, GL_TEXTURE_CUBE_MAP);
}

void GlDevice::disableStage(int stage) {
    // A unit with no texture enabled hands the colour of the previous one through unchanged, so
    // its combiner can stay as it is.
    setTarget(stage, 0);
    stages_[stage] = Stage{};
}

void GlDevice::setColorOp(int stage, int op) {
    if (stageShadow(stage, TsEnvMode, GL_COMBINE)) {
        activeUnit(stage);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    }
    if (!stageShadow(stage, TsCombineRgb, op)) return;
    activeUnit(stage);
    GLenum combine = GL_MODULATE, source0 = GL_TEXTURE;
    float scale = 1;
    switch (op) {
    case OpSelectTexture: combine = GL_REPLACE; break;
    case OpSelectCurrent: combine = GL_REPLACE, source0 = GL_PREVIOUS; break;
    case OpAdd: combine = GL_ADD; break;
    case OpBlendTextureAlpha: combine = GL_INTERPOLATE; break;
    case OpDot3: combine = GL_DOT3_RGB; break;
    case OpModulate2x: scale = 2; break;
    default: break;
    }
    GL(TexEnvi, GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(combine));
    // Source and scale are compared for each new op, so leaving OpModulate2x brings the scale back
    // from 2 to 1.
    if (stageShadow(stage, TsSource0Rgb, source0)) GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC0_RGB, GLint(source0));
    if (stageShadow(stage, TsRgbScale, bitsOf(scale))) GL(TexEnvi, GL_TEXTURE_ENV, GL_RGB_SCALE, GLint(scale));
}

void GlDevice::setAlphaOp(int stage, int op) {
    const bool modulate = op == OpModulate;
    // OpModulate multiplies texture alpha with the previous alpha, OpSelectCurrent passes the
    // previous one on, and other ops take the texture's.
    const GLenum combine = modulate ? GL_MODULATE : GL_REPLACE;
    const GLenum source0 = op == OpSelectCurrent ? GL_PREVIOUS : GL_TEXTURE;
    if (stageShadow(stage, TsCombineAlpha, combine)) {
        activeUnit(stage);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GLint(combine));
    }
    if (stageShadow(stage, TsSource0Alpha, source0)) {
        activeUnit(stage);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC0_ALPHA, GLint(source0));
    }
}

void GlDevice::setTexGen(int stage, int mode) {
    if (!stageShadow(stage, TsTexGen, mode)) return;
    activeUnit(stage);
    const GLenum coords[3] = {GL_S, GL_T, GL_R};
    const GLenum caps[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
    // A sphere map needs two coordinates, a cube map a three-part direction. Coordinates past n
    // are disabled, so going from a cube to a sphere map drops R.
    const int n = mode == 0 ? 0 : mode == 1 ? 2 : 3;
    // Modes 1 and 2 feed the camera-space normal, 3 the camera-space position and 4 the reflected
    // view ray.
    const GLint gen = mode == 1 || mode == 2 ? GL_NORMAL_MAP : mode == 3 ? GL_EYE_LINEAR : GL_REFLECTION_MAP;
    for (int i = 0; i < 3; ++i) {
        if (i < n) {
            GL(TexGeni, coords[i], GL_TEXTURE_GEN_MODE, gen);
            GL(Enable, caps[i]);
        } else {
            GL(Disable, caps[i]);
        }
    }
}

void GlDevice::setTextureMatrix(int stage, const float* m) {
    if (stageMatrixValid_[stage] && std::memcmp(stageMatrix_[stage], m, 64) == 0) return;
    std::memcpy(stageMatrix_[stage], m, 64);
    stageMatrixValid_[stage] = true;
    activeUnit(stage);
    // glLoadMatrixf works on the active unit and matrix mode, so both are chosen first. The mode
    // stays at GL_TEXTURE afterwards, and later matrix loads have to select their own.
    matrixMode(GL_TEXTURE);
    GL(LoadMatrixf, m);
}

void GlDevice::bindLayer(int stage, const gxBrushLayer& layer, bool withOps) {
    gxCanvas& canvas = *layer.canvas;
    bindCanvas(stage, canvas);
    const int32_t flags = canvas.flags();
    Stage& rec = stages_[stage];
    rec.canvas = &canvas, rec.blend = layer.blend, rec.coords = layer.coords;
    rec.hasMatrix = layer.matrix != nullptr;
    if (rec.hasMatrix) std::memcpy(rec.matrix, layer.matrix, sizeof rec.matrix);
    if (flags & kCanvasTexSphere) {
        // Camera-space normal, x and y taken from -1..1 to 0..1 (v down).
        static const float sphere[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
        setTexGen(stage, 1);
        setTextureMatrix(stage, sphere);
    } else if (canvas.isCube()) {
        const int mode = canvas.cubeMode();
        setTexGen(stage, mode == 2 ? 2 : mode == 3 ? 3 : 4);
        // The generated vectors are in camera space; this matrix turns them to world axes, so the
        // map does not follow the camera.
        setTextureMatrix(stage, viewRotT_);
    } else {
        setTexGen(stage, 0);
        // Not a copy of GL state but a request: drawElements() reads it to choose the coordinate
        // pair.
        ts_[stage][TsCoordArray] = uint32_t(layer.coords == 1 ? 1 : 0);
        if (layer.matrix) {
            const float* m = layer.matrix;
            // Spreads a 2D transform of six numbers over GL's 4x4 layout: u' = m[0] u + m[3] v +
            // m[6]. With m[0] = 1, m[3] = 0 and m[6] = 0.25, u 0.5 becomes 0.75.
            const float gl[16] = {m[0], m[1], 0, 0, m[3], m[4], 0, 0, 0, 0, 1, 0, m[6], m[7], 0, 1};
            setTextureMatrix(stage, gl);
        } else {
            setTextureMatrix(stage, kIdentity);
        }
    }
    // Extra passes stop here and keep the texture-only combiners set by drawElements().
    if (!withOps) return;
    switch (layer.blend) {
    case 1: setColorOp(stage, OpBlendTextureAlpha); break;
    case 2: setColorOp(stage, OpModulate); break;
    case 3: setColorOp(stage, OpAdd); break;
    case 4: setColorOp(stage, OpDot3); break;
    case 5: setColorOp(stage, OpModulate2x); break;
    default: break;
    }
    setAlphaOp(stage, (flags & kCanvasTexAlpha) ? OpModulate : OpSelectCurrent);
}

}  // namespace gxgl

gxRenderDevice* gxCreatePlatformRenderDevice(gxDisplay& display) {
    auto device = std::make_unique<gxgl::GlDevice>(display);
    // A failed init() destroys the device on return and the caller gets null; otherwise release()
    // hands ownership to the caller.
    if (!device->init()) return nullptr;
    return device.release();
}
