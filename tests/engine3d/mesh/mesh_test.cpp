// tests/engine3d/mesh/mesh_test.cpp: mesh geometry through the commands:
// primitive layouts, editing and fitting, normals, sharing and copying,
// surfaces and brushes, and the errors of bad arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine3d/brush/brush.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "language/str.h"

namespace {

int32_t surf(int32_t mesh, int i = 1) { return GetSurface(mesh, i); }

}  // namespace

TEST(Mesh, PrimitiveCounts) {
    run3D([] {
        struct {
            const char* what;
            int32_t mesh;
            int surfaces, vertices, triangles;
        } cases[] = {
            {"cube", CreateCube(), 1, 24, 12},
            {"sphere 8", CreateSphere(8), 1, 16 + 7 * 17 + 16, 224},
            {"sphere 2", CreateSphere(2), 1, 4 + 5 + 4, 8},
            {"cylinder 8 solid", CreateCylinder(8, 1), 2, 18, 16},
            {"cylinder 8 open", CreateCylinder(8, 0), 1, 18, 16},
            {"cone 8 solid", CreateCone(8, 1), 2, 8 + 9, 8},
        };
        for (auto& c : cases) {
            EXPECT_EQ(CountSurfaces(c.mesh), c.surfaces) << c.what;
            EXPECT_EQ(CountVertices(surf(c.mesh)), c.vertices) << c.what;
            EXPECT_EQ(CountTriangles(surf(c.mesh)), c.triangles) << c.what;
        }
        // Caps: the cylinder's 2n vertices and 2(n-2) triangles, the cone's n and n-2.
        EXPECT_EQ(CountVertices(surf(cases[3].mesh, 2)), 16);
        EXPECT_EQ(CountTriangles(surf(cases[3].mesh, 2)), 12);
        EXPECT_EQ(CountVertices(surf(cases[5].mesh, 2)), 8);
        EXPECT_EQ(CountTriangles(surf(cases[5].mesh, 2)), 6);
    });
}

TEST(Mesh, PrimitiveLayouts) {
    run3D([] {
        const int32_t s = surf(CreateCube());
        // The -Z face first, corner order and coordinates as laid out; the
        // +Y face fifth.
        const float first[4][5] = {{-1, 1, -1, 0, 0}, {1, 1, -1, 1, 0}, {1, -1, -1, 1, 1}, {-1, -1, -1, 0, 1}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(VertexX(s, i), first[i][0]);
            EXPECT_EQ(VertexY(s, i), first[i][1]);
            EXPECT_EQ(VertexZ(s, i), first[i][2]);
            EXPECT_EQ(VertexU(s, i), first[i][3]);
            EXPECT_EQ(VertexV(s, i, 1), first[i][4]);
            EXPECT_EQ(VertexNZ(s, i), -1);
        }
        EXPECT_EQ(VertexNY(s, 16), 1);
        EXPECT_EQ(TriangleVertex(s, 1, 2), 3);
        EXPECT_EQ(TriangleVertex(s, 11, 0), 20);
        // Sphere: top poles, then rings starting at +Z going toward -X, then
        // bottom poles.
        const int32_t sp = surf(CreateSphere(4));
        EXPECT_EQ(VertexY(sp, 0), 1);
        EXPECT_FLOAT_EQ(VertexU(sp, 0), 0.5f / 8);
        const int ring2 = 8 + 9;  // first vertex of ring 2, the equator
        EXPECT_NEAR(VertexZ(sp, ring2), 1, 1e-6);
        EXPECT_NEAR(VertexY(sp, ring2), 0, 1e-6);
        EXPECT_NEAR(VertexX(sp, ring2 + 2), -1, 1e-6);
        EXPECT_EQ(VertexY(sp, CountVertices(sp) - 1), -1);
        // Cylinder: top at 2i, bottom at 2i + 1, first direction +Z.
        const int32_t cy = surf(CreateCylinder(4, 0));
        EXPECT_NEAR(VertexZ(cy, 0), 1, 1e-6);
        EXPECT_EQ(VertexY(cy, 0), 1);
        EXPECT_EQ(VertexY(cy, 1), -1);
        EXPECT_NEAR(VertexX(cy, 2), -1, 1e-6);
        EXPECT_FLOAT_EQ(VertexU(cy, 8), 1);
    });
}

