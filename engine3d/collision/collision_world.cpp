// engine3d/collision/collision_world.cpp: rules, the update pass with its
// response loop, the record pool and picking.
//
// Movers that are ellipsoids are handled as spheres of their x radius in a
// space whose Y axis is scaled by x radius / y radius; destination
// transforms are scaled the same way, and contact points and normals are
// turned back into world space before they are recorded.
#include "engine3d/collision/collision_world.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/handles.h"
#include "engine3d/mesh/mesh.h"
#include "engine3d/scene/scene_object.h"

namespace {

struct Rule {
    int32_t destination, method, response;
};

// Records live in fixed chunks so their addresses stay put while lists
// point at them; recycling makes every chunk free again at once.
class RecordPool {
public:
    CollisionRecord* take() {
        const size_t chunk = used_ / kChunk;
        if (chunk == chunks_.size()) chunks_.push_back(std::make_unique<CollisionRecord[]>(kChunk));
        return &chunks_[chunk][used_++ % kChunk];
    }
    void recycle() { used_ = 0; }
    void release() {
        chunks_.clear();
        used_ = 0;
    }

private:
    static constexpr size_t kChunk = 256;
    std::vector<std::unique_ptr<CollisionRecord[]>> chunks_;
    size_t used_ = 0;
};

std::vector<Rule> rules[kCollisionTypes];
// Per-update lists of the enabled objects of each type (as places in
// `enumerated`), and which types are in use.
std::vector<uint32_t> byType[kCollisionTypes];
std::vector<int32_t> typesInUse;
std::vector<SceneObject*> enumerated;
// The world box of each enumerated object's mesh triangles at its previous
// world transform, found when a sweep first needs it and forgotten when
// the object's own step moves it.
struct MeshBounds {
    enum State : uint8_t { Unknown, NotMesh, Empty, Known } state = Unknown;
    Vector3 lo, hi;
};
std::vector<MeshBounds> meshBounds;
std::vector<SceneObject*> pickable;  // the pick walks' own list
// Handles of the objects holding records: their lists are emptied before
// the records are reused, even when they were hidden or freed meanwhile.
std::vector<int32_t> recordHolders;
RecordPool pool;
PickResult pick;
uint64_t sweeps = 0;
uint32_t lastUpdateTests = 0;
bool broadPhase = true;

float usableRadius(float r) { return std::isfinite(r) && r > 0 ? r : 0; }

Transform scaleY(Transform t, float m) {
    if (m == 1) return t;
    t.basis.i.y *= m;
    t.basis.j.y *= m;
    t.basis.k.y *= m;
    t.position.y *= m;
    return t;
}

void addRecord(SceneObject& holder, const SceneObject& other, const Vector3& point, const Vector3& normal,
               const Collision& c) {
    if (holder.collisions.empty()) recordHolders.push_back(holder.handle());
    CollisionRecord* rec = pool.take();
    *rec = {other.handle(), point, c.time, normal, c.surface, c.triangle};
    holder.collisions.push_back(rec);
}

// A target of one mover's sweeps: the object, the rule it falls under, and
// a box in the mover's space that every contact with it lies in (the broad
// phase), unless `bounded` is false.
struct Candidate {
    SceneObject* object;
    const Rule* rule;
    Vector3 lo, hi;
    bool bounded;
};
std::vector<Candidate> candidates;

Vector3 minEach(const Vector3& a, const Vector3& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
Vector3 maxEach(const Vector3& a, const Vector3& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

// The box around the corners of lo..hi, each mapped by `place`.
template <class Place>
void boxAround(const Vector3& lo, const Vector3& hi, Place place, Vector3& outLo, Vector3& outHi) {
    for (int c = 0; c < 8; ++c) {
        const Vector3 p = place(Vector3{c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z});
        outLo = c ? minEach(outLo, p) : p;
        outHi = c ? maxEach(outHi, p) : p;
    }
}

enum class Reach { Unbounded, Bounded, Nothing };

// The box, in a mover's space (Y scaled by m), that holds whatever `method`
// can hit of the enumerated object at `place`: Nothing when it has nothing
// to hit, Unbounded when no finite box is known (planes and other kinds
// without bounds are always tested).
Reach targetBounds(uint32_t place, int32_t method, float m, Vector3& lo, Vector3& hi) {
    SceneObject& object = *enumerated[place];
    switch (method) {
    case kMethodSphere: {
        const float R = usableRadius(object.radii.x);
        const Vector3& at = object.previousWorld.position;
        lo = Vector3{at.x, at.y * m, at.z} - Vector3{R, R, R};
        hi = Vector3{at.x, at.y * m, at.z} + Vector3{R, R, R};
        break;
    }
    case kMethodBox: {
        // The corners exactly as the box test places them.
        const Transform t = scaleY(object.previousWorld, m);
        const Matrix3 rows{normalize(t.basis.i), normalize(t.basis.j), normalize(t.basis.k)};
        boxAround(object.boxMin, object.boxMax, [&](const Vector3& p) { return t.position + p * rows; }, lo, hi);
        break;
    }
    case kMethodPolygon: {
        // The mesh placed in the mover's space is its world placement with
        // Y scaled, so its world box serves every mover once Y is scaled.
        MeshBounds& b = meshBounds[place];
        if (b.state == MeshBounds::Unknown) {
            ModelEntity* model = object.asModel();
            MeshEntity* mesh = model ? model->asMesh() : nullptr;
            Vector3 meshLo, meshHi;
            if (!mesh) {
                b.state = MeshBounds::NotMesh;
            } else if (!mesh->collisionBounds(meshLo, meshHi)) {
                b.state = MeshBounds::Empty;
            } else {
                const Transform& world = object.previousWorld;
                boxAround(meshLo, meshHi, [&](const Vector3& p) { return transformPoint(world, p); }, b.lo, b.hi);
                b.state = MeshBounds::Known;
            }
        }
        if (b.state == MeshBounds::NotMesh) return Reach::Unbounded;
        if (b.state == MeshBounds::Empty) return Reach::Nothing;
        lo = {b.lo.x, b.lo.y * m, b.lo.z};
        hi = {b.hi.x, b.hi.y * m, b.hi.z};
        break;
    }
    default:
        return Reach::Nothing;
    }
    if (!isFinite(lo) || !isFinite(hi)) return Reach::Unbounded;
    // Room for rounding in the exact tests, which accept a start slightly
    // behind a contact plane.
    const float margin = 0.01f + 1e-5f * std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(lo.z),
                                                    std::fabs(hi.x), std::fabs(hi.y), std::fabs(hi.z)});
    lo -= Vector3{margin, margin, margin};
    hi += Vector3{margin, margin, margin};
    return Reach::Bounded;
}

struct Plane {
    Vector3 n;
    float d;  // n . X + d = 0
    float distance(const Vector3& x) const { return dot(n, x) + d; }
};

// Moves `o` from its previous world position toward its current one by
// the rules of its type.
void collisionStep(SceneObject& o) {
    const Vector3 S0 = o.previousWorld.position;
    const Vector3 D0 = o.worldPosition();
    const Vector3 diff = D0 - S0;
    if (std::fabs(diff.x) <= 0.000001f && std::fabs(diff.y) <= 0.000001f && std::fabs(diff.z) <= 0.000001f) {
        if (!(D0 == S0)) o.setWorldPosition(S0);
        return;
    }
    // A mover at a non-finite place has nowhere sound to sweep from or to.
    if (!isFinite(S0) || !isFinite(D0)) return;
    const std::vector<Rule>& list = rules[o.collisionType];
    if (list.empty()) return;
    ++sweeps;

    const float r = usableRadius(o.radii.x);
    const float ry = usableRadius(o.radii.y);
    const float m = r > 0 && ry > 0 && ry != r ? r / ry : 1;
    const Vector3 fallback = S0;
    Vector3 S{S0.x, S0.y * m, S0.z}, D{D0.x, D0.y * m, D0.z};

    Vector3 P = S, V = D - S;
    const Vector3 V0 = V;
    float L = length(V), Lh = std::sqrt(V.x * V.x + V.z * V.z);
    // Every target with its bounds, in the order of the
    // rules and then of the update.
    candidates.clear();
    for (const Rule& rule : list)
        for (uint32_t place : byType[rule.destination]) {
            SceneObject* w = enumerated[place];
            if (w == &o) continue;
            Candidate c{w, &rule, {}, {}, false};
            const Reach reach = targetBounds(place, rule.method, m, c.lo, c.hi);
            if (reach == Reach::Nothing) continue;
            c.bounded = reach == Reach::Bounded;
            candidates.push_back(c);
        }
    if (candidates.empty()) return;

    Plane planes[2];
    int planeCount = 0, hits = 0;
    Vector3 end;

    for (;;) {
        Collision best;
        SceneObject* hitObject = nullptr;
        const Rule* hitRule = nullptr;
        // The box the sphere sweeps through; targets whose box misses it
        // cannot be hit.
        const Vector3 sweepLo = minEach(P, P + V) - Vector3{r, r, r};
        const Vector3 sweepHi = maxEach(P, P + V) + Vector3{r, r, r};
        for (const Candidate& c : candidates) {
            if (c.bounded && broadPhase && (c.hi.x < sweepLo.x || c.lo.x > sweepHi.x || c.hi.y < sweepLo.y ||
                              c.lo.y > sweepHi.y || c.hi.z < sweepLo.z || c.lo.z > sweepHi.z))
                continue;
            if (sweepObject(*c.object, c.rule->method, scaleY(c.object->previousWorld, m), P, V, r, best)) {
                hitObject = c.object;
                hitRule = c.rule;
            }
        }
        if (!hitObject) {
            end = P + V;
            break;
        }
        if (++hits >= kMaxCollisionHits) {
            o.setWorldPosition(fallback);
            return;
        }

        const Vector3 n = best.normal;
        const Vector3 centre = P + V * best.time;
        const Vector3 contact = centre - n * r;
        const Vector3 worldPoint{contact.x, contact.y / m, contact.z};
        const Vector3 worldNormal = normalize(Vector3{n.x, n.y * m, n.z});
        addRecord(o, *hitObject, worldPoint, worldNormal, best);
        addRecord(*hitObject, o, worldPoint, worldNormal, best);

        // The plane the centre may not cross, 0.001 outside the contact.
        const Plane plane{n, -dot(n, centre) - 0.001f};
        const float s = -plane.distance(P) / dot(n, V);
        if (s > 0) {
            P = P + V * s;
            L *= 1 - s;
            Lh *= 1 - s;
        }
        const int32_t response = hitRule->response;
        if (response == kResponseStop) {
            end = P;
            break;
        }

        const Vector3 slid = D - n * plane.distance(D);
        if (planeCount == 0) {
            D = slid;
        } else if (planeCount == 1) {
            const Plane& k = planes[0];
            if (k.distance(slid) >= 0) {
                D = slid;
                planeCount = 0;
            } else {
                if (std::fabs(dot(n, k.n)) >= 0.999999f) {
                    o.setWorldPosition(fallback);
                    return;
                }
                // Slide along the crease where both planes meet.
                const Vector3 u = cross(n, k.n);
                const Vector3 onLine = (cross(k.n, u) * -plane.d + cross(u, n) * -k.d) / dot(u, u);
                const Vector3 dir = normalize(u);
                D = onLine + dir * dot(D - onLine, dir);
            }
        } else {
            if (planes[0].distance(slid) < 0 || planes[1].distance(slid) < 0) {
                end = P;
                break;
            }
            D = slid;
            planeCount = 0;
        }

        V = D - P;
        if (!(dot(V, V0) > 0)) {
            end = P;
            break;
        }
        if (response == kResponseSlide) {
            const float len = length(V);
            if (len <= 0.000001f) {
                end = P;
                break;
            }
            if (len > L) V *= L / len;
        } else if (response == kResponseSlideNoDown) {
            const float h = std::sqrt(V.x * V.x + V.z * V.z);
            if (h <= 0.000001f) {
                end = P;
                break;
            }
            if (h > Lh) V *= Lh / h;
        }
        D = P + V;
        planes[planeCount++] = plane;
    }
    if (hits == 0) return;
    end.y /= m;
    if (isFinite(end)) o.setWorldPosition(end);
    else o.setWorldPosition(fallback);
}

}  // namespace

