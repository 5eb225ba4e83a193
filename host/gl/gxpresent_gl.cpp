// host/gl/gxpresent_gl.cpp: OpenGL side of presenting a canvas: texture
// upload in the canvas's own pixel layout (no conversion on the CPU) and a
// fixed-function quad.
#include "host/gl/gxpresent_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <unordered_map>

#include "host/gl/gxgl_pixels.h"

// Keeps one texture per surface id and paints a picture as a single quad filling the viewport.
// Each draw finds or creates the entry for the picture's id, uploads pixels only when the stamp or
// size differs from what the entry recorded, then draws. The GL calls need a current context, and
// reset must run before that context is deleted, because the destructor itself deletes no
// textures.
struct gxGlPresenter::Cache {
    struct Entry {
        GLuint texture = 0;
        uint32_t stamp = 0;
        int width = 0, height = 0;
    };
    std::unordered_map<uint32_t, Entry> bySurface;
};

gxGlPresenter::gxGlPresenter() : cache_(std::make_unique<Cache>()) {}

gxGlPresenter::~gxGlPresenter() = default;

void gxGlPresenter::reset() {
    for (auto& [id, e] : cache_->bySurface) glDeleteTextures(1, &e.texture);
    cache_->bySurface.clear();
}

void gxGlPresenter::draw(const gxPixelView& picture, int viewWidth, int viewHeight) {
    // Forget textures of surfaces that are gone: keep at most a few.
    if (cache_->bySurface.size() > 4 && !cache_->bySurface.count(picture.id)) reset();
    Cache::Entry& e = cache_->bySurface[picture.id];
    const int w = picture.width, h = picture.height;
    if (!e.texture) glGenTextures(1, &e.texture);
    glBindTexture(GL_TEXTURE_2D, e.texture);
    // A new entry has size 0 x 0, so a picture whose stamp is still 0 gets uploaded through the
    // size test.
    if (e.stamp != picture.stamp || e.width != w || e.height != h) {
        GLenum format, type;
        gxLayoutToGl(picture.layout, format, type);
        // Rows are read as w pixels padded to 4 bytes: three 24-bit pixels take 9 bytes and the
        // next row starts at 12. The picture's pitch must agree, as it is not consulted.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (e.width != w || e.height != h)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, format, type, picture.pixels);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, picture.pixels);
        e.stamp = picture.stamp, e.width = w, e.height = h;
        ++uploads_;
    }
    glViewport(0, 0, viewWidth, viewHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top is 0 and bottom is 1, so y runs downward and the first row of pixels lands at the top.
    glOrtho(0, 1, 1, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex2f(0, 0);
    glTexCoord2f(1, 0), glVertex2f(1, 0);
    glTexCoord2f(1, 1), glVertex2f(1, 1);
    glTexCoord2f(0, 1), glVertex2f(0, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

int64_t gxGlPresenter::videoMemory(bool available) {
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!ext) return 0;
    // Drivers that tell report kilobytes.
    if (std::strstr(ext, "GL_NVX_gpu_memory_info")) {
        GLint kb = 0;
        glGetIntegerv(available ? 0x9049 : 0x9048, &kb);
        // Widened before multiplying: 4194304 KB is 4294967296 bytes, too large for 32 bits.
        return int64_t(kb) * 1024;
    }
    // Asked only for free memory; a request for the total falls through to 0.
    if (available && std::strstr(ext, "GL_ATI_meminfo")) {
        GLint info[4] = {};
        glGetIntegerv(0x87FC, info);  // free texture memory
        return int64_t(info[0]) * 1024;
    }
    return 0;
}
