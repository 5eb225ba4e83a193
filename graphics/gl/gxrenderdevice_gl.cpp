// graphics/gl/gxrenderdevice_gl.cpp: the 3D device over OpenGL 2.1's fixed
// function pipeline.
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
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "graphics/gl/gxgl_api.h"
#include "graphics/gxcanvas.h"
#include "graphics/gxdisplay.h"
#include "graphics/gxrenderdevice.h"

// Drives a fixed-function GL pipeline from the settings, brushes and meshes it is given, and keeps
// the drawn picture and the display buffers' pixels in step. Setters store their value and pass it
// to GL through shadow arrays that drop repeats. beginScene picks the target texture and the
// lights, setBrush fills the texture stages, draw and drawStream check their input and meet in
// drawElements, and endScene marks the texture as the newer copy. The canvas hooks later read it
// back or discard it, and present shows it. init must succeed, with a context current, before the
// device is used.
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

namespace {

// Marks a shadow slot whose GL value is not known. It differs from the small numbers and enums
// kept there, so the next set goes through to GL.
constexpr uint32_t kUnset = 0x55555555u;
// Size of the per-stage arrays; init clamps the driver's unit count to it, so a stage index below
// maxUnits_ stays inside them.
constexpr int kStages = 8;

using Mat = float[16];

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// r = a * b for row-major row-vector matrices.
void multiply(const float* a, const float* b, float* r) {
    // The product is built in a temporary, so r may be the same array as a or b. Row-major
    // matrices for row vectors have the memory layout GL expects for its column vectors, so
    // results go to glLoadMatrixf without transposing.
    float t[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            t[i * 4 + j] = s;
        }
    std::memcpy(r, t, sizeof t);
}

// Lets a float be kept in a uint32_t shadow slot. Comparing bits means 0.0 and -0.0 count as
// different, which costs one extra GL call and nothing else.
uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Truncates and clamps each channel: 0.5 gives int(127.5) = 127, 1.2 gives 255 and -0.1 gives 0.
// Two colours that pack alike count as the same state.
uint32_t packRgb(float r, float g, float b) {
    auto c = [](float v) { return uint32_t(std::clamp(int(v * 255.0f), 0, 255)); };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

void unpackRgb(uint32_t rgb, float* out) {
    out[0] = float((rgb >> 16) & 255) / 255.0f;
    out[1] = float((rgb >> 8) & 255) / 255.0f;
    out[2] = float(rgb & 255) / 255.0f;
    out[3] = 1;
}

// Names the GL format and type under which a canvas's bytes can be uploaded as they are. Layouts
// not listed are taken as four bytes per pixel in BGRA order.
void layoutToGl(gxPixelLayout layout, GLenum& format, GLenum& type) {
    switch (layout) {
    case gxPixelLayout::Rgb565: format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5; break;
    case gxPixelLayout::Rgb555: format = GL_BGRA, type = GL_UNSIGNED_SHORT_1_5_5_5_REV; break;
    case gxPixelLayout::Rgb888: format = GL_BGR, type = GL_UNSIGNED_BYTE; break;
    default: format = GL_BGRA, type = GL_UNSIGNED_BYTE; break;
    }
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
    // The eight slots from RsLight0 on belong to the eight lights and are addressed as RsLight0 +
    // i, so numbering resumes after them.
    RsScissor = RsLight0 + 8,
    // This slot and RsViewport hold 1 when the rectangle kept beside them (glScissor_,
    // glViewport_) is what GL has; four ints do not fit a slot.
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
// The surface hook is a plain function without a context argument, so it finds the device through
// this pointer. The device initialised last owns it.
GlDevice* activeDevice = nullptr;

// Keeps a copy of the mesh in memory beside the GL buffers. Callers write into the copy between
// lock() and unlock(), and unlock() sends the whole of it; GlDevice::draw refuses the mesh while
// it is locked.
class GlMeshBuffer final : public gxMeshBuffer {
public:
    GlMeshBuffer(GlDevice& device, int vertices, int triangles);
    ~GlMeshBuffer() override;
    gxVertex* lock(bool) override {
        locked_ = true;
        return vertices_.data();
    }
    // Changes made here reach GL with the next unlock() that ends a lock, since that is where the
    // index buffer is sent.
    uint16_t* indices() override { return indices_.data(); }
    void unlock() override;
    bool locked() const override { return locked_; }
    const gxVertex* vertexData() const override { return vertices_.data(); }
    const uint16_t* indexData() const override { return indices_.data(); }

    GlDevice& device_;
    std::vector<gxVertex> vertices_;
    std::vector<uint16_t> indices_;
    GLuint vbo_ = 0, ibo_ = 0;
    bool locked_ = false;
    // Highest index in the whole buffer as of the last unlock(). draw uses it to skip scanning the
    // indices when no triangle can reach past the vertices.
    int maxIndex_ = 0;
};

// The device is also the sync hook of the display buffers: a canvas calls it before its pixels are
// touched, so a picture that exists only in the texture can be fetched first.
class GlDevice final : public gxRenderDevice, public gxCanvasSync {
public:
    // Makes no GL call; the work that can fail is in init().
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
    // Only stored here; draw combines it with the view matrix. A null matrix is remembered as
    // identity, so draw can load the view matrix without multiplying.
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

    // The GL() macro expects a table of this name in scope, which is why the mesh buffer's methods
    // declare a local reference called gl_.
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
        // Swaps red and blue and leaves alpha and green: 0xFF112233 becomes 0xFF332211. The result
        // lives in colorScratch_, so it holds until the next call.
        for (gxVertex& x : colorScratch_)
            x.argb = (x.argb & 0xFF00FF00u) | ((x.argb >> 16) & 0xFF) | ((x.argb & 0xFF) << 16);
        return colorScratch_.data();
    }
    // GL may hand out a deleted buffer's name again. If the shadows still held it, binding the new
    // buffer or setting its vertex pointers would be skipped as a repeat, so they are cleared
    // before the deletion.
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

    // Records v and tells whether it is new. The record changes at once, so a caller that gets
    // true has to make the GL call, or shadow and driver drift apart.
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
    // The switch is stored as 0 or 1, so a slot still at kUnset matches neither and the first call
    // gets through.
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
    // Skips the load when the 64 bytes equal the last matrix given. The matrix mode is changed
    // only when something is loaded, so code making its own matrix calls has to set the mode
    // itself.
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
    // Acts on the framebuffer currently bound, so fbo_ has to be bound first. With a single fbo_,
    // one slot is enough to remember the attachment.
    void attach(GLuint texture) {
        if (shadow(RsAttachment, texture))
            GL(FramebufferTexture2D, GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }

    void initialState();
    // The face to cull is sent only while culling is on. A flip made in the meantime stays in
    // flipped_ and is caught up when a brush turns culling on again.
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

    // Null means the surface has not been used as a drawing target. The pointer leads into
    // targets_ and would be lost if that vector moved its elements.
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
    // Last value given to GL for each Rs slot, or kUnset. A GL call that bypasses shadow() has to
    // update or unset its slot.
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
    // The viewport asked for. glViewport_ and glScissor_ are what GL was last given; clear uses
    // vp_ as its scissor box too.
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
    // False makes the next setBrush treat each of its properties as changed. Code that alters
    // state belonging to the brush clears it.
    bool brushValid_ = false;
    int fx_ = 0;
    Stage stages_[kStages];
    // Copies of the layers that found no stage. Their canvas and matrix pointers are followed
    // again at each draw, as are those in brush_, so what they point to has to outlive the brush's
    // use.
    std::vector<gxBrushLayer> extra_;
    // Number of usable layers in the brush, including those in extra_, so it can exceed units_.
    int brushStages_ = 0;

    // Lights.
    std::unordered_map<gxLight*, std::unique_ptr<gxLight>> lights_;
    // Index i is GL light i for the whole scene. A light freed meanwhile leaves a null here
    // instead of shifting the others.
    gxLight* active_[8] = {};
    int activeCount_ = 0;

    // Meshes and textures.
    std::unordered_map<gxMeshBuffer*, std::unique_ptr<GlMeshBuffer>> meshes_;
    // Keyed by the id of the canvas's first face; a cube canvas has one entry with a stamp for
    // each face.
    std::unordered_map<uint32_t, TextureEntry> textures_;
    // Ids reported by the surface hook. Their textures are deleted at the next beginScene rather
    // than inside the hook.
    std::vector<uint32_t> deadSurfaces_;
    // The buffer and byte offset the vertex pointers were last set for; drawElements sets them
    // again when either differs. 0 stands for none.
    GLuint pointerBuffer_ = 0;
    size_t pointerBase_ = 0;
    // The buffers drawStream fills.
    struct StreamBuffers {
        GLuint vbo = 0, ibo = 0;
    };
    StreamBuffers stream_;
    std::vector<gxVertex> colorScratch_;
    // What each unit's coordinate array is: 0 or 1 for the coordinate set pointed at, -2 for
    // disabled, -1 for a pointer that has to be set again.
    int coordArray_[kStages];

    // The framebuffer and the buffers drawn into.
    GLuint fbo_ = 0, depth_ = 0;
    std::vector<Target> targets_;
    Target* current_ = nullptr;
    gxCanvas* currentCanvas_ = nullptr;
    // The canvas holds pixels the target texture lacks. The upload is put off until something is
    // drawn, because a clear of the whole buffer makes it needless.
    bool pendingUpload_ = false;
    bool inScene_ = false;
    int triangles_ = 0;
    uint64_t readBacks_ = 0;
    // Shared by uploadRect and readRect, each of which is done with it before returning.
    std::vector<uint8_t> scratch_;

    friend class GlMeshBuffer;
};

// --- mesh buffers ---------------------------------------------------------------

GlMeshBuffer::GlMeshBuffer(GlDevice& device, int vertices, int triangles)
    : gxMeshBuffer(vertices, triangles), device_(device) {
    vertices_.assign(size_t(vertices), gxVertex{});
    indices_.assign(size_t(triangles) * 3, 0);
    // The GL() macro works on a name gl_ in scope.
    auto& gl_ = device_.gl_;
    GL(GenBuffers, 1, &vbo_);
    GL(GenBuffers, 1, &ibo_);
    device_.bindArrayBuffer(vbo_);
    GL(BufferData, GL_ARRAY_BUFFER, GLsizeiptr(vertices_.size() * sizeof(gxVertex)), nullptr, GL_DYNAMIC_DRAW);
    device_.bindElementBuffer(ibo_);
    // With no triangles the size is still one index, 2 bytes, so the buffer gets storage.
    GL(BufferData, GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(std::max<size_t>(indices_.size(), 1) * 2), nullptr,
       GL_DYNAMIC_DRAW);
}

GlMeshBuffer::~GlMeshBuffer() {
    auto& gl_ = device_.gl_;
    device_.forgetBuffer(vbo_, ibo_);
    GL(DeleteBuffers, 1, &vbo_);
    GL(DeleteBuffers, 1, &ibo_);
}

void GlMeshBuffer::unlock() {
    // Without a matching lock() there is nothing to send, so an extra unlock() costs nothing.
    if (!locked_) return;
    locked_ = false;
    auto& gl_ = device_.gl_;
    GlDevice::DrawTimer timer{device_.drawNanos_};
    device_.bindArrayBuffer(vbo_);
    // The whole vertex array is sent, whichever part was changed; the storage made in the
    // constructor has exactly this size.
    GL(BufferSubData, GL_ARRAY_BUFFER, 0, GLsizeiptr(vertices_.size() * sizeof(gxVertex)),
       device_.uploadable(vertices_.data(), vertices_.size()));
    maxIndex_ = 0;
    for (uint16_t i : indices_) maxIndex_ = std::max<int>(maxIndex_, i);
    if (!indices_.empty()) {
        device_.bindElementBuffer(ibo_);
        GL(BufferSubData, GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(indices_.size() * 2), indices_.data());
    }
}

// --- the device -------------------------------------------------------------------

GlDevice::~GlDevice() {
    // Pixels the GPU drew last go back to the buffers before they are left
    // alone.
    for (gxCanvas* c : {display_.backBuffer(), display_.frontBuffer()}) {
        if (!c) continue;
        // The canvases may outlive the device, and after this the texture is gone, so a newer
        // picture is fetched while GL can still deliver it.
        if (Target* t = findTarget(c->surface().id); t && t->gpuNewer) readBack(*t, *c);
        // The hook is removed only if it is still this device; another one may have taken the
        // canvas over.
        if (c->surface().sync == this) c->setSync(nullptr);
    }
    // The mesh destructors delete their GL buffers and clear shadow slots through this device, so
    // they run here, while its table and shadows still exist.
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
    // A device initialised later has put itself here; its hook must not be taken away.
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
    // current_ and the pointers from findTarget lead into this vector. With room for eight
    // reserved, adding a target within that number moves none of them.
    targets_.reserve(8);  // a window has one buffer, full screen two
    const char* version = reinterpret_cast<const char*>(GL(GetString, GL_VERSION));
    const char* ext = reinterpret_cast<const char*>(GL(GetString, GL_EXTENSIONS));
    // A version string starting "3.2.0" gives major 3 and minor 2, because atoi stops at the first
    // character that is no digit. Without a string both are 0 and the extension decides.
    const int major = version ? std::atoi(version) : 0;
    const int minor = version && std::strchr(version, '.') ? std::atoi(std::strchr(version, '.') + 1) : 0;
    // BGRA vertex colours are core from 3.2 on. The extension is looked for without its vendor
    // prefix, so either spelling matches.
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
    // The shadows have no initial value of their own, so they are unset before the first call that
    // compares against them.
    std::fill(std::begin(rs_), std::end(rs_), kUnset);
    bindFramebuffer(fbo_);
    GL(FramebufferRenderbuffer, GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    // The framebuffer is complete only with a colour texture of the depth buffer's size attached,
    // so the back buffer's target is made before the check.
    Target& t = targetFor(*back);
    attach(t.color);
    const bool complete = GL(CheckFramebufferStatus, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    bindFramebuffer(0);
    if (!complete) return false;

    std::memcpy(view_, kIdentity, 64);
    std::memcpy(viewRotT_, kIdentity, 64);
    std::memcpy(world_, kIdentity, 64);
    vp_[0] = 0, vp_[1] = 0, vp_[2] = width_, vp_[3] = height_;
    setPerspective(1, 1000, 1, 1);
    initialState();

    for (gxCanvas* c : {display_.backBuffer(), display_.frontBuffer()}) c->setSync(this);
    activeDevice = this;
    // A lambda without captures, so that it converts to a plain function pointer; it only queues
    // the id.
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
    // No unit's coordinate pointer is known yet, so the first draw sets or disables each one.
    std::fill(std::begin(coordArray_), std::end(coordArray_), -1);
    projValid_ = modelviewValid_ = materialValid_ = false;
    brushValid_ = false;
    pointerBuffer_ = 0;
    lightsDirty_ = true;

    // World matrices may scale, which would change the length of the normals and with it the
    // lighting.
    GL(Enable, GL_NORMALIZE);
    // The extra texture passes draw the same triangles again at equal depth. GL's default,
    // GL_LESS, would reject them.
    GL(DepthFunc, GL_LEQUAL);
    // Front faces wind clockwise on screen; drawn upside down they wind
    // counter-clockwise in the framebuffer.
    GL(FrontFace, GL_CCW);
    GL(ShadeModel, GL_SMOOTH);
    // Calls made directly are entered in the shadow by hand, here and for the alpha and blend
    // functions below, so that a later repeat is recognised.
    rs_[RsShadeModel] = 0;
    // GL takes a flat triangle's colour from its last vertex by default; this makes it the first,
    // where the driver offers the choice.
    if (gl_.ProvokingVertex) GL(ProvokingVertex, GL_FIRST_VERTEX_CONVENTION);
    GL(LightModeli, GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    // The highlight is added after texturing, so a dark texture does not swallow it.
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
    // GL transforms an eye plane by the inverse of the modelview current when it is given, so
    // identity has to be loaded before the planes below. modelviewValid_ is false here, so the
    // next loadMatrix replaces it.
    GL(LoadIdentity);
    // Per stage: combiners reading the texture and what came before;
    // eye-linear planes taken with an identity modelview.
    static const float planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int s = 0; s < maxUnits_; ++s) {
        activeUnit(s);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        ts_[s][TsEnvMode] = GL_COMBINE;
        GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC1_RGB, GL_PREVIOUS);
        // The third argument is the texture's alpha, used by GL_INTERPOLATE: texture * alpha +
        // previous * (1 - alpha). An alpha of 0.25 gives a quarter texture and three quarters of
        // what came before. The two-argument operations ignore it.
        GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC2_RGB, GL_TEXTURE);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
        GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC1_ALPHA, GL_PREVIOUS);
        GL(TexGenfv, GL_S, GL_EYE_PLANE, planes[0]);
        GL(TexGenfv, GL_T, GL_EYE_PLANE, planes[1]);
        GL(TexGenfv, GL_R, GL_EYE_PLANE, planes[2]);
        // The stage's shadows are unset, so these calls send a complete combiner setup even though
        // the stage is then switched off.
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
    // brushValid_ is false, so this default brush sends the material, blending, alpha test and
    // stages in full.
    setBrush(initial);
}

void GlDevice::afterForeignDrawing() {
    // Someone else drew with GL (presenting a buffer): forget what it may
    // have changed.
    for (int i : {RsViewport, RsMatrixMode, RsActiveTexture, RsLighting, RsBlend, RsDepthTest, RsScissor})
        rs_[i] = kUnset;
    // Only stage 0 is forgotten: present has switched off the others, and the drawing that follows
    // is taken to use a single texture.
    ts_[0][TsTexture2D] = ts_[0][TsEnvMode] = ts_[0][TsTarget] = kUnset;
    projValid_ = modelviewValid_ = false;
    brushValid_ = false;
}

gxMeshBuffer* GlDevice::createMeshBuffer(int vertexCount, int triangleCount) {
    // Indices have 16 bits, so a vertex beyond number 65535 could not be reached. A mesh with no
    // triangles is allowed.
    if (vertexCount <= 0 || vertexCount > 65536 || triangleCount < 0 || triangleCount > (1 << 24)) return nullptr;
    auto buffer = std::make_unique<GlMeshBuffer>(*this, vertexCount, triangleCount);
    gxMeshBuffer* b = buffer.get();
    meshes_.emplace(b, std::move(buffer));
    return b;
}

void GlDevice::freeMeshBuffer(gxMeshBuffer* buffer) { meshes_.erase(buffer); }

gxLight* GlDevice::createLight(int kind) {
    auto light = std::make_unique<gxLight>(kind);
    gxLight* l = light.get();
    lights_.emplace(l, std::move(light));
    return l;
}

void GlDevice::freeLight(gxLight* light) {
    // The slot is emptied before the light is destroyed, because specLights and applyLightEnables
    // follow these pointers.
    for (int i = 0; i < activeCount_; ++i)
        if (active_[i] == light) active_[i] = nullptr;
    lights_.erase(light);
}

// --- settings ---------------------------------------------------------------------

void GlDevice::applyFog() {
    // Mode 1 is the one that switches fog on, and the brush can still veto it. Colour and range
    // are sent even while fog is off, so they are right when it comes back.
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
    // Full bright wins over the second ambient colour when a brush asks for both.
    const uint32_t rgb = (fx_ & kFxFullBright) ? 0xFFFFFF : (fx_ & kFxSecondAmbient) ? ambient2_ : ambient_;
    if (shadow(RsAmbient, rgb)) {
        float c[4];
        unpackRgb(rgb, c);
        GL(LightModelfv, GL_LIGHT_MODEL_AMBIENT, c);
    }
}

void GlDevice::applyLightEnables() {
    for (int i = 0; i < 8; ++i) {
        const gxLight* l = i < activeCount_ ? active_[i] : nullptr;
        // Full bright turns the lights off altogether, leaving white ambient. The second ambient
        // colour replaces directional lights but leaves the other kinds shining.
        const bool on = l && !(fx_ & kFxFullBright) && !((fx_ & kFxSecondAmbient) && l->type == gxLight::Directional);
        cap(RsLight0 + i, GLenum(GL_LIGHT0 + i), on);
    }
}

void GlDevice::applyDepth() {
    // Mode 0 tests and writes depth, mode 1 does neither, and other modes test without writing.
    cap(RsDepthTest, GL_DEPTH_TEST, depthMode_ != 1);
    const bool write = depthMode_ == 0;
    if (shadow(RsDepthMask, write)) GL(DepthMask, write ? GL_TRUE : GL_FALSE);
}

void GlDevice::applyBlend(int blend) {
    // Blends 1 to 3 are alpha, multiply and add. With another number blending is off, and the
    // blend function keeps its old value, still correctly shadowed.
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
    // The reference shrinks with the brush's alpha, so fading a masked surface does not make it
    // vanish. At alpha 0.5 it is 64: texel alpha 130 arrives as about 65 and passes, 126 arrives
    // as 63 and fails, much as against 128 at full alpha.
    const int ref = (fx_ & kFxAlphaRefZero) ? 0 : int(brush_.alpha * 128.0f);
    if (shadow(RsAlphaRef, uint32_t(ref))) GL(AlphaFunc, GL_GREATER, float(ref) / 255.0f);
}

void GlDevice::applyColorMaterial() {
    const GLenum mode = (fx_ & kFxVertexEmissive) ? GL_EMISSION : (fx_ & kFxVertexColor) ? GL_AMBIENT_AND_DIFFUSE : 0;
    // The mode is given before the feature is enabled, since enabling copies the current colour
    // into whichever material properties the mode names.
    if (mode && shadow(RsColorMaterialMode, mode)) {
        GL(ColorMaterial, GL_FRONT_AND_BACK, mode);
        materialValid_ = false;
    }
    // While colour tracking is on, vertex colours overwrite the material inside GL, so the cached
    // copy cannot be relied on across a switch. The comparison has to come before cap() records
    // the new value.
    if (rs_[RsColorMaterial] != uint32_t(mode != 0)) materialValid_ = false;
    cap(RsColorMaterial, GL_COLOR_MATERIAL, mode != 0);
}

void GlDevice::applyMaterial(const Material& m) {
    auto send = [&](const float* want, float* have, GLenum what) {
        // 16 bytes are one RGBA colour. After an invalidation the comparison is skipped and the
        // colour is sent even if it looks unchanged.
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
    // y needs no turning round: the picture is stored upside down, so GL's row 0 is the canvas's
    // top row.
    GL(Viewport, vp_[0], vp_[1], vp_[2], vp_[3]);
}

void GlDevice::setViewport(int x, int y, int width, int height) {
    // glViewport rejects negative sizes, so they become 0.
    vp_[0] = x, vp_[1] = y, vp_[2] = std::max(width, 0), vp_[3] = std::max(height, 0);
    applyViewport();
}

void GlDevice::setPerspective(float n, float f, float w, float h) {
    if (!ortho_ && proj_[0] == n && proj_[1] == f && proj_[2] == w && proj_[3] == h && projValid_) return;
    ortho_ = false;
    proj_[0] = n, proj_[1] = f, proj_[2] = w, proj_[3] = h;
    float p[16] = {};
    // w and h are the view's size on the near plane: x = w / 2 at z = n becomes n, and divided by
    // the resulting w of n that is 1, the right edge. Neither size may be 0, and f must differ
    // from n.
    p[0] = 2 * n / w;
    p[5] = 2 * n / h;
    p[10] = f / (f - n);
    p[11] = 1;
    // With n = 1 and f = 1000 the depth terms are 1.001 and -1.001: z = 1 gives 0, and z = 1000
    // gives 1000 / 1000 = 1 after the division.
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
    // Depth is linear here, (z - n) / (f - n), and w stays 1, so distance does not change size.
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
    // The fix-up comes after the projection and works on clip coordinates: y becomes -y and z
    // becomes 2z - w, so with w = 1 depth 0 maps to -1, 0.5 to 0 and 1 to 1.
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
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i * 4 + j] = view_[j * 4 + i];
    // GL keeps lights in eye space, so a new view means giving their positions again. The brush is
    // invalidated as well, because cube layers load viewRotT_ as their texture matrix.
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
        if (l->type == gxLight::Directional)
            pos[0] = -l->direction[0], pos[1] = -l->direction[1], pos[2] = -l->direction[2], pos[3] = 0;
        else
            pos[0] = l->position[0], pos[1] = l->position[1], pos[2] = l->position[2], pos[3] = 1;
        // The spot direction is turned by the same modelview, so both are sent under the view
        // matrix loaded above.
        GL(Lightfv, id, GL_POSITION, pos);
        GL(Lightfv, id, GL_SPOT_DIRECTION, l->direction);
    }
    lightsDirty_ = false;
}

void GlDevice::setMultiTexture(bool enable) {
    // The stages are switched off before units_ shrinks; bindStages looks only at stages below
    // units_ and would leave the higher ones enabled.
    for (int s = 0; s < maxUnits_; ++s) disableStage(s);
    units_ = enable ? maxUnits_ : 1;
    brushValid_ = false;
}

// --- scenes -------------------------------------------------------------------------

GlDevice::Target& GlDevice::targetFor(gxCanvas& buffer) {
    if (Target* t = findTarget(buffer.surface().id)) return *t;
    Target t;
    t.surface = buffer.surface().id;
    GL(GenTextures, 1, &t.color);
    activeUnit(0);
    // The texture is new, so it is bound without asking the shadow, which is simply told.
    ts_[0][TsTexture2D] = t.color;
    GL(BindTexture, GL_TEXTURE_2D, t.color);
    GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    GL(TexParameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    GL(TexImage2D, GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Any value other than the current stamp would do: it makes the first beginScene upload the
    // canvas.
    t.syncedStamp = buffer.stamp() - 1;  // never uploaded
    // Targets are few (one or two buffers); drop ones whose surface went.
    targets_.push_back(t);
    return targets_.back();
}

void GlDevice::beginScene(std::span<gxLight* const> lights) {
    // Comes before textures are bound for the scene, so a dead texture's name leaves the shadows
    // first.
    dropDeadTextures();
    gxCanvas* back = display_.backBuffer();
    if (back->surface().sync != this) back->setSync(this);
    current_ = &targetFor(*back);
    currentCanvas_ = back;
    if (current_->gpuNewer && !current_->cpuRect.empty()) {
        // 2D drawn over the last frame goes into the picture first.
        uploadRect(*current_, *back, current_->cpuRect);
        // The texture now holds the 2D drawing too, so no part of the buffer belongs to the pixels
        // any longer.
        current_->cpuRect = {};
    }
    bindFramebuffer(fbo_);
    attach(current_->color);
    // If the texture is the newer copy there is nothing to upload; otherwise the stamps tell
    // whether the canvas was drawn on since they last agreed.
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
        // Null pointers and lights this device does not own are passed over without using up one
        // of the eight places.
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
        // outerAngle is the full cone in radians, while GL wants half of it in degrees: 1.0 gives
        // 28.6. GL accepts 0 to 90, or 180 for a light that shines all round.
        const float cutoff = l->type == gxLight::Spot ? std::min(l->outerAngle * 0.5f * 57.29578f, 90.0f) : 180.0f;
        GL(Lightf, id, GL_SPOT_CUTOFF, cutoff);
        GL(Lightf, id, GL_SPOT_EXPONENT, 0.0f);
    }
    // Positions wait for the first draw, since the view matrix may still be set after beginScene.
    lightsDirty_ = true;
    applyLightEnables();
}

void GlDevice::flushUpload() {
    if (!pendingUpload_ || !current_) return;
    pendingUpload_ = false;
    gxCanvas& c = *currentCanvas_;
    GLenum format, type;
    layoutToGl(c.format().layout, format, type);
    activeUnit(0);
    if (stageShadow(0, TsTexture2D, current_->color)) GL(BindTexture, GL_TEXTURE_2D, current_->color);
    // The rows go in as they lie in the canvas, top row first, which matches the upside-down
    // picture. Their padding to 4 bytes agrees with the unpack alignment set in initialState.
    GL(TexSubImage2D, GL_TEXTURE_2D, 0, 0, 0, width_, height_, format, type, c.pixels());
    current_->syncedStamp = c.stamp();
}

void GlDevice::endScene() {
    if (!inScene_) return;
    // In a scene that drew nothing the upload is still outstanding; without it the texture would
    // be declared newer while lacking the canvas's pixels.
    flushUpload();
    inScene_ = false;
    bindFramebuffer(0);
    currentCanvas_->touch();
    // Taken after touch(), so the stamp that announces the new picture is not mistaken for 2D
    // drawing at the next beginScene.
    current_->syncedStamp = currentCanvas_->stamp();
    current_->gpuNewer = true;
    current_ = nullptr;
}

void GlDevice::clear(float red, float green, float blue, float alpha, float z, bool color, bool depth) {
    if (!color && !depth) return;
    // True when the viewport covers the whole buffer: 0, 0, 640, 480 does on a 640 x 480 buffer,
    // 0, 0, 320, 480 does not.
    const bool whole = vp_[0] <= 0 && vp_[1] <= 0 && vp_[0] + vp_[2] >= width_ && vp_[1] + vp_[3] >= height_;
    if (color && whole) pendingUpload_ = false;  // every pixel is about to be replaced
    flushUpload();
    // glClear ignores the viewport but obeys the scissor box, so the box is what confines clearing
    // to the viewport.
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
        // glClear leaves depth alone while the depth mask is off. applyDepth at the end restores
        // the mask the depth mode asks for.
        if (shadow(RsDepthMask, 1)) GL(DepthMask, GL_TRUE);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    GL(Clear, bits);
    cap(RsScissor, GL_SCISSOR_TEST, false);
    applyDepth();
}

// --- brushes and stages -------------------------------------------------------------------

void GlDevice::setBrush(const gxBrushState& b) {
    const bool all = !brushValid_;
    const gxBrushState& p = brush_;
    // With no valid brush each flag counts as changed, so the tests below pass without a special
    // case.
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
        // Comes before the material is sent: it can clear materialValid_, and applyMaterial then
        // resends the values that colour tracking replaced.
        if (changedFx & (kFxVertexColor | kFxVertexEmissive)) applyColorMaterial();
        Material m;
        // Ambient follows the brush colour as diffuse does, so the scene's ambient light is tinted
        // by it.
        m.diffuse[0] = m.ambient[0] = b.red;
        m.diffuse[1] = m.ambient[1] = b.green;
        m.diffuse[2] = m.ambient[2] = b.blue;
        m.diffuse[3] = b.alpha;
        m.ambient[3] = 1;
        const float c = std::clamp(b.shininess, 0.0f, 1.0f);
        m.specular[0] = m.specular[1] = m.specular[2] = c;
        m.specular[3] = 1;
        // A shininess of 0.5 gives an exponent of 64; GL accepts 0 to 128. The highlight's
        // strength c follows the same number, so 0 means no highlight.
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
    // The alpha reference is worked out from the brush's alpha, so a change of alpha alone is
    // enough to set it again.
    if ((changedFx & (kFxAlphaTest | kFxAlphaRefZero)) || alphaChanged) applyAlphaTest();
    // Runs even for an unchanged brush: a layer's canvas may have been drawn on since, and
    // textureOf finds that out by its stamps. The stage shadows keep repeats from reaching GL.
    bindStages();
    brushValid_ = true;
}

// Binds the brush's layers to the stages in use; the rest wait for extra
// passes.
void GlDevice::bindStages() {
    extra_.clear();
    int stage = 0;
    for (const gxBrushLayer& layer : brush_.layers) {
        // A layer without a canvas or a blend takes no stage, so the next usable one moves up.
        if (!layer.canvas || !layer.blend) continue;
        if (stage < units_) bindLayer(stage, layer, true);
        else extra_.push_back(layer);
        ++stage;
    }
    // With two units and three usable layers, stages 0 and 1 are bound, extra_ holds one layer and
    // this is 3.
    brushStages_ = stage;
    for (int s = std::min(stage, units_); s < units_; ++s) disableStage(s);
}

void GlDevice::setTarget(int stage, int target) {
    // Read before the shadow is overwritten, because only the target enabled so far has to be
    // disabled. From an unknown state both are.
    const uint32_t was = ts_[stage][TsTarget];
    if (!stageShadow(stage, TsTarget, target)) return;
    activeUnit(stage);
    if (was == 1 || was == kUnset) GL(Disable, GL_TEXTURE_2D);
    if (was == 2 || was == kUnset) GL(Disable, GL_TEXTURE_CUBE_MAP);
    if (target == 1) GL(Enable, GL_TEXTURE_2D);
    if (target == 2) GL(Enable, GL_TEXTURE_CUBE_MAP);
}

void GlDevice::disableStage(int stage) {
    setTarget(stage, 0);
    stages_[stage] = Stage{};
}

void GlDevice::setColorOp(int stage, int op) {
    // present leaves stage 0 in replace mode or unknown, in which case the combiner settings below
    // would have no effect.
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
    // The product is doubled and then clamped to 1, so a texel of 0.5 leaves the colour beneath it
    // unchanged.
    case OpModulate2x: scale = 2; break;
    default: break;
    }
    GL(TexEnvi, GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(combine));
    if (stageShadow(stage, TsSource0Rgb, source0)) GL(TexEnvi, GL_TEXTURE_ENV, GL_SRC0_RGB, GLint(source0));
    if (stageShadow(stage, TsRgbScale, bitsOf(scale))) GL(TexEnvi, GL_TEXTURE_ENV, GL_RGB_SCALE, GLint(scale));
}

void GlDevice::setAlphaOp(int stage, int op) {
    const bool modulate = op == OpModulate;
    const GLenum combine = modulate ? GL_MODULATE : GL_REPLACE;
    // An operation other than OpSelectCurrent reads the texture's alpha: alone for a replace,
    // multiplied by the previous alpha for a modulate.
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
    // A sphere map needs two generated coordinates, a cube map three, and mode 0 none, so the
    // mesh's own coordinates are used.
    const int n = mode == 0 ? 0 : mode == 1 ? 2 : 3;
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
    // Leaves the texture matrix selected. Later matrix loads go through matrixMode, which knows
    // that and switches back.
    matrixMode(GL_TEXTURE);
    GL(LoadMatrixf, m);
}

GLuint GlDevice::textureOf(gxCanvas& canvas, int stage) {
    const uint32_t key = canvas.faceSurface(0).id;
    // The first use of a surface creates its entry; fresh then also forces the upload, whatever
    // the stamps say.
    auto [it, fresh] = textures_.try_emplace(key);
    TextureEntry& e = it->second;
    if (fresh) {
        e.cube = canvas.isCube();
        GL(GenTextures, 1, &e.name);
    }
    const GLenum target = e.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    // Bound before the upload, because the glTex calls in it work on the texture bound to the
    // active unit.
    if (stageShadow(stage, e.cube ? TsTextureCube : TsTexture2D, e.name)) {
        activeUnit(stage);
        GL(BindTexture, target, e.name);
    }
    bool stale = fresh;
    // One changed face is enough to call upload, which compares the stamps again and sends just
    // the faces that moved.
    for (int face = 0, faces = e.cube ? 6 : 1; face < faces && !stale; ++face)
        stale = e.stamps[face] != canvas.faceSurface(face).stamp();
    if (stale) {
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
    // Filtering and wrapping belong to the texture object, so they are set once, when it is new.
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
    // GL's name for each canvas face, in the order faceSurface numbers them; reordering it would
    // put pictures on the wrong sides.
    static const GLenum kFaces[6] = {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, GL_TEXTURE_CUBE_MAP_POSITIVE_Z,
                                     GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z,
                                     GL_TEXTURE_CUBE_MAP_POSITIVE_Y, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y};
    // Without an alpha or mask flag the texture is stored without alpha, and GL then reads its
    // alpha as 1.
    const GLint internal = (flags & (kCanvasTexAlpha | kCanvasTexMasked)) ? GL_RGBA8 : GL_RGB8;
    const gxPixelFormat& f = canvas.format();
    const int faces = e.cube ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
        const gxSurface& s = canvas.faceSurface(face);
        if (!fresh && e.stamps[face] == s.stamp()) continue;
        e.stamps[face] = s.stamp();
        const GLenum faceTarget = e.cube ? kFaces[face] : GL_TEXTURE_2D;
        int w = canvas.width(), h = canvas.height();
        std::vector<uint32_t> level(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = s.pixels.data() + size_t(y) * s.pitch;
            // Each pixel is converted to 32-bit form first, so the averaging below works the same
            // way for each canvas format.
            for (int x = 0; x < w; ++x) level[size_t(y) * w + x] = f.read(row + size_t(x) * f.bytesPerPixel);
        }
        for (int lod = 0;; ++lod) {
            GL(TexImage2D, faceTarget, lod, internal, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, level.data());
            // A mipmapped texture needs levels down to 1 x 1: 8 x 2 is followed by 4 x 1, 2 x 1
            // and 1 x 1.
            if (!mip || (w == 1 && h == 1)) break;
            const int nw = std::max(w / 2, 1), nh = std::max(h / 2, 1);
            std::vector<uint32_t> next(size_t(nw) * nh);
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x) {
                    const int x0 = std::min(x * 2, w - 1), y0 = std::min(y * 2, h - 1);
                    // The second column or row is held inside the parent, so a side of length 1
                    // reads the same pixel twice and not past the end.
                    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
                    uint32_t p[4] = {level[size_t(y0) * w + x0], level[size_t(y0) * w + x1],
                                     level[size_t(y1) * w + x0], level[size_t(y1) * w + x1]};
                    int n = 4;
                    // A parent one pixel wide or high averages two pixels.
                    if (w == 1) p[1] = p[2], n = 2;
                    else if (h == 1) n = 2;
                    uint32_t out = 0;
                    for (int sh = 0; sh < 32; sh += 8) {
                        uint32_t sum = 0;
                        for (int i = 0; i < n; ++i) sum += (p[i] >> sh) & 255;
                        // The average of each byte is truncated: 10, 11, 11 and 11 add up to 43
                        // and give 10.
                        out |= (sum / uint32_t(n)) << sh;
                    }
                    next[size_t(y) * nw + x] = out;
                }
            level.swap(next);
            w = nw, h = nh;
        }
    }
}

void GlDevice::bindCanvas(int stage, gxCanvas& canvas) {
    // Enables the right kind of texture on the stage; textureOf then binds it and refreshes its
    // pixels if needed.
    setTarget(stage, canvas.isCube() ? 2 : 1);
    textureOf(canvas, stage);
}

void GlDevice::bindLayer(int stage, const gxBrushLayer& layer, bool withOps) {
    gxCanvas& canvas = *layer.canvas;
    bindCanvas(stage, canvas);
    const int32_t flags = canvas.flags();
    Stage& rec = stages_[stage];
    rec.canvas = &canvas, rec.blend = layer.blend, rec.coords = layer.coords;
    rec.hasMatrix = layer.matrix != nullptr;
    if (rec.hasMatrix) std::memcpy(rec.matrix, layer.matrix, sizeof rec.matrix);
    // The sphere flag is looked at first, so it wins over a cube canvas's own mapping.
    if (flags & kCanvasTexSphere) {
        // Camera-space normal, x and y taken from -1..1 to 0..1 (v down).
        static const float sphere[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
        setTexGen(stage, 1);
        setTextureMatrix(stage, sphere);
    } else if (canvas.isCube()) {
        const int mode = canvas.cubeMode();
        setTexGen(stage, mode == 2 ? 2 : mode == 3 ? 3 : 4);
        setTextureMatrix(stage, viewRotT_);
    } else {
        setTexGen(stage, 0);
        // No GL call belongs to this slot. drawElements reads it to choose which of the vertex's
        // two coordinate sets the stage uses.
        ts_[stage][TsCoordArray] = uint32_t(layer.coords == 1 ? 1 : 0);
        if (layer.matrix) {
            const float* m = layer.matrix;
            // The layer's matrix has rows of three floats, the third row being the shift: u' = u *
            // m[0] + v * m[3] + m[6]. With m[0] = m[4] = 2, m[6] = 0.5 and the rest 0, (0.25,
            // 0.25) becomes (1.0, 0.5).
            const float gl[16] = {m[0], m[1], 0, 0, m[3], m[4], 0, 0, 0, 0, 1, 0, m[6], m[7], 0, 1};
            setTextureMatrix(stage, gl);
        } else {
            setTextureMatrix(stage, kIdentity);
        }
    }
    // An extra pass blends in the framebuffer instead of in the stage, so drawElements sets the
    // operations itself.
    if (!withOps) return;
    switch (layer.blend) {
    case 1: setColorOp(stage, OpBlendTextureAlpha); break;
    case 2: setColorOp(stage, OpModulate); break;
    case 3: setColorOp(stage, OpAdd); break;
    case 4: setColorOp(stage, OpDot3); break;
    case 5: setColorOp(stage, OpModulate2x); break;
    default: break;
    }
    // A texture without the alpha flag leaves the alpha of earlier stages, and so the brush's, as
    // it is.
    setAlphaOp(stage, (flags & kCanvasTexAlpha) ? OpModulate : OpSelectCurrent);
}

// --- drawing ----------------------------------------------------------------------------

void GlDevice::draw(gxMeshBuffer* buffer, int firstVertex, int vertexCount, int firstTriangle, int triangleCount) {
    // Looked up by address before anything is read through the pointer, so a mesh this device does
    // not own is ignored.
    auto it = meshes_.find(buffer);
    if (it == meshes_.end() || !inScene_ || buffer->locked()) return;
    GlMeshBuffer& mb = *it->second;
    if (firstVertex < 0 || vertexCount <= 0 || firstTriangle < 0 || triangleCount <= 0 ||
        firstVertex + int64_t(vertexCount) > mb.vertexCount() ||
        firstTriangle + int64_t(triangleCount) > mb.triangleCount())
        return;
    // Indices reaching past the vertices would read foreign memory.
    if (firstVertex + mb.maxIndex_ >= mb.vertexCount()) {
        for (size_t i = size_t(firstTriangle) * 3; i < size_t(firstTriangle + triangleCount) * 3; ++i)
            if (firstVertex + int(mb.indices_[i]) >= mb.vertexCount()) return;
    }
    flushUpload();
    // Must come before the mesh's matrix is loaded, as specLights leaves the view matrix in the
    // modelview.
    if (lightsDirty_) specLights();
    if (worldIdentity_) {
        loadMatrix(GL_MODELVIEW, modelviewGl_, modelviewValid_, view_);
    } else {
        float mv[16];
        // World comes first, then view, as row vectors are multiplied from the left.
        multiply(world_, view_, mv);
        loadMatrix(GL_MODELVIEW, modelviewGl_, modelviewValid_, mv);
    }
    bindElementBuffer(mb.ibo_);
    // firstVertex becomes a byte offset for the vertex pointers, which is what makes the indices
    // relative to it. A triangle is three 16-bit indices, 6 bytes.
    drawElements(mb.vbo_, size_t(firstVertex) * sizeof(gxVertex), size_t(firstTriangle) * 6, triangleCount, true);
}

void GlDevice::drawStream(const gxVertex* vertices, int vertexCount, const uint16_t* indices, int triangleCount,
                          bool prelit) {
    if (!inScene_ || !vertices || !indices || vertexCount <= 0 || vertexCount > 65536 || triangleCount <= 0) return;
    int highest = 0;
    for (int i = 0; i < triangleCount * 3; ++i) highest = std::max<int>(highest, indices[i]);
    // One index past the vertices rejects the whole call, before anything is uploaded.
    if (highest >= vertexCount) return;
    flushUpload();
    if (lightsDirty_) specLights();
    // No world matrix is applied: stream vertices are already in world space.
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
    drawElements(stream_.vbo, 0, 0, triangleCount, !prelit);
}

void GlDevice::drawElements(GLuint vbo, size_t base, size_t indexOffset, int triangleCount, bool lit) {
    DrawTimer timer{drawNanos_};
    cap(RsLighting, GL_LIGHTING, lit);
    // Bound before the pointers are set, because gl*Pointer takes its offset as lying in the
    // buffer bound at that moment.
    bindArrayBuffer(vbo);
    const bool newPointers = pointerBuffer_ != vbo || pointerBase_ != base;
    if (newPointers) {
        pointerBuffer_ = vbo, pointerBase_ = base;
        // The coordinate pointers still refer to the old buffer or offset; -1 makes coordArrays
        // set them again without forgetting that they may be enabled.
        std::fill(std::begin(coordArray_), std::end(coordArray_), -1);
        // A vertex has 44 bytes: position at 0, normal at 12, colour at 24 and two coordinate sets
        // at 28 and 36. These numbers have to follow any change to gxVertex.
        GL(VertexPointer, 3, GL_FLOAT, 44, reinterpret_cast<const void*>(base));
        GL(NormalPointer, GL_FLOAT, 44, reinterpret_cast<const void*>(base + 12));
        GL(ColorPointer, bgraColors_ ? GL_BGRA : 4, GL_UNSIGNED_BYTE, 44, reinterpret_cast<const void*>(base + 24));
    }
    auto coordArrays = [&](int stages) {
        for (int s = 0; s < maxUnits_; ++s) {
            // -2 asks for the unit to be switched off. Otherwise 0 or 1 picks the coordinate set,
            // and an unset slot counts as 0.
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
    // Counted once per call; the extra passes below draw the same triangles and are left out.
    triangles_ += triangleCount;
    if (extra_.empty()) return;

    // Layers beyond the stages in use: one more pass each, blended over.
    setColorOp(0, OpSelectTexture);
    setAlphaOp(0, OpSelectTexture);
    if (units_ > 1) disableStage(1);
    // The passes put the bare texture over the result, which already contains the lighting.
    cap(RsLighting, GL_LIGHTING, false);
    cap(RsBlend, GL_BLEND, true);
    for (const gxBrushLayer& layer : extra_) {
        switch (layer.blend) {
        case 1: applyBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case 3: applyBlendFunc(GL_ONE, GL_ONE); break;
        case 2:
        case 4: applyBlendFunc(GL_DST_COLOR, GL_ZERO); break;
        default: break;
        }
        bindLayer(0, layer, false);
        // Layers can use different coordinate sets, so the pointer is checked again for each pass.
        coordArrays(1);
        GL(DrawElements, GL_TRIANGLES, count, GL_UNSIGNED_SHORT, indices);
    }
    // Back to the brush's own state for the next surface.
    cap(RsLighting, GL_LIGHTING, true);
    applyBlend(brush_.blend);
    brushValid_ = false;
    // Gives the stages back their layers and operations, and fills extra_ anew for a further draw
    // with the same brush. It clears extra_, so it has to wait until the loop is done.
    bindStages();
}

// --- keeping the buffer's pixels in step ----------------------------------------------

void GlDevice::uploadRect(Target& t, const gxCanvas& canvas, const gxRect& r) {
    const gxRect c = r.clippedTo(canvas.rect());
    if (c.empty()) return;
    const int w = c.x1 - c.x0, h = c.y1 - c.y0, bpp = canvas.format().bytesPerPixel;
    // The rectangle's rows are packed without gaps, as the canvas's pitch covers whole rows and
    // would not fit a part of one.
    scratch_.resize(size_t(w) * h * bpp);
    for (int y = 0; y < h; ++y)
        std::memcpy(scratch_.data() + size_t(y) * w * bpp, canvas.at(c.x0, c.y0 + y), size_t(w) * bpp);
    GLenum format, type;
    layoutToGl(canvas.format().layout, format, type);
    activeUnit(0);
    if (stageShadow(0, TsTexture2D, t.color)) GL(BindTexture, GL_TEXTURE_2D, t.color);
    // Packed rows need not be multiples of 4 bytes: three 16-bit pixels take 6, and with alignment
    // 4 GL would step 8. The value is put back afterwards because full uploads count on it.
    GL(PixelStorei, GL_UNPACK_ALIGNMENT, 1);
    GL(TexSubImage2D, GL_TEXTURE_2D, 0, c.x0, c.y0, w, h, format, type, scratch_.data());
    GL(PixelStorei, GL_UNPACK_ALIGNMENT, 4);
}

void GlDevice::readRect(Target& t, gxCanvas& canvas, const gxRect& r) {
    const gxRect c = r.clippedTo(canvas.rect());
    if (c.empty()) return;
    ++readBacks_;
    bindFramebuffer(fbo_);
    attach(t.color);
    const int w = c.x1 - c.x0, h = c.y1 - c.y0;
    const gxPixelFormat& f = canvas.format();
    // GL can write straight into the canvas only if its rows follow each other without a gap,
    // which takes a rectangle of full width and four bytes per pixel.
    const bool direct = f.bytesPerPixel == 4 && canvas.pitch() == w * 4;
    uint8_t* out = direct ? canvas.at(c.x0, c.y0) : nullptr;
    if (!direct) {
        scratch_.resize(size_t(w) * h * 4);
        out = scratch_.data();
    }
    // No rows are turned round, since the framebuffer has them in canvas order.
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
    // Inside a scene the framebuffer stays bound with the scene's own texture back in place;
    // outside it is unbound.
    if (!inScene_) bindFramebuffer(0);
    else attach(current_->color);
}

void GlDevice::readBack(Target& t, gxCanvas& canvas) {
    // Pixels drawn in 2D since the frame go into the picture, then the whole
    // picture comes back.
    if (!t.cpuRect.empty()) uploadRect(t, canvas, t.cpuRect);
    // Without the upload before it, this would overwrite the 2D drawing in the canvas with the
    // older picture.
    readRect(t, canvas, canvas.rect());
    t.gpuNewer = false;
    t.cpuRect = {};
    // Both copies now agree, so the next beginScene uploads only if the canvas is drawn on again.
    t.syncedStamp = canvas.stamp();
}

void GlDevice::beforeCpuAccess(gxCanvas& canvas) {
    Target* t = findTarget(canvas.surface().id);
    // While the texture is not newer, access to the canvas costs just this lookup.
    if (t && t->gpuNewer) readBack(*t, canvas);
}

void GlDevice::beforeCpuAccessIn(gxCanvas& canvas, const gxRect& r) {
    Target* t = findTarget(canvas.surface().id);
    if (!t || !t->gpuNewer) return;
    const gxRect want = r.clippedTo(canvas.rect());
    if (want.empty()) return;
    gxRect& have = t->cpuRect;
    // The area was fetched before and belongs to the pixels. Reading it again would wipe out what
    // was drawn there since.
    if (!have.empty() && want.x0 >= have.x0 && want.y0 >= have.y0 && want.x1 <= have.x1 && want.y1 <= have.y1)
        return;
    // The smallest rectangle around both areas, as one rectangle is all a target can remember.
    const gxRect grown = have.empty() ? want
                                      : gxRect{std::min(have.x0, want.x0), std::min(have.y0, want.y0),
                                               std::max(have.x1, want.x1), std::max(have.y1, want.y1)};
    // Most of the buffer: read all of it and be done.
    if (int64_t(grown.x1 - grown.x0) * (grown.y1 - grown.y0) * 2 > int64_t(canvas.width()) * canvas.height()) {
        // Reached when the area exceeds half the buffer. Of 640 x 480 = 307200 pixels, 400 x 400
        // doubled is 320000 and reads everything; 320 x 240 doubled is 153600 and reads the part.
        readBack(*t, canvas);
        return;
    }
    // The grown rectangle includes the old one, so what was drawn there goes into the texture
    // first and comes back unchanged.
    if (!have.empty()) uploadRect(*t, canvas, have);
    readRect(*t, canvas, grown);
    have = grown;
}

void GlDevice::beforeOverwrite(gxCanvas& canvas) {
    // The old pixels are about to be replaced entirely, so the picture is dropped without the cost
    // of reading it.
    if (Target* t = findTarget(canvas.surface().id)) t->gpuNewer = false, t->cpuRect = {};
}

bool GlDevice::present(const gxCanvas& canvas, int viewWidth, int viewHeight) {
    Target* t = findTarget(canvas.surface().id);
    // Whoever draws next leaves the shared GL state alone only as far as
    // this neutral state goes.
    bindFramebuffer(0);
    // Generated coordinates and texture matrices are cleared too, as they would distort the quad's
    // coordinates.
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
    // Only a target whose picture is newer is shown from its texture. Otherwise the state is
    // merely made neutral, and the false result leaves the drawing to the caller.
    const bool direct = t && t->gpuNewer;
    if (direct && !t->cpuRect.empty()) uploadRect(*t, canvas, t->cpuRect);
    if (direct) {
        // The picture straight from the texture, top row first.
        setTarget(0, 1);
        if (stageShadow(0, TsTexture2D, t->color)) GL(BindTexture, GL_TEXTURE_2D, t->color);
        if (stageShadow(0, TsEnvMode, GL_REPLACE)) GL(TexEnvi, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // Set without the shadow; afterForeignDrawing unsets that slot, so the next scene sends
        // its own viewport.
        GL(Viewport, 0, 0, viewWidth, viewHeight);
        loadMatrix(GL_PROJECTION, projGl_, projValid_, kIdentity);
        loadMatrix(GL_MODELVIEW, modelviewGl_, modelviewValid_, kIdentity);
        GL(Begin, GL_QUADS);
        // Texture row 0 is the canvas's top row and goes to y = 1, the top in GL. This turns the
        // stored picture the right way up.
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
        // Surfaces that were not used as textures have no entry and are passed over.
        auto it = textures_.find(id);
        if (it == textures_.end()) continue;
        // GL may give the name to a later texture, and a shadow still holding it would skip that
        // texture's bind.
        for (auto& stage : ts_)
            if (stage[TsTexture2D] == it->second.name || stage[TsTextureCube] == it->second.name)
                stage[TsTexture2D] = stage[TsTextureCube] = kUnset;
        GL(DeleteTextures, 1, &it->second.name);
        textures_.erase(it);
    }
    deadSurfaces_.clear();
}

}  // namespace

gxRenderDevice* gxCreatePlatformRenderDevice(gxDisplay& display) {
    auto device = std::make_unique<GlDevice>(display);
    if (!device->init()) return nullptr;
    // Ownership passes to the caller, who deletes the device.
    return device.release();
}
