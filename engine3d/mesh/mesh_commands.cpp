// engine3d/mesh/mesh_commands.cpp: the mesh, surface, vertex and
// model-property commands, the primitives and model loading by file
// extension. Entity, brush, surface and texture handles are checked in every
// mode; vertex and triangle indices are range-checked in every mode too, as
// an error in debug mode and as a no-op (queries: 0) otherwise, so a bad
// index never touches memory outside the lists.
#include "engine3d/mesh/mesh_commands.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/maths/angles.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "engine3d/brush/brush.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene3d.h"
#include "engine3d/texture/textures.h"
#include "language/str.h"

namespace {

// The map is a function-local static, built on first call, so a reader can be registered before
// this file's own globals are initialised. Keys are lower-case extensions without the dot;
// registerModelLoader fills the map and loadModel reads it.
std::map<std::string, ModelLoader>& loaders() {
    static std::map<std::string, ModelLoader> m;
    return m;
}
// Loader matrices by lower-case extension. Unlike the readers, these entries go away with
// loaderMatricesReset and loaderMatricesClear.
std::map<std::string, Matrix3> matrices;

// Handle 0 means no parent and gives null. A non-zero handle that finds no entity is an error, so
// a mistyped parent never silently becomes a root.
Entity* parentOf(int32_t parent) {
    if (!parent) return nullptr;
    Entity* p = kvFind<Entity>(parent);
    if (!p) kvRuntimeError("Parent entity does not exist");
    return p;
}

// Narrows an entity handle to a model for the property commands. The dereference after the check
// relies on kvRuntimeError not returning.
ModelEntity& modelOf(int32_t entity) {
    ModelEntity* m = entityOf(entity).asModel();
    if (!m) kvRuntimeError("Entity is not a model");
    return *m;
}

// A vertex index of a query or edit: valid, or an error in debug mode.
MeshVertex* vertexAt(int32_t surface, int32_t index) {
    Surface& s = surfaceOf(surface);
    if (index < 0 || index >= int32_t(s.vertices.size())) {
        if (kvDebugMode()) kvRuntimeError("Vertex index out of range");
        return nullptr;
    }
    // This points into the surface's vector, so use it before anything adds or clears vertices
    // there; growth may move the storage.
    return &s.vertices[index];
}

// Follows the same policy as vertexAt: a bad set raises an error in debug mode, and otherwise
// returns false for the caller to turn into a no-op or 0.
bool coordSetOk(int32_t set) {
    if (set == 0 || set == 1) return true;
    if (kvDebugMode()) kvRuntimeError("Texture coordinate set out of range");
    return false;
}

// Builds the starting state shared by the primitives and AddVertex: opaque white, with the same u,
// v in both coordinate sets. The initialiser is positional, so its order must match the fields of
// gxVertex.
MeshVertex makeVertex(const Vector3& p, const Vector3& n, float u, float v) {
    MeshVertex mv;
    mv.v = {p.x, p.y, p.z, n.x, n.y, n.z, 0xFFFFFFFFu, u, v, u, v};
    return mv;
}

// The upper limit of 100 also keeps primitive indices within 16 bits. The largest case, a sphere
// of 100 segments, has 200 + 99 * 201 + 200 = 20299 vertices. The lower limit depends on the
// shape: 2 for the sphere, 3 for the cylinder and cone.
void segmentsOk(int32_t segments, int low) {
    if (segments < low || segments > 100) kvRuntimeError("Illegal number of segments");
}

// The ring direction of cylinders and cones.
Vector3 ringDirection(int i, int n) {
    // The modulo makes step n give exactly the same point as step 0, so the seam closes without a
    // rounding gap. With n = 4, step 0 is (0, 0, 1) and step 1 is about (-1, 0, 0).
    const float a = float(i % n) * 2 * kPi / float(n);
    return {-std::sin(a), 0, std::cos(a)};
}

// The scene is checked before the parent handle, and both before the entity is created, so a
// failed command leaves no stray mesh.
MeshEntity* newMesh(int32_t parent) {
    requireScene3D();
    return MeshEntity::create(parentOf(parent));
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Runs the loader of the file's extension; the top node or null.
Entity* loadModel(const std::string& file, bool staticOnly) {
    const std::string path = kvResolvePath(file);
    const std::string name = kvFilePart(path);
    // The search runs on the file part, so a dot in a folder name is not taken for an extension.
    // The last dot counts: "tank.v2.3DS" gives "3ds", which selects both the reader and the
    // matrix. Without a dot, or without a reader for the extension, the result is null and the
    // load commands return 0.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return nullptr;
    const std::string ext = lower(name.substr(dot + 1));
    auto it = loaders().find(ext);
    if (it == loaders().end() || !it->second) return nullptr;
    return it->second(path, loaderMatrix(ext), staticOnly, kvDirectoryPart(path));
}

// The signature text gives the result type, the name and the parameters: % marks an integer, # a
// float and $ a string, and a command without a leading mark returns nothing. "#MeshWidth%mesh" is
// a float function of one integer. Parameter order and types must match the C++ function, and the
// defaults after = repeat those in the header, so change both together.
const kvCommand kCommands[] = {
    {"%CreateMesh%parent=0", fn(CreateMesh)},
    {"%LoadMesh$file%parent=0", fn(LoadMesh)},
    {"%LoadAnimMesh$file%parent=0", fn(LoadAnimMesh)},
    {"%CreateCube%parent=0", fn(CreateCube)},
    {"%CreateSphere%segments=8%parent=0", fn(CreateSphere)},
    {"%CreateCylinder%segments=8%solid=1%parent=0", fn(CreateCylinder)},
    {"%CreateCone%segments=8%solid=1%parent=0", fn(CreateCone)},
    {"%CopyMesh%mesh%parent=0", fn(CopyMesh)},
    {"ScaleMesh%mesh#x_scale#y_scale#z_scale", fn(ScaleMesh)},
    {"RotateMesh%mesh#pitch#yaw#roll", fn(RotateMesh)},
    {"PositionMesh%mesh#x#y#z", fn(PositionMesh)},
    {"FitMesh%mesh#x#y#z#width#height#depth%uniform=0", fn(FitMesh)},
    {"FlipMesh%mesh", fn(FlipMesh)},
    {"PaintMesh%mesh%brush", fn(PaintMesh)},
    {"AddMesh%source_mesh%dest_mesh", fn(AddMesh)},
    {"UpdateNormals%mesh", fn(UpdateNormals)},
    {"LightMesh%mesh#red#green#blue#range=0#x=0#y=0#z=0", fn(LightMesh)},
    {"#MeshWidth%mesh", fn(MeshWidth)},
    {"#MeshHeight%mesh", fn(MeshHeight)},
    {"#MeshDepth%mesh", fn(MeshDepth)},
    {"%MeshesIntersect%mesh_a%mesh_b", fn(MeshesIntersect)},
    {"%CountSurfaces%mesh", fn(CountSurfaces)},
    {"%GetSurface%mesh%surface_index", fn(GetSurface)},
    {"%FindSurface%mesh%brush", fn(FindSurface)},
    {"%CreateSurface%mesh%brush=0", fn(CreateSurface)},
    {"LoaderMatrix$file_ext#xx#xy#xz#yx#yy#yz#zx#zy#zz", fn(LoaderMatrix)},
    {"%GetSurfaceBrush%surface", fn(GetSurfaceBrush)},
    {"%GetEntityBrush%entity", fn(GetEntityBrush)},
    {"ClearSurface%surface%clear_vertices=1%clear_triangles=1", fn(ClearSurface)},
    {"PaintSurface%surface%brush", fn(PaintSurface)},
    {"%AddVertex%surface#x#y#z#u=0#v=0#w=1", fn(AddVertex)},
    {"%AddTriangle%surface%v0%v1%v2", fn(AddTriangle)},
    {"VertexCoords%surface%index#x#y#z", fn(VertexCoords)},
    {"VertexNormal%surface%index#nx#ny#nz", fn(VertexNormal)},
    {"VertexColor%surface%index#red#green#blue#alpha=1", fn(VertexColor)},
    {"VertexTexCoords%surface%index#u#v#w=1%coord_set=0", fn(VertexTexCoords)},
    {"%CountVertices%surface", fn(CountVertices)},
    {"%CountTriangles%surface", fn(CountTriangles)},
    {"#VertexX%surface%index", fn(VertexX)},
    {"#VertexY%surface%index", fn(VertexY)},
    {"#VertexZ%surface%index", fn(VertexZ)},
    {"#VertexNX%surface%index", fn(VertexNX)},
    {"#VertexNY%surface%index", fn(VertexNY)},
    {"#VertexNZ%surface%index", fn(VertexNZ)},
    {"#VertexRed%surface%index", fn(VertexRed)},
    {"#VertexGreen%surface%index", fn(VertexGreen)},
    {"#VertexBlue%surface%index", fn(VertexBlue)},
    {"#VertexAlpha%surface%index", fn(VertexAlpha)},
    {"#VertexU%surface%index%coord_set=0", fn(VertexU)},
    {"#VertexV%surface%index%coord_set=0", fn(VertexV)},
    {"#VertexW%surface%index%coord_set=0", fn(VertexW)},
    {"%TriangleVertex%surface%index%vertex", fn(TriangleVertex)},
    {"PaintEntity%entity%brush", fn(PaintEntity)},
    {"EntityColor%entity#red#green#blue", fn(EntityColor)},
    {"EntityAlpha%entity#alpha", fn(EntityAlpha)},
    {"EntityShininess%entity#shininess", fn(EntityShininess)},
    {"EntityTexture%entity%texture%frame=0%index=0", fn(EntityTexture)},
    {"EntityBlend%entity%blend", fn(EntityBlend)},
    {"EntityFX%entity%fx", fn(EntityFX)},
};

}  // namespace

// The table is a static array, so the returned span stays valid for the life of the program.
std::span<const kvCommand> meshCommands() { return kCommands; }

// Registering an extension again replaces its reader. Lowering the key here matches the lowering
// in loadModel, so the caller's case does not matter.
void registerModelLoader(const std::string& extension, ModelLoader loader) {
    loaders()[lower(extension)] = std::move(loader);
}

// Uses find rather than operator[], so asking about an unknown extension does not add an entry.
Matrix3 loaderMatrix(const std::string& extension) {
    auto it = matrices.find(lower(extension));
    return it == matrices.end() ? Matrix3{} : it->second;
}

// Clearing first drops whatever LoaderMatrix set earlier, so those changes do not carry over a
// reset. The "3ds" matrix exchanges Y and Z: (1, 2, 3) becomes (1, 3, 2). That exchange is a
// mirroring, not a rotation. The "x" entry is the identity, the same as having no entry.
void loaderMatricesReset() {
    matrices.clear();
    matrices["x"] = Matrix3{};
    matrices["3ds"] = Matrix3{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
}

void loaderMatricesClear() { matrices.clear(); }

// ---- creation -------------------------------------------------------------------

int32_t CreateMesh(int32_t parent) { return newMesh(parent)->handle(); }

// Loads a whole hierarchy and flattens it into one mesh, asking the reader for static data. A file
// that cannot be loaded gives 0, while a hierarchy without mesh nodes still gives a valid, empty
// mesh.
int32_t LoadMesh(StringRecord* file, int32_t parent) {
    Str name(file);
    requireScene3D();
    // The parent is resolved before the file is read, so a bad handle fails while there is nothing
    // to free.
    Entity* p = parentOf(parent);
    Entity* top = loadModel(name.str(), true);
    if (!top) return 0;
    MeshEntity* flat = new MeshEntity;
    // Children before their parents, each mesh placed by its world transform.
    std::vector<Entity*> nodes;
    for (Entity* e = top; e; e = e->nextInSubtree(top)) nodes.push_back(e);
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        ModelEntity* m = (*it)->asModel();
        MeshEntity* mesh = m ? m->asMesh() : nullptr;
        if (!mesh) continue;
        // The transform is applied to a private copy. Transforming the merged geometry instead
        // would also move the meshes already added to it, and changing the node's own geometry
        // could affect others that share it. The copy's reference is released once its contents
        // are merged.
        MeshGeometry* copy = new MeshGeometry;
        addGeometry(mesh->geometry(), *copy);
        copy->transform((*it)->worldTransform());
        addGeometry(*copy, flat->geometry());
        copy->release();
    }
    // The loaded nodes may go only now, because the loop above still reads their geometry and
    // world transforms.
    delete top;
    flat->setParent(p);
    flat->insert();
    return flat->handle();
}

// Unlike LoadMesh, this keeps the loaded hierarchy as it is and returns the handle of its top
// node, which need not be a mesh.
int32_t LoadAnimMesh(StringRecord* file, int32_t parent) {
    Str name(file);
    requireScene3D();
    Entity* p = parentOf(parent);
    Entity* top = loadModel(name.str(), false);
    if (!top) return 0;
    // The registered loader has already started the root's player.
    top->setParent(p);
    top->insert();
    return top->handle();
}

int32_t CreateCube(int32_t parent) {
    MeshEntity* m = newMesh(parent);
    Surface* s = m->geometry().addSurface(Brush());
    // Four corners per face, 24 in total instead of 8, because each corner needs a different
    // normal and texture position on the three faces that meet there. The corners run top-left,
    // top-right, bottom-right, bottom-left as seen from outside for the four sides, matching the
    // order of kUV.
    static const float kCorners[6][4][3] = {
        {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},  // -Z
        {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},      // +X
        {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},      // +Z
        {{-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}},  // -X
        {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}},      // +Y
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},  // -Y
    };
    static const Vector3 kNormals[6] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    static const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int f = 0; f < 6; ++f) {
        for (int c = 0; c < 4; ++c) {
            const float* p = kCorners[f][c];
            s->vertices.push_back(makeVertex({p[0], p[1], p[2]}, kNormals[f], kUV[c][0], kUV[c][1]));
        }
        // Splits the quad along its first diagonal. Face 2 starts at vertex 8 and gives the
        // triangles 8, 9, 10 and 8, 10, 11.
        const uint16_t b = uint16_t(f * 4);
        s->triangles.push_back({{b, uint16_t(b + 1), uint16_t(b + 2)}});
        s->triangles.push_back({{b, uint16_t(b + 2), uint16_t(b + 3)}});
    }
    // The lists were filled directly, without addVertex or addTriangle, so bump is called once
    // here, when the geometry is complete. The other primitives do the same.
    m->geometry().bump();
    return m->handle();
}

