// graphics/gl/gxrenderdevice_gl.h: the 3D device over OpenGL 2.1's fixed
// function pipeline, as the backend's own files share it; nothing outside
// graphics/gl/ includes this. The device is made by
// gxCreatePlatformRenderDevice (graphics/gxrenderdevice.h).
//
// Every state goes through a shadow value, so setting what is set already
// costs no GL call. The scene is drawn into an offscreen framebuffer with a
// colour texture per display buffer (one in a window, front and back in full
// screen) and a depth buffer; the picture is kept upside down in it so that
// its rows match the canvas rows, which makes uploads of 2D drawing and
// read-backs for 2D access plain copies. How the buffer's pixels and that
// texture stay in step is written up in graphics/gxdisplay.h.
//
// View space is left-handed (+Z forward) with depth 0..1 at the near and far
// planes; the projection is followed by a fix-up to GL's clip space that
// also flips y.
//
// The device's code by concern:
//   gxrenderdevice_gl.cpp          the device's life and the shadowed state:
//                                  settings, lights, projections, brushes and
//                                  texture-stage combiners;
//   gxrenderdevice_textures_gl.cpp textures of canvases, the buffers' colour
//                                  textures, uploads, read-backs into canvases
//                                  and presenting;
//   gxrenderdevice_draw_gl.cpp     mesh and stream buffers, scenes, clears and
//                                  draw calls.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/gl/gxgl_api.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxrenderdevice.h"

namespace gxgl {

constexpr uint32_t kUnset = 0x55555555u;
constexpr int kStages = 8;

inline constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// r = a * b for row-major row-vector matrices.
inline void multiply(const float* a, const float* b, float* r) {
    float t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            t[i * 4 + j] = s;
        }
    std::memcpy(r, t, sizeof t);
}

