// engine3d/kinds/listener.cpp: the listener entity and the channels tied
// to scene objects.
#include "engine3d/kinds/listener.h"

#include <algorithm>
#include <vector>

#include "audio/audio.h"
#include "core/handles.h"

namespace {

// Keeps 3D sound in step with the scene. emitSound starts a sound, stores its channel on the
// object and remembers the object's handle; updateSoundPlacement later moves those channels and
// forgets objects with nothing left playing. The newest created listener places the ears, and its
// destructor puts them back to a default pose.
ListenerEntity* listener = nullptr;
// Handles of objects that emitted sounds; a handle that no longer names an
// entity is dropped at the next update.
std::vector<int32_t> emitters;

// The handle is looked up first, so a channel that is no longer registered counts as finished.
bool channelPlaying(int32_t channel) {
    return kvHandles().find(channel, HandleKind::Channel) && ChannelPlaying(channel) != 0;
}

Sound3dCalls calls = defaultSound3dCalls();

SoundVec3 toSound(const Vector3& v) { return {v.x, v.y, v.z}; }

void placeListener(ListenerEntity& l) {
    const Transform& t = l.worldTransform();
    calls.listener(toSound(t.position), toSound(l.velocity), toSound(normalize(t.basis.k)),
                   toSound(normalize(t.basis.j)));
}

}  // namespace

Sound3dCalls defaultSound3dCalls() {
    return {soundPlay3d, soundChannel3d, soundSetListener, soundSetListenerFactors, channelPlaying};
}

void setSound3dCalls(const Sound3dCalls& c) { calls = c; }

ListenerEntity* ListenerEntity::create(Entity* parent) {
    ListenerEntity* l = new ListenerEntity;
    l->setParent(parent);
    l->insert();
    listener = l;
    // Placed at once, so that a sound emitted before the next update already meets the new ears.
    placeListener(*l);
    return l;
}

ListenerEntity::~ListenerEntity() {
    // A clone or a listener that was replaced must not reset the ears when it is freed.
    if (listener != this) return;
    listener = nullptr;
    calls.listener({0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0});
}

ListenerEntity* activeListener() { return listener; }

void setListenerFactors(float rolloff, float doppler, float distance) { calls.factors(rolloff, doppler, distance); }

void updateSoundPlacement() {
    if (listener) placeListener(*listener);
    // Survivors are packed in place: handles 5, 8, 9 with 8 finished become 5, 9 and kept ends at
    // 2.
    size_t kept = 0;
    for (int32_t handle : emitters) {
        Entity* e = kvFind<Entity>(handle);
        SceneObject* o = e ? e->asObject() : nullptr;
        if (!o) continue;
        const Vector3 position = o->tweenValid ? o->tweenWorld.position : o->worldPosition();
        bool any = false;
        for (int32_t& channel : o->soundChannels) {
            if (!channel) continue;
            if (!calls.playing(channel)) {
                // The zeroed slot stays in the list, and emitSound fills it again.
                channel = 0;
                continue;
            }
            calls.move(channel, toSound(position), toSound(o->velocity));
            any = true;
        }
        if (any) emitters[kept++] = handle;
        else o->soundChannels.clear();
    }
    emitters.resize(kept);
}

void soundPlacementReset() {
    emitters.clear();
    listener = nullptr;
}

int32_t emitSound(int32_t sound, SceneObject& object) {
    const int32_t channel = calls.play(sound, toSound(object.worldPosition()), toSound(object.velocity));
    // 0 marks an empty slot in the list, so it must not be stored as a channel.
    if (!channel) return 0;
    std::vector<int32_t>& list = object.soundChannels;
    if (std::find(list.begin(), list.end(), channel) == list.end()) {
        auto empty = std::find(list.begin(), list.end(), 0);
        if (empty != list.end()) *empty = channel;
        else list.push_back(channel);
    }
    // One entry per object, or the update would move its channels twice.
    if (std::find(emitters.begin(), emitters.end(), object.handle()) == emitters.end())
        emitters.push_back(object.handle());
    return channel;
}
