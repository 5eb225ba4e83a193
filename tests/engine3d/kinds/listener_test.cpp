// tests/engine3d/kinds/listener_test.cpp: the listener and EmitSound, with
// the sound layer replaced by a recorder of what the engine hands it.
#include <gtest/gtest.h>

#include <vector>

#include "engine3d/kinds/kind_commands.h"
#include "engine3d/kinds/listener.h"
#include "engine3d/render/world_render.h"
#include "engine3d/scene/entity_commands.h"
#include "graphics/graphics.h"
#include "graphics_support.h"

namespace {

// Shared by both tests and filled by the replacement calls. Entries stand in call order, so a test
// reads the number of reports from a vector's size and a given report from its index.
struct Recorder {
    std::vector<SoundVec3> played, moved, listenerAt, listenerForward;
    float factors[3] = {};
    // The answer to the engine's question whether a channel still plays; a test clears it to end
    // the sound.
    bool playing = true;
} rec;

// Starts from an empty record, so nothing from an earlier test is counted. A test that calls this
// puts the default calls back at its end.
void useRecorder() {
    rec = Recorder{};
    setSound3dCalls({
        [](int32_t, const SoundVec3& p, const SoundVec3&) {
            rec.played.push_back(p);
            // The same channel number for each sound, which lets a test emit twice onto one
            // channel.
            return int32_t(77);
        },
        [](int32_t, const SoundVec3& p, const SoundVec3&) { rec.moved.push_back(p); },
        [](const SoundVec3& p, const SoundVec3&, const SoundVec3& f, const SoundVec3&) {
            rec.listenerAt.push_back(p);
            rec.listenerForward.push_back(f);
        },
        [](float r, float d, float s) { rec.factors[0] = r, rec.factors[1] = d, rec.factors[2] = s; },
        [](int32_t) { return rec.playing; },
    });
}

// Tolerates only a few units of rounding, so it suits places that involve no rotation; rotated
// ones are compared with EXPECT_NEAR.
void expectAt(const SoundVec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// With no messages this gives an empty text, since back() on an empty vector is undefined.
std::string lastMessage(const RecordingSink& sink) { return sink.messages.empty() ? "" : sink.messages.back(); }

}  // namespace

TEST(Listener, PlacesTheSoundListenerAndResetsItWhenFreed) {
    useRecorder();
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        CreateCamera();
        const int32_t pivot = CreatePivot();
        PositionEntity(pivot, 1, 2, 3);
        const int32_t ears = CreateListener(pivot, 0.5f, 2, 4);
        EXPECT_EQ(rec.factors[0], 0.5f);
        EXPECT_EQ(rec.factors[1], 2);
        EXPECT_EQ(rec.factors[2], 4);
        // Creation alone reports the place, before any RenderWorld.
        ASSERT_EQ(rec.listenerAt.size(), 1u);
        expectAt(rec.listenerAt[0], 1, 2, 3);
        TurnEntity(pivot, 0, 90, 0);
        MoveEntity(ears, 0, 0, 5);
        RenderWorld();
        // Turning the parent, moving the listener and rendering add one report between them, not
        // one each.
        ASSERT_EQ(rec.listenerAt.size(), 2u);
        // Turned 90 degrees about Y: forward is -X or +X; either way along X.
        EXPECT_NEAR(std::abs(rec.listenerForward[1].x), 1, 1e-5f);
        EXPECT_NEAR(rec.listenerAt[1].x, EntityX(ears, 1), 1e-5f);
        EXPECT_NEAR(rec.listenerAt[1].z, EntityZ(ears, 1), 1e-5f);
        FreeEntity(pivot);  // frees the listener with its parent
        ASSERT_EQ(rec.listenerAt.size(), 3u);
        // Freeing reports once more: back at the origin, looking along +Z. The render after it
        // must add nothing.
        expectAt(rec.listenerAt[2], 0, 0, 0);
        expectAt(rec.listenerForward[2], 0, 0, 1);
        RenderWorld();
        EXPECT_EQ(rec.listenerAt.size(), 3u);
        CreateListener(0);  // a new one may be made after the old is gone
    });
    struct {
        void (*body)();
        const char* error;
    } errors[] = {
        {[] { CreateListener(0), CreateListener(0); }, "Listener already created"},
        {[] { EmitSound(1, CreatePivot()); }, "No Listener created"},
        {[] { CreateListener(0), EmitSound(1, CreateBrush()); }, "Entity does not exist"},
    };
    // Each case gets its own runGraphics, because the second one needs a start without the
    // listener the first one made.
    for (const auto& e : errors) {
        RecordingSink sink = runGraphics([&] {
            Graphics3D(64, 64, 0, 2);
            e.body();
        });
        EXPECT_NE(lastMessage(sink).find(e.error), std::string::npos) << e.error << ": " << lastMessage(sink);
    }
    setSound3dCalls(defaultSound3dCalls());
}

TEST(EmitSound, ChannelFollowsItsEntityUntilItStops) {
    useRecorder();
    runGraphics([] {
        Graphics3D(64, 64, 0, 2);
        CreateCamera();
        CreateListener(0);
        const int32_t car = CreatePivot();
        PositionEntity(car, 4, 0, 0);
        EXPECT_EQ(EmitSound(5, car), 77);
        EXPECT_EQ(EmitSound(5, car), 77);  // the same channel is listed once
        ASSERT_EQ(rec.played.size(), 2u);
        expectAt(rec.played[0], 4, 0, 0);
        PositionEntity(car, 4, 0, 9);
        RenderWorld();
        // One move for two EmitSound calls: a channel listed twice would be moved twice here.
        ASSERT_EQ(rec.moved.size(), 1u);
        expectAt(rec.moved[0], 4, 0, 9);
        // Tweened render position: halfway between the captured and current.
        CaptureWorld();
        PositionEntity(car, 4, 0, 19);
        RenderWorld(0.5f);
        ASSERT_EQ(rec.moved.size(), 2u);
        // Captured z 9, current z 19, tween 0.5: 9 + 0.5 * (19 - 9) = 14.
        expectAt(rec.moved[1], 4, 0, 14);
        rec.playing = false;  // finished: dropped from the list
        RenderWorld();
        // Playing again must not revive the channel; this tells a dropped channel from one merely
        // skipped while silent.
        rec.playing = true;
        RenderWorld();
        EXPECT_EQ(rec.moved.size(), 2u);
    });
    setSound3dCalls(defaultSound3dCalls());
}
