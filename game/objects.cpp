// game/objects.cpp: stage objects, the models placed by "object", "board",
// "gameboard" and "gameobject" elements. For now an object is its model copy
// shown at its position; stages, boards as ground and pointers are still to
// come. The object list owns the copies.
#include "engine3d/scene/entity_commands.h"
#include "game/game.h"

namespace ptep {

std::list<object3d> objects;

object3d* readobject(int boardcoords, int nested, int pickmode) {
    const std::string tag = xmltag();
    object3d o;
    o.model = xmlvalue("model");
    o.name = xmlvalue("name");
    o.entity = getmodel(o.model);
    if (o.entity) {
        PositionEntity(o.entity, xmlfloatvalue("x"), xmlfloatvalue("y"), xmlfloatvalue("z"));
        ShowEntity(o.entity);
    }
    objects.push_back(o);
    // The object's children (stages, nested objects) end at its closing tag.
    while (xmlnext() && xmltag() != "/" + tag) {
    }
    return &objects.back();
}

namespace {
void readchildren(const std::string& child, const std::string& closing, int boardcoords) {
    while (xmlnext() && xmltag() != closing)
        if (xmltag() == child) readobject(boardcoords, 0, 0);
}
}  // namespace

void readboards() {
    readchildren("board", "/boards", 0);
    addbonuses();
}
void readgameboards() { readchildren("gameboard", "/gameboards", 1); }
void readgameobjects() { readchildren("gameobject", "/gameobjects", 0); }

void doobjects(int pausedonly) {}

void deleteobjects() {
    for (object3d& o : objects)
        if (o.entity) FreeEntity(o.entity);
    objects.clear();
}

void terminateallobjects() {}
void resetobjectstages() {
    for (object3d& o : objects) o.stagecounter = 0;
}

int objectwithmodelexists(const std::string& model) {
    for (const object3d& o : objects)
        if (o.model == model) return 1;
    return 0;
}

}  // namespace ptep
