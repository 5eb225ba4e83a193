// graphics/images.h: images, lists of equally sized frame canvases that a
// program loads, draws, transforms and tests for collisions.
#pragma once

#include <cstdint>

#include "language/strings.h"

// Declares the calls that make, draw, reshape and hit-test images, which callers hold as plain
// int32_t values, so the compiler cannot tell an image from a coordinate or a frame number. The
// load, create and copy calls return such a value, the other image calls take it as their first
// argument, and FreeImage takes it back. No draw call names a target, so where the pixels go
// depends on state kept outside these declarations.
int32_t LoadImage(StringRecord* file);
int32_t LoadAnimImage(StringRecord* file, int32_t cellWidth, int32_t cellHeight, int32_t first, int32_t count);
// One frame by default, which pairs with the default frame 0 of the calls below: an image made
// without a frame count can be used without naming a frame.
int32_t CreateImage(int32_t width, int32_t height, int32_t frames = 1);
int32_t CopyImage(int32_t image);
void FreeImage(int32_t image);
int32_t SaveImage(int32_t image, StringRecord* file, int32_t frame = 0);
void GrabImage(int32_t image, int32_t x, int32_t y, int32_t frame = 0);
int32_t ImageBuffer(int32_t image, int32_t frame = 0);
void DrawImage(int32_t image, int32_t x, int32_t y, int32_t frame = 0);
void DrawBlock(int32_t image, int32_t x, int32_t y, int32_t frame = 0);
// Defaults fill from the right, so choosing a frame means passing x and y too: TileImage(image, 0,
// 0, 2).
void TileImage(int32_t image, int32_t x = 0, int32_t y = 0, int32_t frame = 0);
void TileBlock(int32_t image, int32_t x = 0, int32_t y = 0, int32_t frame = 0);
void DrawImageRect(int32_t image, int32_t x, int32_t y, int32_t rectX, int32_t rectY, int32_t rectWidth,
                   int32_t rectHeight, int32_t frame = 0);
void DrawBlockRect(int32_t image, int32_t x, int32_t y, int32_t rectX, int32_t rectY, int32_t rectWidth,
                   int32_t rectHeight, int32_t frame = 0);
void MaskImage(int32_t image, int32_t red, int32_t green, int32_t blue);
void HandleImage(int32_t image, int32_t x, int32_t y);
void MidHandle(int32_t image);
// Takes no image, so it is a setting rather than a change to one image, unlike MidHandle.
void AutoMidHandle(int32_t enable);
int32_t ImageWidth(int32_t image);
int32_t ImageHeight(int32_t image);
int32_t ImageXHandle(int32_t image);
int32_t ImageYHandle(int32_t image);
void ScaleImage(int32_t image, float xScale, float yScale);
void ResizeImage(int32_t image, float width, float height);
void RotateImage(int32_t image, float angle);
void TFormImage(int32_t image, float a, float b, float c, float d);
void TFormFilter(int32_t enable);
// Has no frame parameters, so the answer cannot depend on a frame the caller picks; ImagesCollide
// asks for one per image.
int32_t ImagesOverlap(int32_t image1, int32_t x1, int32_t y1, int32_t image2, int32_t x2, int32_t y2);
int32_t ImagesCollide(int32_t image1, int32_t x1, int32_t y1, int32_t frame1, int32_t image2, int32_t x2, int32_t y2,
                      int32_t frame2);
int32_t RectsOverlap(int32_t x1, int32_t y1, int32_t width1, int32_t height1, int32_t x2, int32_t y2, int32_t width2,
                     int32_t height2);
int32_t ImageRectOverlap(int32_t image, int32_t x, int32_t y, int32_t rectX, int32_t rectY, int32_t rectWidth,
                         int32_t rectHeight);
// Here frame comes before the rectangle and has no default, whereas DrawImageRect takes it last;
// swapped arguments would still compile, as all are int32_t.
int32_t ImageRectCollide(int32_t image, int32_t x, int32_t y, int32_t frame, int32_t rectX, int32_t rectY,
                         int32_t rectWidth, int32_t rectHeight);
