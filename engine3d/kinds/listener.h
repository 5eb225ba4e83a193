// engine3d/kinds/listener.h: the listener entity (the ears of 3D sound)
// and the channels EmitSound ties to scene objects.
#pragma once

#include <cstdint>

#include "audio/sound3d.h"
#include "engine3d/scene/scene_object.h"

class ListenerEntity final : public SceneObject {
public:
    // Creation steps: a new listener under `parent`; it becomes the
    // listener of the sound layer.
    static ListenerEntity* create(Entity* parent);
    // The sound layer's listener goes back to the origin, facing +Z, when
    // the active listener is freed.
    ~ListenerEntity() override;

    // A copy is a plain listener node that does not place the sound
    // listener: only one listener hears.
    ListenerEntity* clone() const override { return new ListenerEntity(*this); }
    const char* className() const override { return "Listener"; }
    ListenerEntity* asListener() override { return this; }

private:
    ListenerEntity() = default;
    ListenerEntity(const ListenerEntity& other) : SceneObject(other) {}
};

// The active listener, null when none.
ListenerEntity* activeListener();

// The calls into the sound layer, replaceable so that tests can watch what
// the 3D engine hands it. The defaults go to audio/sound3d.h.
struct Sound3dCalls {
    int32_t (*play)(int32_t sound, const SoundVec3& position, const SoundVec3& velocity);
    void (*move)(int32_t channel, const SoundVec3& position, const SoundVec3& velocity);
    void (*listener)(const SoundVec3& position, const SoundVec3& velocity, const SoundVec3& forward,
                     const SoundVec3& up);
    void (*factors)(float rolloff, float doppler, float distance);
    bool (*playing)(int32_t channel);
};
Sound3dCalls defaultSound3dCalls();
void setSound3dCalls(const Sound3dCalls& calls);

// Places the sound listener at the active listener (world position,
// velocity, forward and up rows) and moves every channel started by
// EmitSound that still plays to its object's render position; finished
// channels leave their lists. Run at the end of each RenderWorld.
void updateSoundPlacement();
// Forgets the objects that emitted sounds (end of the 3D scene).
void soundPlacementReset();

// Hands the listener's rolloff, Doppler and distance factors to the sound
// layer.
void setListenerFactors(float rolloff, float doppler, float distance);

// Plays `sound` at the object's world position and velocity and keeps the
// channel in the object's list. Returns the channel (0: not played).
int32_t emitSound(int32_t sound, SceneObject& object);
