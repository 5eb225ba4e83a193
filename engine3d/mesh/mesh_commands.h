// engine3d/mesh/mesh_commands.h: mesh, surface, vertex and model-property
// commands, primitives, model loading by extension and the loader matrix
// table.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/command.h"
#include "core/maths/transform.h"
#include "language/strings.h"

// Declares the mesh command functions in the form C++ callers use, with the table that offers the
// same functions to the command layer. Objects are passed as integer handles, and 0 stands for
// none where a parent or brush is optional. Default arguments repeat those in the table's strings,
// so a change to one needs the same change in the other. Readers are registered by extension, and
// LoadMesh and LoadAnimMesh choose among them and hand over the matrix for that extension.
class Entity;

// Views a static table, so the span stays valid for the whole run.
std::span<const kvCommand> meshCommands();

// A model reader: builds a hierarchy from `path` with `matrix` applied to
// what it reads; `staticOnly` says animation is not wanted, and
// `textureDirectory` is the model file's folder, where its textures are
// looked for first. Returns the top node (not inserted) or null.
using ModelLoader = std::function<Entity*(const std::string& path, const Matrix3& matrix, bool staticOnly,
                                          const std::string& textureDirectory)>;
// Registers the reader of a file extension (lower case, without the dot).
void registerModelLoader(const std::string& extension, ModelLoader loader);
// The loader matrix of an extension (identity without an entry).
Matrix3 loaderMatrix(const std::string& extension);
// 3D scene creation and teardown: the default table, and none.
void loaderMatricesReset();
void loaderMatricesClear();

int32_t CreateMesh(int32_t parent = 0);
// Returns 0 when the extension has no reader or the reader gives no node; an invalid parent is an
// error instead.
int32_t LoadMesh(StringRecord* file, int32_t parent = 0);
int32_t LoadAnimMesh(StringRecord* file, int32_t parent = 0);
int32_t CreateCube(int32_t parent = 0);
// Accepts 2 to 100 segments, and uses twice as many steps around as from pole to pole.
int32_t CreateSphere(int32_t segments = 8, int32_t parent = 0);
// Cylinder and cone accept 3 to 100 segments; a non-zero `solid` adds the caps as a second
// surface.
int32_t CreateCylinder(int32_t segments = 8, int32_t solid = 1, int32_t parent = 0);
int32_t CreateCone(int32_t segments = 8, int32_t solid = 1, int32_t parent = 0);
int32_t CopyMesh(int32_t mesh, int32_t parent = 0);
// This and the mesh edits that follow change the vertices themselves, so all entities sharing the
// geometry are affected.
void ScaleMesh(int32_t mesh, float xScale, float yScale, float zScale);
void RotateMesh(int32_t mesh, float pitch, float yaw, float roll);
void PositionMesh(int32_t mesh, float x, float y, float z);
void FitMesh(int32_t mesh, float x, float y, float z, float width, float height, float depth, int32_t uniform = 0);
void FlipMesh(int32_t mesh);
void PaintMesh(int32_t mesh, int32_t brush);
void AddMesh(int32_t sourceMesh, int32_t destMesh);
void UpdateNormals(int32_t mesh);
// The position counts only when `range` is not 0.
void LightMesh(int32_t mesh, float red, float green, float blue, float range = 0, float x = 0, float y = 0,
               float z = 0);
float MeshWidth(int32_t mesh);
float MeshHeight(int32_t mesh);
float MeshDepth(int32_t mesh);
int32_t MeshesIntersect(int32_t meshA, int32_t meshB);
int32_t CountSurfaces(int32_t mesh);
// `surfaceIndex` runs from 1 to CountSurfaces.
int32_t GetSurface(int32_t mesh, int32_t surfaceIndex);
int32_t FindSurface(int32_t mesh, int32_t brush);
int32_t CreateSurface(int32_t mesh, int32_t brush = 0);
void LoaderMatrix(StringRecord* fileExt, float xx, float xy, float xz, float yx, float yy, float yz, float zx,
                  float zy, float zz);

int32_t GetSurfaceBrush(int32_t surface);
int32_t GetEntityBrush(int32_t entity);
void ClearSurface(int32_t surface, int32_t clearVertices = 1, int32_t clearTriangles = 1);
void PaintSurface(int32_t surface, int32_t brush);
// Returns the result of the surface's addVertex; `w` is ignored.
int32_t AddVertex(int32_t surface, float x, float y, float z, float u = 0, float v = 0, float w = 1);
int32_t AddTriangle(int32_t surface, int32_t v0, int32_t v1, int32_t v2);
void VertexCoords(int32_t surface, int32_t index, float x, float y, float z);
void VertexNormal(int32_t surface, int32_t index, float nx, float ny, float nz);
// Colours run from 0 to 255, alpha from 0 to 1.
void VertexColor(int32_t surface, int32_t index, float red, float green, float blue, float alpha = 1);
void VertexTexCoords(int32_t surface, int32_t index, float u, float v, float w = 1, int32_t coordSet = 0);
int32_t CountVertices(int32_t surface);
int32_t CountTriangles(int32_t surface);
float VertexX(int32_t surface, int32_t index);
float VertexY(int32_t surface, int32_t index);
float VertexZ(int32_t surface, int32_t index);
float VertexNX(int32_t surface, int32_t index);
float VertexNY(int32_t surface, int32_t index);
float VertexNZ(int32_t surface, int32_t index);
float VertexRed(int32_t surface, int32_t index);
float VertexGreen(int32_t surface, int32_t index);
float VertexBlue(int32_t surface, int32_t index);
float VertexAlpha(int32_t surface, int32_t index);
// `coordSet` is 0 or 1; other values are an error in debug mode and give 0 otherwise.
float VertexU(int32_t surface, int32_t index, int32_t coordSet = 0);
float VertexV(int32_t surface, int32_t index, int32_t coordSet = 0);
float VertexW(int32_t surface, int32_t index, int32_t coordSet = 0);
// `index` counts from 0 and `vertex` is 0, 1 or 2.
int32_t TriangleVertex(int32_t surface, int32_t index, int32_t vertex);

void PaintEntity(int32_t entity, int32_t brush);
void EntityColor(int32_t entity, float red, float green, float blue);
void EntityAlpha(int32_t entity, float alpha);
void EntityShininess(int32_t entity, float shininess);
// `index` is the texture layer, 0 to 7.
void EntityTexture(int32_t entity, int32_t texture, int32_t frame = 0, int32_t index = 0);
void EntityBlend(int32_t entity, int32_t blend);
void EntityFX(int32_t entity, int32_t fx);
