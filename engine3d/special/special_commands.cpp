// engine3d/special/special_commands.cpp: sprite, plane, mirror, listener
// and EmitSound commands.
#include "engine3d/special/special_commands.h"

#include "engine3d/scene/entity_commands.h"
#include "engine3d/special/listener.h"
#include "engine3d/world.h"
#include "startup/handles.h"
#include "startup/runtime.h"

namespace {

// Creates the listener and plays sounds at scene objects. The two commands depend on order:
// CreateListener fails while a listener is active, and EmitSound fails until one is.
const kvCommand kCommands[] = {
    {"%CreateListener%parent#rolloff_factor=1#doppler_scale=1#distance_scale=1", fn(CreateListener)},
    {"%EmitSound%sound%entity", fn(EmitSound)},
};

Entity* parentOf(int32_t parent) {
    if (!parent) return nullptr;
    Entity* p = kvFind<Entity>(parent);
    if (!p) kvRuntimeError("Parent entity does not exist");
    return p;
}

}  // namespace

std::span<const kvCommand> specialCommands() { return kCommands; }

int32_t CreateListener(int32_t parent, float rolloffFactor, float dopplerScale, float distanceScale) {
    requireScene3D();
    if (activeListener()) kvRuntimeError("Listener already created");
    // Resolved before create, so a wrong parent raises its error before a listener exists and a
    // later call can still succeed.
    Entity* p = parentOf(parent);
    ListenerEntity* l = ListenerEntity::create(p);
    setListenerFactors(rolloffFactor, dopplerScale, distanceScale);
    return l->handle();
}

int32_t EmitSound(int32_t sound, int32_t entity) {
    if (!activeListener()) kvRuntimeError("No Listener created");
    // objectOf also rejects live entities that are not scene objects.
    return emitSound(sound, objectOf(entity));
}