TEST(Mesh, EditingAndFitting) {
    run3D([] {
        const int32_t m = CreateCube();
        ScaleEntity(m, 5, 5, 5);
        EXPECT_EQ(MeshWidth(m), 2);
        ScaleMesh(m, 3, 1, 1);
        EXPECT_EQ(MeshWidth(m), 6);
        PositionMesh(m, 10, 0, 0);
        EXPECT_EQ(VertexX(surf(m), 0), 7);
        // Uniform fit into a 2 x 4 x 8 box: the smallest ratio wins, centred.
        const int32_t c = CreateCube();
        FitMesh(c, 0, 0, 0, 2, 4, 8, 1);
        EXPECT_EQ(MeshWidth(c), 2);
        EXPECT_EQ(MeshHeight(c), 2);
        EXPECT_EQ(MeshDepth(c), 2);
        EXPECT_EQ(VertexY(surf(c), 0), 3);  // y from 1 to 3
        EXPECT_EQ(VertexZ(surf(c), 0), 3);  // z from 3 to 5
        // A negative extent is the same box; a flat mesh stays finite.
        FitMesh(c, 2, 4, 8, -2, -4, -8);
        EXPECT_EQ(MeshDepth(c), 8);
        const int32_t flat = CreateMesh();
        const int32_t fs = CreateSurface(flat);
        AddVertex(fs, 0, 0, 0);
        AddVertex(fs, 1, 0, 0);
        FitMesh(flat, 0, 0, 0, 4, 4, 4);
        EXPECT_EQ(MeshWidth(flat), 4);
        EXPECT_TRUE(std::isfinite(VertexY(fs, 0)));
        // A non-uniform scale maps normals by its cofactor, unnormalised.
        EXPECT_EQ(VertexNZ(surf(m), 0), -3);
        // Rotating turns normals with positions; flipping reverses both.
        const int32_t r = CreateCube();
        RotateMesh(r, 0, 90, 0);
        EXPECT_NEAR(VertexNX(surf(r), 0), 1, 1e-5);  // -Z face now faces +X
        FlipMesh(r);
        EXPECT_NEAR(VertexNX(surf(r), 0), -1, 1e-5);
        EXPECT_EQ(TriangleVertex(surf(r), 0, 0), 2);
        // An empty mesh has no extent.
        EXPECT_EQ(MeshWidth(CreateMesh()), 0);
    });
}

TEST(Mesh, UpdateNormalsAveragesSharedCorners) {
    run3D([] {
        const int32_t m = CreateCube();
        const int32_t s = surf(m);
        UpdateNormals(m);
        // Every corner's three faces add up: a unit normal pointing out of
        // that corner, the same for every vertex at the position.
        for (int i = 0; i < 24; ++i) {
            const float nx = VertexNX(s, i), ny = VertexNY(s, i), nz = VertexNZ(s, i);
            EXPECT_NEAR(nx * nx + ny * ny + nz * nz, 1, 1e-5) << i;
            EXPECT_GT(nx * VertexX(s, i), 0.3f) << i;
            EXPECT_GT(ny * VertexY(s, i), 0.3f) << i;
            EXPECT_GT(nz * VertexZ(s, i), 0.3f) << i;
            for (int j = 0; j < i; ++j) {
                if (VertexX(s, j) == VertexX(s, i) && VertexY(s, j) == VertexY(s, i) &&
                    VertexZ(s, j) == VertexZ(s, i)) {
                    EXPECT_EQ(VertexNX(s, j), nx) << i << " " << j;
                }
            }
        }
        const float k0 = VertexNZ(s, 0);
        // Hand-set normals survive another call until the geometry changes.
        VertexNormal(s, 0, 0, 0, 1);
        UpdateNormals(m);
        EXPECT_EQ(VertexNZ(s, 0), 1);
        VertexCoords(s, 5, 1, 1, -1);
        UpdateNormals(m);
        EXPECT_EQ(VertexNZ(s, 0), k0);
        // Degenerate triangles give no normal and no NaN.
        const int32_t d = CreateMesh();
        const int32_t ds = CreateSurface(d);
        for (int i = 0; i < 3; ++i) AddVertex(ds, 1, 1, 1);
        AddTriangle(ds, 0, 1, 2);
        UpdateNormals(d);
        EXPECT_EQ(VertexNX(ds, 0), 0);
    });
}