// Vertices are stored as n top poles, seg - 1 rings of n + 1, then n bottom poles, with n twice
// the segment count. For 8 segments that is 16 + 7 * 17 + 16 = 151 vertices and 224 triangles. The
// scene and the segment count are checked before the mesh exists, so an illegal count leaves
// nothing behind.
int32_t CreateSphere(int32_t segments, int32_t parent) {
    requireScene3D();
    segmentsOk(segments, 2);
    MeshEntity* m = newMesh(parent);
    Surface* s = m->geometry().addSurface(Brush());
    const int seg = segments, n = 2 * seg;
    // The pole is repeated once per slice so that each tip has its own u in the middle of its
    // slice. A single shared pole vertex could hold only one u and would twist the texture.
    for (int i = 0; i < n; ++i) s->vertices.push_back(makeVertex({0, 1, 0}, {0, 1, 0}, (i + 0.5f) / n, 0));
    for (int r = 1; r < seg; ++r) {
        const float pitch = float(r) * kPi / float(seg) - kPi / 2;
        // The ring has one vertex more than it has slices. The last repeats the position of the
        // first through j % n, but carries u = 1 instead of 0, so the texture does not run
        // backwards across the final slice.
        for (int j = 0; j <= n; ++j) {
            const float yaw = float(j % n) * 2 * kPi / float(n);
            const Vector3 d = basisFromQuat(quatFromEuler(pitch, yaw, 0)).k;
            // On a unit sphere around the origin the position is also the normal, so d serves as
            // both.
            s->vertices.push_back(makeVertex(d, d, float(j) / n, float(r) / seg));
        }
    }
    for (int i = 0; i < n; ++i) s->vertices.push_back(makeVertex({0, -1, 0}, {0, -1, 0}, (i + 0.5f) / n, 1));
    // Index of vertex j in ring r, where rings count from 1. With n = 16, ring(1, 0) is 16, right
    // after the top poles, and ring(2, 0) is 33.
    auto ring = [&](int r, int j) { return uint16_t(n + (r - 1) * (n + 1) + j); };
    const int bottom = n + (seg - 1) * (n + 1);
    for (int i = 0; i < n; ++i) s->triangles.push_back({{uint16_t(i), ring(1, i + 1), ring(1, i)}});
    // Two triangles per cell between neighbouring rings. With 2 segments there is a single ring,
    // so this loop does nothing and the two pole fans form the whole shape.
    for (int r = 1; r < seg - 1; ++r)
        for (int j = 0; j < n; ++j) {
            s->triangles.push_back({{ring(r, j), ring(r, j + 1), ring(r + 1, j + 1)}});
            s->triangles.push_back({{ring(r, j), ring(r + 1, j + 1), ring(r + 1, j)}});
        }
    for (int i = 0; i < n; ++i)
        s->triangles.push_back({{ring(seg - 1, i), ring(seg - 1, i + 1), uint16_t(bottom + i)}});
    m->geometry().bump();
    return m->handle();
}

