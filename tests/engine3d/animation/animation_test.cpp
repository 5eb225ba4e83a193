// tests/engine3d/animation/animation_test.cpp: the animation commands in a
// program with a 3D mode: building sequences from keys, the playback modes
// driven by UpdateWorld, transitions, extraction, copies and bad handles.
#include <gtest/gtest.h>

#include <cmath>

#include "engine3d/animation/animation_commands.h"
#include "engine3d/animation/animation_player.h"
#include "engine3d/collision/collision_commands.h"
#include "engine3d/scene/entity_commands.h"
#include "engine3d/scene/scene_object.h"
#include "graphics/graphics.h"
#include "graphics_support.h"
#include "language/str.h"

namespace {

// Keys x = frame at each given frame, as one sequence of `length` frames.
int32_t addLinearSequence(int32_t e, int32_t length, std::initializer_list<int32_t> frames) {
    for (int32_t f : frames) {
        PositionEntity(e, float(f), 0, 0);
        SetAnimKey(e, f, 1, 0, 0);
    }
    return AddAnimSeq(e, length);
}

// A pivot whose x follows the frame over one 10-frame sequence.
int32_t walker() {
    const int32_t e = CreatePivot();
    EXPECT_EQ(addLinearSequence(e, 10, {0, 10}), 0);
    PositionEntity(e, 0, 0, 0);
    return e;
}

void run(float elapsed, int times = 1) {
    for (int i = 0; i < times; ++i) UpdateWorld(elapsed);
}

}  // namespace

TEST(Animate, PlaybackModes) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const struct {
            int32_t mode;
            float speed;
            float elapsed;
            float x;          // pose after one update of `elapsed`
            int32_t playing;  // Animating afterwards
            float xNext;      // pose after one more unit
        } cases[] = {
            {1, 1, 12, 2, 1, 3},      // loop wraps past the end
            {2, 1, 12, 8, 1, 7},      // ping-pong turns round and runs back
            {2, 1, 23, 3, 1, 4},      // ... and forward again after the start
            {3, 1, 12, 10, 0, 10},    // one-shot stops at the end
            {3, -1, 4, 6, 1, 5},      // backwards from the last frame
            {3, -1, 12, 0, 0, 0},     // ... stopping at frame 0
            {1, -1, 12, 8, 1, 7},     // backwards loop wraps to the end
            {1, 0.5f, 3, 1.5f, 1, 2}, // speed scales time
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.mode << " " << c.speed << " " << c.elapsed);
            const int32_t e = walker();
            Animate(e, c.mode, c.speed);
            EXPECT_EQ(AnimTime(e), c.speed < 0 ? 10 : 0);
            EXPECT_NEAR(EntityX(e), c.speed < 0 ? 10 : 0, 1e-5f);
            run(c.elapsed);
            EXPECT_NEAR(EntityX(e), c.x, 1e-4f);
            EXPECT_NEAR(AnimTime(e), c.x, 1e-4f);
            EXPECT_EQ(Animating(e), c.playing);
            run(1);
            EXPECT_NEAR(EntityX(e), c.xNext, 1e-4f);
            FreeEntity(e);
        }
    });
}

