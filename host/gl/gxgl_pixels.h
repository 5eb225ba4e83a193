// host/gl/gxgl_pixels.h: the GL format and type that read pixels of each
// layout as they lie in memory, so uploads need no conversion on the CPU.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include "host/gxscreen.h"

inline void gxLayoutToGl(gxPixelLayout layout, GLenum& format, GLenum& type) {
    switch (layout) {
    case gxPixelLayout::Rgb565: format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5; break;
    case gxPixelLayout::Rgb555: format = GL_BGRA, type = GL_UNSIGNED_SHORT_1_5_5_5_REV; break;
    case gxPixelLayout::Rgb888: format = GL_BGR, type = GL_UNSIGNED_BYTE; break;
    default: format = GL_BGRA, type = GL_UNSIGNED_BYTE; break;
    }
}