void addCollisionRule(int32_t source, int32_t destination, int32_t method, int32_t response) {
    if (source < 0 || source >= kCollisionTypes || destination < 0 || destination >= kCollisionTypes) return;
    std::vector<Rule>& list = rules[source];
    for (const Rule& rule : list)
        if (rule.destination == destination) return;
    list.push_back({destination, method, response});
}

void clearCollisionRules() {
    for (auto& list : rules) list.clear();
}

int32_t collisionRuleResponse(int32_t source, int32_t destination) {
    if (source < 0 || source >= kCollisionTypes) return 0;
    for (const Rule& rule : rules[source])
        if (rule.destination == destination) return rule.response;
    return 0;
}

bool sweepObject(SceneObject& object, int32_t method, const Transform& transform, const Vector3& P,
                 const Vector3& V, float r, Collision& best) {
    switch (method) {
    case kMethodSphere:
        return sweepSphere(P, V, r, transform.position, usableRadius(object.radii.x), best);
    case kMethodPolygon:
        return object.collide(P, V, r, best, transform);
    case kMethodBox:
        return sweepBox(P, V, r, object.boxMin, object.boxMax, transform, best);
    default:
        return false;
    }
}

void updateCollisions(float elapsed) {
    resetCollisionTriangleTests();
    sweeps = 0;
    for (int32_t handle : recordHolders)
        if (Entity* e = kvFind<Entity>(handle))
            if (SceneObject* o = e->asObject()) o->collisions.clear();
    recordHolders.clear();
    pool.recycle();

    enumerated.clear();
    collectEnabledObjects(enumerated);
    meshBounds.assign(enumerated.size(), {});
    for (uint32_t place = 0; place < enumerated.size(); ++place) {
        const int32_t type = enumerated[place]->collisionType;
        if (type <= 0 || type >= kCollisionTypes) continue;
        if (byType[type].empty()) typesInUse.push_back(type);
        byType[type].push_back(place);
    }

    const bool timed = std::isfinite(elapsed) && elapsed != 0;
    for (uint32_t place = 0; place < enumerated.size(); ++place) {
        SceneObject* o = enumerated[place];
        o->elapsed = elapsed;
        o->updateAnimation(elapsed);
        if (o->collisionType > 0 && o->collisionType < kCollisionTypes) collisionStep(*o);
        const Transform& world = o->worldTransform();
        o->velocity = timed ? (world.position - o->previousWorld.position) / elapsed : Vector3{};
        if (!isFinite(o->velocity)) o->velocity = {};
        o->previousWorld = world;
        meshBounds[place].state = MeshBounds::Unknown;
    }

    for (int32_t type : typesInUse) byType[type].clear();
    typesInUse.clear();
    lastUpdateTests = collisionTriangleTests();
}