TEST(Mesh, CopiesShareOrCopyGeometry) {
    run3D([] {
        const int32_t m = CreateCube();
        const int32_t shared = CopyEntity(m);
        const int32_t copied = CopyMesh(m);
        EXPECT_EQ(GetSurface(shared, 1), GetSurface(m, 1));
        VertexCoords(surf(shared), 0, 9, 9, 9);
        EXPECT_EQ(VertexX(surf(m), 0), 9);
        EXPECT_EQ(VertexX(surf(copied), 0), -1);
        EXPECT_EQ(MeshWidth(m), 10);
        // Freeing the original leaves the geometry with the copy.
        FreeEntity(m);
        EXPECT_EQ(CountVertices(surf(shared)), 24);
        // AddMesh of a cube into an empty mesh: one surface, 24 and 12.
        const int32_t e = CreateMesh();
        AddMesh(copied, e);
        AddMesh(copied, e);
        EXPECT_EQ(CountSurfaces(e), 1);
        EXPECT_EQ(CountVertices(surf(e)), 48);
        EXPECT_EQ(TriangleVertex(surf(e), 12, 0), 24);
        // A copy sharing geometry can be added to its original.
        const int32_t twin = CopyEntity(e);
        AddMesh(twin, e);
        EXPECT_EQ(CountVertices(surf(e)), 96);
        EXPECT_EQ(errorOf([&] { AddMesh(e, e); }), "A mesh cannot be added to itself");
    }, SeriousMessages::Expected);
}

TEST(Mesh, VerticesAndSurfaces) {
    run3D([] {
        const int32_t m = CreateMesh();
        const int32_t s = CreateSurface(m);
        EXPECT_EQ(AddVertex(s, 1, 2, 3, 0.25f, 0.5f), 0);
        EXPECT_EQ(AddVertex(s, 0, 0, 0), 1);
        EXPECT_EQ(AddTriangle(s, 0, 1, 1), 0);
        EXPECT_EQ(VertexU(s, 0, 1), 0.25f);
        EXPECT_EQ(VertexW(s, 0), 1);
        EXPECT_EQ(VertexAlpha(s, 0), 1);
        VertexColor(s, 0, 300, -5, 128, 0.5f);
        EXPECT_EQ(VertexRed(s, 0), 255);
        EXPECT_EQ(VertexGreen(s, 0), 0);
        EXPECT_EQ(VertexBlue(s, 0), 128);
        EXPECT_NEAR(VertexAlpha(s, 0), 0.5f, 0.003f);
        VertexTexCoords(s, 1, 0.5f, 0.75f, 1, 1);
        EXPECT_EQ(VertexV(s, 1, 1), 0.75f);
        EXPECT_EQ(VertexV(s, 1, 0), 0);
        // Equal brushes: two surfaces, FindSurface gives the first.
        const int32_t b = CreateBrush(255, 0, 0);
        const int32_t s2 = CreateSurface(m, b);
        const int32_t s3 = CreateSurface(m, b);
        EXPECT_NE(s2, s3);
        EXPECT_EQ(FindSurface(m, b), s2);
        EXPECT_EQ(FindSurface(m, CreateBrush(0, 255, 0)), 0);
        // LightMesh with no range adds to every vertex colour.
        const int32_t c = CreateCube();
        VertexColor(surf(c), 0, 100, 0, 0);
        LightMesh(c, 100, 50, 0);
        EXPECT_EQ(VertexRed(surf(c), 0), 200);
        EXPECT_EQ(VertexGreen(surf(c), 0), 50);
        ClearSurface(s, 1, 0);
        EXPECT_EQ(CountVertices(s), 0);
        EXPECT_EQ(CountTriangles(s), 1);
    });
}

TEST(Mesh, BrushesCopyOnWriteAndMerge) {
    run3D([] {
        const int32_t b = CreateBrush(255, 128, 0);
        const int32_t m = CreateCube();
        PaintMesh(m, b);
        const int records = brushRecordsInUse();
        const int32_t got = GetSurfaceBrush(surf(m));
        CopyEntity(m);
        EXPECT_EQ(brushRecordsInUse(), records);  // everyone shares one record
        BrushColor(b, 0, 0, 255);
        EXPECT_EQ(brushOf(got).red(), 1.0f);  // the surface kept its colour
        EXPECT_EQ(brushOf(b).blue(), 1.0f);
        // Merge: colours multiply, alpha multiplies, shininess adds, a set
        // model blend wins, fx combine.
        Brush surface, model;
        surface.setColor(1, 0.5f, 0.5f);
        surface.setAlpha(0.5f);
        surface.setFX(1);
        surface.setBlend(3);
        model.setColor(0.5f, 1, 0.5f);
        model.setAlpha(0.5f);
        model.setShininess(0.25f);
        model.setFX(16);
        const Brush merged = Brush::merge(surface, model);
        EXPECT_EQ(merged.red(), 0.5f);
        EXPECT_EQ(merged.blue(), 0.25f);
        EXPECT_EQ(merged.alpha(), 0.25f);
        EXPECT_EQ(merged.shininess(), 0.25f);
        EXPECT_EQ(merged.blend(), 3);
        EXPECT_EQ(merged.fx(), 17);
        EXPECT_EQ(merged.effectiveBlend(), 3);
        EXPECT_EQ(surface.red(), 1.0f);  // inputs unchanged
        // Effective blend: alpha below 1 or fx 32 blend, else opaque.
        Brush plain;
        EXPECT_EQ(plain.effectiveBlend(), 0);
        plain.setAlpha(0.99f);
        EXPECT_EQ(plain.effectiveBlend(), 1);
        plain.setAlpha(1);
        plain.setFX(32);
        EXPECT_EQ(plain.effectiveBlend(), 1);
        // Entity properties land on the model's brush.
        EntityColor(m, 255, 0, 0);
        EntityAlpha(m, 0.5f);
        const int32_t eb = GetEntityBrush(m);
        EXPECT_EQ(brushOf(eb).green(), 0.0f);
        EXPECT_EQ(brushOf(eb).alpha(), 0.5f);
        // Freed brushes are gone; ClearWorld frees the rest.
        FreeBrush(got);
        EXPECT_EQ(errorOf([&] { BrushAlpha(got, 1); }), "Brush does not exist");
        ClearWorld(0, 1, 0);
        EXPECT_EQ(errorOf([&] { BrushAlpha(b, 1); }), "Brush does not exist");
        EXPECT_EQ(CountSurfaces(m), 1);
    }, SeriousMessages::Expected);
}

