// graphics/graphics.h: 2D graphics: drivers and modes, graphics modes,
// buffers and 2D drawing. Images are in graphics/images.h, fonts and text in
// graphics/text.h; all of them register as the one graphics group.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"
#include "language/strings.h"

// The module's commands in registration order.
std::span<const kvCommand> graphicsCommands();
// Module creation and destruction, called by the program runner.
bool graphicsCreate();
void graphicsDestroy();

// The 3D world registers these: `create` runs after a 3D mode has opened
// (it may raise a runtime error), `destroy` before any mode change or
// EndGraphics closes a display that has a 3D scene.
void setScene3DHooks(void (*create)(), void (*destroy)());

// Drivers and modes.
int32_t CountGfxDrivers();
StringRecord* GfxDriverName(int32_t driver);
void SetGfxDriver(int32_t driver);
int32_t GfxDriver3D(int32_t driver);
int32_t CountGfxModes();
int32_t CountGfxModes3D();
int32_t GfxModeWidth(int32_t mode);
int32_t GfxModeHeight(int32_t mode);
int32_t GfxModeDepth(int32_t mode);
int32_t GfxMode3D(int32_t mode);
int32_t GfxModeExists(int32_t width, int32_t height, int32_t depth);
int32_t GfxMode3DExists(int32_t width, int32_t height, int32_t depth);
int32_t Windowed3D();
int32_t TotalVidMem();
int32_t AvailVidMem();
// Graphics modes.
void Graphics(int32_t width, int32_t height, int32_t depth = 0, int32_t mode = 0);
void Graphics3D(int32_t width, int32_t height, int32_t depth = 0, int32_t mode = 0);
void EndGraphics();
int32_t GraphicsWidth();
int32_t GraphicsHeight();
int32_t GraphicsDepth();
void Flip(int32_t vwait = 1);
void VWait(int32_t frames = 1);
int32_t ScanLine();
void SetGamma(int32_t srcRed, int32_t srcGreen, int32_t srcBlue, float destRed, float destGreen, float destBlue);
void UpdateGamma(int32_t calibrate = 0);
float GammaRed(int32_t red);
float GammaGreen(int32_t green);
float GammaBlue(int32_t blue);
void ShowPointer();
void HidePointer();
// Buffers and drawing.
int32_t FrontBuffer();
int32_t BackBuffer();
void SetBuffer(int32_t buffer);
int32_t GraphicsBuffer();
int32_t LoadBuffer(int32_t buffer, StringRecord* file);
int32_t SaveBuffer(int32_t buffer, StringRecord* file);
void LockBuffer(int32_t buffer = 0);
void UnlockBuffer(int32_t buffer = 0);
int32_t ReadPixel(int32_t x, int32_t y, int32_t buffer = 0);
void WritePixel(int32_t x, int32_t y, int32_t argb, int32_t buffer = 0);
int32_t ReadPixelFast(int32_t x, int32_t y, int32_t buffer = 0);
void WritePixelFast(int32_t x, int32_t y, int32_t argb, int32_t buffer = 0);
void CopyPixel(int32_t srcX, int32_t srcY, int32_t srcBuffer, int32_t destX, int32_t destY, int32_t destBuffer = 0);
void CopyPixelFast(int32_t srcX, int32_t srcY, int32_t srcBuffer, int32_t destX, int32_t destY,
                   int32_t destBuffer = 0);
void Origin(int32_t x, int32_t y);
void Viewport(int32_t x, int32_t y, int32_t width, int32_t height);
void Color(int32_t red, int32_t green, int32_t blue);
void GetColor(int32_t x, int32_t y);
int32_t ColorRed();
int32_t ColorGreen();
int32_t ColorBlue();
void ClsColor(int32_t red, int32_t green, int32_t blue);
void Cls();
void Plot(int32_t x, int32_t y);
void Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid = 1);
void Oval(int32_t x, int32_t y, int32_t width, int32_t height, int32_t solid = 1);
void CopyRect(int32_t srcX, int32_t srcY, int32_t width, int32_t height, int32_t destX, int32_t destY,
              int32_t srcBuffer = 0, int32_t destBuffer = 0);
