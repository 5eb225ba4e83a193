// tests/engine3d/scene/entity_test.cpp: the scene graph without a display:
// lazy world transforms, placement and query commands on pivots built
// through the class interface, hierarchy walks, and hostile values.
#include <gtest/gtest.h>

#include <cmath>

#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene/scene_object.h"
#include "language/str.h"
#include "support/run_program.h"

namespace {

// Each test runs in the one process-wide scene, so the fixture empties it afterwards. Handles and
// roots left behind would otherwise leak into the next test, and the checks that firstRoot() is
// null would fail.
class Scene : public ::testing::Test {
protected:
    void TearDown() override { destroyAllEntities(); }
    // Handle 0 means no parent and gives a root pivot. It is tested first, so entityOf is never
    // asked to resolve it.
    static int32_t pivot(int32_t parent = 0) {
        return PivotEntity::create(parent ? &entityOf(parent) : nullptr)->handle();
    }
};

void expectNear(const Vector3& a, const Vector3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// The trailing 1 asks for world coordinates; localPos leaves it out and gets coordinates relative
// to the parent.
Vector3 worldPos(int32_t e) { return {EntityX(e, 1), EntityY(e, 1), EntityZ(e, 1)}; }
Vector3 localPos(int32_t e) { return {EntityX(e), EntityY(e), EntityZ(e)}; }
// Built from the world rotation alone, so the forward axis keeps unit length whatever the entity's
// scale.
Vector3 worldK(int32_t e) { return basisFromQuat(entityOf(e).worldRotation()).k; }

bool finite(const Transform& t) {
    return isFinite(t.basis.i) && isFinite(t.basis.j) && isFinite(t.basis.k) && isFinite(t.position);
}

}  // namespace

TEST_F(Scene, WorldQueryRebuildsOnlyWhatIsStale) {
    int32_t chain[10];
    for (int n = 0; n < 10; ++n) chain[n] = pivot(n ? chain[n - 1] : 0);
    // Shares ancestors 0 to 4 with the chain but not 5 to 9, so a change at chain[5] must leave it
    // alone.
    const int32_t sibling = pivot(chain[4]);
    PositionEntity(chain[0], 1, 0, 0);
    for (int n = 1; n < 10; ++n) PositionEntity(chain[n], 0, 1, 0);

    // The counter is a running total, so a step's cost is the difference around it. A step that
    // moves something without querying would hide the cost, because rebuilding waits for a read.
    auto rebuildsFor = [](auto&& step) {
        const uint64_t before = Entity::worldRebuildCount();
        step();
        return Entity::worldRebuildCount() - before;
    };
    // The leaf and its nine ancestors are all stale at first, hence 10. Asking again straight away
    // costs nothing.
    EXPECT_EQ(rebuildsFor([&] { EntityX(chain[9], 1); }), 10u);
    EXPECT_EQ(rebuildsFor([&] { EntityX(chain[9], 1); }), 0u);
    // Moving chain[5] stales 5 to 9, five nodes; the query stops climbing at chain[4], which is
    // still fresh.
    EXPECT_EQ(rebuildsFor([&] { PositionEntity(chain[5], 0, 2, 0); EntityY(chain[9], 1); }), 5u);
    EXPECT_EQ(rebuildsFor([&] { EntityY(sibling, 1); }), 1u);  // chain 0..4 are fresh: only itself
    // Moving the root stales the sibling as well, but it is not queried here, so the count stays
    // at the ten chain nodes.
    EXPECT_EQ(rebuildsFor([&] { TranslateEntity(chain[0], 1, 0, 0); EntityX(chain[9], 1); }), 10u);
    // Eight of the nodes below the root add 1 and chain[5] adds 2, which makes 10. The sibling's x
    // of 2 is the root's 1 plus the later translation of 1.
    EXPECT_FLOAT_EQ(EntityY(chain[9], 1), 10);
    EXPECT_FLOAT_EQ(EntityX(sibling, 1), 2);
}

TEST_F(Scene, WorldRotationAndScaleCachesFollowEveryAncestorChange) {
    // The three world caches go stale and fresh independently; each must
    // still see every change above it.
    const int32_t a = pivot(), b = pivot(a), c = pivot(b);
    // These first reads fill the caches, so that the turns and scales below have something to
    // invalidate.
    EXPECT_NEAR(EntityYaw(c, 1), 0, 1e-4f);
    EXPECT_FLOAT_EQ(EntityX(c, 1), 0);
    TurnEntity(a, 0, 90, 0);
    // Reads a's world position between the turn and the rotation query: freshening one cache must
    // not make b believe that the rotation is fresh too.
    EntityX(a, 1);
    EXPECT_NEAR(EntityYaw(b, 1), 90, 1e-3f);
    TurnEntity(a, 0, 45, 0);
    // The deepest node is read before b, so the 90 + 45 degrees must reach c through a parent that
    // is itself stale.
    EXPECT_NEAR(EntityYaw(c, 1), 135, 1e-3f);
    EXPECT_NEAR(EntityYaw(b, 1), 135, 1e-3f);
    expectNear(entityOf(c).worldScale(), {1, 1, 1});
    ScaleEntity(b, 1, 2, 1);
    expectNear(entityOf(c).worldScale(), {1, 2, 1});
    // Scales multiply down the chain by component: 3 * 1, 3 * 2 and 3 * 1 give (3, 6, 3).
    ScaleEntity(a, 3, 3, 3);
    expectNear(entityOf(c).worldScale(), {3, 6, 3});
    EXPECT_NEAR(EntityYaw(c, 1), 135, 1e-3f);
}

TEST_F(Scene, PlacementCommandsFollowTheAxisConventions) {
    // Turned to face -X and scaled, MoveEntity goes one unit along -X.
    const int32_t e = pivot();
    ScaleEntity(e, 3, 3, 3);
    TurnEntity(e, 0, 90, 0);
    expectNear(worldK(e), {-1, 0, 0});
    // The step follows the rotation but ignores the entity's scale; if it were scaled by 3, the
    // result would be -3.
    MoveEntity(e, 0, 0, 1);
    expectNear(localPos(e), {-1, 0, 0});

    const int32_t r = pivot();
    RotateEntity(r, 20, 40, 60);
    EXPECT_NEAR(EntityPitch(r), 20, 1e-3f);
    EXPECT_NEAR(EntityYaw(r), 40, 1e-3f);
    EXPECT_NEAR(EntityRoll(r), 60, 1e-3f);

    // A local turn is about the entity's own axes, a global one about the
    // world's: yaw 90 after pitch 30.
    const int32_t local = pivot(), global = pivot();
    RotateEntity(local, 30, 0, 0);
    RotateEntity(global, 30, 0, 0);
    TurnEntity(local, 0, 90, 0);
    TurnEntity(global, 0, 90, 0, 1);
    // The local yaw acts before the pitch: forward goes to (-1, 0, 0), which lies on the pitch
    // axis and stays there. The global yaw acts after it: the pitched forward (0, -0.5, 0.866)
    // swings round to (-0.866, -0.5, 0).
    expectNear(worldK(local), {-1, 0, 0});
    expectNear(worldK(global), {-0.8660254f, -0.5f, 0});
}

TEST_F(Scene, GlobalSettersGoThroughTheParent) {
    const int32_t parent = pivot();
    PositionEntity(parent, 10, 0, 0);
    ScaleEntity(parent, 2, 2, 2);
    const int32_t child = pivot(parent);
    // The world origin seen from a parent at x = 10 with scale 2 is (0 - 10) / 2 = -5.
    PositionEntity(child, 0, 0, 0, 1);
    expectNear(localPos(child), {-5, 0, 0});

    // Under a turned and scaled parent every global setter reads back.
    RotateEntity(parent, 10, 80, -30);
    ScaleEntity(parent, 2, 4, 0.5f);
    PositionEntity(child, 3, -4, 5, 1);
    RotateEntity(child, -15, 25, 35, 1);
    // Under the parent's (2, 4, 0.5) this needs a local scale of (3, 2, 2).
    ScaleEntity(child, 6, 8, 1, 1);
    expectNear(worldPos(child), {3, -4, 5});
    EXPECT_NEAR(EntityPitch(child, 1), -15, 1e-3f);
    EXPECT_NEAR(EntityYaw(child, 1), 25, 1e-3f);
    EXPECT_NEAR(EntityRoll(child, 1), 35, 1e-3f);
    expectNear(entityOf(child).worldScale(), {6, 8, 1});
    // A global translation is in world units, so the parent's rotation and uneven scale do not
    // bend or stretch the step.
    TranslateEntity(child, 1, 1, 1, 1);
    expectNear(worldPos(child), {4, -3, 6});
    // Row 3 of the matrix holds the position and rows 0 to 2 the axes, with columns x, y, z. A
    // column of 3 or a row of -1 is out of range and answers 0.
    EXPECT_FLOAT_EQ(GetMatElement(child, 3, 0), EntityX(child, 1));
    EXPECT_FLOAT_EQ(GetMatElement(child, 2, 1), entityOf(child).worldTransform().basis.k.y);
    EXPECT_EQ(GetMatElement(child, 0, 3), 0);
    EXPECT_EQ(GetMatElement(child, -1, 0), 0);
}

TEST_F(Scene, PointAlignAndDeltaAimAtTheirTargets) {
    const int32_t parent = pivot(), e = pivot(parent), target = pivot();
    RotateEntity(parent, 0, 60, 20);  // aiming is in world space whatever the parent
    PositionEntity(target, 10, 10, 0);
    PointEntity(e, target);
    expectNear(worldK(e), normalize(Vector3{1, 1, 0}));

    const int32_t a = pivot(), b = pivot();
    PositionEntity(b, -1, 0, 1);
    // Positive yaw turns toward -X, so a target at (-1, 0, 1) lies at +45.
    EXPECT_NEAR(DeltaYaw(a, b), 45, 1e-4f);
    PositionEntity(b, 0, 1, 1);
    EXPECT_NEAR(DeltaPitch(a, b), -45, 1e-4f);  // negative pitch looks up
    TurnEntity(a, 0, 170, 0);
    PositionEntity(b, 1, 0, -1);  // from yaw 170 to -135: wraps -305 to 55
    EXPECT_NEAR(DeltaYaw(a, b), 55, 1e-3f);

    // Each case starts from a fresh, unrotated pivot. The axis number 1, 2 or 3 picks X, Y or Z,
    // and wantAxis is where that axis should point afterwards. In the second case the length 5 is
    // irrelevant and a rate of 0.5 covers half of the quarter turn, 45 degrees.
    struct {
        Vector3 v;
        int axis;
        float rate;
        Vector3 wantAxis;
    } cases[] = {
        {{1, 0, 0}, 3, 1, {1, 0, 0}},
        {{5, 0, 0}, 3, 0.5f, {0.7071068f, 0, 0.7071068f}},
        {{0, 0, -1}, 3, 1, {0, 0, -1}},  // opposite: a half turn
        {{1, 0, 0}, 2, 1, {1, 0, 0}},
        {{0, 1, 0}, 1, 1, {0, 1, 0}},
        {{0, 0, 0}, 3, 1, {0, 0, 1}},  // no direction: unchanged
        {{NAN, 0, 1}, 3, 1, {0, 0, 1}},
    };
    for (auto c : cases) {
        const int32_t x = pivot();
        AlignToVector(x, c.v.x, c.v.y, c.v.z, c.axis, c.rate);
        const Matrix3 m = basisFromQuat(entityOf(x).worldRotation());
        // Basis rows are the entity's axes, so axis numbers 1, 2, 3 map to rows 0, 1, 2.
        expectNear(m.row(c.axis == 1 ? 0 : c.axis == 2 ? 1 : 2), c.wantAxis);
    }
    // Yaw ignores the y component. Pitch is positive for a vector that points down: one down over
    // one across is 45.
    EXPECT_NEAR(VectorYaw(-1, 5, 1), 45, 1e-4f);
    EXPECT_NEAR(VectorPitch(1, -1, 0), 45, 1e-4f);
}

TEST_F(Scene, TFormConvertsBetweenSpaces) {
    const int32_t a = pivot(), b = pivot();
    PositionEntity(a, 1, 2, 3);
    RotateEntity(a, 30, -50, 10);
    ScaleEntity(a, 2, 1, 1);
    PositionEntity(b, -4, 0, 9);
    RotateEntity(b, 0, 90, 0);
    ScaleEntity(b, 1, 3, 1);

    // Handle 0 stands for world space, as source or as destination.
    TFormPoint(1, 1, 1, a, 0);
    // Copied out because the next TForm call overwrites the stored result.
    const Vector3 world{TFormedX(), TFormedY(), TFormedZ()};
    expectNear(world, transformPoint(entityOf(a).worldTransform(), {1, 1, 1}));
    TFormPoint(world.x, world.y, world.z, 0, b);
    // Going from the world into b and then straight from b to a must end at the starting point,
    // which checks the conversion between two entities against the two through the world.
    TFormPoint(TFormedX(), TFormedY(), TFormedZ(), b, a);
    expectNear({TFormedX(), TFormedY(), TFormedZ()}, {1, 1, 1});

    TFormVector(0, 0, 1, b, 0);  // no translation
    expectNear({TFormedX(), TFormedY(), TFormedZ()}, {-1, 0, 0});

    // A normal of a surface stretched along X leans toward its unstretched
    // axis: (1, 1, 0) in a space scaled (2, 1, 1) is (0.5, 1, 0), normalised.
    const int32_t s = pivot();
    ScaleEntity(s, 2, 1, 1);
    TFormNormal(1, 1, 0, s, 0);
    expectNear({TFormedX(), TFormedY(), TFormedZ()}, normalize(Vector3{0.5f, 1, 0}));
    TFormNormal(TFormedX(), TFormedY(), TFormedZ(), 0, s);
    expectNear({TFormedX(), TFormedY(), TFormedZ()}, normalize(Vector3{1, 1, 0}));
    // A zero normal has no length to divide by, and must come back as zero and not as NaN.
    TFormNormal(0, 0, 0, s, 0);
    expectNear({TFormedX(), TFormedY(), TFormedZ()}, {0, 0, 0});
}

TEST_F(Scene, ChildrenAreCountedFoundAndFreedInOrder) {
    const int32_t root = pivot();
    const int32_t c1 = pivot(root), c2 = pivot(root), c3 = pivot(root);
    const int32_t deep = pivot(c1);
    // Counts direct children, so deep, a grandchild, is left out.
    EXPECT_EQ(CountChildren(root), 3);
    // Child indices start at 1; 0 and one past the last both answer 0 instead of raising an error.
    EXPECT_EQ(GetChild(root, 0), 0);
    EXPECT_EQ(GetChild(root, 1), c1);
    EXPECT_EQ(GetChild(root, 3), c3);
    EXPECT_EQ(GetChild(root, 4), 0);
    EXPECT_EQ(GetParent(deep), c1);
    EXPECT_EQ(GetParent(root), 0);

    NameEntity(root, Str("x"));
    NameEntity(deep, Str("target"));
    NameEntity(c2, Str("target"));
    EXPECT_EQ(FindChild(root, Str("x")), root);              // itself first
    EXPECT_EQ(FindChild(root, Str("target")), deep);         // depth first, in child order
    EXPECT_EQ(FindChild(root, Str("Target")), 0);            // case-sensitive
    EXPECT_EQ(Str(EntityName(c3)).view(), "");
    EXPECT_EQ(Str(EntityClass(c3)).view(), "Pivot");

    // Freeing a node takes its subtree with it, so deep's handle dies too, and the remaining
    // children move down one index.
    FreeEntity(c1);
    EXPECT_EQ(errorOf([&] { EntityX(deep); }), "Entity does not exist");
    EXPECT_EQ(GetChild(root, 1), c2);
    // Freeing handle 0 does nothing, unlike using a handle whose entity is gone.
    FreeEntity(0);
    FreeEntity(root);
    for (int32_t gone : {root, c2, c3}) EXPECT_EQ(errorOf([&] { GetParent(gone); }), "Entity does not exist");
    EXPECT_EQ(Entity::firstRoot(), nullptr);
}

TEST_F(Scene, PassesWalkPreOrderAndSkipHiddenOrDisabledSubtrees) {
    const int32_t a = pivot(), a1 = pivot(a), a11 = pivot(a1), a2 = pivot(a), b = pivot(), b1 = pivot(b);
    // Takes either collector and turns its objects into handles, keeping their order so that the
    // comparison checks the sequence as well as the set.
    auto walk = [](void (*collect)(std::vector<SceneObject*>&)) {
        std::vector<SceneObject*> objects;
        collect(objects);
        std::vector<int32_t> handles;
        for (SceneObject* o : objects) handles.push_back(o->handle());
        return handles;
    };
    EXPECT_EQ(walk(collectVisibleObjects), (std::vector<int32_t>{a, a1, a11, a2, b, b1}));
    // The child a11 is not touched itself, yet must vanish along with a1.
    HideEntity(a1);
    entityOf(b1).setShown(false);
    EXPECT_EQ(walk(collectVisibleObjects), (std::vector<int32_t>{a, a2, b}));
    EXPECT_EQ(walk(collectEnabledObjects), (std::vector<int32_t>{a, a2, b}));
    ShowEntity(a1);
    // Showing a1 brings a11 back with it, while b1 stays out because it was switched off on its
    // own.
    EXPECT_EQ(walk(collectEnabledObjects), (std::vector<int32_t>{a, a1, a11, a2, b}));
}

TEST_F(Scene, ObjectCommandsRefuseEntitiesThatAreNotObjects) {
    // Derives from Entity directly and not from SceneObject, so objectOf has to reject it even
    // though its handle is valid.
    struct Bare : Entity {
        Entity* clone() const override { return new Bare; }
        const char* className() const override { return "Bare"; }
    };
    Entity* bare = new Bare;
    bare->insert();
    EXPECT_EQ(errorOf([&] { objectOf(bare->handle()); }), "Entity is not an object");
    HideEntity(bare->handle());
    ShowEntity(bare->handle());  // nothing to reset
    EXPECT_TRUE(bare->visible());
}

TEST_F(Scene, NonFiniteValuesStayInTheirOwnSubtree) {
    const int32_t parent = pivot(), bad = pivot(parent), sibling = pivot(parent), below = pivot(bad);
    PositionEntity(sibling, 1, 2, 3);
    const float nan = NAN, inf = INFINITY;
    // The commands down to AlignToVector feed bad non-finite values or make it compute with those
    // it already holds; none may write to its parent or sibling.
    PositionEntity(bad, nan, 0, inf);
    RotateEntity(bad, nan, inf, 0);
    ScaleEntity(bad, 0, inf, nan);
    TurnEntity(bad, 0, nan, 0, 1);
    MoveEntity(bad, 1, 1, 1);
    PointEntity(bad, sibling);
    AlignToVector(bad, 1, 0, 0, 3);
    PointEntity(sibling, bad);  // no direction to a NaN target: unchanged
    // A child's world transform is built through its parent, so below inherits the bad values
    // while the parent and sibling stay finite.
    EXPECT_FALSE(finite(entityOf(below).worldTransform()));
    EXPECT_TRUE(finite(entityOf(parent).worldTransform()));
    EXPECT_TRUE(finite(entityOf(sibling).worldTransform()));
    expectNear(worldPos(sibling), {1, 2, 3});
    // Queries through the bad node answer without trapping.
    EntityPitch(below, 1);
    // The answers here are unspecified and so not checked; what matters is that the calls return.
    DeltaYaw(below, sibling);
    TFormPoint(1, 1, 1, sibling, bad);
    TFormNormal(1, 1, 1, bad, below);
    EntityDistance(bad, sibling);

    // A zero-scale parent cannot be inverted: the child alone takes it.
    const int32_t flat = pivot(), child = pivot(flat), other = pivot(flat);
    ScaleEntity(flat, 0, 0, 0);
    PositionEntity(child, 1, 1, 1, 1);
    ScaleEntity(child, 1, 1, 1, 1);
    RotateEntity(child, 10, 0, 0, 1);
    // Needs the inverse of flat's world transform, which does not exist at zero scale. The two
    // checks below show that neither the parent nor the other child is spoiled by it.
    entityOf(child).setWorldTransform(entityOf(other).worldTransform());
    EXPECT_TRUE(finite(entityOf(other).worldTransform()));
    EXPECT_TRUE(finite(entityOf(flat).worldTransform()));
}

TEST_F(Scene, RenderTransformTweensFromTheCapturedState) {
    SceneObject& parent = objectOf(pivot());
    SceneObject& child = objectOf(pivot(parent.handle()));
    child.setLocalPosition({0, 0, 1});
    // Captured at the origin and unrotated, before the move, so a tween of 0.5 lies halfway
    // between this state and the one set below.
    parent.capture();
    child.capture();
    parent.setLocalPosition({10, 0, 0});
    parent.setLocalRotation(quatFromEulerDegrees(0, 90, 0));
    ASSERT_TRUE(parent.beginRender(0.5f));
    // The child's local state has not changed, so its motion comes from the parent's blended
    // transform. Blending its world positions (0, 0, 1) and (9, 0, 0) instead would give (4.5, 0,
    // 0.5), cutting across the arc.
    ASSERT_TRUE(child.beginRender(0.5f));
    expectNear(parent.tweenWorld.position, {5, 0, 0});
    // Half of the parent's quarter turn: the child's offset swings 45 degrees.
    expectNear(child.tweenWorld.position, {5 - 0.7071068f, 0, 0.7071068f});
    // Never captured, or tween 1: the current transform.
    SceneObject& fresh = objectOf(pivot());
    fresh.setLocalPosition({10, 0, 0});
    fresh.beginRender(0.5f);
    expectNear(fresh.tweenWorld.position, {10, 0, 0});
    parent.beginRender(1);
    expectNear(parent.tweenWorld.position, {10, 0, 0});
}

TEST_F(Scene, DeepHierarchiesNeedNoStack) {
    // A hostile model file can nest nodes without limit.
    Entity* top = PivotEntity::create(nullptr);
    Entity* e = top;
    // Each pivot hangs from the one before and sits one unit above it, so the leaf is 20000 levels
    // down at height 20000. One stack frame per level could overflow here.
    for (int n = 0; n < 20000; ++n) {
        e = PivotEntity::create(e);
        e->setLocalPosition({0, 1, 0});
    }
    e->setName("leaf");
    EXPECT_FLOAT_EQ(e->worldPosition().y, 20000);
    EXPECT_EQ(top->findByName("leaf"), e);
    // Staleness must travel from the top down to the leaf, and the next query must rebuild the
    // whole chain, again at full depth.
    top->setLocalPosition({1, 0, 0});
    EXPECT_FLOAT_EQ(e->worldPosition().x, 1);
    // Deleting the top must free the whole chain, without nesting one destructor call per level.
    delete top;
    EXPECT_EQ(Entity::firstRoot(), nullptr);
}
