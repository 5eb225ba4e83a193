// engine3d/animation/animation_player.h: AnimationPlayer, the keyframe
// player attached to the root object of an animated hierarchy. It owns the
// list of sequences (a frame count each) and, for every animated object,
// one shared key set per sequence; it plays one sequence at a time in one
// of three modes, optionally blending into it from the current pose.
//
// Used by the animation commands, by UpdateWorld (SceneObject::
// updateAnimation calls update), by CopyEntity (through SceneObject's copy)
// and by model loaders (create a player, add sequences, set bind matrices;
// renderers read bone matrices for skinning).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/maths/transform.h"
#include "engine3d/animation/keyset.h"

class Entity;
class SceneObject;

class AnimationPlayer {
public:
    enum Mode : int32_t { kStopped = 0, kLoop = 1, kPingPong = 2, kOneShot = 3, kTransition = 0x8000 };

    // A player for `owner` and its descendants in pre-order, with no
    // sequences. The caller attaches it (owner.animation).
    explicit AnimationPlayer(SceneObject& owner);
    // A player over exactly `objects`, in that order (loaders: a skinned
    // mesh followed by its bones). objects[0] is the owner.
    explicit AnimationPlayer(std::span<SceneObject* const> objects);
    AnimationPlayer(const AnimationPlayer&) = delete;
    AnimationPlayer& operator=(const AnimationPlayer&) = delete;
    ~AnimationPlayer();

    // A player for `copyOwner`, the copy of this player's owner made by
    // copying the owner's subtree: same sequence lengths and the same
    // (shared) key sets, stopped. The copied objects are matched by their
    // pre-order position under the owner, found the first time the new
    // player is used, since the copied subtree is still being built when
    // the owner's copy is made.
    AnimationPlayer* copyFor(SceneObject& copyOwner);

    // Appends a sequence of `length` frames whose key sets are the objects'
    // key sets under construction; each object then starts a new empty one.
    // Returns the sequence index.
    int32_t addSequenceFromObjects(int32_t length);
    // Appends a sequence with the given key sets, one per object in player
    // order (missing ones are empty). Returns the sequence index.
    int32_t addSequence(int32_t length, std::vector<KeySetRef> keys);
    // Appends the keys of frames first..last of sequence `seq`, renumbered
    // from 0, as a sequence of last - first frames; -1 when seq is not a
    // sequence or last < first.
    int32_t extractSequence(int32_t first, int32_t last, int32_t seq);
    // Appends every sequence of `loaded`, giving each object of this player
    // the keys of the loaded object with the same name (exact, case
    // sensitive), or none. Returns the last new index, -1 if none was added.
    int32_t appendSequencesByName(AnimationPlayer& loaded);

    // Starts, selects or stops playback (see the Animate command).
    void animate(int32_t mode, float speed, int32_t sequence, float transition);
    // Selects a sequence, stops, and shows the pose at `time` wrapped into
    // 0..length. An invalid sequence changes nothing.
    void setTime(float time, int32_t sequence);
    // Advances playback by `elapsed` units of time.
    void update(float elapsed);
    // Sets each object's keyed channels to the current sequence at `t`.
    void showPose(float t);

    int32_t sequence() const { return sequence_; }
    int32_t mode() const { return mode_; }
    int32_t length() const { return length_; }
    float time() const { return time_; }
    float speed() const { return speed_; }
    int32_t sequenceCount() const { return int32_t(lengths_.size()); }
    int32_t sequenceLength(int32_t seq) const { return lengths_[size_t(seq)]; }

    // The animated objects in player order; an entry is null once its
    // object has been freed.
    int32_t objectCount();
    SceneObject* object(int32_t index);
    const KeySetRef& keys(int32_t index, int32_t seq) { return tracks()[size_t(index)].keys[size_t(seq)]; }

    // Skinning support: bind matrices (one per object, the inverse of its
    // world transform in the bind pose) and, from them, the bone matrices
    // M_i = bind_i then the object's world transform: with `tween`, the
    // tween world transform computed for the frame being drawn (the world
    // transform when the object has none), else its current one. Objects
    // without a bind matrix use the identity; a freed object's bone is the
    // identity. Feed the result to skinVertices (skinning.h).
    void setBindMatrices(std::vector<Transform> binds) { binds_ = std::move(binds); }
    const std::vector<Transform>& bindMatrices() const { return binds_; }
    void boneMatrices(std::vector<Transform>& out, bool tween);

    // Called when a scene object is destroyed: every player animating it
    // forgets it.
    static void objectDestroyed(SceneObject& object);

private:
    struct ChannelState {
        Vector3 position, scale{1, 1, 1};
        Quat rotation;
    };
    struct Track {
        SceneObject* object = nullptr;
        std::vector<KeySetRef> keys;  // one per sequence
        bool hasPosition = false, hasScale = false, hasRotation = false;
        ChannelState start, end;
    };

    AnimationPlayer() = default;
    std::vector<Track>& tracks();
    void resolveCopy();
    void track(SceneObject* object);
    void untrack(SceneObject* object);
    float wrapped(float t) const;

    std::vector<int32_t> lengths_;
    std::vector<Track> tracks_;
    std::vector<Transform> binds_;
    // Copies not yet matched: the owner and each track's pre-order position.
    SceneObject* copyOwner_ = nullptr;
    std::vector<int32_t> copyIndices_;
    int32_t sequence_ = 0;
    int32_t mode_ = kStopped;
    int32_t length_ = 0;
    float time_ = 0;
    float speed_ = 0;
    float progress_ = 0, rate_ = 0;
};

// Loads the sequences of a model file onto `entity`'s player: the hook a
// model loader installs. It returns the index of the last sequence added,
// or -1. Without a hook, LoadAnimSeq fails with -1.
using AnimSeqLoader = int32_t (*)(SceneObject& entity, std::string_view file);
void setAnimSeqLoader(AnimSeqLoader loader);
AnimSeqLoader animSeqLoader();
