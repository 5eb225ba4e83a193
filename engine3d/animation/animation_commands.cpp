// engine3d/animation/animation_commands.cpp: the animation commands. The
// players live on their scene objects; this file only checks handles (in
// every mode: a wrong handle is a runtime error, never a stray read) and
// forwards to the player.
#include "engine3d/animation/animation_commands.h"

#include "core/runtime.h"
#include "engine3d/animation/animation_player.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene/scene_object.h"
#include "language/str.h"

namespace {

// Implements the animation commands as thin calls on the AnimationPlayer attached to a scene
// object. Playback commands demand a player and raise a runtime error without one, while the
// queries, extraction and loading answer with a fallback value. Sequences are built in two steps:
// SetAnimKey collects keys in the object's own key set, then AddAnimSeq turns the collected keys
// into a sequence. The defaults in the command strings match the default arguments in the header,
// so change both together.
const kvCommand kAnimationCommands[] = {
    {"Animate%entity%mode=1#speed=1%sequence=0#transition=0", fn(Animate)},
    {"SetAnimTime%entity#time%anim_seq=0", fn(SetAnimTime)},
    {"%AnimSeq%entity", fn(AnimSeq)},
    {"#AnimTime%entity", fn(AnimTime)},
    {"%AnimLength%entity", fn(AnimLength)},
    {"%Animating%entity", fn(Animating)},
    {"SetAnimKey%entity%frame%pos_key=1%rot_key=1%scale_key=1", fn(SetAnimKey)},
    {"%AddAnimSeq%entity%length", fn(AddAnimSeq)},
    {"%ExtractAnimSeq%entity%first_frame%last_frame%anim_seq=0", fn(ExtractAnimSeq)},
    {"%LoadAnimSeq%entity$file", fn(LoadAnimSeq)},
};

// The thrown kvEx carries the missing pointer itself, so pass a string literal or static text.
AnimationPlayer& playerOf(int32_t entity, const char* missing) {
    SceneObject& o = objectOf(entity);
    if (!o.animation) kvRuntimeError(missing);
    return *o.animation;
}

// Null means a valid entity without a player; the caller picks the fallback.
AnimationPlayer* maybePlayerOf(int32_t entity) { return objectOf(entity).animation; }

}  // namespace

std::span<const kvCommand> animationCommands() { return kAnimationCommands; }

// ---- playback -------------------------------------------------------------

void Animate(int32_t entity, int32_t mode, float speed, int32_t sequence, float transition) {
    playerOf(entity, "Entity has no animation").animate(mode, speed, sequence, transition);
}

void SetAnimTime(int32_t entity, float time, int32_t animSeq) {
    playerOf(entity, "Entity has not animation").setTime(time, animSeq);
}

int32_t AnimSeq(int32_t entity) {
    const AnimationPlayer* p = maybePlayerOf(entity);
    return p ? p->sequence() : -1;
}

float AnimTime(int32_t entity) {
    const AnimationPlayer* p = maybePlayerOf(entity);
    return p ? p->time() : -1;
}

int32_t AnimLength(int32_t entity) {
    const AnimationPlayer* p = maybePlayerOf(entity);
    return p ? p->length() : -1;
}

// Any mode other than kStopped counts as animating, including a transition.
int32_t Animating(int32_t entity) {
    const AnimationPlayer* p = maybePlayerOf(entity);
    return p && p->mode() != AnimationPlayer::kStopped ? 1 : 0;
}

// ---- sequences ------------------------------------------------------------

void SetAnimKey(int32_t entity, int32_t frame, int32_t posKey, int32_t rotKey, int32_t scaleKey) {
    SceneObject& o = objectOf(entity);
    // Returning before edit() avoids allocating a key set, or detaching a shared one, when no
    // channel is wanted. The entity has been looked up by then.
    if (!posKey && !rotKey && !scaleKey) return;
    KeySet& keys = o.animKeys.edit();
    // Keys record the object's current local transform, so pose the object before calling; a
    // second key at the same frame replaces the first.
    if (posKey) keys.positions.set(frame, o.localPosition());
    if (rotKey) keys.rotations.set(frame, o.localRotation());
    if (scaleKey) keys.scales.set(frame, o.localScale());
}

int32_t AddAnimSeq(int32_t entity, int32_t length) {
    SceneObject& o = objectOf(entity);
    // The first call creates a player covering the object and its descendants; later calls append
    // to that player. It must be attached here because the constructor leaves that to its caller.
    if (!o.animation) o.animation = new AnimationPlayer(o);
    return o.animation->addSequenceFromObjects(length);
}

// Frames 10 to 20 become a new sequence of length 10 with keys renumbered from 0.
int32_t ExtractAnimSeq(int32_t entity, int32_t firstFrame, int32_t lastFrame, int32_t animSeq) {
    AnimationPlayer* p = maybePlayerOf(entity);
    return p ? p->extractSequence(firstFrame, lastFrame, animSeq) : -1;
}

int32_t LoadAnimSeq(int32_t entity, StringRecord* file) {
    const Str path(file);
    SceneObject& o = objectOf(entity);
    // Unlike AddAnimSeq, this creates no player: without one, or without an installed loader, the
    // result is -1.
    if (!o.animation) return -1;
    const AnimSeqLoader load = animSeqLoader();
    return load ? load(o, path.view()) : -1;
}
