// tests/engine3d/scene/entity_commands_test.cpp: the entity commands inside
// a program with a 3D mode: error texts, reparenting, copying, clearing.
#include <gtest/gtest.h>

#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene/scene_object.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "language/str.h"

TEST(EntityCommands, ChecksRaiseTheirTexts) {
    runGraphics([] {
        // Before a 3D mode.
        EXPECT_EQ(errorOf([] { CreatePivot(); }), "3D Graphics mode not set");
        // No entity exists yet, so handle 1 would be bad as well; the mode check has to come first
        // for this text to appear.
        EXPECT_EQ(errorOf([] { CopyEntity(1); }), "3D Graphics mode not set");
        EXPECT_EQ(errorOf([] { EntityParent(1, 0); }), "3D Graphics mode not set");

        Graphics3D(320, 240, 0, 2);
        // A chain of three, so that the parent check is tried on a deeper descendant
        // (`grandchild`) and not only on the entity itself.
        const int32_t a = CreatePivot(), child = CreatePivot(a), grandchild = CreatePivot(child);
        struct {
            std::function<void()> call;
            const char* message;
        } cases[] = {
            {[] { PositionEntity(0, 1, 2, 3); }, "Entity does not exist"},
            {[] { EntityX(123456); }, "Entity does not exist"},
            {[] { CreatePivot(-5); }, "Parent entity does not exist"},
            {[=] { CopyEntity(a, 99999); }, "Parent entity does not exist"},
            {[=] { EntityParent(a, 99999); }, "Parent entity does not exist"},
            {[=] { EntityParent(a, a); }, "Entity cannot be parented to itself!"},
            {[=] { EntityParent(a, grandchild); }, "Entity cannot be parented to itself!"},
            {[=] { TFormPoint(0, 0, 0, 0, 99999); }, "Entity does not exist"},
            {[=] { PointEntity(a, 99999); }, "Entity does not exist"},
            {[=] { FreeEntity(0); }, "no error"},
            {[=] { TFormPoint(0, 0, 0, 0, 0); }, "no error"},
        };
        // "no error" is the text errorOf gives when nothing was raised. It covers the two calls
        // where 0 is allowed: freeing nothing, and transforming between world space and world
        // space.
        for (auto& c : cases) EXPECT_EQ(errorOf(c.call), c.message);
        EXPECT_EQ(GetParent(grandchild), child);  // failed reparenting changed nothing
    });
}

TEST(EntityCommands, ReparentingKeepsWorldOrLocalValues) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        // The two parents differ in position, and p2 also in rotation and scale, so keeping world
        // values forces new local ones.
        const int32_t p1 = CreatePivot(), p2 = CreatePivot();
        PositionEntity(p1, 5, 0, 0);
        PositionEntity(p2, -3, 2, 1);
        RotateEntity(p2, 0, 90, 0);
        ScaleEntity(p2, 2, 2, 2);
        const int32_t kept = CreatePivot(p1), local = CreatePivot(p1);
        PositionEntity(kept, 1, 2, 3);
        RotateEntity(kept, 10, 20, 30);
        PositionEntity(local, 1, 2, 3);

        // Taken before the move, as the reference: world x is 5 + 1 = 6, since p1 is neither
        // turned nor scaled.
        const float x = EntityX(kept, 1), yaw = EntityYaw(kept, 1);
        EntityParent(kept, p2);  // global by default
        EXPECT_NEAR(EntityX(kept, 1), x, 1e-4f);
        EXPECT_NEAR(EntityYaw(kept, 1), yaw, 1e-3f);
        EXPECT_EQ(GetParent(kept), p2);
        // Children count from 1, and `kept` is the first one p2 gets.
        EXPECT_EQ(GetChild(p2, 1), kept);

        // With 0 as the last argument the local values (1, 2, 3) stay, and the world position
        // jumps to wherever p2 puts them.
        EntityParent(local, p2, 0);
        EXPECT_FLOAT_EQ(EntityX(local), 1);
        // Local z = 3 is doubled by p2's scale and runs along -X from p2's x of -3, giving -9.
        EXPECT_FLOAT_EQ(EntityX(local, 1), -3 - 3 * 2);  // p2 is turned so its Z axis points along -X

        // A mirrored entity keeps its mirror through a global reparent.
        const int32_t mirrored = CreatePivot();
        ScaleEntity(mirrored, -1, 1, 1);
        EntityParent(mirrored, p1);
        // Parent 0 makes it a root again. Going under p1 and back rebuilds the local transform
        // twice, and the sign of the X scale has to survive both times.
        EntityParent(mirrored, 0);
        EXPECT_NEAR(GetMatElement(mirrored, 0, 0), -1, 1e-5f);
        EXPECT_EQ(GetParent(mirrored), 0);
    });
}