// Builds the side as one surface and, if solid, both caps as a second one. The caps need their own
// vertices because their normals point along Y while the side's point outwards.
int32_t CreateCylinder(int32_t segments, int32_t solid, int32_t parent) {
    requireScene3D();
    segmentsOk(segments, 3);
    MeshEntity* m = newMesh(parent);
    const int n = segments;
    Surface* s = m->geometry().addSurface(Brush());
    // Top and bottom vertices alternate, so step i has its top at 2 * i and its bottom at 2 * i +
    // 1. The extra step n repeats the position of step 0 with u = 1 to close the texture seam.
    for (int i = 0; i <= n; ++i) {
        const Vector3 d = ringDirection(i, n);
        s->vertices.push_back(makeVertex({d.x, 1, d.z}, d, float(i) / n, 0));
        s->vertices.push_back(makeVertex({d.x, -1, d.z}, d, float(i) / n, 1));
    }
    for (int i = 0; i < n; ++i) {
        const uint16_t a = uint16_t(2 * i);
        s->triangles.push_back({{a, uint16_t(a + 2), uint16_t(a + 3)}});
        s->triangles.push_back({{a, uint16_t(a + 3), uint16_t(a + 1)}});
    }
    if (solid) {
        Surface* cap = m->geometry().addSurface(Brush());
        for (int i = 0; i < n; ++i) {
            const Vector3 d = ringDirection(i, n);
            // Maps the ring from -1..1 to 0..1, so the cap shows a flat, round cut-out of the
            // texture: x = 0, z = 1 gives u = 0.5, v = 1.
            const float u = (d.x + 1) / 2, v = (d.z + 1) / 2;
            cap->vertices.push_back(makeVertex({d.x, 1, d.z}, {0, 1, 0}, u, v));
            cap->vertices.push_back(makeVertex({d.x, -1, d.z}, {0, -1, 0}, u, v));
        }
        // Both caps are fans from their first vertex: even indices are the top, odd ones the
        // bottom. The orders are opposite so that each cap faces outwards. For i = 2 the triangles
        // are 0, 4, 2 and 1, 3, 5.
        for (int i = 2; i < n; ++i) {
            cap->triangles.push_back({{0, uint16_t(2 * i), uint16_t(2 * i - 2)}});
            cap->triangles.push_back({{1, uint16_t(2 * i - 1), uint16_t(2 * i + 1)}});
        }
    }
    m->geometry().bump();
    return m->handle();
}

