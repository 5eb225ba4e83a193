// engine3d/scene/entity_commands.h: the entity commands: creation,
// hierarchy, names, visibility, placement and transform queries.
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"
#include "language/strings.h"

class Entity;
class SceneObject;

// The entity commands in registration order.
std::span<const kvCommand> entityCommands();
// Frees every entity (3D scene teardown).
void entitiesFreeAll();
// The live entity a handle names, or "Entity does not exist".
Entity& entityOf(int32_t entity);
// The same for a scene object, or "Entity is not an object".
SceneObject& objectOf(int32_t entity);

// Hierarchy, identity and visibility.
int32_t CreatePivot(int32_t parent = 0);
int32_t CopyEntity(int32_t entity, int32_t parent = 0);
void FreeEntity(int32_t entity);
void HideEntity(int32_t entity);
void ShowEntity(int32_t entity);
void EntityParent(int32_t entity, int32_t parent, int32_t global = 1);
int32_t GetParent(int32_t entity);
int32_t CountChildren(int32_t entity);
int32_t GetChild(int32_t entity, int32_t index);
int32_t FindChild(int32_t entity, StringRecord* name);
void NameEntity(int32_t entity, StringRecord* name);
StringRecord* EntityName(int32_t entity);
StringRecord* EntityClass(int32_t entity);
void ClearWorld(int32_t entities = 1, int32_t brushes = 1, int32_t textures = 1);

// Placement (angles in degrees; global != 0 means world space).
void PositionEntity(int32_t entity, float x, float y, float z, int32_t global = 0);
void MoveEntity(int32_t entity, float x, float y, float z);
void TranslateEntity(int32_t entity, float x, float y, float z, int32_t global = 0);
void ScaleEntity(int32_t entity, float xScale, float yScale, float zScale, int32_t global = 0);
void RotateEntity(int32_t entity, float pitch, float yaw, float roll, int32_t global = 0);
void TurnEntity(int32_t entity, float pitch, float yaw, float roll, int32_t global = 0);
void PointEntity(int32_t entity, int32_t target, float roll = 0);
void AlignToVector(int32_t entity, float vectorX, float vectorY, float vectorZ, int32_t axis, float rate = 1);

// Queries.
float EntityX(int32_t entity, int32_t global = 0);
float EntityY(int32_t entity, int32_t global = 0);
float EntityZ(int32_t entity, int32_t global = 0);
float EntityPitch(int32_t entity, int32_t global = 0);
float EntityYaw(int32_t entity, int32_t global = 0);
float EntityRoll(int32_t entity, int32_t global = 0);
float GetMatElement(int32_t entity, int32_t row, int32_t column);
float EntityDistance(int32_t sourceEntity, int32_t destinationEntity);
void TFormPoint(float x, float y, float z, int32_t sourceEntity, int32_t destEntity);
void TFormVector(float x, float y, float z, int32_t sourceEntity, int32_t destEntity);
void TFormNormal(float x, float y, float z, int32_t sourceEntity, int32_t destEntity);
float TFormedX();
float TFormedY();
float TFormedZ();
float VectorYaw(float x, float y, float z);
float VectorPitch(float x, float y, float z);
float DeltaYaw(int32_t srcEntity, int32_t destEntity);
float DeltaPitch(int32_t srcEntity, int32_t destEntity);
