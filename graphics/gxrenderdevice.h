// graphics/gxrenderdevice.h: gxRenderDevice, the 3D device of the open 3D
// display: shadowed render states, brush state, texture stages, lights,
// transforms, fog, depth modes, clears, scenes and mesh buffers. The
// interface names no platform type; the OpenGL implementation lives in
// graphics/gl/ (gxrenderdevice_gl.h says which of its files holds what).
//
// Coordinates are left-handed with +Y up and +Z forward. Matrices are 16
// floats, row-major, for row vectors (a point p becomes p * M): rows 0-2 are
// the basis, row 3 the translation. Null stands for the identity.
#pragma once

#include <cstdint>
#include <span>

#include "graphics/gxcanvas.h"

class gxDisplay;

// One vertex of a mesh buffer: 44 bytes.
struct gxVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t argb;
    float u0, v0, u1, v1;
};
static_assert(sizeof(gxVertex) == 44);

// Brush fx bits the device interprets.
enum : int32_t {
    kFxFullBright = 1,
    kFxVertexColor = 2,
    kFxFlatShaded = 4,
    kFxNoFog = 8,
    kFxNoCulling = 0x10,
    kFxAlphaRefZero = 0x20,
    kFxAlphaTest = 0x2000,
    kFxSecondAmbient = 0x4000,
    kFxVertexEmissive = 0x8000,
};

// A texture layer of a brush. `matrix` is 4 rows x 3 floats (rows 0-1 the
// 2 x 2 part, row 2 the offset) or null for none. Blend: 0 not applied,
// 1 alpha, 2 multiply, 3 add, 4 dot product, 5 multiply by two.
struct gxBrushLayer {
    gxCanvas* canvas = nullptr;
    const float* matrix = nullptr;
    int blend = 0;
    int coords = 0;
};

// The render state of one surface.
struct gxBrushState {
    float red = 1, green = 1, blue = 1;
    float shininess = 0;
    float alpha = 1;
    int blend = 0;  // 0 none, 1 alpha, 2 multiply, 3 add
    int fx = 0;
    gxBrushLayer layers[8];
};

// A light: point (kind 2), spot (kind 3) or directional (anything else).
// Position and direction are in world space; angles in radians.
class gxLight {
public:
    enum Type { Point = 1, Spot = 2, Directional = 3 };
    explicit gxLight(int kind) : type(kind == 2 ? Point : kind == 3 ? Spot : Directional) {}
    void setRange(float r) {
        range = r;
        attenuation1 = r != 0 ? 1.0f / r : 0.0f;
    }
    void setPosition(float x, float y, float z) { position[0] = x, position[1] = y, position[2] = z; }
    void setDirection(float x, float y, float z) { direction[0] = x, direction[1] = y, direction[2] = z; }
    void setConeAngles(float inner, float outer) { innerAngle = inner, outerAngle = outer; }
    void setColor(float r, float g, float b) { diffuse[0] = r, diffuse[1] = g, diffuse[2] = b; }

    Type type;
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {1, 1, 1, 0};
    float ambient[4] = {0, 0, 0, 0};
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float range = 1.8446743e19f;
    float falloff = 1;
    float attenuation0 = 0, attenuation1 = 0.001f, attenuation2 = 0;
    float innerAngle = 0, outerAngle = 1.5707964f;
};

// A vertex buffer and its 16-bit triangle index list.
class gxMeshBuffer {
public:
    virtual ~gxMeshBuffer() = default;
    // The vertex memory, writable until unlock; a lock while locked returns
    // the same pointer. `discard` says the old contents do not matter.
    virtual gxVertex* lock(bool discard) = 0;
    // The index list (three per triangle), writable while locked. Ask for it
    // in every lock that changes it: a lock that does not keeps the indices
    // the device has.
    virtual uint16_t* indices() = 0;
    // Hands what was written to the device.
    virtual void unlock() = 0;
    virtual bool locked() const = 0;
    // The vertices and indices as last written (a system-memory copy), for
    // readers that transform them on the processor.
    virtual const gxVertex* vertexData() const = 0;
    virtual const uint16_t* indexData() const = 0;
    int vertexCount() const { return vertexCount_; }
    int triangleCount() const { return triangleCount_; }
    // Around a suspension: the vertices live in system memory as well, so
    // nothing is lost; these exist for the caller's bookkeeping.
    void backup() {}
    void restore() {}

protected:
    gxMeshBuffer(int vertices, int triangles) : vertexCount_(vertices), triangleCount_(triangles) {}
    int vertexCount_, triangleCount_;
};