TEST(Animate, StopSelectAndSetTime) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t e = walker();
        EXPECT_EQ(addLinearSequence(e, 4, {0, 4}), 1);
        PositionEntity(e, 0, 0, 0);

        Animate(e, 1, 1);
        run(3);
        Animate(e, 0, 0);  // freezes the pose
        EXPECT_EQ(Animating(e), 0);
        run(2);
        EXPECT_NEAR(EntityX(e), 3, 1e-5f);

        Animate(e, 1, 1, 7);  // no such sequence: nothing changes
        Animate(e, 1, 1, -1);
        EXPECT_EQ(Animating(e), 0);
        EXPECT_EQ(AnimSeq(e), 0);

        Animate(e, 0, 1, 1);  // selects sequence 1 and shows its first pose
        EXPECT_EQ(AnimSeq(e), 1);
        EXPECT_EQ(AnimLength(e), 4);
        EXPECT_EQ(Animating(e), 0);
        run(1);
        EXPECT_NEAR(EntityX(e), 0, 1e-6f);

        for (auto [t, x] : {std::pair{25.0f, 5.0f}, {-3.0f, 7.0f}, {10.0f, 0.0f}, {NAN, 0.0f}}) {
            SCOPED_TRACE(t);
            Animate(e, 1, 1);
            SetAnimTime(e, t);
            EXPECT_EQ(Animating(e), 0);
            EXPECT_NEAR(AnimTime(e), x, 1e-5f);
            EXPECT_NEAR(EntityX(e), x, 1e-5f);
        }
        SetAnimTime(e, 2.5f, 1);
        EXPECT_EQ(AnimSeq(e), 1);
        EXPECT_NEAR(EntityX(e), 2.5f, 1e-5f);
        run(1);  // stopped: the pose stays
        EXPECT_NEAR(EntityX(e), 2.5f, 1e-5f);
    });
}

TEST(Animate, TransitionBlendsFromTheCurrentPose) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t e = CreatePivot();
        // Sequence 0: x runs 0..10, y turns 0..90 degrees; no scale keys.
        for (int32_t f : {0, 10}) {
            PositionEntity(e, float(f), 0, 0);
            RotateEntity(e, 0, float(f) * 9, 0);
            SetAnimKey(e, f, 1, 1, 0);
        }
        AddAnimSeq(e, 10);
        PositionEntity(e, 6, 4, 0);
        RotateEntity(e, 0, 60, 0);
        ScaleEntity(e, 3, 3, 3);

        Animate(e, 1, 1, 0, 4);
        EXPECT_NEAR(EntityX(e), 6, 1e-5f);  // nothing jumps before the first update
        EXPECT_EQ(Animating(e), 1);
        run(2);  // halfway: blended toward frame 0
        EXPECT_NEAR(EntityX(e), 3, 1e-4f);
        EXPECT_NEAR(EntityY(e), 2, 1e-4f);
        EXPECT_NEAR(EntityYaw(e), 30, 1e-2f);
        EXPECT_NEAR(AnimTime(e), 0, 1e-6f);  // time waits for the transition
        run(1);
        EXPECT_NEAR(EntityX(e), 1.5f, 1e-4f);
        run(1);  // the transition ends and playback goes on in the same update
        EXPECT_NEAR(EntityX(e), 1, 1e-4f);
        EXPECT_NEAR(EntityYaw(e), 9, 1e-2f);
        run(2);
        EXPECT_NEAR(EntityX(e), 3, 1e-4f);
        // Scale has no keys: it is left as the program set it.
        EXPECT_NEAR(objectOf(e).localScale().x, 3, 1e-6f);

        // A transition into a stopped selection ends on the pose and stops.
        PositionEntity(e, 8, 0, 0);
        Animate(e, 0, 1, 0, 2);
        run(1);
        EXPECT_NEAR(EntityX(e), 4, 1e-4f);
        run(1);
        EXPECT_NEAR(EntityX(e), 0, 1e-4f);
        EXPECT_EQ(Animating(e), 0);
    });
}

