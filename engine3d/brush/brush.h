// engine3d/brush/brush.h: Brush, a handle to a shared, reference-counted
// render-state record (colour, alpha, shininess, blend, fx and eight texture
// layers), copied on write; the merge of a model brush over a surface brush;
// and the brush commands with the brush set.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"
#include "core/handles.h"
#include "graphics/gxrenderdevice.h"
#include "language/strings.h"

class Texture;
struct BrushRecord;

class Brush {
public:
    static constexpr HandleKind kHandleKind = HandleKind::Brush;

    // White, opaque, no texture.
    Brush();
    Brush(const Brush& other);
    Brush& operator=(const Brush& other);
    ~Brush();

    // Setters make the record private first.
    void setColor(float red, float green, float blue);
    void setAlpha(float alpha);
    void setShininess(float shininess);
    // Puts `texture`'s frame on layer index 0-7 (null clears the layer).
    void setTexture(int index, Texture* texture, int frame);
    void setBlend(int blend);
    void setFX(int fx);

    float red() const;
    float green() const;
    float blue() const;
    float alpha() const;
    float shininess() const;
    int blend() const;
    int fx() const;
    int layerCount() const;
    Texture* texture(int index) const;
    int textureFrame(int index) const;

    // The render-state block handed to the device, computed when stale.
    const gxBrushState& state() const;
    // The computed blend: 0 opaque, 1 alpha, 2 multiply, 3 add.
    int effectiveBlend() const { return state().blend; }
    // Whether both share one record (no copy has been made).
    bool sameRecord(const Brush& other) const { return r_ == other.r_; }

    // Equal render-state blocks.
    bool operator==(const Brush& other) const;

    // The surface brush `base` drawn on a model whose effective brush is
    // `model`.
    static Brush merge(const Brush& base, const Brush& model);

private:
    BrushRecord* mine();
    BrushRecord* r_;
};

// The brush a handle in the brush set names; raises "Brush does not exist".
Brush& brushOf(int32_t handle);
// Enters a copy of `brush` in the brush set; returns its handle.
int32_t brushNewHandle(const Brush& brush);
// Frees every brush in the brush set (ClearWorld, 3D scene teardown).
void brushesFreeAll();
// Live brush records (tests: shared copies cost none).
int brushRecordsInUse();

std::span<const kvCommand> brushCommands();

int32_t CreateBrush(float red = 255, float green = 255, float blue = 255);
int32_t LoadBrush(StringRecord* file, int32_t textureFlags = 1, float uScale = 1, float vScale = 1);
void FreeBrush(int32_t brush);
void BrushColor(int32_t brush, float red, float green, float blue);
void BrushAlpha(int32_t brush, float alpha);
void BrushShininess(int32_t brush, float shininess);
void BrushTexture(int32_t brush, int32_t texture, int32_t frame = 0, int32_t index = 0);
int32_t GetBrushTexture(int32_t brush, int32_t index = 0);
void BrushBlend(int32_t brush, int32_t blend);
void BrushFX(int32_t brush, int32_t fx);
