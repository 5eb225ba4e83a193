// graphics/gl/gxgl_api.h: the OpenGL entry points the 3D device uses, as one
// table of pointers fetched from the current context, and the GL() call
// macro that counts every call made through it. The count lets tests and
// benchmarks prove that a repeated state reaches the driver no more.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

#define KV_GL_FUNCTIONS(X)                                                                                            \
    X(Enable) X(Disable) X(BlendFunc) X(AlphaFunc) X(DepthFunc) X(DepthMask) X(CullFace) X(FrontFace) X(ShadeModel)  \
    X(PolygonMode) X(Fogi) X(Fogf) X(Fogfv) X(LightModelfv) X(LightModeli) X(Lightfv) X(Lightf) X(Materialfv)         \
    X(Materialf) X(ColorMaterial) X(MatrixMode) X(LoadMatrixf) X(LoadIdentity) X(Viewport) X(Scissor) X(ClearColor)   \
    X(ClearDepth) X(Clear) X(ActiveTexture) X(ClientActiveTexture) X(BindTexture) X(GenTextures) X(DeleteTextures)    \
    X(TexImage2D) X(TexSubImage2D) X(TexParameteri) X(TexEnvi) X(TexGeni) X(TexGenfv) X(GenBuffers) X(DeleteBuffers)  \
    X(BindBuffer) X(BufferData) X(BufferSubData) X(EnableClientState) X(DisableClientState) X(VertexPointer)          \
    X(NormalPointer) X(ColorPointer) X(TexCoordPointer) X(DrawElements) X(GenFramebuffers) X(DeleteFramebuffers)      \
    X(BindFramebuffer) X(FramebufferTexture2D) X(CheckFramebufferStatus) X(GenRenderbuffers) X(DeleteRenderbuffers)   \
    X(BindRenderbuffer) X(RenderbufferStorage) X(FramebufferRenderbuffer) X(ReadPixels) X(PixelStorei) X(GetIntegerv) \
    X(GetString) X(Begin) X(End) X(TexCoord2f) X(Vertex2f) X(Finish)

struct gxGlApi {
#define KV_GL_MEMBER(name) decltype(&gl##name) name = nullptr;
    KV_GL_FUNCTIONS(KV_GL_MEMBER)
#undef KV_GL_MEMBER
    // Optional: first-vertex flat shading.
    decltype(&glProvokingVertex) ProvokingVertex = nullptr;
    // Calls made through the table.
    uint64_t calls = 0;

    // Fetches every entry point through `lookup`; false when one is missing.
    bool load(void* (*lookup)(const char*));
};

// Calls an entry point of the table `gl_` in scope, counting it.
#define GL(name, ...) (++gl_.calls, gl_.name(__VA_ARGS__))