TEST(AnimSeq, HierarchyChannelsAndExtraction) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t root = CreatePivot(), arm = CreatePivot(root), hand = CreatePivot(arm);
        // Root: one position key holds all sequence long. Arm: x = frame at
        // 0, 10, 20 and 15 -> 30. Hand: no keys, keeps what it is given.
        PositionEntity(root, 5, 5, 5);
        SetAnimKey(root, 3, 1, 0, 0);
        for (auto [f, x] : {std::pair{0, 0.0f}, {10, 10.0f}, {15, 30.0f}, {20, 20.0f}}) {
            PositionEntity(arm, x, 0, 0);
            SetAnimKey(arm, f, 1, 0, 0);
        }
        EXPECT_EQ(AddAnimSeq(root, 20), 0);
        PositionEntity(root, 0, 0, 0);
        RotateEntity(hand, 0, 45, 0);
        PositionEntity(hand, 1, 2, 3);

        SetAnimTime(root, 12.5f);
        EXPECT_NEAR(EntityX(root), 5, 1e-5f);
        EXPECT_NEAR(EntityX(arm), 20, 1e-4f);
        EXPECT_NEAR(EntityX(hand), 1, 1e-6f);
        EXPECT_NEAR(EntityYaw(hand), 45, 1e-3f);

        // Frames 10..20 renumbered from 0; frames 5..12 keep only key 10.
        EXPECT_EQ(ExtractAnimSeq(root, 10, 20), 1);
        EXPECT_EQ(ExtractAnimSeq(root, 5, 12), 2);
        EXPECT_EQ(ExtractAnimSeq(root, 9, 3), -1);  // reversed range
        EXPECT_EQ(ExtractAnimSeq(root, 0, 1, 9), -1);
        SetAnimTime(root, 0, 1);
        EXPECT_EQ(AnimLength(root), 10);
        EXPECT_NEAR(EntityX(arm), 10, 1e-5f);
        SetAnimTime(root, 5, 1);
        EXPECT_NEAR(EntityX(arm), 30, 1e-5f);
        SetAnimTime(root, 7.5f, 1);
        EXPECT_NEAR(EntityX(arm), 25, 1e-4f);
        SetAnimTime(root, 1, 2);
        EXPECT_EQ(AnimLength(root), 7);
        EXPECT_NEAR(EntityX(arm), 10, 1e-5f);
        // The root's only key lay outside 5..12: no position keys there.
        PositionEntity(root, -1, 0, 0);
        SetAnimTime(root, 3, 2);
        EXPECT_NEAR(EntityX(root), -1, 1e-6f);
    });
}

TEST(AnimSeq, KeysAreSharedAndCopiedOnWrite) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t root = CreatePivot(), child = CreatePivot(root);
        for (auto [f, x] : {std::pair{0, 0.0f}, {10, 10.0f}}) {
            PositionEntity(child, x, 0, 0);
            SetAnimKey(child, f);
        }
        AddAnimSeq(root, 10);
        // Keys set after AddAnimSeq go to the next sequence only.
        PositionEntity(child, 100, 0, 0);
        SetAnimKey(child, 0);
        SetAnimTime(root, 5);
        EXPECT_NEAR(EntityX(child), 5, 1e-5f);

        const int32_t copy = CopyEntity(root);
        const int32_t copyChild = GetChild(copy, 1);
        AnimationPlayer& a = *objectOf(root).animation;
        AnimationPlayer& b = *objectOf(copy).animation;
        ASSERT_NE(&a, &b);
        EXPECT_EQ(b.sequenceCount(), 1);
        EXPECT_EQ(b.object(1), &objectOf(copyChild));
        EXPECT_TRUE(b.keys(1, 0).sharesWith(a.keys(1, 0)));
        EXPECT_EQ(Animating(copy), 0);
        // The copied key set under construction is shared until written.
        EXPECT_TRUE(objectOf(copyChild).animKeys.sharesWith(objectOf(child).animKeys));
        PositionEntity(copyChild, 7, 0, 0);
        SetAnimKey(copyChild, 0);
        EXPECT_EQ(objectOf(child).animKeys->positionAt(0).x, 100);

        // The copy plays on its own.
        Animate(copy, 1, 1);
        run(3);
        EXPECT_NEAR(EntityX(copyChild), 3, 1e-5f);
        EXPECT_NEAR(EntityX(child), 5, 1e-5f);
        // The keys outlive the original; freed bones are skipped.
        FreeEntity(root);
        run(1);
        EXPECT_NEAR(EntityX(copyChild), 4, 1e-5f);
        FreeEntity(copyChild);
        run(1);
        EXPECT_EQ(AnimTime(copy), 5);
        EXPECT_NE(CopyEntity(copy), 0);
    });
}

