// loaders/model_builder.h: turns the ModelData a reader produced into a
// hierarchy of entities (textures, brushes, meshes and pivots, key sets and
// animation players), and hooks the readers into the engine's model loading
// by file extension and into LoadAnimSeq.
#pragma once

#include <string>

#include "loaders/model_data.h"

class MeshEntity;
struct Matrix3;

namespace kvload {

// Builds the hierarchy `model` describes; see the header comment of
// model_data.h for the steps. Textures are looked for first in the model's
// folder (model.directory) or, when the description names none, in
// `textureDirectory` ("" for none). The model's load flags decide what is built:
// with kLoadNoAnimation no keys or players, with kLoadAnimationOnly no
// textures, brushes or geometry. Returns the root (node 0), neither parented
// nor inserted, or null when the description is inconsistent (a node whose
// parent does not come before it, an index outside its list, a root that is
// not a mesh); nothing is left behind then.
MeshEntity* buildModel(const ModelData& model, const std::string& textureDirectory = {});

// Reads a model file (reader chosen by extension) and builds it with
// `textureDirectory` as buildModel takes it; null on any failure, with
// `error` set when given.
MeshEntity* loadModelFile(const std::string& path, const LoaderMatrix& matrix, int32_t flags,
                          const std::string& textureDirectory, std::string* error = nullptr);

// The engine's loader matrix (rows: images of the x, y and z axes) in the
// readers' form (v' = m * v).
LoaderMatrix readerMatrix(const Matrix3& engineMatrix);

// The model loaders' start-up module, created after the 3D world: registers
// the K3D, X and 3DS readers for LoadMesh and LoadAnimMesh and the
// LoadAnimSeq hook, and cannot fail. Idempotent; the registrations stay in
// place after the run, so there is nothing to destroy.
bool modelLoadersCreate();

}  // namespace kvload
