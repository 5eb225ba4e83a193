// game/particles.cpp: particle groups. Each group is one mesh whose single
// surface holds four vertices per particle, so a whole group draws in one
// batch. Particles are recycled oldest first; a dead particle's quad is
// parked far below the world.
#include <cmath>
#include <memory>

#include "engine3d/brush/brush.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/render/world_render.h"
#include "engine3d/texture/textures.h"
#include "game/events.h"
#include "game/game.h"
#include "language/str.h"

namespace ptep {

// These five point into groups without owning anything. They are null until initparticles runs and
// again after forgetparticles.
particlegroup* bubbleparticles = nullptr;
particlegroup* heartparticles = nullptr;
particlegroup* ringparticles = nullptr;
particlegroup* superparticles = nullptr;
particlegroup* super2particles = nullptr;

namespace {

struct namedgroup {
    std::string picture;
    // Held by pointer, so the address handed out by createparticlegroup stays valid until the
    // groups are cleared.
    std::unique_ptr<particlegroup> group;
};
std::list<namedgroup> groups;  // every group made, for the whole run

}  // namespace

particlegroup* getparticlegroup(const std::string& picture) {
    for (namedgroup& g : groups)
        if (g.picture == picture) return g.group.get();
    return nullptr;
}

void makeparticle(particlegroup& g, particle& p) {
    // The four vertices must be added in a row, because the rest of the code reaches them as
    // firstvertex + 0 to 3. Their texture corners run in the same order as kCorners in
    // tweenparticles; changing one alone would twist the picture.
    p.firstvertex = AddVertex(g.surface, 0, -50000, 0, 0, 0);
    AddVertex(g.surface, 0, -50000, 0, 1, 0);
    AddVertex(g.surface, 0, -50000, 0, 1, 1);
    AddVertex(g.surface, 0, -50000, 0, 0, 1);
    AddTriangle(g.surface, p.firstvertex, p.firstvertex + 1, p.firstvertex + 2);
    AddTriangle(g.surface, p.firstvertex, p.firstvertex + 2, p.firstvertex + 3);
}

particlegroup* createparticlegroup(const std::string& texture, int count, int order) {
    auto g = std::make_unique<particlegroup>();
    g->mesh = CreateMesh();
    g->texture = LoadTexture(Str(spritedir + texture), 2);
    const int brush = CreateBrush();
    if (g->texture) BrushTexture(brush, g->texture);
    // Effect 3 is full brightness plus vertex colours. Without the vertex colours the alpha set by
    // updateparticles would not show.
    BrushFX(brush, 3);
    BrushBlend(brush, 1);
    g->surface = CreateSurface(g->mesh, brush);
    FreeBrush(brush);
    if (order) EntityOrder(g->mesh, order);
    // The pool gets its final size before the links are made, as growing it later would move the
    // particles and break every next pointer. A negative count makes an empty group, which
    // addparticle ignores.
    g->pool.resize(size_t(std::max(count, 0)));
    for (size_t i = 0; i < g->pool.size(); ++i) {
        makeparticle(*g, g->pool[i]);
        g->pool[i].next = i + 1 < g->pool.size() ? &g->pool[i + 1] : nullptr;
    }
    g->first = g->pool.empty() ? nullptr : &g->pool[0];
    g->nextfree = g->first;
    particlegroup* made = g.get();
    groups.push_back({texture, std::move(g)});
    return made;
}

void initparticles() {
    // Groups are made once, and later calls do nothing until forgetparticles has emptied the list.
    if (!groups.empty()) return;
    bubbleparticles = createparticlegroup("bubble1.png", 64, 0);
    heartparticles = createparticlegroup("heart1.png", 64, 0);
    ringparticles = createparticlegroup("ring2.png", 32, -1);
    superparticles = createparticlegroup("super.png", 128, -1);
    EntityBlend(superparticles->mesh, 3);
    super2particles = createparticlegroup("super2.png", 128, -1);
}

void addparticle(particlegroup* g, float x, float y, float z, float vx, float vy, float vz, int lifetime,
                 float startalpha, float endalpha, float startsize, float endsize, float startangle,
                 float endangle, float lift) {
    if (!g || !g->nextfree) return;
    particle& p = *g->nextfree;
    // Goes round the pool in a circle: with 64 particles the 65th takes the first one's place,
    // even if that is still alive.
    g->nextfree = p.next ? p.next : g->first;
    p.age = 0;
    // A lifetime of 0 or less makes the particle count as dead at once, since its age starts at 0.
    p.lifetime = lifetime;
    p.position = {x, y, z};
    p.velocity = {vx, vy, vz};
    p.startalpha = startalpha;
    p.endalpha = endalpha;
    p.startsize = startsize;
    p.endsize = endsize;
    p.startangle = startangle;
    p.endangle = endangle;
    p.lift = lift;
}

void hideparticle(particlegroup& g, particle& p) {
    for (int i = 0; i < 4; ++i) VertexCoords(g.surface, p.firstvertex + i, 0, -500000, 0);
    // A lifetime of 0 makes both the update and the tween loop skip the particle until it is
    // reused.
    p.lifetime = 0;
}

void updateparticles(particlegroup& g) {
    for (particle* p = g.first; p; p = p->next) {
        if (p->age >= p->lifetime) continue;
        p->age += 1;
        // The lift changes the speed before the move: a vy of 1 with a lift of 0.1 rises 1.1 in
        // the first tick.
        p->velocity.y += p->lift;
        p->position.x += p->velocity.x;
        p->position.y += p->velocity.y;
        p->position.z += p->velocity.z;
        if (p->age >= p->lifetime) {
            hideparticle(g, *p);
            continue;
        }
        // At age 5 of 20, fading from 1 to 0 gives 0.75. The lifetime cannot be 0 here, as such
        // particles were skipped above.
        const float alpha =
            p->startalpha + (p->endalpha - p->startalpha) * float(p->age) / float(p->lifetime);
        for (int i = 0; i < 4; ++i) VertexColor(g.surface, p->firstvertex + i, 255, 255, 255, alpha);
    }
}

void tweenparticles(particlegroup& g, float w) {
    static const float kCorners[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (particle* p = g.first; p; p = p->next) {
        if (p->age >= p->lifetime) continue;
        // Looks ahead from the last tick by the fraction w: age 5 of 20 with w 0.5 gives 0.275, so
        // a size going from 2 to 6 is 3.1. Only vertices are written and the particle itself stays
        // unchanged, so this can run several times per tick.
        const float k = (float(p->age) + w) / float(p->lifetime);
        const float size = p->startsize + (p->endsize - p->startsize) * k;
        const float angle = p->startangle + (p->endangle - p->startangle) * k;
        const float px = p->position.x + p->velocity.x * w;
        const float py = p->position.y + p->velocity.y * w;
        const float pz = p->position.z + p->velocity.z * w;
        const float c = angle != 0 ? qcos(angle) : 1.0f;
        const float s = angle != 0 ? qsin(angle) : 0.0f;
        for (int i = 0; i < 4; ++i) {
            float x = kCorners[i][0], y = kCorners[i][1];
            if (angle != 0) {
                // The new x waits in rx because y still needs the old one.
                const float rx = x * c - y * s;
                y = x * s + y * c;
                x = rx;
            }
            VertexCoords(g.surface, p->firstvertex + i, x * size + px, y * size + py, pz);
        }
    }
}

void doparticles() {
    for (namedgroup& g : groups) updateparticles(*g.group);
}

void doparticletweening(float tween) {
    for (namedgroup& g : groups) tweenparticles(*g.group, tween);
}

void forgetparticles() {
    // Destroys the group records, so any pointer to one kept elsewhere, such as an obstacle's
    // particles, must not be used afterwards. The five shared pointers are cleared for that
    // reason.
    groups.clear();
    bubbleparticles = heartparticles = ringparticles = superparticles = super2particles = nullptr;
}

}  // namespace ptep