int32_t CreateCone(int32_t segments, int32_t solid, int32_t parent) {
    requireScene3D();
    segmentsOk(segments, 3);
    MeshEntity* m = newMesh(parent);
    const int n = segments;
    Surface* s = m->geometry().addSurface(Brush());
    // The apex is repeated per slice, as at the sphere's poles, so each side triangle gets a u
    // centred on its slice. These take indices 0 to n - 1, and the base ring follows from n to 2 *
    // n.
    for (int i = 0; i < n; ++i) s->vertices.push_back(makeVertex({0, 1, 0}, {0, 1, 0}, (i + 0.5f) / n, 0));
    for (int i = 0; i <= n; ++i) {
        const Vector3 d = ringDirection(i, n);
        s->vertices.push_back(makeVertex({d.x, -1, d.z}, d, float(i) / n, 1));
    }
    for (int i = 0; i < n; ++i)
        s->triangles.push_back({{uint16_t(i), uint16_t(n + i + 1), uint16_t(n + i)}});
    if (solid) {
        Surface* cap = m->geometry().addSurface(Brush());
        for (int i = 0; i < n; ++i) {
            const Vector3 d = ringDirection(i, n);
            cap->vertices.push_back(makeVertex({d.x, -1, d.z}, d, (d.x + 1) / 2, (d.z + 1) / 2));
        }
        for (int i = 2; i < n; ++i) cap->triangles.push_back({{0, uint16_t(i - 1), uint16_t(i)}});
    }
    m->geometry().bump();
    return m->handle();
}

