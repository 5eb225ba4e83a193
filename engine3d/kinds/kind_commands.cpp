// engine3d/kinds/kind_commands.cpp: sprite, plane, mirror, listener
// and EmitSound commands.
#include "engine3d/kinds/kind_commands.h"

#include "core/handles.h"
#include "core/maths/angles.h"
#include "core/runtime.h"
#include "engine3d/kinds/listener.h"
#include "engine3d/kinds/mirror.h"
#include "engine3d/kinds/plane.h"
#include "engine3d/kinds/sprite.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene3d.h"
#include "engine3d/texture/textures.h"
#include "language/str.h"

namespace {

// Implements the script commands that create sprites, planes, mirrors and the listener, adjust
// sprites and emit sounds. Each table row pairs a signature string with its function; in the
// strings % marks an integer, # a float and $ a string, a leading % means the command returns a
// value, and =value gives a default. The creating commands require the 3D scene first, resolve the
// parent, and return the new entity's handle. The sprite setters go through one lookup that checks
// the handle's kind, then write straight into the entity's fields.
const kvCommand kCommands[] = {
    {"%CreateSprite%parent=0", fn(CreateSprite)},
    {"%LoadSprite$file%texture_flags=1%parent=0", fn(LoadSprite)},
    {"RotateSprite%sprite#angle", fn(RotateSprite)},
    {"ScaleSprite%sprite#x_scale#y_scale", fn(ScaleSprite)},
    {"HandleSprite%sprite#x_handle#y_handle", fn(HandleSprite)},
    {"SpriteViewMode%sprite%view_mode", fn(SpriteViewMode)},
    {"%CreatePlane%segments=1%parent=0", fn(CreatePlane)},
    {"%CreateMirror%parent=0", fn(CreateMirror)},
    {"%CreateListener%parent#rolloff_factor=1#doppler_scale=1#distance_scale=1", fn(CreateListener)},
    {"%EmitSound%sound%entity", fn(EmitSound)},
};

// Null means that no parent was asked for (handle 0); a nonzero handle that finds nothing raises
// an error instead.
Entity* parentOf(int32_t parent) {
    if (!parent) return nullptr;
    Entity* p = kvFind<Entity>(parent);
    if (!p) kvRuntimeError("Parent entity does not exist");
    return p;
}

// Narrows in two steps, entity to model to sprite, so the error tells which one failed. The final
// dereference relies on kvRuntimeError not returning.
SpriteEntity& spriteOf(int32_t handle) {
    ModelEntity* m = entityOf(handle).asModel();
    if (!m) kvRuntimeError("Entity is not a model");
    SpriteEntity* s = m->asSprite();
    if (!s) kvRuntimeError("Entity is not a sprite");
    return *s;
}

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const kvCommand> kindCommands() { return kCommands; }

int32_t CreateListener(int32_t parent, float rolloffFactor, float dopplerScale, float distanceScale) {
    requireScene3D();
    // Only one listener may be active, so this is checked before anything is created.
    if (activeListener()) kvRuntimeError("Listener already created");
    Entity* p = parentOf(parent);
    ListenerEntity* l = ListenerEntity::create(p);
    setListenerFactors(rolloffFactor, dopplerScale, distanceScale);
    return l->handle();
}

int32_t EmitSound(int32_t sound, int32_t entity) {
    // Checked before the entity is looked up, so without a listener this error wins even over a
    // bad entity handle.
    if (!activeListener()) kvRuntimeError("No Listener created");
    return emitSound(sound, objectOf(entity));
}

// ---- sprites ------------------------------------------------------------------

int32_t CreateSprite(int32_t parent) {
    requireScene3D();
    return SpriteEntity::create(parentOf(parent))->handle();
}

int32_t LoadSprite(StringRecord* file, int32_t textureFlags, int32_t parent) {
    Str name(file);
    requireScene3D();
    // Resolved before the texture is loaded, so a bad parent raises its error while no texture
    // reference is held.
    Entity* p = parentOf(parent);
    // A picture that does not load makes no sprite: programs test for 0 to
    // treat the picture as optional.
    Texture* t = textureLoad(name.str(), textureFlags);
    if (!t) return 0;
    SpriteEntity* s = SpriteEntity::create(p);
    s->setTexture(0, t, 0);
    // Drops this function's own hold on the texture, which must wait until setTexture has used it.
    t->release();
    return s->handle();
}

// Takes degrees and stores radians, so 90 becomes about 1.571; a new call replaces the old angle
// rather than adding to it.
void RotateSprite(int32_t sprite, float angle) { spriteOf(sprite).rotation = angle * kDegToRad; }

void ScaleSprite(int32_t sprite, float xScale, float yScale) {
    SpriteEntity& s = spriteOf(sprite);
    s.scaleX = xScale, s.scaleY = yScale;
}

void HandleSprite(int32_t sprite, float xHandle, float yHandle) {
    SpriteEntity& s = spriteOf(sprite);
    s.handleX = xHandle, s.handleY = yHandle;
}

void SpriteViewMode(int32_t sprite, int32_t viewMode) {
    // Modes outside 1..4 draw like mode 1.
    spriteOf(sprite).viewMode = viewMode;
}

// ---- planes -------------------------------------------------------------------

int32_t CreatePlane(int32_t segments, int32_t parent) {
    requireScene3D();
    // Both ends are allowed: 1 and 20 pass, 0 and 21 raise the error before the parent is looked
    // up.
    if (segments < 1 || segments > 20) kvRuntimeError("Illegal number of segments");
    return PlaneEntity::create(segments, parentOf(parent))->handle();
}

int32_t CreateMirror(int32_t parent) {
    requireScene3D();
    return MirrorEntity::create(parentOf(parent))->handle();
}