TEST(AnimSeq, CopiesMatchBonesEvenWhenEditedBeforeUse) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t root = CreatePivot(), first = CreatePivot(root), second = CreatePivot(root);
        for (int32_t bone : {first, second})
            for (auto [f, y] : {std::pair{0, 0.0f}, {10, bone == first ? 10.0f : -10.0f}}) {
                PositionEntity(bone, 0, y, 0);
                SetAnimKey(bone, f);
            }
        AddAnimSeq(root, 10);
        const int32_t copy = CopyEntity(root);
        FreeEntity(GetChild(copy, 1));  // before the copy's player is first used
        const int32_t copySecond = GetChild(copy, 1);
        SetAnimTime(copy, 5);
        EXPECT_NEAR(EntityY(copySecond), -5, 1e-5f);
        EXPECT_EQ(objectOf(copy).animation->object(1), nullptr);
    });
}

TEST(AnimSeq, MissingPlayersAndBadHandles) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t e = CreatePivot();
        EXPECT_EQ(AnimSeq(e), -1);
        EXPECT_EQ(AnimTime(e), -1);
        EXPECT_EQ(AnimLength(e), -1);
        EXPECT_EQ(Animating(e), 0);
        EXPECT_EQ(ExtractAnimSeq(e, 0, 1), -1);
        EXPECT_EQ(LoadAnimSeq(e, Str("walk.k3d")), -1);
        EXPECT_EQ(errorOf([=] { Animate(e); }), "Entity has no animation");
        EXPECT_EQ(errorOf([=] { SetAnimTime(e, 1); }), "Entity has not animation");
        for (auto call : std::initializer_list<std::function<void()>>{
                 [] { Animate(99999); }, [] { AnimTime(99999); }, [] { SetAnimKey(99999, 0); },
                 [] { AddAnimSeq(0, 5); }, [] { LoadAnimSeq(-3, Str("x")); }})
            EXPECT_EQ(errorOf(call), "Entity does not exist");
        // With a player, a sequence file that does not exist: the failure value.
        AddAnimSeq(e, 1);
        EXPECT_EQ(LoadAnimSeq(e, Str("walk.k3d")), -1);
    });
}

namespace {

// A stand-in model loader: builds a hierarchy named like the target's,
// with one 8-frame sequence moving "arm" and "stranger", and hands its
// sequences over by name.
int32_t fakeLoader(SceneObject& target, std::string_view file) {
    EXPECT_EQ(file, "walk.k3d");
    PivotEntity* top = new PivotEntity;
    PivotEntity* arm = new PivotEntity;
    PivotEntity* stranger = new PivotEntity;
    arm->setParent(top);
    stranger->setParent(top);
    arm->setName("arm");
    stranger->setName("stranger");
    KeySet& k = arm->animKeys.edit();
    k.positions.set(0, {0, 1, 0});
    k.positions.set(8, {0, 9, 0});
    stranger->animKeys.edit().positions.set(0, {5, 5, 5});
    top->animation = new AnimationPlayer(*top);
    top->animation->addSequenceFromObjects(8);
    const int32_t last = target.animation->appendSequencesByName(*top->animation);
    delete top;
    return last;
}

}  // namespace

TEST(AnimSeq, LoadedSequencesMatchObjectsByName) {
    runGraphics([] {
        Graphics3D(320, 240, 0, 2);
        const int32_t root = CreatePivot(), arm = CreatePivot(root), leg = CreatePivot(root);
        NameEntity(arm, Str("arm"));
        NameEntity(leg, Str("Arm"));  // names match exactly
        AddAnimSeq(root, 3);
        setAnimSeqLoader(fakeLoader);
        EXPECT_EQ(LoadAnimSeq(root, Str("walk.k3d")), 1);
        setAnimSeqLoader(nullptr);
        PositionEntity(leg, 2, 2, 2);
        SetAnimTime(root, 4, 1);
        EXPECT_EQ(AnimLength(root), 8);
        EXPECT_NEAR(EntityY(arm), 5, 1e-5f);
        EXPECT_NEAR(EntityY(leg), 2, 1e-6f);
    });
}