// Copies the geometry into a new mesh, so later edits to one do not show in the other. The
// position and other entity properties of the source are not copied here.
int32_t CopyMesh(int32_t mesh, int32_t parent) {
    MeshEntity& source = meshOf(mesh);
    MeshEntity* m = newMesh(parent);
    addGeometry(source.geometry(), m->geometry());
    return m->handle();
}

// ---- editing --------------------------------------------------------------------

void ScaleMesh(int32_t mesh, float xScale, float yScale, float zScale) {
    // Rewrites the vertices rather than the entity's scale, and works about the mesh origin: with
    // a factor of 2, a vertex at x = 3 moves to x = 6. Repeated calls multiply.
    meshOf(mesh).geometry().transform({{{xScale, 0, 0}, {0, yScale, 0}, {0, 0, zScale}}, {}});
}

void RotateMesh(int32_t mesh, float pitch, float yaw, float roll) {
    meshOf(mesh).geometry().transform({basisFromQuat(quatFromEulerDegrees(pitch, yaw, roll)), {}});
}

// Adds the offset to the vertices, so repeated calls accumulate; the entity's own position is
// untouched.
void PositionMesh(int32_t mesh, float x, float y, float z) { meshOf(mesh).geometry().transform({{}, {x, y, z}}); }

// Scales and moves the vertices so that the bounding box fills the given box. With uniform set,
// one factor is used for all axes and the mesh is centred in the box instead of filling it.
void FitMesh(int32_t mesh, float x, float y, float z, float width, float height, float depth, int32_t uniform) {
    MeshGeometry& g = meshOf(mesh).geometry();
    // The stored box must be refreshed before boxMin and boxMax are read. Without a box there is
    // nothing to fit.
    if (!g.updateBox()) return;
    Vector3 lo{x, y, z}, hi{x + width, y + height, z + depth};
    for (int a = 0; a < 3; ++a) {
        float* l = a == 0 ? &lo.x : a == 1 ? &lo.y : &lo.z;
        float* h = a == 0 ? &hi.x : a == 1 ? &hi.y : &hi.z;
        // A negative size spans the box the other way instead of mirroring the mesh: x = 2 with
        // width = -3 becomes -1 to 2.
        if (*l > *h) std::swap(*l, *h);
    }
    const Vector3 extent = g.boxMax - g.boxMin, target = hi - lo;
    // A flat axis has no size to scale: it keeps scale 1 and is only
    // centred, so nothing becomes infinite.
    auto ratio = [](float t, float e) { return e > 0 ? t / e : 1.0f; };
    Vector3 s{ratio(target.x, extent.x), ratio(target.y, extent.y), ratio(target.z, extent.z)};
    if (uniform) {
        // The smallest ratio keeps the mesh inside the box on every axis. Flat axes are left out,
        // since their placeholder ratio of 1 could wrongly win: an extent of 2, 4, 0 fitted to 6,
        // 20, 1 has ratios 3, 5, 1 and uses 3. If every axis is flat, the start value survives and
        // is replaced by 1.
        float m = 3.4e38f;
        for (int a = 0; a < 3; ++a)
            if (extent[a] > 0) m = std::min(m, s[a]);
        if (m == 3.4e38f) m = 1;
        s = {m, m, m};
    }
    const Vector3 centre = (g.boxMin + g.boxMax) * 0.5f, targetCentre = (lo + hi) * 0.5f;
    // Scaling happens about the origin, so the offset subtracts the scaled centre before adding
    // the target centre. On one axis, fitting 0..2 to 10..16 gives scale 3 and offset 13 - 3 * 1 =
    // 10, which maps 0 to 10 and 2 to 16.
    g.transform({{{s.x, 0, 0}, {0, s.y, 0}, {0, 0, s.z}}, targetCentre - mulEach(s, centre)});
}

// Turns the mesh inside out. Reversing the normals changes the lighting and swapping two corners
// reverses the winding, 0, 1, 2 becoming 2, 1, 0; both are needed for the two to agree.
void FlipMesh(int32_t mesh) {
    MeshGeometry& g = meshOf(mesh).geometry();
    for (const auto& s : g.surfaces) {
        for (MeshVertex& v : s->vertices) v.v.nx = -v.v.nx, v.v.ny = -v.v.ny, v.v.nz = -v.v.nz;
        for (MeshTriangle& t : s->triangles) std::swap(t.v[0], t.v[2]);
        // Index 0 exists only in a non-empty list, hence the checks before the change notices.
        if (!s->vertices.empty()) s->vertexChanged(0, false);
        if (!s->triangles.empty()) s->trianglesChanged(0);
    }
    g.bump();
}

void PaintMesh(int32_t mesh, int32_t brush) {
    MeshGeometry& g = meshOf(mesh).geometry();
    const Brush& b = brushOf(brush);
    for (const auto& s : g.surfaces) s->setBrush(b);
}

void AddMesh(int32_t sourceMesh, int32_t destMesh) {
    MeshEntity& source = meshOf(sourceMesh);
    MeshEntity& dest = meshOf(destMesh);
    // Two different handles can still share one geometry, so the entity test here is followed by a
    // geometry test. Appending a list to itself while reading it could invalidate the source when
    // the vector grows.
    if (&source == &dest) kvRuntimeError("A mesh cannot be added to itself");
    if (&source.geometry() == &dest.geometry()) {
        // Copies sharing one geometry: append from a snapshot.
        MeshGeometry* copy = new MeshGeometry;
        addGeometry(source.geometry(), *copy);
        addGeometry(*copy, dest.geometry());
        copy->release();
        return;
    }
    addGeometry(source.geometry(), dest.geometry());
}

