// tests/engine3d/collision/sweep_test.cpp: the swept-sphere primitives and
// the collider tree against a brute-force oracle that samples the sweep
// densely and measures the distance to the obstacle in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "engine3d/collision/collider.h"
#include "engine3d/collision/collision.h"
#include "test_geometry.h"

namespace {

// The oracle calculates in double so that its own rounding stays far below the tolerances used to
// judge the float code.
struct D3 {
    double x, y, z;
};
D3 d3(const Vector3& v) { return {v.x, v.y, v.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotd(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double lend(D3 a) { return std::sqrt(dotd(a, a)); }

// Closest point of triangle abc to p (regions of the triangle's Voronoi
// diagram, tested in turn).
D3 closestOnTriangle(D3 p, D3 a, D3 b, D3 c) {
    // d1 to d6 are the dot products of edges ab and ac with p as seen from a, b and c. Their signs
    // tell which region p projects into.
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dotd(ab, ap), d2 = dotd(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const D3 bp = p - b;
    const double d3_ = dotd(ab, bp), d4 = dotd(ac, bp);
    if (d3_ >= 0 && d4 <= d3_) return b;
    const double vc = d1 * d4 - d3_ * d2;
    // d1 - d3_ equals the squared length of ab, so the quotient is the position along the edge.
    // With ab 4 long and p level with a point 1 from a, d1 = 4 and d3_ = -12, giving 4 / 16 =
    // 0.25.
    if (vc <= 0 && d1 >= 0 && d3_ <= 0) return a + ab * (d1 / (d1 - d3_));
    const D3 cp = p - c;
    const double d5 = dotd(ab, cp), d6 = dotd(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3_ * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3_) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3_) / ((d4 - d3_) + (d5 - d6)));
    // With corners and edges ruled out, p projects inside. va, vb and vc are the unscaled weights
    // of a, b and c; their sum is zero only for a triangle without area, which must not be passed
    // in.
    const double denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// A shape for the oracle: the closest point of the obstacle to p.
using Closest = std::function<D3(D3)>;

// One sweep: the centre is at P + V * t for t from 0 to 1, with radius r.
struct OracleCase {
    Vector3 P, V;
    float r;
};

// Checks one sweep: the first sampled time the sphere touches the shape
// must match the test's time, and a contact the sampling missed must be a
// graze (the sphere just touching at the reported time).
void checkAgainstOracle(const OracleCase& c, const Closest& closest, bool hit, const Collision& got) {
    // Both ends are sampled. A motion 12 units long is checked every 0.003 units, well under the
    // smallest radius in kRadii.
    constexpr int kSteps = 4000;
    const D3 P = d3(c.P), V = d3(c.V);
    int first = -1;
    for (int k = 0; k <= kSteps; ++k) {
        const D3 centre = P + V * (double(k) / kSteps);
        if (lend(centre - closest(centre)) <= c.r) {
            first = k;
            break;
        }
    }
    // Dividing by the length of V turns a distance error of 0.001 into a time error. For a length
    // of 10 the tolerance is 0.0002; the max keeps short motions from inflating it.
    const double step = 1.0 / kSteps, tol = 1e-3 / std::max(1.0, lend(V)) + 1e-4;
    SCOPED_TRACE(testing::Message() << "P " << c.P.x << "," << c.P.y << "," << c.P.z << " V " << c.V.x << ","
                                    << c.V.y << "," << c.V.z << " r " << c.r);
    if (first >= 0) {
        ASSERT_TRUE(hit);
        // The true contact lies between the last clear sample and the first touching one. With
        // first = 1000 the time must be within 0.24975 to 0.25, widened by tol.
        EXPECT_GE(got.time, (first - 1) * step - tol);
        EXPECT_LE(got.time, first * step + tol);
    }
    // A reported hit is checked further even if no sample touched, since a graze can fall between
    // two samples.
    if (!hit) return;
    const D3 centre = P + V * double(got.time);
    const D3 q = closest(centre);
    const double dist = lend(centre - q);
    EXPECT_NEAR(dist, c.r, 2e-3 * std::max(1.0, double(c.r)));
    // The normal must point from the closest point to the centre. At almost zero distance that
    // direction is undefined, so it is not compared.
    if (dist > 1e-4) {
        const D3 n = (centre - q) * (1 / dist);
        EXPECT_NEAR(got.normal.x, n.x, 2e-2);
        EXPECT_NEAR(got.normal.y, n.y, 2e-2);
        EXPECT_NEAR(got.normal.z, n.z, 2e-2);
    }
}

// Draws from a cube, not a ball, so the length can reach range times the square root of 3.
Vector3 randomVector(std::mt19937& rng, float range) {
    std::uniform_real_distribution<float> u(-range, range);
    return {u(rng), u(rng), u(rng)};
}

// Rounds pick a radius by n % 3 and the aim by n % 2, so six rounds in a row pair each radius with
// both kinds of aim.
const float kRadii[] = {0.0140625f, 0.25f, 1.0f};

}  // namespace

TEST(Sweep, TriangleMatchesOracle) {
    // A fixed seed repeats the same cases on each run, so a failure can be reproduced.
    std::mt19937 rng(7);
    int hits = 0;
    for (int n = 0; n < 400; ++n) {
        const Vector3 a = randomVector(rng, 2), b = randomVector(rng, 2), c = randomVector(rng, 2);
        const Vector3 normal = normalize(cross(b - a, c - a));
        const float r = kRadii[n % 3];
        OracleCase oc{randomVector(rng, 4), randomVector(rng, 6), r};
        // The factor 1.5 carries the sweep past its target, which is reached at time 1 / 1.5,
        // about 0.67, rather than right at the end.
        if (n % 2) oc.V = ((a + b + c) / 3 + randomVector(rng, 1.5f) - oc.P) * 1.5f;  // aimed near it
        // Start clear of the triangle on its front side.
        if (dot(normal, oc.P - a) <= r + 0.01f) continue;
        // The oracle knows no front or back, so starts behind the triangle were skipped: it would
        // report contacts there that a one-sided test leaves out.
        Collision got;
        const bool hit = sweepTriangle(oc.P, oc.V, r, a, b, c, got);
        hits += hit;
        checkAgainstOracle(oc, [&](D3 p) { return closestOnTriangle(p, d3(a), d3(b), d3(c)); }, hit, got);
    }
    EXPECT_GT(hits, 20);  // the table exercises contacts, not only misses
}

TEST(Sweep, SphereAndBoxMatchOracle) {
    std::mt19937 rng(11);
    int hits = 0;
    for (int n = 0; n < 300; ++n) {
        const float r = kRadii[n % 3];
        OracleCase oc{randomVector(rng, 5), randomVector(rng, 8), r};
        if (n % 2) oc.V = (randomVector(rng, 1.5f) - oc.P) * 1.5f;  // aimed near the middle
        // Sphere of radius 1.5 at c.
        const Vector3 centre = randomVector(rng, 1);
        const D3 cd = d3(centre);
        // Gives the nearest point of the sphere's skin, not of its solid inside. It has no answer
        // at the centre, but a sweep from outside touches the skin before getting there.
        auto sphere = [&](D3 p) { return cd + (p - cd) * (1.5 / lend(p - cd)); };
        // Distance to the skin alone would let through starts deep inside: 1 unit from the centre
        // is 0.5 from the skin, more than r = 0.25 needs. The second condition rejects those.
        if (lend(d3(oc.P) - sphere(d3(oc.P))) > r + 0.01 && lend(d3(oc.P) - cd) > 1.5) {
            Collision got;
            const bool hit = sweepSphere(oc.P, oc.V, r, centre, 1.5f, got);
            hits += hit;
            checkAgainstOracle(oc, sphere, hit, got);
        }
        // A turned, moved and scaled box; the scale must not count.
        Transform frame = composeTransform(randomVector(rng, 1),
                                           normalize(Quat(1, randomVector(rng, 1))), Vector3{2, 3, 0.5f});
        // The bounds are uneven, most of all in z, so a mirrored axis or swapped bound would
        // change the result.
        const Vector3 lo{-1, -0.5f, -1.5f}, hi{1, 0.5f, 0.25f};
        // Normalizing drops the scale of 2, 3 and 0.5 and keeps the turned axes. sweepBox gets the
        // scaled frame and must still agree.
        const Matrix3 rows{normalize(frame.basis.i), normalize(frame.basis.j), normalize(frame.basis.k)};
        auto box = [&](D3 p) {
            const D3 rel = p - d3(frame.position);
            const D3 axes[3] = {d3(rows.i), d3(rows.j), d3(rows.k)};
            D3 out = d3(frame.position);
            for (int i = 0; i < 3; ++i) {
                // Clamping each coordinate along the box's axes gives the closest point: 0.9 on
                // the third axis becomes 0.25. A point inside stays itself, at distance 0, so the
                // check on the start also rejects starts inside.
                const double x = std::clamp(dotd(rel, axes[i]), double(lo[i]), double(hi[i]));
                out = out + axes[i] * x;
            }
            return out;
        };
        const D3 start = d3(oc.P);
        if (lend(start - box(start)) > r + 0.01) {
            Collision got;
            const bool hit = sweepBox(oc.P, oc.V, r, lo, hi, frame, got);
            hits += hit;
            checkAgainstOracle(oc, box, hit, got);
        }
    }
    EXPECT_GT(hits, 40);
}

// The tree must find exactly what testing every triangle finds, also with
// the geometry turned, scaled and moved.
TEST(Sweep, ColliderTreeFindsWhatEveryTriangleFinds) {
    std::mt19937 rng(3);
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;
    // Small triangles scattered over a wide cube leave the tree much to rule out. The 1800
    // positions fit 16-bit indices.
    for (int t = 0; t < 600; ++t) {
        const Vector3 centre = randomVector(rng, 20);
        for (int v = 0; v < 3; ++v) {
            indices.push_back(uint16_t(positions.size()));
            positions.push_back(centre + randomVector(rng, 1.5f));
        }
    }
    Collider collider;
    collider.addSurface(42, positions, indices);
    collider.build();
    // No triangle was dropped as unusable, so the collider's numbers match t in the loop below.
    EXPECT_EQ(collider.triangleCount(), 600u);
    const Transform placed = composeTransform({3, -2, 1}, quatFromEulerDegrees(20, 35, -10), {1.5f, 0.75f, 1});
    int hits = 0;
    for (int n = 0; n < 300; ++n) {
        const Vector3 P = randomVector(rng, 25);
        const Vector3 V = n % 2 ? randomVector(rng, 12) : (randomVector(rng, 20) - P) * 1.2f;
        const float r = kRadii[n % 3];
        // brute is carried through all 600 triangles. sweepTriangle accepts a contact only if it
        // is earlier than the one already held, so the last success names the nearest triangle.
        Collision tree, brute;
        const bool treeHit = collider.collide(P, V, r, tree, placed);
        int bestIndex = -1;
        for (int t = 0; t < 600; ++t) {
            const Vector3 a = transformPoint(placed, positions[3 * t]), b = transformPoint(placed, positions[3 * t + 1]),
                          c = transformPoint(placed, positions[3 * t + 2]);
            if (sweepTriangle(P, V, r, a, b, c, brute)) bestIndex = t;
        }
        ASSERT_EQ(treeHit, bestIndex >= 0);
        if (!treeHit) continue;
        ++hits;
        // Exact equality is intended: the tree must reach the same float result as sweeping the
        // transformed corners, so calculating in another space could break this.
        EXPECT_EQ(tree.time, brute.time);
        EXPECT_EQ(tree.surface, 42);
        EXPECT_EQ(tree.triangle, bestIndex);
    }
    EXPECT_GT(hits, 30);
}

// On level-like geometry (a rolling grid of shared edges, boxes standing on
// it) the tree's cheap rejects must drop nothing: the same contact as
// testing every triangle in turn, for movers falling, resting on the floor
// and sliding along it (contacts just before the start), grazing walls and
// picks, with the geometry placed as an ellipsoid mover sees it.
TEST(Sweep, ColliderTreeFindsWhatEveryTriangleFindsOnALevel) {
    TestSurface ground, boxes;
    ground.handle = 1;
    boxes.handle = 2;
    auto height = [](float x, float z) { return 0.4f * std::sin(x * 0.7f) * std::cos(z * 0.5f); };
    for (int z = 0; z < 24; ++z)
        for (int x = 0; x < 24; ++x) {
            auto p = [&](int gx, int gz) { return Vector3{float(gx), height(float(gx), float(gz)), float(gz)}; };
            ground.quad(p(x, z), p(x, z + 1), p(x + 1, z + 1), p(x + 1, z));
        }
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> where(1, 21), unit(0, 1);
    for (int b = 0; b < 12; ++b) {
        const float x = where(rng), z = where(rng);
        boxes.box({x, height(x, z) - 0.5f, z}, {x + 1 + 2 * unit(rng), height(x, z) + 2 * unit(rng), z + 0.5f});
    }
    const TestSurface* surfaces[] = {&ground, &boxes};
    Collider collider;
    for (const TestSurface* s : surfaces) collider.addSurface(s->handle, s->positions, s->indices);

    struct Found {
        bool hit = false;
        Collision c;
    };
    auto everyTriangle = [&](const Vector3& P, const Vector3& V, float r, const Transform& placed, int onlySurface,
                             int onlyTriangle) {
        Found f;
        for (const TestSurface* s : surfaces)
            for (size_t t = 0; t * 3 < s->indices.size(); ++t) {
                if (onlySurface && (s->handle != onlySurface || int(t) != onlyTriangle)) continue;
                auto at = [&](int k) { return transformPoint(placed, s->positions[s->indices[3 * t + k]]); };
                if (sweepTriangle(P, V, r, at(0), at(1), at(2), f.c)) {
                    f.hit = true;
                    f.c.surface = s->handle;
                    f.c.triangle = int32_t(t);
                }
            }
        return f;
    };

    const Transform placings[] = {
        Transform{},
        composeTransform({}, Quat{}, {1, 0.5f, 1}),  // an ellipsoid twice as tall as wide
        composeTransform({-4, 1, 3}, quatFromEulerDegrees(10, 30, -5), {1.25f, 0.8f, 1.25f}),
    };
    // Sweeps relative to a random point of the floor (ground at y 0 before
    // the rolling height).
    struct Kind {
        const char* what;
        float r;
        Vector3 offset, motion;  // start above the floor point, and the motion
    };
    const Kind kinds[] = {
        {"falling", 0.5f, {0, 2, 0}, {0.3f, -3, 0.2f}},
        {"resting and sliding", 0.5f, {0, 0.4996f, 0}, {0.6f, -0.05f, 0.3f}},
        {"sliding at rest height", 0.4f, {0, 0.4f, 0}, {-0.4f, -0.02f, 0.7f}},
        {"walking into walls", 0.5f, {0, 1, 0}, {3, -0.2f, 1}},
        {"small sphere grazing", 0.05f, {0, 0.06f, 0}, {2, -0.011f, -1}},
        {"pick straight down", 0, {0, 5, 0}, {0, -10, 0}},
        {"pick slanted", 0, {0, 3, 0}, {4, -5, -3}},
        {"pick along the floor", 0, {0, 0.0005f, 0}, {5, -0.001f, 2}},
        {"thick pick", 1.5f, {0, 6, 0}, {1, -12, 1}},
    };
    for (const Kind& k : kinds)
        for (const Transform& placed : placings) {
            int hits = 0;
            for (int n = 0; n < 150; ++n) {
                const float x = where(rng), z = where(rng);
                const Vector3 P = transformPoint(placed, Vector3{x, height(x, z), z}) + k.offset;
                const Vector3 V = k.motion * (0.5f + unit(rng));
                Collision tree;
                const bool treeHit = collider.collide(P, V, k.r, tree, placed);
                const Found all = everyTriangle(P, V, k.r, placed, 0, 0);
                // A grazing contact far before the start (the plane's
                // crossing projected back along a motion nearly parallel
                // to it) is only found when the sweep itself reaches the
                // triangle's node; one just before the start, as a mover
                // resting on the floor has, always is.
                if (all.hit && all.c.time * length(V) < -0.05f && !(treeHit && tree.time == all.c.time)) continue;
                ASSERT_EQ(treeHit, all.hit) << k.what << " #" << n;
                if (!treeHit) continue;
                ++hits;
                EXPECT_EQ(tree.time, all.c.time) << k.what << " #" << n;
                if (tree.surface == all.c.surface && tree.triangle == all.c.triangle) {
                    EXPECT_EQ(tree.normal, all.c.normal) << k.what << " #" << n;
                } else {
                    // Only a tie (a shared corner or edge) may be broken the
                    // other way.
                    const Found alone = everyTriangle(P, V, k.r, placed, tree.surface, tree.triangle);
                    EXPECT_TRUE(alone.hit && alone.c.time == tree.time && alone.c.normal == tree.normal)
                        << k.what << " #" << n;
                }
            }
            EXPECT_GE(hits, 5) << k.what;
        }
}

TEST(Sweep, BadInputNeverHitsOrPoisons) {
    const Vector3 a{-1, 0, -1}, b{-1, 0, 1}, c{1, 0, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct {
        const char* what;
        Vector3 P, V, a, b, c;
        float r;
        // Switched off for the two degenerate triangles, whose corner a is still a sound sphere
        // centre.
        bool sphereToo = true;  // the same sweep must miss a sphere at a
    } cases[] = {
        {"collinear triangle", {0, 1, 0}, {0, -2, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0.5f, false},
        {"repeated corner", {0, 1, 0}, {0, -2, 0}, a, a, c, 0.5f, false},
        {"NaN start", {nan, 1, 0}, {0, -2, 0}, a, b, c, 0.5f},
        {"NaN direction", {0, 1, 0}, {0, nan, 0}, a, b, c, 0.5f},
        {"NaN corner", {0, 1, 0}, {0, -2, 0}, {nan, 0, 0}, b, c, 0.5f},
        {"infinite direction", {0, 1, 0}, {0, -inf, 0}, a, b, c, 0.5f},
        {"zero motion", {0, 0.2f, 0}, {0, 0, 0}, a, b, c, 0.5f},
        {"NaN radius", {0, 1, 0}, {0, -2, 0}, a, b, c, nan, false},
    };
    for (auto& k : cases) {
        Collision best;
        EXPECT_FALSE(sweepTriangle(k.P, k.V, k.r, k.a, k.b, k.c, best)) << k.what;
        if (k.sphereToo) {
            EXPECT_FALSE(sweepSphere(k.P, k.V, k.r, k.a, 1, best)) << k.what;
        }
        // A miss must leave the time at 1. This also catches a NaN written into the record, as NaN
        // equals nothing.
        EXPECT_EQ(best.time, 1) << k.what;
    }
    // A sweep of huge but finite length still finds the floor, early.
    Collision best;
    // The contact is at 0.5 / 1e30 = 5e-31, which a float can hold, while the square of 1e30
    // overflows it.
    EXPECT_TRUE(sweepTriangle({-0.5f, 1, 0.5f}, {0, -1e30f, 0}, 0.5f, a, b, c, best));
    EXPECT_TRUE(std::isfinite(best.time));
    EXPECT_EQ(best.normal, Vector3(0, 1, 0));

    // The collider leaves out what cannot be hit and ignores bad indices.
    Collider collider;
    const Vector3 positions[] = {a, b, c, {0, 0, 0}, {nan, 0, 0}};
    // In order: a good triangle, a repeated corner, a NaN corner, an index beyond the five
    // positions, and a leftover index that completes no triangle.
    const uint16_t indices[] = {0, 1, 2, 0, 0, 2, 0, 1, 4, 0, 1, 9, 3};
    collider.addSurface(1, positions, indices);
    EXPECT_EQ(collider.triangleCount(), 1u);
    Collision c2;
    EXPECT_FALSE(collider.collide({nan, 1, 0}, {0, -2, 0}, 0.5f, c2, Transform{}));
    // A basis of zeros flattens the geometry to a point, leaving nothing to hit.
    EXPECT_FALSE(collider.collide({0, 1, 0}, {0, -2, 0}, 0.5f, c2, Transform{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {}}));
    EXPECT_TRUE(collider.collide({-0.5f, 1, 0.5f}, {0, -2, 0}, 0.5f, c2, Transform{}));
    EXPECT_EQ(c2.triangle, 0);
}

// Positions taken from inside larger vertex records give the same contacts.
TEST(Sweep, ColliderReadsStridedVertexRecords) {
    struct Vertex {
        float u;
        Vector3 position;
        float v[3];
    };
    const Vertex records[] = {{0, {-1, 0, -1}, {}}, {0, {-1, 0, 1}, {}}, {0, {1, 0, 1}, {}}, {0, {1, 0, -1}, {}}};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    Collider collider;
    // The pointer starts at the first position and the stride leads to the next, skipping the
    // other fields of each record.
    collider.addSurface(9, &records[0].position, 4, sizeof(Vertex), indices);
    Collision best;
    // The start has x greater than z, which places it over the second triangle. Contact comes at
    // (2 - 0.5) / 4 = 0.375.
    ASSERT_TRUE(collider.collide({0.5f, 2, -0.5f}, {0, -4, 0}, 0.5f, best, Transform{}));
    EXPECT_FLOAT_EQ(best.time, 0.375f);
    EXPECT_EQ(best.surface, 9);
    EXPECT_EQ(best.triangle, 1);
}