// The bits of a float, for shadowing it like any other state value.
inline uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Channels of 0..1 as 0xRRGGBB, each x 255 and truncated.
inline uint32_t packRgb(float r, float g, float b) {
    auto c = [](float v) { return uint32_t(std::clamp(int(v * 255.0f), 0, 255)); };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Shadowed render states.
enum Rs {
    RsLighting,
    RsBlend,
    RsBlendFunc,
    RsAlphaTest,
    RsAlphaRef,
    RsDepthTest,
    RsDepthMask,
    RsCullEnable,
    RsCullFace,
    RsFog,
    RsFogColor,
    RsFogStart,
    RsFogEnd,
    RsDither,
    RsMultisample,
    RsPolygonMode,
    RsShadeModel,
    RsColorMaterialMode,
    RsColorMaterial,
    RsAmbient,
    RsLight0,
    RsScissor = RsLight0 + 8,
    RsScissorBox,
    RsViewport,
    RsActiveTexture,
    RsClientTexture,
    RsArrayBuffer,
    RsElementBuffer,
    RsFramebuffer,
    RsAttachment,
    RsMatrixMode,
    RsClearColor,
    RsClearDepth,
    RsCount
};

// Shadowed texture-stage states.
enum Ts {
    TsTarget,  // 0 none, 1 2D, 2 cube
    TsTexture2D,
    TsTextureCube,
    TsEnvMode,
    TsCombineRgb,
    TsSource0Rgb,
    TsRgbScale,
    TsCombineAlpha,
    TsSource0Alpha,
    TsTexGen,  // 0 none, 1 sphere, 2 cube normal, 3 cube position, 4 cube reflection
    TsCoordArray,
    TsCount
};

// Colour and alpha operations of a stage.
enum Op { OpSelectTexture = 1, OpSelectCurrent, OpModulate, OpAdd, OpBlendTextureAlpha, OpDot3, OpModulate2x };

class GlDevice;

// Vertices and indices kept in memory and copied into a GL vertex and index
// buffer on unlock.
class GlMeshBuffer final : public gxMeshBuffer {
public:
    GlMeshBuffer(GlDevice& device, int vertices, int triangles);
    ~GlMeshBuffer() override;
    gxVertex* lock(bool) override {
        locked_ = true;
        return vertices_.data();
    }
    uint16_t* indices() override {
        indicesWritten_ = true;
        return indices_.data();
    }
    void unlock() override;
    bool locked() const override { return locked_; }
    const gxVertex* vertexData() const override { return vertices_.data(); }
    const uint16_t* indexData() const override { return indices_.data(); }

    GlDevice& device_;
    std::vector<gxVertex> vertices_;
    std::vector<uint16_t> indices_;
    GLuint vbo_ = 0, ibo_ = 0;
    bool locked_ = false;
    bool indicesWritten_ = true;  // indices asked for since the last unlock: send them again
    int maxIndex_ = 0;
};

// The device; it is also the gxCanvasSync of both display buffers.
class GlDevice final : public gxRenderDevice, public gxCanvasSync {
public:
    explicit GlDevice(gxDisplay& display) : display_(display) {}
    ~GlDevice() override;
    bool init();

    // --- gxRenderDevice ---
    gxMeshBuffer* createMeshBuffer(int vertexCount, int triangleCount) override;
    void freeMeshBuffer(gxMeshBuffer* buffer) override;
    gxLight* createLight(int kind) override;
    void freeLight(gxLight* light) override;
    void beginScene(std::span<gxLight* const> lights) override;
    void endScene() override;
    void setViewport(int x, int y, int width, int height) override;
    void setPerspective(float nearZ, float farZ, float width, float height) override;
    void setOrtho(float nearZ, float farZ, float width, float height) override;
    void setFlippedCulling(bool flipped) override {
        flipped_ = flipped;
        applyCulling();
    }
    void setViewMatrix(const float* m) override;
    void setFogMode(int mode) override {
        fogMode_ = mode;
        applyFog();
    }
    void setFogColor(float red, float green, float blue) override {
        fogColor_ = packRgb(red, green, blue);
        applyFog();
    }
    void setFogRange(float nearZ, float farZ) override {
        fogNear_ = nearZ, fogFar_ = farZ;
        applyFog();
    }
    void setAmbient(float red, float green, float blue) override {
        ambient_ = packRgb(red, green, blue);
        applyAmbient();
    }
    void setAmbient2(float red, float green, float blue) override {
        ambient2_ = packRgb(red, green, blue);
        applyAmbient();
    }
    void clear(float red, float green, float blue, float alpha, float z, bool color, bool depth) override;
    void setDepthMode(int mode) override {
        depthMode_ = mode;
        applyDepth();
    }
    void setWorldMatrix(const float* m) override {
        std::memcpy(world_, m ? m : kIdentity, sizeof world_);
        worldIdentity_ = !m;
    }
    void setBrush(const gxBrushState& brush) override;
    void draw(gxMeshBuffer* buffer, int firstVertex, int vertexCount, int firstTriangle, int triangleCount) override;
    void drawStream(const gxVertex* vertices, int vertexCount, const uint16_t* indices, int triangleCount,
                    bool prelit) override;
    void setMultiTexture(bool enable) override;
    void setWBuffer(bool) override {}  // no w-buffer here: the depth buffer stays as it is
    void setDither(bool enable) override {
        dither_ = enable;
        cap(RsDither, GL_DITHER, dither_);
    }
    void setAntiAlias(bool enable) override {
        antialias_ = enable;
        cap(RsMultisample, GL_MULTISAMPLE, antialias_);
    }
    void setWireframe(bool enable) override {
        wireframe_ = enable;
        if (shadow(RsPolygonMode, wireframe_)) GL(PolygonMode, GL_FRONT_AND_BACK, wireframe_ ? GL_LINE : GL_FILL);
    }
    bool wBuffer() const override { return false; }
    int textureUnits() const override { return units_; }
    int capsLevel() const override { return 110; }
    int trianglesRendered() const override { return triangles_; }
    uint32_t ambient() const override { return ambient_; }
    uint32_t ambient2() const override { return ambient2_; }
    uint64_t platformCalls() const override { return gl_.calls; }
    uint64_t platformDrawNanos() const override { return drawNanos_; }
    uint64_t readBacks() const override { return readBacks_; }
    void finish() override { GL(Finish); }

    // --- gxCanvasSync ---
    void beforeCpuAccess(gxCanvas& canvas) override;
    void beforeCpuAccessIn(gxCanvas& canvas, const gxRect& r) override;
    void beforeOverwrite(gxCanvas& canvas) override;
    bool present(const gxCanvas& canvas, int viewWidth, int viewHeight) override;

    gxGlApi gl_;
    bool bgraColors_ = false;
    uint64_t drawNanos_ = 0;
    // Adds the time until it goes out of scope to drawNanos_.
    struct DrawTimer {
        uint64_t& total;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        ~DrawTimer() {
            total += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                                  .count());
        }
    };
    void bindArrayBuffer(GLuint b) {
        if (shadow(RsArrayBuffer, b)) GL(BindBuffer, GL_ARRAY_BUFFER, b);
    }
    void bindElementBuffer(GLuint b) {
        if (shadow(RsElementBuffer, b)) GL(BindBuffer, GL_ELEMENT_ARRAY_BUFFER, b);
    }
    // Vertices with their colours swapped to RGBA byte order, for GL
    // without BGRA colour arrays; kept for reuse.
    const gxVertex* uploadable(const gxVertex* v, size_t n) {
        if (bgraColors_) return v;
        colorScratch_.assign(v, v + n);
        for (gxVertex& x : colorScratch_)
            x.argb = (x.argb & 0xFF00FF00u) | ((x.argb >> 16) & 0xFF) | ((x.argb & 0xFF) << 16);
        return colorScratch_.data();
    }
    void forgetBuffer(GLuint vbo, GLuint ibo) {
        if (rs_[RsArrayBuffer] == vbo) rs_[RsArrayBuffer] = kUnset;
        if (rs_[RsElementBuffer] == ibo) rs_[RsElementBuffer] = kUnset;
        pointerBuffer_ = 0;
    }

private:
    // A display buffer as the device draws it: a colour texture attached
    // to the framebuffer while the scene is drawn.
    struct Target {
        uint32_t surface = 0;
        GLuint color = 0;
        uint32_t syncedStamp = 0;  // stamp of the pixels the texture holds
        // The texture holds a newer picture than the pixels, except inside
        // cpuRect, which was read back for 2D drawing and belongs to the
        // pixels from then on.
        bool gpuNewer = false;
        gxRect cpuRect;
    };
    struct TextureEntry {
        GLuint name = 0;
        uint32_t stamps[6] = {};
        bool cube = false;
    };
    struct Stage {
        gxCanvas* canvas = nullptr;
        int blend = 0, coords = 0;
        bool hasMatrix = false;
        float matrix[12] = {};
    };
    struct Material {
        float diffuse[4], ambient[4], specular[4], emission[4];
        float power;
    };

    bool shadow(int i, uint32_t v) {
        if (rs_[i] == v) return false;
        rs_[i] = v;
        return true;
    }
    bool stageShadow(int stage, int i, uint32_t v) {
        if (ts_[stage][i] == v) return false;
        ts_[stage][i] = v;
        return true;
    }
    void cap(int i, GLenum what, bool on) {
        if (shadow(i, on)) on ? GL(Enable, what) : GL(Disable, what);
    }
    void activeUnit(int unit) {
        if (shadow(RsActiveTexture, unit)) GL(ActiveTexture, GLenum(GL_TEXTURE0 + unit));
    }
    void clientUnit(int unit) {
        if (shadow(RsClientTexture, unit)) GL(ClientActiveTexture, GLenum(GL_TEXTURE0 + unit));
    }
    void matrixMode(GLenum mode) {
        if (shadow(RsMatrixMode, mode)) GL(MatrixMode, mode);
    }
    void loadMatrix(GLenum mode, float* shadowMatrix, bool& valid, const float* m) {
        if (valid && std::memcmp(shadowMatrix, m, 64) == 0) return;
        std::memcpy(shadowMatrix, m, 64);
        valid = true;
        matrixMode(mode);
        GL(LoadMatrixf, m);
    }
    void bindFramebuffer(GLuint fb) {
        if (shadow(RsFramebuffer, fb)) GL(BindFramebuffer, GL_FRAMEBUFFER, fb);
    }
    void attach(GLuint texture) {
        if (shadow(RsAttachment, texture))
            GL(FramebufferTexture2D, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }

    void initialState();
    void applyCulling() {
        const bool on = !(fx_ & kFxNoCulling);
        cap(RsCullEnable, GL_CULL_FACE, on);
        if (on && shadow(RsCullFace, flipped_)) GL(CullFace, flipped_ ? GL_FRONT : GL_BACK);
    }
    void applyFog();
    void applyAmbient();
    void applyLightEnables();
    void applyDepth();
    void applyBlend(int blend);
    void applyBlendFunc(GLenum src, GLenum dst) {
        if (shadow(RsBlendFunc, (src << 16) ^ dst)) GL(BlendFunc, src, dst);
    }
    void applyAlphaTest();
    void applyColorMaterial();
    void applyMaterial(const Material& m);
    void applyViewport();
    void applyProjection();
    void specLights();
    // Draws `triangleCount` triangles of the bound element buffer from byte
    // offset `indexOffset`, vertices from byte offset `base` of `vbo`, with
    // the current brush (and its extra passes); lighting as `lit` says.
    void drawElements(GLuint vbo, size_t base, size_t indexOffset, int triangleCount, bool lit);

    // Texture stages.
    void setTarget(int stage, int target);
    void disableStage(int stage);
    GLuint textureOf(gxCanvas& canvas, int stage);
    void upload(gxCanvas& canvas, TextureEntry& e, bool fresh);
    void bindCanvas(int stage, gxCanvas& canvas);
    void bindLayer(int stage, const gxBrushLayer& layer, bool withOps);
    void setColorOp(int stage, int op);
    void setAlphaOp(int stage, int op);
    void setTexGen(int stage, int mode);
    void setTextureMatrix(int stage, const float* m);
    void bindStages();

    Target* findTarget(uint32_t surface) {
        for (Target& t : targets_)
            if (t.surface == surface) return &t;
        return nullptr;
    }
    Target& targetFor(gxCanvas& buffer);
    void flushUpload();
    void readBack(Target& t, gxCanvas& canvas);
    void readRect(Target& t, gxCanvas& canvas, const gxRect& r);
    void uploadRect(Target& t, const gxCanvas& canvas, const gxRect& r);
    void dropDeadTextures();
    void afterForeignDrawing();

    gxDisplay& display_;
    int width_ = 0, height_ = 0;
    uint32_t rs_[RsCount];
    uint32_t ts_[kStages][TsCount];
    float stageMatrix_[kStages][16];
    bool stageMatrixValid_[kStages] = {};
    float projGl_[16], modelviewGl_[16];
    bool projValid_ = false, modelviewValid_ = false;
    Material material_{};
    bool materialValid_ = false;

    // Settings.
    int maxUnits_ = 1, units_ = 1;
    bool dither_ = true, antialias_ = false, wireframe_ = false, flipped_ = false;
    uint32_t ambient_ = 0x7F7F7F, ambient2_ = 0, fogColor_ = 0;
    int fogMode_ = 0;
    float fogNear_ = 1, fogFar_ = 1000;
    int depthMode_ = 0;
    int vp_[4] = {};
    int glViewport_[4] = {}, glScissor_[4] = {};
    bool ortho_ = false;
    float proj_[4] = {1, 1000, 1, 1};
    float projMatrix_[16];
    float view_[16], viewRotT_[16], world_[16];
    bool worldIdentity_ = true;
    bool lightsDirty_ = true;

    // Brush.
    gxBrushState brush_;
    bool brushValid_ = false;
    int fx_ = 0;
    Stage stages_[kStages];
    std::vector<gxBrushLayer> extra_;
    int brushStages_ = 0;

    // Lights.
    std::unordered_map<gxLight*, std::unique_ptr<gxLight>> lights_;
    gxLight* active_[8] = {};
    int activeCount_ = 0;

    // Meshes and textures.
    std::unordered_map<gxMeshBuffer*, std::unique_ptr<GlMeshBuffer>> meshes_;
    std::unordered_map<uint32_t, TextureEntry> textures_;
    std::vector<uint32_t> deadSurfaces_;
    GLuint pointerBuffer_ = 0;
    size_t pointerBase_ = 0;
    // The buffers drawStream fills.
    struct StreamBuffers {
        GLuint vbo = 0, ibo = 0;
    };
    StreamBuffers stream_;
    std::vector<gxVertex> colorScratch_;
    int coordArray_[kStages];

    // The framebuffer and the buffers drawn into.
    GLuint fbo_ = 0, depth_ = 0;
    std::vector<Target> targets_;
    Target* current_ = nullptr;
    gxCanvas* currentCanvas_ = nullptr;
    bool pendingUpload_ = false;
    bool inScene_ = false;
    int triangles_ = 0;
    uint64_t readBacks_ = 0;
    std::vector<uint8_t> scratch_;

    friend class GlMeshBuffer;
};

}  // namespace gxgl
