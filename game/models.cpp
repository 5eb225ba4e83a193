// game/models.cpp: model templates named by the "model" elements of the data
// files, and the copies every other reader takes of them. Templates are
// hidden entities owned by the model list (newest first, so the newest model
// of a name wins); copies belong to whoever asked for them.
#include "engine3d/brush/brush.h"
#include "engine3d/kinds/kind_commands.h"
#include "engine3d/mesh/mesh_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/texture/textures.h"
#include "game/game.h"
#include "game/profiles.h"
#include "io/filesystem.h"
#include "language/str.h"

namespace ptep {

// Turns each model element into a template record and hands out hidden copies by name. loadmodel
// reads the current element's attributes, picks the sprite, animated or plain mesh loader and
// pushes the record to the front of the list; getmodel later searches that list and falls back to
// loading from disc. A found record is left in lastmodel and its sprite flag in lastmodelsprite,
// which callers must use before the next lookup changes them. deletemodels drops the records not
// marked as startup.
std::list<model3d> models;
model3d* lastmodel = nullptr;
int lastmodelsprite = 0;

void colormodel(int mesh, const std::string& color) {
    const float r = float(extractr(color)), g = float(extractg(color)), b = float(extractb(color));
    const int surfaces = CountSurfaces(mesh);
    for (int s = 1; s <= surfaces; ++s) {
        const int surface = GetSurface(mesh, s);
        const int brush = GetSurfaceBrush(surface);
        const int texture = GetBrushTexture(brush, 0);
        // The name has to be read before the texture handle is freed below. Only surfaces whose
        // brush has no texture, or one with an empty name, are coloured.
        const bool untextured = !texture || Str(TextureName(texture)).empty();
        if (texture) FreeTexture(texture);
        FreeBrush(brush);
        if (!untextured) continue;
        const int vertices = CountVertices(surface);
        for (int v = 0; v < vertices; ++v) VertexColor(surface, v, r, g, b);
    }
}

namespace {

// Loads a sprite template: "flag" (default 2) Or 48, or 52 for sprites
// without alpha.
int loadspritemodel(model3d& m, const std::string& file, const std::string& prefix, bool noalpha) {
    int flag = xmlintvalue("flag");
    // A zero flag counts as absent and becomes 2, so LoadSprite gets 2 | 48 = 50. With noalpha the
    // flag is ignored.
    if (!flag) flag = 2;
    const std::string path = spritedir + prefix + file;
    m.sprite = 1;
    // A missing picture leaves the model without a template rather than
    // with a blank sprite.
    if (FileType(Str(path)) != 1) return 0;
    const int sprite = brightsprite(LoadSprite(Str(path), noalpha ? 52 : (flag | 48)));
    m.free = xmlvalue("free") == "1";
    if (sprite && m.scale != 0) ScaleSprite(sprite, m.scale, m.scale);
    return sprite;
}

int loadmeshmodel(model3d& m, const std::string& file, const std::string& prefix) {
    const std::string path = modeldir + prefix + file;
    int mesh;
    if (contains(path, "obstacles\\")) {
        mesh = LoadAnimMesh(Str(path));
        if (mesh) ScaleMesh(mesh, 3, 3, 3);
    } else {
        mesh = LoadMesh(Str(path));
    }
    if (!mesh) return 0;
    ScaleMesh(mesh, m.scale, m.scale, m.scale);
    RotateMesh(mesh, xmlfloatvalue("rotate_x"), xmlfloatvalue("rotate_y"), xmlfloatvalue("rotate_z"));
    // The fit is measured after scale and rotation and applied evenly: a mesh of 4 by 2 by 1 with
    // fit 2 is scaled by 0.5, to 2 by 1 by 0.5.
    if (const float fit = xmlfloatvalue("fit"); fit != 0) {
        float largest = MeshWidth(mesh);
        if (MeshHeight(mesh) > largest) largest = MeshHeight(mesh);
        if (MeshDepth(mesh) > largest) largest = MeshDepth(mesh);
        if (largest > 0) ScaleMesh(mesh, fit / largest, fit / largest, fit / largest);
    }
    const std::string color = xmlvalue("color");
    if (color.size() > 3) colormodel(mesh, color);
    // Twisting comes after the fit, so it can't change the measured size. Normals are rebuilt once
    // the geometry is final.
    RotateMesh(mesh, 0, xmlfloatvalue("ytwist"), 0);
    UpdateNormals(mesh);
    // The scale is now part of the vertices, so getmodelscale has to report 1 for this model.
    m.scale = 1.0f;
    return mesh;
}

}  // namespace

void loadmodel() {
    model3d m;
    m.name = xmlvalue("name");
    m.x_offset = xmlfloatvalue("x_offset");
    m.y_offset = xmlfloatvalue("y_offset");
    m.z_offset = xmlfloatvalue("z_offset");
    m.box_x = xmlfloatvalue("box_x");
    m.box_y = xmlfloatvalue("box_y");
    m.box_z = xmlfloatvalue("box_z");
    m.radius = xmlfloatvalue("radius");
    m.scale = xmlvalue("scale") == "0" ? 1.0f : xmlfloatvalue("scale");
    m.startup = loading;
    const std::string type = xmlvalue("type");
    const std::string file = xmlvalue("file");
    const std::string prefix = xmlintvalue("bits") == 1 ? "32" : "";
    int entity;
    if (type == "sprite" || type == "no_alpha_sprite") {
        entity = loadspritemodel(m, file, prefix, type == "no_alpha_sprite");
    } else if (type == "k3d") {
        entity = LoadAnimMesh(Str(modeldir + file));
        if (entity) ScaleEntity(entity, m.scale, m.scale, m.scale);
    } else {
        entity = loadmeshmodel(m, file, prefix);
    }
    if (entity) HideEntity(entity);
    m.entity = entity;
    // A template that failed to load is stored too, with entity 0; getmodel then returns 0 for its
    // name instead of trying the disc.
    models.push_front(std::move(m));
}

// The name "pivot" yields an empty mesh and leaves lastmodel and lastmodelsprite as they were, as
// does the disc fallback, so callers clear the sprite flag first.
int getmodel(const std::string& wanted) {
    if (wanted == "pivot") return CreateMesh();
    const std::string name = storymodelname(wanted);
    for (model3d& m : models) {
        if (m.name != name) continue;
        lastmodel = &m;
        lastmodelsprite = m.sprite;
        if (!m.entity) return 0;
        int copy;
        if (m.sprite) {
            // Sprites hang under pivot1 unless the model was marked free, in which case the copy
            // has no parent.
            copy = CopyEntity(m.entity, m.free ? 0 : pivot1);
            ScaleSprite(copy, m.scale, m.scale);
            if (name == "meddec8") SpriteViewMode(copy, 4);
        } else {
            copy = CopyEntity(m.entity);
        }
        HideEntity(copy);
        return copy;
    }
    // For a name without a template only the part after the last slash counts: "a\b\rock.x" is
    // loaded as "Models\rock.x".
    const size_t slash = name.find_last_of("\\/");
    const int mesh = LoadMesh(Str("Models\\" + (slash == std::string::npos ? name : name.substr(slash + 1))));
    if (mesh) HideEntity(mesh);
    return mesh;
}

float getmodelscale(const std::string& name) {
    for (const model3d& m : models)
        if (m.name == name) return m.scale;
    return 1.0f;
}

void deletemodels() {
    for (auto it = models.begin(); it != models.end();) {
        if (it->startup) {
            ++it;
            continue;
        }
        if (it->entity) FreeEntity(it->entity);
        // lastmodel must be cleared before the erase, or it would point into a destroyed list
        // node.
        if (lastmodel == &*it) lastmodel = nullptr;
        it = models.erase(it);
    }
}

}  // namespace ptep