TEST(EntityCommands, CopiesAreWholeVisibleSubtrees) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t holder = CreatePivot();
        // The tree is body with the children arm and leg, and hand below arm: deep enough to show
        // that copying goes past the first level.
        const int32_t e = CreatePivot();
        NameEntity(e, Str("body"));
        PositionEntity(e, 1, 2, 3);
        const int32_t arm = CreatePivot(e), leg = CreatePivot(e), hand = CreatePivot(arm);
        NameEntity(arm, Str("arm"));
        NameEntity(leg, Str("leg"));
        NameEntity(hand, Str("hand"));
        // Set on a child, not on the root, to see that object settings are copied further down
        // too.
        objectOf(arm).collisionType = 4;
        // Hides the original so that the copy's visibility below cannot simply be the source's.
        HideEntity(e);

        const int32_t copy = CopyEntity(e, holder);
        EXPECT_EQ(GetParent(copy), holder);
        EXPECT_TRUE(entityOf(copy).visible() && entityOf(copy).enabled());
        EXPECT_EQ(Str(EntityClass(copy)).view(), Str(EntityClass(e)).view());
        EXPECT_EQ(Str(EntityName(copy)).view(), "body");
        // This is the local z; the copy keeps its local position under the new parent.
        EXPECT_FLOAT_EQ(EntityZ(copy), 3);
        // ASSERT stops the test here on a wrong count, as the lines below use both children.
        ASSERT_EQ(CountChildren(copy), 2);
        const int32_t arm2 = GetChild(copy, 1);
        // The child must be a new entity, not the original arm moved or shared.
        EXPECT_NE(arm2, arm);
        EXPECT_EQ(Str(EntityName(arm2)).view(), "arm");
        EXPECT_EQ(Str(EntityName(GetChild(copy, 2))).view(), "leg");
        EXPECT_EQ(Str(EntityName(GetChild(arm2, 1))).view(), "hand");
        EXPECT_EQ(objectOf(arm2).collisionType, 4);
        // Copying shows the copy but leaves the source hidden.
        EXPECT_FALSE(entityOf(e).visible());

        // Copying into the copied entity's own subtree copies it as it was.
        const int32_t nested = CopyEntity(e, hand);
        EXPECT_EQ(CountChildren(nested), 2);
        EXPECT_EQ(CountChildren(GetChild(nested, 1)), 1);
    });
}

TEST(EntityCommands, ClearWorldAndModeChangesFreeEveryEntity) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t a = CreatePivot(), b = CreatePivot(a);
        // All three flags are 0, so the entities stay and `b` still has its parent.
        ClearWorld(0, 0, 0);
        EXPECT_EQ(GetParent(b), a);
        // The default arguments do free entities. `b` goes along with its parent, and both old
        // handles must be refused, not reused silently.
        ClearWorld();
        EXPECT_EQ(errorOf([=] { EntityX(a); }), "Entity does not exist");
        EXPECT_EQ(errorOf([=] { EntityX(b); }), "Entity does not exist");
        // No root is left in the entity list, so nothing survived outside the two handles checked
        // above.
        EXPECT_EQ(Entity::firstRoot(), nullptr);

        const int32_t c = CreatePivot();
        // Setting the same mode again still counts as a mode change and frees the entities made
        // before it.
        Graphics3D(320, 240, 0, 2);
        EXPECT_EQ(errorOf([=] { EntityX(c); }), "Entity does not exist");
        EXPECT_EQ(Entity::firstRoot(), nullptr);
    });
}
