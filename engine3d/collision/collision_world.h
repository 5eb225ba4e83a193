// engine3d/collision/collision_world.h: the collision rules, the update
// pass that sweeps moving objects and responds to what they hit, the pooled
// collision records, and the shared pick machinery.
//
// The command module (collision_commands.h) checks arguments and calls
// these; tests and benchmarks may call them directly, without a 3D mode.
#pragma once

#include <cstdint>

#include "engine3d/collision/collision.h"

class SceneObject;

// One recorded contact, in an object's list; valid until the next update.
struct CollisionRecord {
    int32_t other;        // handle of the other party
    Vector3 point;        // contact point, world space
    float time;           // fraction of the sweep segment
    Vector3 normal;       // world space, toward the mover
    int32_t surface;      // surface handle, 0 for non-mesh contacts
    int32_t triangle;     // triangle index, -1 for non-mesh contacts
};

inline constexpr int kCollisionTypes = 1000;
inline constexpr int kMaxCollisionHits = 10;  // a sweep hitting this often is put back

// Methods and responses of a rule.
enum CollisionMethod : int32_t { kMethodSphere = 1, kMethodPolygon = 2, kMethodBox = 3 };
enum CollisionResponse : int32_t { kResponseStop = 1, kResponseSlide = 2, kResponseSlideNoDown = 3 };

// Appends (destination, method, response) to the source type's rules
// unless a rule for that destination is already there. Types must be in
// 0..999.
void addCollisionRule(int32_t source, int32_t destination, int32_t method, int32_t response);
void clearCollisionRules();
// The response in force from source to destination, 0 when none.
int32_t collisionRuleResponse(int32_t source, int32_t destination);

// The update pass: records of the last update go back to the pool, then
// each enabled object in pre-order advances its animation, collides when
// it has a type and moved, and takes its velocity and previous transform.
void updateCollisions(float elapsed);
// Whether the update pass skips targets whose bounds a sweep's box misses
// (on by default). Off, every target gets the exact test; results are the
// same either way, which tests and benchmarks compare.
void setCollisionBroadPhase(bool enabled);
// Sweeps of the last update that were tested against anything.
uint64_t collisionSweepCount();
// Triangles mesh colliders tested during the last update (statistics
// entry 0 of the 3D world); picks made since do not count.
uint32_t updateTriangleTests();

// Everything the 3D mode leaves behind: rules, records, pick result.
void collisionsReset();

// The shared pick record.
struct PickResult {
    int32_t entity = 0;
    Vector3 point;
    Collision collision;
};
// Picks along the segment from origin to origin + direction with a sphere
// of `radius` against every enabled object with a pick mode, at its
// current world transform; stores and returns the result.
const PickResult& pickAlong(const Vector3& origin, const Vector3& direction, float radius);
const PickResult& lastPick();
// Whether no enabled obscurer other than the two lies on the segment
// between their world positions. The pick record is not changed.
bool objectsSeeEachOther(SceneObject& from, SceneObject& to);

// Tests one sweep against `object` placed by `transform` with `method`.
bool sweepObject(SceneObject& object, int32_t method, const Transform& transform, const Vector3& P,
                 const Vector3& V, float r, Collision& best);
