// engine3d/animation/animation_commands.h: the animation commands: playback
// (Animate, SetAnimTime), the playback queries, and building sequences from
// keys (SetAnimKey, AddAnimSeq, ExtractAnimSeq, LoadAnimSeq).
#pragma once

#include <cstdint>
#include <span>

#include "core/command.h"
#include "language/strings.h"

// The commands in registration order.
std::span<const kvCommand> animationCommands();

// Playback.
void Animate(int32_t entity, int32_t mode = 1, float speed = 1, int32_t sequence = 0, float transition = 0);
void SetAnimTime(int32_t entity, float time, int32_t animSeq = 0);
// Queries: -1 when the entity has no player (Animating: 0).
int32_t AnimSeq(int32_t entity);
float AnimTime(int32_t entity);
int32_t AnimLength(int32_t entity);
int32_t Animating(int32_t entity);
// Sequences.
void SetAnimKey(int32_t entity, int32_t frame, int32_t posKey = 1, int32_t rotKey = 1, int32_t scaleKey = 1);
int32_t AddAnimSeq(int32_t entity, int32_t length);
int32_t ExtractAnimSeq(int32_t entity, int32_t firstFrame, int32_t lastFrame, int32_t animSeq = 0);
int32_t LoadAnimSeq(int32_t entity, StringRecord* file);
