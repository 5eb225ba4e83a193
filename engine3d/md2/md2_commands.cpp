// engine3d/md2/md2_commands.cpp: loading MD2 models and BSP levels, MD2
// playback and the level's lighting settings.
#include "engine3d/md2/md2_commands.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/handles.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "engine3d/bsp/bsp.h"
#include "engine3d/md2/md2.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene3d.h"
#include "engine3d/texture/textures.h"
#include "language/str.h"

namespace {

// The commands that turn MD2 and BSP files into entities and later act on them by handle. Both
// loaders follow one path: resolve the parent, read the whole file into memory, parse it into a
// record, give that record to a new entity and return its handle, or 0 when reading or parsing
// fails. The other commands look the entity up on each call through md2Of or bspOf, which raise a
// runtime error for a handle of the wrong kind. Defaults in these strings repeat those in
// md2_commands.h, so change both together.
const kvCommand kCommands[] = {
    {"%LoadMD2$file%parent=0", fn(LoadMD2)},
    {"AnimateMD2%md2%mode=1#speed=1%first_frame=0%last_frame=9999#transition=0", fn(AnimateMD2)},
    {"#MD2AnimTime%md2", fn(MD2AnimTime)},
    {"%MD2AnimLength%md2", fn(MD2AnimLength)},
    {"%MD2Animating%md2", fn(MD2Animating)},
    {"%LoadBSP$file#gamma_adj=0%parent=0", fn(LoadBSP)},
    {"BSPAmbientLight%bsp#red#green#blue", fn(BSPAmbientLight)},
    {"BSPLighting%bsp%use_lightmaps", fn(BSPLighting)},
};

// Handle 0 means no parent and gives null; only a nonzero handle that finds nothing is an error.
Entity* parentOf(int32_t parent) {
    if (!parent) return nullptr;
    Entity* p = kvFind<Entity>(parent);
    if (!p) kvRuntimeError("Parent entity does not exist");
    return p;
}

// Relies on kvRuntimeError not returning, since the pointers are dereferenced right after the
// checks.
Md2Entity& md2Of(int32_t handle) {
    ModelEntity* m = entityOf(handle).asModel();
    if (!m) kvRuntimeError("Entity is not a model");
    Md2Entity* md2 = m->asMd2();
    if (!md2) kvRuntimeError("Entity is not an MD2 Model");
    return *md2;
}

BspEntity& bspOf(int32_t handle) {
    ModelEntity* m = entityOf(handle).asModel();
    if (!m) kvRuntimeError("Entity is not a model");
    BspEntity* bsp = m->asBsp();
    if (!bsp) kvRuntimeError("Entity is not a BSP Model");
    return *bsp;
}

// The whole file, or false when it cannot be read.
bool readFile(const std::string& path, std::vector<uint8_t>& out) {
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    // The size the file has now in one read, then whatever follows it (a
    // file still growing, or one whose size cannot be told).
    const std::streamoff size = in.tellg();
    out.clear();
    if (size > 0 && in.seekg(0)) {
        out.resize(size_t(size));
        in.read(reinterpret_cast<char*>(out.data()), size);
        // A file that shrank since tellg delivers fewer bytes, so the unread tail is cut off.
        out.resize(size_t(in.gcount()));
        // A short read sets the end and fail bits but not the bad bit, so it still counts as
        // success.
        if (!in) return !in.bad();
    } else {
        // A failed tellg or seek leaves the fail bit set, and seekg would then do nothing.
        in.clear();
        in.seekg(0);
    }
    out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

std::span<const kvCommand> md2BspCommands() { return kCommands; }

int32_t LoadMD2(StringRecord* file, int32_t parent) {
    Str name(file);
    requireScene3D();
    // Resolved before the file is touched, so a bad parent raises its error even when the file is
    // missing too.
    Entity* p = parentOf(parent);
    std::vector<uint8_t> bytes;
    if (!readFile(kvResolvePath(name.str()), bytes)) return 0;
    Md2Record* r = md2Parse(bytes);
    if (!r) return 0;
    // The record starts with one reference, which create takes over, so nothing is released here.
    return Md2Entity::create(r, p)->handle();
}

void AnimateMD2(int32_t md2, int32_t mode, float speed, int32_t firstFrame, int32_t lastFrame, float transition) {
    md2Of(md2).animate(mode, speed, firstFrame, lastFrame, transition);
}

float MD2AnimTime(int32_t md2) { return md2Of(md2).time; }
int32_t MD2AnimLength(int32_t md2) { return md2Of(md2).record().frameCount; }
int32_t MD2Animating(int32_t md2) { return md2Of(md2).mode != 0 ? 1 : 0; }

int32_t LoadBSP(StringRecord* file, float gammaAdjust, int32_t parent) {
    Str name(file);
    requireScene3D();
    Entity* p = parentOf(parent);
    const std::string path = kvResolvePath(name.str());
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes)) return 0;
    BspLoadOptions options;
    options.gammaAdjust = gammaAdjust;
    // Taken from the resolved path, not from the name as the program gave it.
    options.directory = kvDirectoryPart(path);
    BspRecord* r = bspParse(bytes, options, true);
    if (!r) return 0;
    return BspEntity::create(r, p)->handle();
}

void BSPAmbientLight(int32_t bsp, float red, float green, float blue) {
    // Scales 0..255 down to 0..1: 255 becomes 1 and 51 becomes 0.2.
    bspOf(bsp).setAmbient(red / 255, green / 255, blue / 255);
}

void BSPLighting(int32_t bsp, int32_t useLightmaps) { bspOf(bsp).setLightmaps(useLightmaps != 0); }