void UpdateNormals(int32_t mesh) { meshOf(mesh).geometry().updateNormals(); }

// Adds light to the stored vertex colours, so calls accumulate and negative colours darken. Range
// 0 adds the colour evenly to every vertex and ignores the position; otherwise x, y, z is a point
// in the mesh's own space.
void LightMesh(int32_t mesh, float red, float green, float blue, float range, float x, float y, float z) {
    MeshGeometry& g = meshOf(mesh).geometry();
    const Vector3 c = Vector3{red, green, blue} / 255.0f;
    const Vector3 light{x, y, z};
    for (const auto& s : g.surfaces) {
        for (MeshVertex& mv : s->vertices) {
            gxVertex& v = mv.v;
            Vector3 add = c;
            if (range != 0) {
                const Vector3 d = light - Vector3{v.x, v.y, v.z};
                const float w = dot(normalize(Vector3{v.nx, v.ny, v.nz}), d);
                const float len = length(d);
                // w / len is the cosine between the normal and the direction to the light, and
                // range / len falls off with distance. A vertex facing a light 10 units away with
                // range 5 gets half the colour; nearer than the range the factor can exceed 1.
                // Vertices facing away, or exactly at the light, get nothing, which also avoids
                // dividing by zero.
                add = w > 0 && len > 0 ? c * (w / len) * (range / len) : Vector3{};
            }
            auto channel = [&](int shift, float a) {
                const float now = float((v.argb >> shift) & 255) / 255.0f;
                // Clamping before packing stops an overflowing channel from spilling into its
                // neighbour. A stored 100 with an added 51 / 255 becomes 151.
                const float sum = std::clamp((now + a) * 255.0f, 0.0f, 255.0f);
                return uint32_t(std::lrintf(sum)) << shift;
            };
            // Alpha is written as 255 whatever it was before.
            v.argb = 0xFF000000u | channel(16, add.x) | channel(8, add.y) | channel(0, add.z);
        }
        if (!s->vertices.empty()) s->vertexChanged(0, false);
    }
}

// Measures the geometry's own box, refreshed first, so the entity's scale has no part in it.
// Without a box the size is 0. MeshHeight and MeshDepth work the same way.
float MeshWidth(int32_t mesh) {
    MeshGeometry& g = meshOf(mesh).geometry();
    return g.updateBox() ? g.boxMax.x - g.boxMin.x : 0;
}
float MeshHeight(int32_t mesh) {
    MeshGeometry& g = meshOf(mesh).geometry();
    return g.updateBox() ? g.boxMax.y - g.boxMin.y : 0;
}
float MeshDepth(int32_t mesh) {
    MeshGeometry& g = meshOf(mesh).geometry();
    return g.updateBox() ? g.boxMax.z - g.boxMin.z : 0;
}

namespace {

// Triangle-triangle overlap by edge-against-triangle segment tests: two
// triangles intersect when an edge of one crosses the other.
bool segmentHitsTriangle(const Vector3& p, const Vector3& q, const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 d = q - p, e1 = b - a, e2 = c - a;
    const Vector3 h = cross(d, e2);
    const float det = dot(e1, h);
    // A near-zero determinant means the segment is parallel to the triangle's plane, or the
    // triangle has no area. This prevents a division by zero, and it makes coplanar overlap count
    // as no hit. The absolute value lets hits from both sides count.
    if (std::fabs(det) < 1e-12f) return false;
    const float f = 1 / det;
    const Vector3 s = p - a;
    const float u = f * dot(s, h);
    if (u < 0 || u > 1) return false;
    const Vector3 qv = cross(s, e1);
    const float v = f * dot(d, qv);
    if (v < 0 || u + v > 1) return false;
    const float t = f * dot(e2, qv);
    return t >= 0 && t <= 1;
}

// Both directions are needed: when a large triangle is pierced by a small one, the crossing edges
// may all belong to the small one.
bool trianglesIntersect(const Vector3 (&t)[3], const Vector3 (&o)[3]) {
    for (int i = 0; i < 3; ++i) {
        if (segmentHitsTriangle(t[i], t[(i + 1) % 3], o[0], o[1], o[2])) return true;
        if (segmentHitsTriangle(o[i], o[(i + 1) % 3], t[0], t[1], t[2])) return true;
    }
    return false;
}

// Every triangle of a mesh in world space, with its box.
struct WorldTriangle {
    Vector3 p[3];
    Vector3 lo, hi;
};
void worldTriangles(MeshEntity& m, std::vector<WorldTriangle>& out) {
    const Transform& w = m.worldTransform();
    for (const auto& s : m.geometry().surfaces) {
        const int nv = int(s->vertices.size());
        for (const MeshTriangle& t : s->triangles) {
            // AddTriangle accepts indices of vertices that have not been added yet, so such
            // triangles are skipped here instead of reading past the list.
            if (t.v[0] >= nv || t.v[1] >= nv || t.v[2] >= nv) continue;
            WorldTriangle wt;
            for (int c = 0; c < 3; ++c) {
                const gxVertex& v = s->vertices[t.v[c]].v;
                // Both meshes are brought into world space, since their local coordinates cannot
                // be compared with each other.
                wt.p[c] = transformPoint(w, {v.x, v.y, v.z});
            }
            wt.lo = wt.hi = wt.p[0];
            for (int c = 1; c < 3; ++c)
                for (int a = 0; a < 3; ++a) {
                    float* lo = a == 0 ? &wt.lo.x : a == 1 ? &wt.lo.y : &wt.lo.z;
                    float* hi = a == 0 ? &wt.hi.x : a == 1 ? &wt.hi.y : &wt.hi.z;
                    *lo = std::min(*lo, wt.p[c][a]);
                    *hi = std::max(*hi, wt.p[c][a]);
                }
            out.push_back(wt);
        }
    }
}

}  // namespace

