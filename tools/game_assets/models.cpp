// tools/game_assets/models.cpp: the game's models written as K3D files:
// the four characters (a root with rigid, named body parts animated by
// keys, in one timeline that the character files cut into sequences), the
// rescue bubble, era decorations, boards and obstacle meshes.
#include <cmath>
#include <cstdio>
#include <functional>

#include "core/maths/angles.h"
#include "loaders/k3d_writer.h"
#include "tools/game_assets/gamedata.h"

namespace gamedata {

using kvload::BrushDesc;
using kvload::K3dNode;
using kvload::K3dScene;
using kvload::Key;
using kvload::Vertex;

namespace {

// Serves for points, directions and half sizes alike. addTri depends on the operand order of sub
// and cross: swapping it would turn every computed face direction around.
struct V3 {
    float x, y, z;
};
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Appends a material and returns its index, which means something only within this scene. The
// colour's own top byte is ignored; opacity comes from alpha alone, so a caller that wants a
// see-through brush without a picture must also pass the shininess and -1 for the texture.
int addBrush(K3dScene& s, Argb c, float shininess = 0.2f, int texture = -1, float alpha = 1.0f, int fx = 0) {
    BrushDesc b;
    b.r = float((c >> 16) & 255) / 255, b.g = float((c >> 8) & 255) / 255, b.b = float(c & 255) / 255;
    b.a = alpha;
    b.shininess = shininess;
    b.fx = fx;
    b.textures[0] = texture;
    s.brushes.push_back(b);
    return int(s.brushes.size()) - 1;
}

// Records the file name and returns the index to hand to addBrush. The picture itself is written
// separately, by bubbleModel and boards, into the folder of the model that names it.
int addTexture(K3dScene& s, const std::string& file) {
    kvload::TextureDesc t;
    t.file = file;
    t.flags = 1 | 8;  // colour, mipmapped
    s.textures.push_back(t);
    return int(s.textures.size()) - 1;
}

// The flags match what vert fills in: a normal and one pair of texture coordinates per vertex.
// Shapes that are added to the node must therefore go through vert.
K3dNode meshNode(const std::string& name) {
    K3dNode n;
    n.name = name;
    n.hasMesh = true;
    n.normals = true;
    n.coordSets = 1;
    return n;
}

// Triangles of one brush in a node; each is wound so that its face points
// along its vertices' normals (the engine draws clockwise faces).
kvload::K3dNode::Triangles& tris(K3dNode& n, int brush) {
    // Keeps one triangle list per brush, so shapes sharing a material in a node end up in the same
    // list. The returned reference can dangle once another list is added, which is why addTri asks
    // for it anew each time.
    for (auto& t : n.triangles)
        if (t.brush == brush) return t;
    n.triangles.push_back({brush, {}});
    return n.triangles.back();
}

// Compares the cross product of two edges with the sum of the three vertex normals and swaps b and
// c if they disagree. For a (0,0,0), b (0,0,1), c (1,0,0) the cross product is (0,1,0), so with
// upward normals the order stays. Callers may thus pass corners in either order, but the vertices
// must already carry outward normals. Only the sign matters, so the sum is not normalised.
void addTri(K3dNode& n, int brush, uint32_t a, uint32_t b, uint32_t c) {
    const Vertex &va = n.vertices[a], &vb = n.vertices[b], &vc = n.vertices[c];
    const V3 face = cross(sub({vb.x, vb.y, vb.z}, {va.x, va.y, va.z}), sub({vc.x, vc.y, vc.z}, {va.x, va.y, va.z}));
    const V3 normal = {va.nx + vb.nx + vc.nx, va.ny + vb.ny + vc.ny, va.nz + vb.nz + vc.nz};
    auto& t = tris(n, brush).indices;
    if (dot(face, normal) >= 0)
        t.insert(t.end(), {a, b, c});
    else
        t.insert(t.end(), {a, c, b});
}

// Takes a normal of any length and stores it with length 1; the ellipsoids and cones rely on that.
// A zero normal skips the division and leaves the vertex's initial values. The returned index
// stays valid because vertices are only ever appended.
uint32_t vert(K3dNode& n, V3 p, V3 nr, float u = 0, float v = 0) {
    Vertex x;
    x.x = p.x, x.y = p.y, x.z = p.z;
    const float l = std::sqrt(dot(nr, nr));
    if (l > 0) x.nx = nr.x / l, x.ny = nr.y / l, x.nz = nr.z / l;
    x.u0 = u, x.v0 = v;
    n.vertices.push_back(x);
    return uint32_t(n.vertices.size() - 1);
}

// An axis-aligned box; the top face may take its own brush (a textured top
// on a coloured block). UVs repeat every `tile` units.
void box(K3dNode& n, V3 c, V3 half, int brush, int topBrush = -1, float tile = 0) {
    // Each row gives the two axes spanning a face and then the axis it looks along; the pairs are
    // the z, x and y faces, positive side first. Every face gets four vertices of its own, since
    // corners shared between faces would need one normal for three directions and shade the edges
    // round.
    static const int kAxes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        const int a = kAxes[f][0], b = kAxes[f][1], d = kAxes[f][2];
        const float sgn = f % 2 ? -1.0f : 1.0f;
        float hv[3] = {half.x, half.y, half.z}, cv[3] = {c.x, c.y, c.z};
        uint32_t idx[4];
        for (int k = 0; k < 4; ++k) {
            float p[3], nr[3] = {0, 0, 0};
            // The corners go round the rim: (-,-), (+,-), (+,+), (-,+). That order lets the two
            // triangles 0-1-2 and 0-2-3 fill the face without overlapping. On the negative sides
            // the winding comes out reversed and addTri puts it right.
            const float sa = (k == 1 || k == 2) ? 1.0f : -1.0f, sb = k >= 2 ? 1.0f : -1.0f;
            p[d] = cv[d] + sgn * hv[d];
            p[a] = cv[a] + sa * hv[a];
            p[b] = cv[b] + sb * hv[b];
            nr[d] = sgn;
            // Without a tile size each face shows the picture once, 0 to 1. With one, the top
            // takes u from z and v from x in model units: half sizes of 10 and a tile of 10 give
            // -1 to 1, two repeats each way.
            const float u = tile > 0 ? p[a == 1 ? b : a] / tile : (sa + 1) / 2;
            const float v = tile > 0 ? p[a == 1 ? d : (b == 1 ? d : b)] / tile : (sb + 1) / 2;
            idx[k] = vert(n, {p[0], p[1], p[2]}, {nr[0], nr[1], nr[2]}, u, v);
        }
        // Only the face looking along +y can take the second brush; the bottom keeps the main one.
        // A topBrush of -1 means the whole box has one material.
        const int br = (d == 1 && sgn > 0 && topBrush >= 0) ? topBrush : brush;
        addTri(n, br, idx[0], idx[1], idx[2]);
        addTri(n, br, idx[0], idx[2], idx[3]);
    }
}

// An ellipsoid of `seg` segments around and seg/2 rings.
void sphere(K3dNode& n, V3 c, V3 r, int brush, int seg = 12) {
    // The node may already hold other shapes, so indices count from the present end of its vertex
    // list. With 12 segments there are 6 bands and 7 rows of 13 vertices; the thirteenth repeats
    // the first position with u = 1, so that the picture does not run backwards across the seam.
    const uint32_t base = uint32_t(n.vertices.size());
    const int rings = seg / 2;
    for (int i = 0; i <= rings; ++i) {
        const float phi = kPi * i / rings;
        for (int j = 0; j <= seg; ++j) {
            const float th = 2 * kPi * j / seg;
            const V3 d = {std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
            // Dividing the direction by the radii gives the true normal of a stretched ball; the
            // plain direction would be right only for equal radii. No radius may be zero.
            vert(n, {c.x + d.x * r.x, c.y + d.y * r.y, c.z + d.z * r.z}, {d.x / r.x, d.y / r.y, d.z / r.z},
                 float(j) / seg, float(i) / rings);
        }
    }
    // At the poles a whole row falls on one point, so one triangle of each quad would have no area
    // and is left out. With 12 segments that makes 12 in each end band and 24 in each of the 4
    // between, 120 in all.
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < seg; ++j) {
            const uint32_t a = base + i * (seg + 1) + j, b = a + 1, d = a + seg + 1, e = d + 1;
            if (i > 0) addTri(n, brush, a, b, e);
            if (i < rings - 1) addTri(n, brush, a, e, d);
        }
}

// A cylinder or cone along +Y from y0 to y1, capped.
void cylinder(K3dNode& n, V3 c, float r0, float r1, float height, int brush, int seg = 12) {
    // c is the centre of the lower end, not the middle of the body, and r0 is the radius there.
    // The height must not be zero, because the slope divides by it.
    const uint32_t base = uint32_t(n.vertices.size());
    // The vertical part of the side normal. A straight cylinder gets 0, a shape narrowing upwards
    // a positive value: radius 1.9 to 0 over a height of 3 gives about 0.63. A shape widening
    // upwards gets a negative one, so its sides are lit from below.
    const float slope = (r0 - r1) / height;
    for (int j = 0; j <= seg; ++j) {
        const float th = 2 * kPi * j / seg, cx = std::cos(th), cz = std::sin(th);
        vert(n, {c.x + cx * r0, c.y, c.z + cz * r0}, {cx, slope, cz}, float(j) / seg, 1);
        vert(n, {c.x + cx * r1, c.y + height, c.z + cz * r1}, {cx, slope, cz}, float(j) / seg, 0);
    }
    for (int j = 0; j < seg; ++j) {
        // The sides are stored as pairs, lower vertex then upper. Thus a and a + 1 are one edge
        // and a + 2 and a + 3 the next; the extra pair at the end closes the ring.
        const uint32_t a = base + 2 * j;
        addTri(n, brush, a, a + 2, a + 3);
        addTri(n, brush, a, a + 3, a + 1);
    }
    for (int cap = 0; cap < 2; ++cap) {
        const float r = cap ? r1 : r0, y = c.y + (cap ? height : 0);
        // The pointed end of a cone has no cap. The other caps get vertices of their own, because
        // their normals run along the axis while those of the sides point outwards.
        if (r <= 0) continue;
        const V3 nr = {0, cap ? 1.0f : -1.0f, 0};
        const uint32_t centre = vert(n, {c.x, y, c.z}, nr, 0.5f, 0.5f);
        for (int j = 0; j < seg; ++j) {
            const float t0 = 2 * kPi * j / seg, t1 = 2 * kPi * (j + 1) / seg;
            const uint32_t p = vert(n, {c.x + std::cos(t0) * r, y, c.z + std::sin(t0) * r}, nr);
            const uint32_t q = vert(n, {c.x + std::cos(t1) * r, y, c.z + std::sin(t1) * r}, nr);
            addTri(n, brush, centre, p, q);
        }
    }
}

// A torus in the XZ plane.
void torus(K3dNode& n, V3 c, float big, float small, int brush, int seg = 16, int sides = 8) {
    // big is the radius of the tube's centre line and small that of the tube, so the ring reaches
    // big + small from its centre. Both directions store one row more than they have steps, for
    // the seam in the texture coordinates.
    const uint32_t base = uint32_t(n.vertices.size());
    for (int i = 0; i <= seg; ++i) {
        const float a = 2 * kPi * i / seg;
        for (int j = 0; j <= sides; ++j) {
            const float b = 2 * kPi * j / sides;
            const V3 nr = {std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
            vert(n, {c.x + std::cos(a) * (big + small * std::cos(b)), c.y + small * std::sin(b),
                     c.z + std::sin(a) * (big + small * std::cos(b))},
                 nr, float(i) / seg, float(j) / sides);
        }
    }
    for (int i = 0; i < seg; ++i)
        for (int j = 0; j < sides; ++j) {
            const uint32_t a = base + i * (sides + 1) + j, b = a + 1, d = a + sides + 1, e = d + 1;
            addTri(n, brush, a, b, e);
            addTri(n, brush, a, e, d);
        }
}

// Multiplying degrees by pi / 360 gives half the angle in radians, which is what a quaternion
// needs. A yaw of 180 alone becomes pi / 2 and yields about (0, 0, 1, 0); a pitch of 90 alone
// yields about (0.71, 0.71, 0, 0). Only the rotation channel is marked as present.
Key rotKey(float pitch, float yaw, float roll) {
    // Euler angles in degrees to a quaternion (w, x, y, z): yaw about Y,
    // then pitch about X, then roll about Z.
    const float p = pitch * kPi / 360, y = yaw * kPi / 360, r = roll * kPi / 360;
    const float cp = std::cos(p), sp = std::sin(p), cy = std::cos(y), sy = std::sin(y), cr = std::cos(r), sr = std::sin(r);
    Key k;
    k.channels = kvload::kKeyRotation;
    k.rotation[0] = cy * cp * cr + sy * sp * sr;
    k.rotation[1] = cy * sp * cr + sy * cp * sr;
    k.rotation[2] = sy * cp * cr - cy * sp * sr;
    k.rotation[3] = cy * cp * sr - sy * sp * cr;
    return k;
}

// Adds the position channel to a rotation key. The limbs use rotKey instead, so their joints stay
// where the node's own position puts them.
Key posRotKey(V3 p, float pitch, float yaw, float roll) {
    Key k = rotKey(pitch, yaw, roll);
    k.channels |= kvload::kKeyPosition;
    k.position[0] = p.x, k.position[1] = p.y, k.position[2] = p.z;
    return k;
}

// Shared by all builders below and set by makeModels before the first of them runs. A failure
// clears gOk and nothing but the next makeModels sets it again, so the remaining models are still
// tried and each failed one is reported. gOut is joined to names without a separator and must end
// in a slash.
bool gOk = true;
std::string gOut;
void save(const K3dScene& s, const std::string& rel) {
    makeParents(gOut + rel);
    if (!kvload::writeK3dFile(s, gOut + rel)) {
        std::fprintf(stderr, "make_gamedata: cannot write %s\n", (gOut + rel).c_str());
        gOk = false;
    }
}
// Does not call makeParents as save does. obstacles therefore saves a K3D bumper first, which
// makes the folder that the X files go into.
void saveX(const K3dScene& s, const std::string& rel) {
    if (!writeXFile(s, gOut + rel)) {
        std::fprintf(stderr, "make_gamedata: cannot write %s\n", (gOut + rel).c_str());
        gOk = false;
    }
}

// The character timeline (frames), cut into sequences by friends.xml.
struct Clip {
    // Both start and end belong to the clip, so its length is end - start + 1.
    const char* name;
    int start, end;
};
// The clips follow one another without gap or overlap from 0 to 127, and kFrames is the last end
// plus one. A changed boundary has to be changed in friends.xml too, or its sequences would show
// parts of a neighbouring clip.
constexpr Clip kClips[] = {
    {"dance", 0, 19},   {"walk", 20, 35},  {"run", 36, 47},    {"skid", 48, 55},       {"flap", 56, 67},
    {"float", 68, 79},  {"slide", 80, 87}, {"wobble", 88, 103}, {"celebrate", 104, 127},
};
constexpr int kFrames = 128;

// The extra colour goes to the fin, bow, hat band or horns that kind selects. All parts are sized
// in multiples of size, so a character scales as a whole.
struct Look {
    const char* file;
    Argb body, belly, extra;
    float size;  // body radius
    int kind;    // 0 Quillo, 1 Velka, 2 Mr. Tollo, 3 Hulmer
};

// Per-frame pose of the parts for the clip a frame falls in.
struct Pose {
    // bodyY is measured in body radii and added to the resting height; all other values are
    // degrees. The swings are for the right side, and character negates them for the left.
    float bodyY, bodyPitch, bodyRoll, bodyYaw;
    float legSwing, armSwing, armLift;
};

Pose poseAt(int f) {
    Pose p{0, 0, 0, 0, 0, 0, 0};
    for (const Clip& c : kClips) {
        if (f < c.start || f > c.end) continue;
        // Dividing by the clip's length rather than by its last offset keeps t below 1, so a
        // looping clip does not show its first pose twice. Frame 24 of the walk is 4 of 16 frames
        // in: t = 0.25, w = pi / 2, the legs swing 30, the arms -25 and the body rises 0.12 radii.
        const float t = float(f - c.start) / float(c.end - c.start + 1), w = 2 * kPi * t;
        const std::string n = c.name;
        // All the assignments joined by commas depend on the one if; with semicolons instead, the
        // later ones would run for every clip. Sines of w or 2w return to their start at the end
        // of the clip, which makes it loop smoothly.
        if (n == "dance") p.bodyY = 0.1f * std::sin(w * 2), p.bodyRoll = 8 * std::sin(w), p.armLift = 30 + 25 * std::sin(w * 2);
        // The absolute value gives two rises per cycle, one for each step, while the legs go
        // through a single swing.
        if (n == "walk") p.legSwing = 30 * std::sin(w), p.armSwing = -25 * std::sin(w), p.bodyY = 0.12f * std::fabs(std::sin(w));
        if (n == "run") p.legSwing = 50 * std::sin(w), p.armSwing = -45 * std::sin(w), p.bodyPitch = 12, p.bodyY = 0.25f * std::fabs(std::sin(w));
        if (n == "skid") p.bodyPitch = -18, p.legSwing = 35, p.armLift = 60;
        if (n == "flap") p.armLift = 70 + 40 * std::sin(w * 2), p.legSwing = -20, p.bodyY = 0.2f;
        if (n == "float") p.armLift = 80 + 10 * std::sin(w), p.bodyY = 0.1f * std::sin(w);
        if (n == "slide") p.bodyPitch = 30, p.armLift = 90, p.legSwing = -30;
        if (n == "wobble") p.bodyRoll = 20 * std::sin(w * 2), p.armLift = 60 + 50 * std::sin(w * 2);
        // The yaw makes one full turn over the 24 frames, 15 degrees a frame, so the frame after
        // the last would match the first again.
        if (n == "celebrate") p.bodyY = 0.8f * std::fabs(std::sin(w * 2)), p.bodyYaw = 360 * t, p.armLift = 150;
    }
    return p;
}

// Builds the body from overlapping ellipsoids, hangs the limbs on it, then bakes poseAt into one
// key per frame for every moving part. The root carries the length and speed of the animation but
// no mesh.
void character(const Look& look) {
    K3dScene s;
    const int skin = addBrush(s, look.body, 0.5f), belly = addBrush(s, look.belly, 0.3f);
    const int white = addBrush(s, rgb(255, 255, 255), 0.8f), ink = addBrush(s, rgb(30, 25, 45), 0.9f);
    const int extra = addBrush(s, look.extra, 0.4f), feet = addBrush(s, shade(look.body, 0.7f), 0.2f);
    const float r = look.size;
    K3dNode root;
    root.name = look.file;
    root.hasAnim = true;
    root.animFrames = kFrames;
    root.animFps = 30;

    // Faces +Z, the direction the character moves in.
    K3dNode body = meshNode("body");
    body.position[1] = r * 1.1f;
    sphere(body, {0, 0, 0}, {r, r * (look.kind == 3 ? 0.95f : 1.05f), r}, skin, 16);
    sphere(body, {0, -r * 0.25f, r * 0.62f}, {r * 0.62f, r * 0.6f, r * 0.42f}, belly, 12);
    // Each pupil reaches 1.05 r forward and the white behind it 1.0 r, so the pupil shows in front
    // instead of being buried.
    for (int side = -1; side <= 1; side += 2) {
        sphere(body, {side * r * 0.36f, r * 0.35f, r * 0.8f}, {r * 0.26f, r * 0.3f, r * 0.2f}, white, 10);
        sphere(body, {side * r * 0.33f, r * 0.33f, r * 0.97f}, {r * 0.12f, r * 0.14f, r * 0.08f}, ink, 8);
    }
    sphere(body, {0, -r * 0.05f, r * 0.98f}, {r * 0.3f, r * 0.06f, r * 0.05f}, ink, 8);  // smile
    switch (look.kind) {
        case 0:  // Quillo: a fin on top
            cylinder(body, {0, r * 0.85f, -r * 0.1f}, r * 0.35f, 0.0f, r * 0.7f, extra, 8);
            break;
        case 1:  // Velka: a bow
            sphere(body, {-r * 0.35f, r * 1.0f, 0}, {r * 0.35f, r * 0.22f, r * 0.12f}, extra, 8);
            sphere(body, {r * 0.35f, r * 1.0f, 0}, {r * 0.35f, r * 0.22f, r * 0.12f}, extra, 8);
            sphere(body, {0, r * 1.0f, 0}, {r * 0.14f, r * 0.14f, r * 0.14f}, extra, 8);
            break;
        case 2:  // Mr. Tollo: a top hat
            cylinder(body, {0, r * 0.8f, 0}, r * 0.7f, r * 0.7f, r * 0.1f, ink, 12);
            cylinder(body, {0, r * 0.9f, 0}, r * 0.45f, r * 0.45f, r * 0.8f, ink, 12);
            // The band's radius of 0.47 r is slightly more than the crown's 0.45 r; with equal
            // radii the two surfaces would coincide and flicker.
            cylinder(body, {0, r * 0.95f, 0}, r * 0.47f, r * 0.47f, r * 0.15f, extra, 12);
            break;
        case 3:  // Hulmer: horns
            cylinder(body, {-r * 0.5f, r * 0.7f, 0}, r * 0.18f, 0.0f, r * 0.6f, extra, 8);
            cylinder(body, {r * 0.5f, r * 0.7f, 0}, r * 0.18f, 0.0f, r * 0.6f, extra, 8);
            break;
    }
    // limbs: children of the body so they follow it
    K3dNode legs[2], arms[2];
    // A limb's position is its joint, and its ellipsoid is set off from there, so the rotation
    // keys swing it about the hip or shoulder rather than about its own middle.
    for (int i = 0; i < 2; ++i) {
        const float side = i ? 1.0f : -1.0f;
        legs[i] = meshNode(i ? "leg_right" : "leg_left");
        legs[i].position[0] = side * r * 0.45f, legs[i].position[1] = -r * 0.7f;
        sphere(legs[i], {0, -r * 0.3f, r * 0.15f}, {r * 0.3f, r * 0.18f, r * 0.45f}, feet, 10);
        arms[i] = meshNode(i ? "arm_right" : "arm_left");
        arms[i].position[0] = side * r * 0.9f, arms[i].position[1] = 0;
        sphere(arms[i], {side * r * 0.3f, 0, 0}, {r * 0.4f, r * 0.14f, r * 0.25f}, skin, 10);
    }
    for (int f = 0; f < kFrames; ++f) {
        const Pose p = poseAt(f);
        // The key holds the full height, resting height included; the bounce alone would drop the
        // body to the ground. With r = 1, frame 24 of the walk gives 1.1 + 0.12 = 1.22.
        body.keys[f] = posRotKey({0, r * 1.1f + p.bodyY * r, 0}, p.bodyPitch, p.bodyYaw, p.bodyRoll);
        for (int i = 0; i < 2; ++i) {
            const float side = i ? 1.0f : -1.0f;
            // The side factor puts the legs in opposite phase: at frame 24 the right one has 30
            // degrees and the left -30. The arm swing has the opposite sign to the leg swing, so
            // each arm goes with the leg across from it, while the lift is mirrored and moves both
            // arms alike.
            legs[i].keys[f] = rotKey(side * p.legSwing, 0, 0);
            arms[i].keys[f] = rotKey(side * p.armSwing, 0, -side * p.armLift);
        }
    }
    // Nodes are handed over by value, so the order counts: the limbs need all their keys before
    // they join the body, and the body needs its limbs before it joins the root. Later changes to
    // the local nodes would not reach the scene.
    for (int i = 0; i < 2; ++i) {
        body.children.push_back(legs[i]);
        body.children.push_back(arms[i]);
    }
    root.children.push_back(body);
    s.root = root;
    save(s, std::string("models/") + look.file + ".k3d");
}

// A ball of radius 1 with a brush of 45 % opacity, through which whatever is inside stays visible.
void bubbleModel() {
    K3dScene s;
    const int tex = addTexture(s, "bubble_skin.png");
    const int glass = addBrush(s, rgb(200, 240, 255), 1.0f, tex, 0.45f);
    K3dNode n = meshNode("bubble");
    sphere(n, {0, 0, 0}, {1, 1, 1}, glass, 20);
    s.root = n;
    save(s, "models/bubble.k3d");
    Canvas skin(64, 64);
    skin.vgradient(rgb(255, 255, 255), rgb(150, 220, 255));
    // The dots step down three rows per column and wrap at 64, column 22 landing on row 2, which
    // gives three slanted streaks over the gradient.
    for (int i = 0; i < 64; ++i) skin.blend(i, (i * 3) % 64, rgb(255, 200, 255, 120));
    // The call stands before gOk so that the picture is written even after an earlier failure, and
    // the && keeps that failure recorded.
    gOk = writePng(skin, gOut + "models/bubble_skin.png") && gOk;
}

// Decorations: three per era, mesh names "<era>_decN".
void decoration(int e, int k) {
    const Era& er = era(e);
    K3dScene s;
    K3dNode n = meshNode(std::string(er.word) + "_dec" + std::to_string(k));
    const int a = addBrush(s, er.accent, 0.4f), g = addBrush(s, er.ground, 0.3f);
    const int brown = addBrush(s, rgb(150, 100, 60), 0.1f), white = addBrush(s, er.light, 0.6f);
    // Era and number form one key: era 1 with number 3 is 13, and era 0 leaves just the number.
    // Eras 0 and 4 share the tree and the flower but colour them with their own ground and accent.
    // A pair without a case gets a plain ball, so its file still has a mesh.
    switch (e * 10 + k) {
        case 1: case 41:  // tree / bush
            cylinder(n, {0, 0, 0}, 0.6f, 0.4f, 4, brown, 8);
            // The crown spans heights 3 to 7 and the trunk ends at 4, so the trunk's top is hidden
            // inside.
            sphere(n, {0, 5, 0}, {2.4f, 2, 2.4f}, g, 12);
            sphere(n, {1.2f, 4, 0.5f}, {1.5f, 1.2f, 1.5f}, g, 10);
            break;
        case 2:  // boulder
            sphere(n, {0, 1, 0}, {2, 1.4f, 1.7f}, addBrush(s, rgb(170, 160, 150), 0.1f), 10);
            break;
        case 3: case 43:  // flower
            cylinder(n, {0, 0, 0}, 0.15f, 0.15f, 3, g, 6);
            for (int i = 0; i < 5; ++i) {
                const float t = 2 * kPi * i / 5;
                sphere(n, {std::cos(t) * 0.6f, 3.2f, std::sin(t) * 0.6f}, {0.5f, 0.2f, 0.5f}, a, 8);
            }
            sphere(n, {0, 3.3f, 0}, {0.4f, 0.3f, 0.4f}, white, 8);
            break;
        case 11:  // tower
            cylinder(n, {0, 0, 0}, 1.5f, 1.5f, 6, white, 12);
            cylinder(n, {0, 6, 0}, 1.9f, 0, 3, a, 12);
            break;
        case 12:  // barrel
            // Two cones set base to base, 0.9 to 1.0 and back to 0.9, make the bulge at half
            // height.
            cylinder(n, {0, 0, 0}, 0.9f, 1.0f, 1, brown, 12);
            cylinder(n, {0, 1, 0}, 1.0f, 0.9f, 1, brown, 12);
            break;
        case 13:  // banner pole
            cylinder(n, {0, 0, 0}, 0.12f, 0.12f, 6, brown, 6);
            box(n, {0.9f, 5, 0}, {0.8f, 0.8f, 0.05f}, a);
            break;
        case 21:  // antenna
            cylinder(n, {0, 0, 0}, 0.7f, 0.1f, 5, white, 8);
            sphere(n, {0, 5.2f, 0}, {0.5f, 0.5f, 0.5f}, a, 10);
            break;
        case 22:  // crystal
            cylinder(n, {0, 0, 0}, 0.9f, 0, 3.5f, g, 6);
            cylinder(n, {1, 0, 0.3f}, 0.5f, 0, 2, a, 6);
            break;
        case 23:  // lamp
            cylinder(n, {0, 0, 0}, 0.2f, 0.2f, 4, white, 8);
            torus(n, {0, 4.2f, 0}, 0.6f, 0.2f, a, 12, 6);
            break;
        case 31:  // lollipop
            cylinder(n, {0, 0, 0}, 0.12f, 0.12f, 4, white, 6);
            cylinder(n, {0, 4, -0.2f}, 1.2f, 1.2f, 0.4f, a, 16);
            break;
        case 32:  // gift box
            box(n, {0, 1, 0}, {1, 1, 1}, a);
            // The ribbon is a slab a little larger than the box. Centred at 1.02 with the same
            // half height, it stands on the ground at 0 and rises to 2.04, 0.04 above the lid, so
            // its faces never coincide with those of the box.
            box(n, {0, 1.02f, 0}, {1.02f, 1.02f, 0.25f}, addBrush(s, rgb(255, 230, 80), 0.5f));
            break;
        case 33:  // gumdrop
            cylinder(n, {0, 0, 0}, 1.2f, 0.5f, 1.5f, g, 12);
            sphere(n, {0, 1.5f, 0}, {0.5f, 0.4f, 0.5f}, g, 10);
            break;
        case 42:  // signpost
            cylinder(n, {0, 0, 0}, 0.15f, 0.15f, 3.5f, brown, 6);
            box(n, {0, 3.2f, 0}, {1.2f, 0.5f, 0.1f}, a);
            break;
        default:
            sphere(n, {0, 1, 0}, {1, 1, 1}, a, 10);
    }
    s.root = n;
    save(s, "models/decorations/" + std::string(er.word) + "_dec" + std::to_string(k) + ".k3d");
}

// Boards: walkable blocks with a textured top (painted with the era base
// brush by the game) and plain coloured sides. One unit cube scaled later.
void boards() {
    // The half sizes go straight into the mesh: board_square is 20 by 2 by 20 units with its
    // walking surface at y = 1. A round board uses half.x as its radius and ignores half.z.
    struct B {
        const char* name;
        V3 half;
        bool round;
    };
    const B kinds[] = {{"board_square", {10, 1, 10}, false}, {"board_long", {5, 1, 20}, false},
                       {"board_wide", {20, 1, 5}, false},    {"board_round", {10, 1, 10}, true}};
    for (const B& b : kinds) {
        K3dScene s;
        const int tex = addTexture(s, "board_top.png");
        const int top = addBrush(s, rgb(255, 255, 255), 0.1f, tex), side = addBrush(s, rgb(200, 160, 110), 0.1f);
        K3dNode n = meshNode(b.name);
        if (b.round) {
            cylinder(n, {0, -b.half.y, 0}, b.half.x, b.half.x, 2 * b.half.y, side, 24);
            // the textured lid, just above the cylinder's own cap
            const uint32_t centre = vert(n, {0, b.half.y + 0.01f, 0}, {0, 1, 0}, 0.5f, 0.5f);
            // The 24 steps match those of the cylinder, so the lid's rim lies right over the
            // side's edge. The texture coordinates cut a circle out of the picture: angle 0 gives
            // (1, 0.5), a quarter turn (0.5, 1).
            for (int j = 0; j < 24; ++j) {
                const float t0 = 2 * kPi * j / 24, t1 = 2 * kPi * (j + 1) / 24;
                const uint32_t p = vert(n, {std::cos(t0) * b.half.x, b.half.y + 0.01f, std::sin(t0) * b.half.x}, {0, 1, 0},
                                        0.5f + std::cos(t0) / 2, 0.5f + std::sin(t0) / 2);
                const uint32_t q = vert(n, {std::cos(t1) * b.half.x, b.half.y + 0.01f, std::sin(t1) * b.half.x}, {0, 1, 0},
                                        0.5f + std::cos(t1) / 2, 0.5f + std::sin(t1) / 2);
                addTri(n, top, centre, p, q);
            }
        } else {
            // A tile of 10 keeps the squares the same size on every rectangular board: the top of
            // board_long shows four along z and one across.
            box(n, {0, 0, 0}, b.half, side, top, 10);
        }
        s.root = n;
        save(s, std::string("models/boards/") + b.name + ".k3d");
    }
    Canvas grid(64, 64, rgb(235, 235, 235));
    // Only the first row and column are darkened. Where the picture repeats, the next tile's line
    // closes the square, so a border on all four sides would come out double.
    for (int i = 0; i < 64; ++i) grid.at(i, 0) = grid.at(0, i) = rgb(180, 180, 180);
    gOk = writePng(grid, gOut + "models/boards/board_top.png") && gOk;
}

// Bumper: a squashy mushroom-like pad that wobbles.
K3dScene bumperScene(const Era& er) {
    K3dScene s;
    const int cap = addBrush(s, er.accent, 0.7f), stem = addBrush(s, er.light, 0.3f);
    K3dNode root;
    root.name = "bumper";
    root.hasAnim = true;
    root.animFrames = 20;
    root.animFps = 30;
    K3dNode n = meshNode("pad");
    cylinder(n, {0, -1, 0}, 0.6f, 0.5f, 1.2f, stem, 10);
    sphere(n, {0, 0.3f, 0}, {1, 0.6f, 1}, cap, 14);
    for (int f = 0; f < 20; ++f) {
        Key k;
        k.channels = kvload::kKeyScale;
        // The pad widens as it flattens, the factors always adding up to 2: at frame 5 it is 1.15
        // wide and 0.85 high, at frame 15 the reverse. Frame 20 would equal frame 0, so the wobble
        // loops.
        const float w = 1 + 0.15f * std::sin(2 * kPi * f / 20);
        k.scale[0] = k.scale[2] = w, k.scale[1] = 2 - w;
        n.keys[f] = k;
    }
    root.children.push_back(n);
    s.root = root;
    return s;
}

// Rotating arm: a post from the ground up to a hub 13 units high, and a
// striped beam from 1 unit on one side of the post to 19 on the other (its
// -x side, where the arm's collision spheres and hit test run), ending in a
// soft ball. The arm turns about its post; the look changes per era.
void rotatingArm(int e) {
    const Era& er = era(e);
    struct Style {
        Argb post, stripeA, stripeB, ball;
        float shine;
    };
    // One row per era, in the order of the era numbers, because e indexes it directly. A new era
    // needs a row here, or its arm would get all-zero colours.
    const Style styles[kEraCount] = {
        {rgb(150, 100, 60), rgb(235, 220, 190), rgb(190, 120, 70), rgb(250, 240, 220), 0.1f},  // log and bone
        {rgb(170, 170, 185), rgb(200, 50, 60), rgb(245, 245, 250), rgb(255, 210, 60), 0.4f},   // tournament pole
        {rgb(80, 90, 130), rgb(70, 220, 230), rgb(40, 50, 90), rgb(255, 240, 90), 0.9f},       // chrome and light
        {rgb(255, 255, 255), rgb(255, 110, 180), rgb(255, 250, 250), rgb(140, 70, 220), 0.6f}, // candy cane
        {rgb(240, 240, 240), rgb(255, 160, 40), rgb(255, 255, 255), rgb(90, 200, 255), 0.4f},  // training colours
    };
    const Style& st = styles[e];
    K3dScene s;
    const int post = addBrush(s, st.post, st.shine), a = addBrush(s, st.stripeA, st.shine);
    const int b = addBrush(s, st.stripeB, st.shine), ball = addBrush(s, st.ball, 0.8f);
    const int foot = addBrush(s, shade(er.ground, 0.8f), 0.2f);
    K3dNode n = meshNode("rotarm");
    cylinder(n, {0, 0, 0}, 3.2f, 2.6f, 1.2f, foot, 16);
    // The post ends at 12.2, inside the hub, which reaches from 11.2 to 14.8, so no gap shows
    // between them.
    cylinder(n, {0, 1.2f, 0}, 1.3f, 1.0f, 11.0f, post, 12);
    sphere(n, {0, 13, 0}, {1.8f, 1.8f, 1.8f}, ball, 14);
    // the beam in ten stripes from x = +1 to x = -19
    for (int i = 0; i < 10; ++i) {
        // Each stripe is 2 long and centred 1 below x0: the first runs from 1 to -1, the tenth
        // from -17 to -19. The end ball covers -17.3 to -21.7 and so hides the beam's end.
        const float x0 = 1.0f - 2.0f * float(i);
        box(n, {x0 - 1.0f, 13, 0}, {1.0f, 0.7f, 0.7f}, i % 2 ? b : a);
    }
    sphere(n, {-19.5f, 13, 0}, {2.2f, 2.2f, 2.2f}, ball, 16);
    // The ring reaches 2.35 from the ball's centre, 0.15 beyond the ball's surface, so only its
    // outer edge shows.
    if (e == 3) torus(n, {-19.5f, 13, 0}, 2.0f, 0.35f, a, 16, 6);      // a candy ring around the ball
    if (e == 2) sphere(n, {0, 15.2f, 0}, {0.6f, 0.6f, 0.6f}, a, 8);   // a beacon on the hub
    s.root = n;
    save(s, std::string("models/obstacles/rotarm_") + er.word + ".k3d");
}

// The arm's base: a square plinth 8 wide and 16 high on the ground (the
// game keeps it invisible; it is the arm's solid part).
void rotatingArmBase() {
    K3dScene s;
    const int stone = addBrush(s, rgb(190, 185, 200), 0.2f), rim = addBrush(s, rgb(255, 200, 60), 0.6f);
    K3dNode n = meshNode("rotarmbase");
    box(n, {0, 8, 0}, {4, 8, 4}, stone);
    // The rim covers heights 15 to 16, level with the block's top, and stands out 0.3 on each
    // side.
    box(n, {0, 15.5f, 0}, {4.3f, 0.5f, 4.3f}, rim);
    s.root = n;
    saveX(s, "models/obstacles/rotarmbase.x");
}

// Jump boost: a springy pad 10 x 10 and 1 high, centred on its position,
// with a big arrow pointing up painted on the top.
void jumpBoost(int e) {
    const Era& er = era(e);
    K3dScene s;
    const int base = addBrush(s, shade(er.ground, 0.75f), 0.3f), top = addBrush(s, er.accent, 0.6f);
    const int arrow = addBrush(s, er.light, 0.8f), rim = addBrush(s, rgb(255, 220, 60), 0.7f);
    K3dNode n = meshNode("jumpboost");
    // The base fills -0.5 to 0 and the top 0 to 0.4, while the studs rise to 0.5; together they
    // make up the height of 1 around the origin.
    box(n, {0, -0.25f, 0}, {5, 0.25f, 5}, base);
    box(n, {0, 0.2f, 0}, {4.4f, 0.2f, 4.4f}, top);
    for (int i = 0; i < 4; ++i) {  // corner studs
        // The low bit of i picks the x side and the high bit the z side, which visits each corner
        // once.
        const float x = i % 2 ? 4.2f : -4.2f, z = i / 2 ? 4.2f : -4.2f;
        cylinder(n, {x, 0, z}, 0.5f, 0.4f, 0.5f, rim, 8);
    }
    // the arrow, pointing along +z, lying on the top
    const float y = 0.42f;
    // The arrow lies 0.02 above the pad's top at 0.4, so that the two do not flicker. The head's
    // back edge at z = 0.4 is where the shaft, from -3.4 to 0.4, ends, and the shaft's top is at
    // the same height y.
    const uint32_t p = vert(n, {0, y, 3.6f}, {0, 1, 0}), q = vert(n, {2.8f, y, 0.4f}, {0, 1, 0}),
                   r = vert(n, {-2.8f, y, 0.4f}, {0, 1, 0});
    addTri(n, arrow, p, q, r);
    box(n, {0, y - 0.02f, -1.5f}, {1.1f, 0.02f, 1.9f}, arrow);
    s.root = n;
    saveX(s, std::string("models/obstacles/jumpboost_") + er.word + ".x");
}

// The plain bumper, in the colours of era 4, is written besides one bumper per era. It has to stay
// ahead of the X models, whose saving does not make the folder.
void obstacles() {
    save(bumperScene(era(4)), "models/obstacles/bumper.k3d");
    rotatingArmBase();
    for (int e = 0; e < kEraCount; ++e) {
        rotatingArm(e);
        jumpBoost(e);
    }
    for (int e = 0; e < kEraCount; ++e) {
        const Era& er = era(e);
        {
            K3dScene s = bumperScene(er);
            save(s, std::string("models/obstacles/bumper_") + er.word + ".k3d");
        }
        {  // catapult and its rock
            K3dScene s;
            const int wood = addBrush(s, rgb(160, 110, 60), 0.1f), tint = addBrush(s, er.accent, 0.5f);
            K3dNode root;
            root.name = "catapult";
            root.hasAnim = true;
            root.animFrames = 20;
            K3dNode base = meshNode("base");
            box(base, {0, 0.5f, 0}, {1.5f, 0.5f, 2.5f}, wood);
            for (int i = -1; i <= 1; i += 2) cylinder(base, {i * 1.6f, 0, 1.6f}, 0.6f, 0.6f, 0.3f, tint, 10);
            K3dNode arm = meshNode("arm");
            // The arm turns about this point, 1.2 above the ground. Its beam runs back along -z
            // from there to the cup at -3.6, so the keys move the cup through a wide arc.
            arm.position[1] = 1.2f;
            box(arm, {0, 0, -1.8f}, {0.25f, 0.25f, 1.8f}, wood);
            sphere(arm, {0, 0.4f, -3.6f}, {0.7f, 0.35f, 0.7f}, tint, 10);
            // A quick swing to -60 degrees in 5 frames and a slow return in 15. Frame 4 has -48,
            // frame 5 the full -60, and frame 19 is back to -4, one step before the loop starts
            // again at 0.
            for (int f = 0; f < 20; ++f) arm.keys[f] = rotKey(f < 5 ? -60.0f * f / 5 : -60.0f * (20 - f) / 15, 0, 0);
            base.children.push_back(arm);
            root.children.push_back(base);
            s.root = root;
            save(s, std::string("models/obstacles/catapult_") + er.word + ".k3d");
            // The rock gets a scene and file of its own and is centred on its origin, apart from
            // the catapult's animation.
            K3dScene r;
            K3dNode rock = meshNode("rock");
            sphere(rock, {0, 0, 0}, {1, 0.9f, 1}, addBrush(r, shade(er.accent, 0.8f), 0.2f), 10);
            r.root = rock;
            save(r, std::string("models/obstacles/rock_") + er.word + ".k3d");
        }
    }
    {  // swap spot rings (spinning) and the arrow above them (bobbing)
        K3dScene s;
        const int gold = addBrush(s, rgb(255, 210, 60), 0.8f), blue = addBrush(s, rgb(90, 200, 255), 0.8f);
        K3dNode root;
        root.name = "swapspot";
        root.hasAnim = true;
        root.animFrames = 30;
        K3dNode outer = meshNode("outer"), inner = meshNode("inner");
        torus(outer, {0, 0, 0}, 0.9f, 0.08f, gold, 20, 6);
        torus(inner, {0, 0.05f, 0}, 0.6f, 0.07f, blue, 16, 6);
        for (int f = 0; f < 30; ++f) {
            // 12 degrees a frame over 30 frames is one whole turn, so the loop has no jump; the
            // inner ring turns the other way.
            outer.keys[f] = rotKey(0, 12.0f * f, 0);
            inner.keys[f] = rotKey(0, -12.0f * f, 0);
        }
        root.children.push_back(outer);
        root.children.push_back(inner);
        s.root = root;
        save(s, "models/obstacles/swapspot_rings.k3d");
        K3dScene a;
        const int red = addBrush(a, rgb(255, 90, 90), 0.6f);
        K3dNode aroot;
        aroot.name = "arrow";
        aroot.hasAnim = true;
        aroot.animFrames = 30;
        K3dNode arrow = meshNode("point");
        // A slim arrow whose tip floats well over a character standing in
        // the rings (the rings scale it by 15), so that the camera, behind
        // and above, still sees the character under it.
        cylinder(arrow, {0, 1.4f, 0}, 0.12f, 0.12f, 0.8f, red, 8);
        cylinder(arrow, {0, 1.4f, 0}, 0.01f, 0.35f, 0.01f, red, 8);
        // The lower radius of 0 makes the head point down, with its tip at height 1.0. Scaled by
        // 15 that is 15 units up, and the bobbing of 0.3 moves it between 10.5 and 19.5.
        cylinder(arrow, {0, 1.0f, 0}, 0.0f, 0.35f, 0.4f, red, 8);
        for (int f = 0; f < 30; ++f) {
            // Bob and turn both take exactly 30 frames, so they close together when the animation
            // repeats.
            Key k = posRotKey({0, 0.3f * std::sin(2 * kPi * f / 30), 0}, 0, 12.0f * f, 0);
            arrow.keys[f] = k;
        }
        aroot.children.push_back(arrow);
        a.root = aroot;
        save(a, "models/obstacles/swapspot_arrow.k3d");
    }
    {  // warp: a glowing ring gate
        K3dScene s;
        K3dNode n = meshNode("warp");
        // The ring lies flat and its tube spans radii 5.4 to 6.6. The thin disc below has a radius
        // of 5.5 and so reaches into the tube without leaving a gap.
        torus(n, {0, 0.2f, 0}, 6, 0.6f, addBrush(s, rgb(170, 110, 255), 0.9f, -1, 0.9f), 24, 8);
        cylinder(n, {0, 0, 0}, 5.5f, 5.5f, 0.2f, addBrush(s, rgb(120, 220, 255), 0.5f, -1, 0.6f), 24);
        s.root = n;
        save(s, "models/obstacles/warp.k3d");
    }
    {  // fountain spout
        K3dScene s;
        K3dNode n = meshNode("fountain");
        cylinder(n, {0, 0, 0}, 2, 1.6f, 1, addBrush(s, rgb(200, 200, 215), 0.3f), 16);
        // The water is a thin, partly transparent disc on top of the bowl, narrower than the
        // bowl's upper radius of 1.6, so a rim stays visible around it.
        cylinder(n, {0, 1, 0}, 1.4f, 1.4f, 0.05f, addBrush(s, rgb(90, 180, 255), 0.9f, -1, 0.8f), 16);
        s.root = n;
        save(s, "models/obstacles/fountain.k3d");
    }
    {  // conveyor arrow pad
        K3dScene s;
        K3dNode n = meshNode("arrowpad");
        box(n, {0, 0.1f, 0}, {4, 0.1f, 4}, addBrush(s, rgb(250, 200, 40), 0.3f));
        const int red = addBrush(s, rgb(230, 70, 60), 0.3f);
        // The arrow points along +z and lies 0.05 above the pad's top at 0.2, clear of it.
        const uint32_t a = vert(n, {0, 0.25f, 3}, {0, 1, 0}), b = vert(n, {2.5f, 0.25f, -1}, {0, 1, 0}),
                       c = vert(n, {-2.5f, 0.25f, -1}, {0, 1, 0});
        addTri(n, red, a, b, c);
        s.root = n;
        save(s, "models/obstacles/arrowpad.k3d");
    }
}

}  // namespace

// Resets the shared state and builds every model even after a failure; the result is false if any
// file could not be written. out must end in a slash.
bool makeModels(const std::string& out) {
    gOut = out;
    gOk = true;
    const Look looks[4] = {
        {"quillo", rgb(80, 200, 90), rgb(230, 255, 190), rgb(255, 160, 40), 1.0f, 0},
        {"velka", rgb(170, 110, 240), rgb(240, 220, 255), rgb(255, 80, 150), 0.9f, 1},
        {"mrtollo", rgb(240, 150, 60), rgb(255, 235, 200), rgb(220, 60, 60), 1.0f, 2},
        {"hulmer", rgb(90, 140, 230), rgb(210, 230, 255), rgb(250, 240, 210), 1.3f, 3},
    };
    for (const Look& l : looks) character(l);
    bubbleModel();
    // Decoration numbers start at 1, as the case keys and the file names expect.
    for (int e = 0; e < kEraCount; ++e)
        for (int k = 1; k <= 3; ++k) decoration(e, k);
    boards();
    obstacles();
    return gOk;
}

}  // namespace gamedata