class gxRenderDevice {
public:
    virtual ~gxRenderDevice() = default;

    // --- objects -----------------------------------------------------------------
    // Null when the counts cannot be held (more than 65536 vertices).
    virtual gxMeshBuffer* createMeshBuffer(int vertexCount, int triangleCount) = 0;
    virtual void freeMeshBuffer(gxMeshBuffer* buffer) = 0;
    virtual gxLight* createLight(int kind) = 0;
    virtual void freeLight(gxLight* light) = 0;

    // --- a frame -------------------------------------------------------------------
    // Up to 8 of the lights are used.
    virtual void beginScene(std::span<gxLight* const> lights) = 0;
    virtual void endScene() = 0;
    virtual void setViewport(int x, int y, int width, int height) = 0;
    virtual void setPerspective(float nearZ, float farZ, float width, float height) = 0;
    virtual void setOrtho(float nearZ, float farZ, float width, float height) = 0;
    virtual void setFlippedCulling(bool flipped) = 0;
    virtual void setViewMatrix(const float* m) = 0;
    // 0 off, 1 linear.
    virtual void setFogMode(int mode) = 0;
    virtual void setFogColor(float red, float green, float blue) = 0;
    virtual void setFogRange(float nearZ, float farZ) = 0;
    // Channels 0..1.
    virtual void setAmbient(float red, float green, float blue) = 0;
    virtual void setAmbient2(float red, float green, float blue) = 0;
    // Clears the viewport.
    virtual void clear(float red, float green, float blue, float alpha, float z, bool color, bool depth) = 0;
    // 0 normal, 1 off, 2 test without writing.
    virtual void setDepthMode(int mode) = 0;
    virtual void setWorldMatrix(const float* m) = 0;
    virtual void setBrush(const gxBrushState& brush) = 0;
    virtual void draw(gxMeshBuffer* buffer, int firstVertex, int vertexCount, int firstTriangle,
                      int triangleCount) = 0;
    // Draws vertices given in world space (no world matrix) with the current
    // brush, from memory the caller keeps: up to 65536 vertices, three
    // indices per triangle. With `prelit`, the vertex colours are the lit
    // colours (the caller has applied the lighting formula) and the device
    // draws without lighting; otherwise it lights them as for draw.
    virtual void drawStream(const gxVertex* vertices, int vertexCount, const uint16_t* indices, int triangleCount,
                            bool prelit) = 0;

    // --- settings and queries ---------------------------------------------------------
    virtual void setMultiTexture(bool enable) = 0;
    virtual void setWBuffer(bool enable) = 0;
    virtual void setDither(bool enable) = 0;
    virtual void setAntiAlias(bool enable) = 0;
    virtual void setWireframe(bool enable) = 0;
    virtual bool wBuffer() const = 0;
    virtual int textureUnits() const = 0;
    // 110 with cube-map textures, else 100.
    virtual int capsLevel() const = 0;
    // Triangles drawn since the last beginScene.
    virtual int trianglesRendered() const = 0;
    // The stored ambient colours as 0x00RRGGBB: the scene's, and the one
    // brushes with the second-ambient flag use.
    virtual uint32_t ambient() const = 0;
    virtual uint32_t ambient2() const = 0;
    // Calls made into the platform's graphics library so far (tests and
    // benchmarks check that repeated states cost none).
    virtual uint64_t platformCalls() const = 0;
    // Nanoseconds spent inside the platform library's draw and buffer
    // upload calls so far (benchmarks split a frame's time with it).
    virtual uint64_t platformDrawNanos() const = 0;
    // Waits until everything asked for has been drawn.
    virtual void finish() = 0;
    // Times a drawn picture was read back into a buffer's pixels.
    virtual uint64_t readBacks() const = 0;
};

// Makes the render device of the open display; null when there is no open
// 3D display or the device cannot be made. At most one exists.
gxRenderDevice* gxOpenRenderDevice();
// Frees the render device, if any.
void gxCloseRenderDevice();
// The render device, or null.
gxRenderDevice* gxCurrentRenderDevice();

// The pixel layout of a texture canvas made with `flags` on a display of
// `displayDepth` bits: the texture format table, normal or (flag 0x200)
// deepest variant.
gxPixelLayout gxTextureLayout(int displayDepth, int32_t flags, gxPixelLayout displayLayout);

// Made by the platform half (graphics/gl/): a device drawing into the back
// buffer of `display`; null when the platform cannot give one.
gxRenderDevice* gxCreatePlatformRenderDevice(gxDisplay& display);