// Compares each triangle of one mesh with those of the other and stops at the first hit, so the
// cost grows with the product of the two counts. It tests surfaces, not volumes: a mesh lying
// wholly inside another without touching it gives 0.
int32_t MeshesIntersect(int32_t meshA, int32_t meshB) {
    MeshEntity& a = meshOf(meshA);
    MeshEntity& b = meshOf(meshB);
    std::vector<WorldTriangle> ta, tb;
    worldTriangles(a, ta);
    worldTriangles(b, tb);
    for (const WorldTriangle& x : ta)
        for (const WorldTriangle& y : tb) {
            // Boxes separated on any axis rule out a hit cheaply. The comparisons are strict, so
            // boxes that merely touch still get the exact test.
            if (x.hi.x < y.lo.x || y.hi.x < x.lo.x || x.hi.y < y.lo.y || y.hi.y < x.lo.y || x.hi.z < y.lo.z ||
                y.hi.z < x.lo.z)
                continue;
            if (trianglesIntersect(x.p, y.p)) return 1;
        }
    return 0;
}

int32_t CountSurfaces(int32_t mesh) { return int32_t(meshOf(mesh).geometry().surfaces.size()); }

int32_t GetSurface(int32_t mesh, int32_t surfaceIndex) {
    MeshGeometry& g = meshOf(mesh).geometry();
    // Surfaces are numbered from 1 here, while vertices and triangles start at 0. Index 1 returns
    // surfaces[0], and a bad index is an error in every mode.
    if (surfaceIndex < 1 || surfaceIndex > int32_t(g.surfaces.size())) kvRuntimeError("Surface Index out of range");
    return g.surfaces[surfaceIndex - 1]->handle();
}

// Returns the first surface whose brush compares equal to the given one, or 0 if none does.
int32_t FindSurface(int32_t mesh, int32_t brush) {
    MeshGeometry& g = meshOf(mesh).geometry();
    const Brush& b = brushOf(brush);
    for (const auto& s : g.surfaces)
        if (s->brush == b) return s->handle();
    return 0;
}

int32_t CreateSurface(int32_t mesh, int32_t brush) {
    MeshGeometry& g = meshOf(mesh).geometry();
    return g.addSurface(brush ? brushOf(brush) : Brush())->handle();
}

void LoaderMatrix(StringRecord* fileExt, float xx, float xy, float xz, float yx, float yy, float yz, float zx,
                  float zy, float zz) {
    Str ext(fileExt);
    // Replaces any earlier entry for the extension. The key must come without a dot, because
    // loadModel looks up the text after it; the new matrix affects later loads, not meshes already
    // loaded.
    matrices[lower(ext.str())] = Matrix3{{xx, xy, xz}, {yx, yy, yz}, {zx, zy, zz}};
}

// ---- surfaces and vertices ----------------------------------------------------------

int32_t GetSurfaceBrush(int32_t surface) { return brushNewHandle(surfaceOf(surface).brush); }

int32_t GetEntityBrush(int32_t entity) { return brushNewHandle(modelOf(entity).brush); }

void ClearSurface(int32_t surface, int32_t clearVertices, int32_t clearTriangles) {
    surfaceOf(surface).clear(clearVertices != 0, clearTriangles != 0);
}

void PaintSurface(int32_t surface, int32_t brush) {
    Surface& s = surfaceOf(surface);
    s.setBrush(brushOf(brush));
}

// The normal starts as zero, so set it with VertexNormal or UpdateNormals before relying on
// lighting. The last parameter, w, is accepted but not stored.
int32_t AddVertex(int32_t surface, float x, float y, float z, float u, float v, float) {
    return surfaceOf(surface).addVertex(makeVertex({x, y, z}, {}, u, v));
}

int32_t AddTriangle(int32_t surface, int32_t v0, int32_t v1, int32_t v2) {
    Surface& s = surfaceOf(surface);
    for (int32_t i : {v0, v1, v2})
        if (i < 0 || i >= Surface::kMaxVertices) kvRuntimeError("Vertex index out of range");
    return s.addTriangle(v0, v1, v2);
}

void VertexCoords(int32_t surface, int32_t index, float x, float y, float z) {
    if (MeshVertex* v = vertexAt(surface, index)) {
        v->v.x = x, v->v.y = y, v->v.z = z;
        // The second argument is true here and false for normals, colours and texture coordinates:
        // only this edit moves a vertex.
        surfaceOf(surface).vertexChanged(index, true);
    }
}

void VertexNormal(int32_t surface, int32_t index, float nx, float ny, float nz) {
    if (MeshVertex* v = vertexAt(surface, index)) {
        v->v.nx = nx, v->v.ny = ny, v->v.nz = nz;
        surfaceOf(surface).vertexChanged(index, false);
    }
}

