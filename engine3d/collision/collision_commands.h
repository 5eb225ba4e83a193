// engine3d/collision/collision_commands.h: the collision commands (rules,
// types, radii, boxes, the update pass and the collision queries) and the
// pick commands (pick modes, line and entity picks, the pick queries and
// line of sight).
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"

// The commands in registration order: collisions, then picking.
std::span<const kvCommand> collisionCommands();
// Forgets rules, records and the pick result (end of the 3D mode).
void collisionsSceneDestroy();

// Rules and the update pass.
void Collisions(int32_t sourceType, int32_t destinationType, int32_t method, int32_t response);
void ClearCollisions();
void UpdateWorld(float elapsedTime = 1);
// Per-entity collision settings.
void EntityType(int32_t entity, int32_t collisionType, int32_t recursive = 0);
int32_t GetEntityType(int32_t entity);
void EntityRadius(int32_t entity, float xRadius, float yRadius = 0);
void EntityBox(int32_t entity, float x, float y, float z, float width, float height, float depth);
void ResetEntity(int32_t entity);
// Records of the last update (indices from 1).
int32_t CountCollisions(int32_t entity);
float CollisionX(int32_t entity, int32_t collisionIndex);
float CollisionY(int32_t entity, int32_t collisionIndex);
float CollisionZ(int32_t entity, int32_t collisionIndex);
float CollisionNX(int32_t entity, int32_t collisionIndex);
float CollisionNY(int32_t entity, int32_t collisionIndex);
float CollisionNZ(int32_t entity, int32_t collisionIndex);
float CollisionTime(int32_t entity, int32_t collisionIndex);
int32_t CollisionEntity(int32_t entity, int32_t collisionIndex);
int32_t CollisionSurface(int32_t entity, int32_t collisionIndex);
int32_t CollisionTriangle(int32_t entity, int32_t collisionIndex);
int32_t EntityCollided(int32_t entity, int32_t type);

// Picking.
void EntityPickMode(int32_t entity, int32_t pickGeometry, int32_t obscurer = 1);
int32_t LinePick(float x, float y, float z, float dx, float dy, float dz, float radius = 0);
int32_t CameraPick(int32_t camera, float viewportX, float viewportY);
int32_t EntityPick(int32_t entity, float range);
float PickedX();
float PickedY();
float PickedZ();
float PickedNX();
float PickedNY();
float PickedNZ();
float PickedTime();
int32_t PickedEntity();
int32_t PickedSurface();
int32_t PickedTriangle();
int32_t EntityVisible(int32_t srcEntity, int32_t destEntity);

// Projection onto a camera's viewport (pixels from its top-left corner).
void CameraProject(int32_t camera, float x, float y, float z);
float ProjectedX();
float ProjectedY();
float ProjectedZ();
int32_t EntityInView(int32_t entity, int32_t camera);
