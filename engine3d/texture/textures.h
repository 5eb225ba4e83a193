// engine3d/texture/textures.h: textures: loading through the image cache,
// animation strips, cube maps, created textures, and their commands.
//
// A texture is a shared, reference-counted record: frames of texture
// canvases with the settings that say how a brush layer applies them. Each
// handle a program holds is one reference; brushes take references of their
// own, so a freed handle leaves the texture alive in the brushes using it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/handles.h"
#include "language/strings.h"

class gxCanvas;
struct TextureImage;

class Texture {
public:
    // Frame `index`'s canvas, or null.
    gxCanvas* frame(int index) const;
    int frameCount() const { return int(frames_.size()); }
    // Size of frame 0 (0 without frames).
    int width() const;
    int height() const;
    bool hasAlpha() const { return hasAlpha_; }
    // Flag 4 of frame 0.
    bool isMasked() const;
    int blend() const { return blend_; }
    int coords() const { return coords_; }
    // The 4 x 3 texture matrix, or null when no scale, offset or rotation
    // was ever set.
    const float* matrix();
    // The image path ("" for a created texture).
    const std::string& name() const;

    // Settings a model file gives its textures. The offset, scale and
    // rotation are the record's own values, stored as given (no reciprocal,
    // negation or degrees); each marks the texture matrix in use.
    void setBlend(int blend) { blend_ = blend; }
    void setCoords(int coords) { coords_ = coords; }
    void setOffset(float u, float v) { offsetU_ = u, offsetV_ = v, matrixChanged(); }
    void setScale(float u, float v) { scaleU_ = u, scaleV_ = v, matrixChanged(); }
    void setRotation(float radians) { rotation_ = radians, matrixChanged(); }

    // One more reference (a brush layer); release drops one and frees the
    // texture with the last.
    void share() { ++refs_; }
    void release();
    int references() const { return refs_; }

private:
    friend struct TextureAccess;
    Texture() = default;
    ~Texture();
    void matrixChanged() { matrixInUse_ = true, matrixValid_ = false; }

    int refs_ = 1;
    TextureImage* image_ = nullptr;  // none for a created texture
    std::vector<int32_t> frames_;    // canvas handles, frame 0 first
    int blend_ = 2;
    int coords_ = 0;
    bool hasAlpha_ = false;
    float scaleU_ = 1, scaleV_ = 1;
    float offsetU_ = 0, offsetV_ = 0;
    float rotation_ = 0;
    bool matrixInUse_ = false;
    bool matrixValid_ = false;
    float matrix_[12] = {};
};

// The texture a handle names; raises "Texture does not exist" otherwise.
Texture& textureOf(int32_t handle);
// A new handle in the texture set for a texture (one more reference).
int32_t textureNewHandle(Texture& texture);
// Loads a texture as LoadTexture does (the filters apply); null when the
// file gives no frame. The caller owns the returned reference. A model
// loader passes the model's folder as `directory`: the file's name alone is
// looked for there first ("" searches no folder first).
Texture* textureLoad(const std::string& file, int32_t flags, const std::string& directory = {});

// The texture commands in registration order.
std::span<const kvCommand> textureCommands();
// 3D scene creation resets the texture filters; teardown frees every
// texture and clears the filters.
void texturesSceneCreate();
void texturesSceneDestroy();
// Frees every texture in the texture set (ClearWorld with textures).
void texturesFreeAll();

int32_t LoadTexture(StringRecord* file, int32_t flags = 1);
int32_t LoadAnimTexture(StringRecord* file, int32_t flags, int32_t width, int32_t height, int32_t first,
                        int32_t count);
int32_t CreateTexture(int32_t width, int32_t height, int32_t flags = 0, int32_t frames = 1);
void FreeTexture(int32_t texture);
void TextureBlend(int32_t texture, int32_t blend);
void TextureCoords(int32_t texture, int32_t coords);
void ScaleTexture(int32_t texture, float uScale, float vScale);
void RotateTexture(int32_t texture, float angle);
void PositionTexture(int32_t texture, float uOffset, float vOffset);
int32_t TextureWidth(int32_t texture);
int32_t TextureHeight(int32_t texture);
StringRecord* TextureName(int32_t texture);
void SetCubeFace(int32_t texture, int32_t face);
void SetCubeMode(int32_t texture, int32_t mode);
int32_t TextureBuffer(int32_t texture, int32_t frame = 0);
void ClearTextureFilters();
void TextureFilter(StringRecord* matchText, int32_t textureFlags = 0);
int32_t ActiveTextures();