void VertexColor(int32_t surface, int32_t index, float red, float green, float blue, float alpha) {
    MeshVertex* v = vertexAt(surface, index);
    if (!v) return;
    // Clamping and rounding keep each value within its 8 bits before the shifts. Colours are given
    // as 0 to 255 but alpha as 0 to 1: red 300 is stored as 255 and alpha 0.5 as 128.
    auto byte = [](float f) { return uint32_t(std::lrintf(std::clamp(f, 0.0f, 255.0f))); };
    v->v.argb = byte(alpha * 255.0f) << 24 | byte(red) << 16 | byte(green) << 8 | byte(blue);
    surfaceOf(surface).vertexChanged(index, false);
}

void VertexTexCoords(int32_t surface, int32_t index, float u, float v, float, int32_t coordSet) {
    MeshVertex* mv = vertexAt(surface, index);
    // The set is checked before either value is written, so a bad one leaves the vertex unchanged.
    if (!mv || !coordSetOk(coordSet)) return;
    (coordSet ? mv->v.u1 : mv->v.u0) = u;
    (coordSet ? mv->v.v1 : mv->v.v0) = v;
    surfaceOf(surface).vertexChanged(index, false);
}

int32_t CountVertices(int32_t surface) { return int32_t(surfaceOf(surface).vertices.size()); }
int32_t CountTriangles(int32_t surface) { return int32_t(surfaceOf(surface).triangles.size()); }

namespace {
template <class Get>
float vertexQuery(int32_t surface, int32_t index, Get get) {
    requireScene3D();
    const MeshVertex* v = vertexAt(surface, index);
    return v ? get(v->v) : 0.0f;
}
float channel(uint32_t argb, int shift) { return float((argb >> shift) & 255); }
}  // namespace

float VertexX(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return v.x; }); }
float VertexY(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return v.y; }); }
float VertexZ(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return v.z; }); }
float VertexNX(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return v.nx; }); }
float VertexNY(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return v.ny; }); }
float VertexNZ(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return v.nz; }); }
float VertexRed(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return channel(v.argb, 16); }); }
float VertexGreen(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return channel(v.argb, 8); }); }
float VertexBlue(int32_t s, int32_t i) { return vertexQuery(s, i, [](const gxVertex& v) { return channel(v.argb, 0); }); }
float VertexAlpha(int32_t s, int32_t i) {
    // Alpha is returned as 0 to 1 to match VertexColor, while the colour queries return 0 to 255.
    return vertexQuery(s, i, [](const gxVertex& v) { return channel(v.argb, 24) / 255.0f; });
}

float VertexU(int32_t s, int32_t i, int32_t set) {
    // For a bad set the lambda falls back to the first set, and coordSetOk then raises the error
    // or discards the value. Running the query first means a bad index is reported before a bad
    // set.
    const float r = vertexQuery(s, i, [&](const gxVertex& v) { return set == 1 ? v.u1 : v.u0; });
    return coordSetOk(set) ? r : 0;
}
float VertexV(int32_t s, int32_t i, int32_t set) {
    const float r = vertexQuery(s, i, [&](const gxVertex& v) { return set == 1 ? v.v1 : v.v0; });
    return coordSetOk(set) ? r : 0;
}
float VertexW(int32_t s, int32_t i, int32_t set) {
    // No w is stored. The query is made just for its scene, surface and index checks, and a valid
    // set answers 1.
    vertexQuery(s, i, [](const gxVertex&) { return 0.0f; });
    return coordSetOk(set) ? 1.0f : 0.0f;
}

int32_t TriangleVertex(int32_t surface, int32_t index, int32_t vertex) {
    Surface& s = surfaceOf(surface);
    if (index < 0 || index >= int32_t(s.triangles.size()) || vertex < 0 || vertex > 2) {
        if (kvDebugMode()) kvRuntimeError("Triangle index out of range");
        return 0;
    }
    return s.triangles[index].v[vertex];
}

// ---- model properties ------------------------------------------------------------------

void PaintEntity(int32_t entity, int32_t brush) {
    ModelEntity& m = modelOf(entity);
    m.setBrush(brushOf(brush));
}
void EntityColor(int32_t entity, float red, float green, float blue) {
    // Script colours of 0 to 255 become 0 to 1, so 127.5 is stored as 0.5. No clamping is done
    // here; EntityAlpha already takes 0 to 1 and passes it on unscaled.
    modelOf(entity).setColor(red / 255.0f, green / 255.0f, blue / 255.0f);
}
void EntityAlpha(int32_t entity, float alpha) { modelOf(entity).setAlpha(alpha); }
void EntityShininess(int32_t entity, float shininess) { modelOf(entity).setShininess(shininess); }
void EntityTexture(int32_t entity, int32_t texture, int32_t frame, int32_t index) {
    ModelEntity& m = modelOf(entity);
    Texture& t = textureOf(texture);
    // There are eight layers, 0 to 7. The check runs before setTexture and is an error in every
    // mode, so a bad layer changes nothing.
    if (index < 0 || index > 7) kvRuntimeError("Texture layer index out of range");
    m.setTexture(index, &t, frame);
}
void EntityBlend(int32_t entity, int32_t blend) { modelOf(entity).setBlend(blend); }
void EntityFX(int32_t entity, int32_t fx) { modelOf(entity).setFX(fx); }