void setCollisionBroadPhase(bool enabled) { broadPhase = enabled; }

uint64_t collisionSweepCount() { return sweeps; }

uint32_t updateTriangleTests() { return lastUpdateTests; }

void collisionsReset() {
    clearCollisionRules();
    for (int32_t handle : recordHolders)
        if (Entity* e = kvFind<Entity>(handle))
            if (SceneObject* o = e->asObject()) o->collisions.clear();
    recordHolders.clear();
    pool.release();
    pick = {};
    lastUpdateTests = 0;
}

const PickResult& pickAlong(const Vector3& origin, const Vector3& direction, float radius) {
    pick = {};
    const float r = usableRadius(radius);
    pickable.clear();
    collectEnabledObjects(pickable);
    for (SceneObject* o : pickable) {
        if (!o->pickMode) continue;
        if (sweepObject(*o, o->pickMode, o->worldTransform(), origin, direction, r, pick.collision))
            pick.entity = o->handle();
    }
    if (pick.entity) pick.point = origin + direction * pick.collision.time - pick.collision.normal * r;
    return pick;
}

const PickResult& lastPick() { return pick; }

bool objectsSeeEachOther(SceneObject& from, SceneObject& to) {
    const Vector3 start = from.worldPosition();
    const Vector3 along = to.worldPosition() - start;
    pickable.clear();
    collectEnabledObjects(pickable);
    for (SceneObject* o : pickable) {
        if (o == &from || o == &to || !o->pickMode || !o->obscurer) continue;
        Collision c;
        if (sweepObject(*o, o->pickMode, o->worldTransform(), start, along, 0, c)) return false;
    }
    return true;
}