TEST(Mesh, BadArguments) {
    RecordingSink sink = runGraphics([] {
        EXPECT_EQ(errorOf([] { CreateCube(); }), "3D Graphics mode not set");
        EXPECT_EQ(errorOf([] { CreateBrush(); }), "3D Graphics mode not set");
        Graphics3D(64, 64, 0, 2);
        const int32_t m = CreateCube();
        const int32_t p = CreatePivot();
        EXPECT_EQ(errorOf([&] { MeshWidth(p); }), "Entity is not a mesh");
        EXPECT_EQ(errorOf([&] { MeshWidth(999999); }), "Entity does not exist");
        EXPECT_EQ(errorOf([&] { GetEntityBrush(p); }), "Entity is not a model");
        EXPECT_EQ(errorOf([&] { GetSurface(m, 0); }), "Surface Index out of range");
        EXPECT_EQ(errorOf([&] { GetSurface(m, 2); }), "Surface Index out of range");
        EXPECT_EQ(errorOf([] { CreateSphere(1); }), "Illegal number of segments");
        EXPECT_EQ(errorOf([] { CreateCylinder(101); }), "Illegal number of segments");
        EXPECT_EQ(errorOf([] { CreateCone(2); }), "Illegal number of segments");
        EXPECT_EQ(errorOf([&] { PaintMesh(m, 12345678); }), "Brush does not exist");
        EXPECT_EQ(errorOf([&] { EntityTexture(m, 12345678); }), "Texture does not exist");
        EXPECT_EQ(errorOf([&] { VertexX(surf(m), 24); }), "Vertex index out of range");
        EXPECT_EQ(errorOf([&] { VertexCoords(surf(m), -1, 0, 0, 0); }), "Vertex index out of range");
        EXPECT_EQ(errorOf([&] { VertexU(surf(m), 0, 2); }), "Texture coordinate set out of range");
        EXPECT_EQ(errorOf([&] { CountVertices(m); }), "Surface does not exist");
        // A surface holds at most 65536 vertices.
        const int32_t s = CreateSurface(CreateMesh());
        for (int i = 0; i < 65536; ++i) AddVertex(s, 0, 0, 0);
        EXPECT_EQ(errorOf([&] { AddVertex(s, 0, 0, 0); }), "Too many vertices in surface");
        EXPECT_EQ(CountVertices(s), 65536);
        // Loading: missing files, no extension, an unknown one: all 0.
        for (const char* f : {"model.k3d", "model", "model.xyz", "missing.x"})
            EXPECT_EQ(LoadMesh(Str(f).release()), 0) << f;
        EXPECT_EQ(LoadAnimMesh(Str("a.3ds").release()), 0);
    });
    // Without debug mode a bad index changes nothing and reads 0.
    runGraphicsQuiet([] {
        Graphics3D(64, 64, 0, 2);
        const int32_t s = surf(CreateCube());
        VertexCoords(s, 24, 1, 1, 1);
        VertexColor(s, 1000, 1, 1, 1);
        EXPECT_EQ(VertexX(s, 24), 0);
        EXPECT_EQ(TriangleVertex(s, 12, 0), 0);
        EXPECT_EQ(CountVertices(s), 24);
    });
}
