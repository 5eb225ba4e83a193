// engine3d/animation/animation_player.cpp: the keyframe player: sequences,
// playback modes, transitions, pose display, copying and bone matrices.
#include "engine3d/animation/animation_player.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

#include "engine3d/scene/scene_object.h"

namespace {

// Which players animate which objects, so that freeing an object (even one
// moved out of the owner's subtree) leaves no dangling pointer behind.
// Never destroyed: entities may still be freed during static destruction.
std::unordered_multimap<SceneObject*, AnimationPlayer*>& registry() {
    // A multimap, since several players may animate one object. There is one entry per track, so
    // an object listed twice by a player has two.
    static auto* r = new std::unordered_multimap<SceneObject*, AnimationPlayer*>;
    return *r;
}

// Copies whose objects are not matched yet (see copyFor).
std::vector<AnimationPlayer*>& pendingCopies() {
    static auto* p = new std::vector<AnimationPlayer*>;
    return *p;
}

void forgetPending(AnimationPlayer* p) {
    auto& v = pendingCopies();
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

AnimSeqLoader loaderHook = nullptr;

// The owner and its descendants' objects in pre-order.
std::vector<SceneObject*> subtreeObjects(SceneObject& owner) {
    // Entities that are not scene objects are skipped and take up no position. Copies are matched
    // by index in this list, so its order must be the same for an original and its copy.
    std::vector<SceneObject*> out;
    for (Entity* e = &owner; e; e = e->nextInSubtree(&owner))
        if (SceneObject* o = e->asObject()) out.push_back(o);
    return out;
}

}  // namespace

void setAnimSeqLoader(AnimSeqLoader loader) { loaderHook = loader; }
AnimSeqLoader animSeqLoader() { return loaderHook; }

AnimationPlayer::AnimationPlayer(SceneObject& owner) {
    // Key lists start empty because there are no sequences yet. From here on each track holds as
    // many key sets as lengths_ has entries.
    for (SceneObject* o : subtreeObjects(owner)) {
        tracks_.push_back({});
        tracks_.back().object = o;
        track(o);
    }
}

AnimationPlayer::AnimationPlayer(std::span<SceneObject* const> objects) {
    for (SceneObject* o : objects) {
        tracks_.push_back({});
        tracks_.back().object = o;
        track(o);
    }
}

AnimationPlayer::~AnimationPlayer() {
    // Non-empty copyIndices_ marks a player that is still pending. Both the pending list and the
    // registry hold raw pointers to this player, so both must be cleared.
    if (!copyIndices_.empty()) forgetPending(this);
    for (Track& t : tracks_) untrack(t.object);
}

void AnimationPlayer::track(SceneObject* object) {
    if (object) registry().emplace(object, this);
}

void AnimationPlayer::untrack(SceneObject* object) {
    if (!object) return;
    auto [first, last] = registry().equal_range(object);
    // Removes a single entry, the counterpart of one track() call, and leaves other players'
    // entries for the object alone.
    for (auto it = first; it != last; ++it)
        if (it->second == this) {
            registry().erase(it);
            return;
        }
}

void AnimationPlayer::objectDestroyed(SceneObject& object) {
    // Match pending copies while their subtrees are still whole: the
    // first object destroyed in any subtree gets here before its children
    // are destroyed.
    while (!pendingCopies().empty()) pendingCopies().back()->resolveCopy();
    // Looked up only after the loop above, because resolveCopy adds and removes registry entries.
    // That loop ends because each resolveCopy takes its player off the pending list.
    auto& r = registry();
    auto [first, last] = r.equal_range(&object);
    for (auto it = first; it != last; ++it) {
        AnimationPlayer& p = *it->second;
        for (Track& t : p.tracks_)
            if (t.object == &object) t.object = nullptr;
        if (p.copyOwner_ == &object) p.copyOwner_ = nullptr;
    }
    // Erased in one go after the walk, so the iterators stay valid during it.
    r.erase(first, last);
}

// ---- copies ---------------------------------------------------------------

AnimationPlayer* AnimationPlayer::copyFor(SceneObject& copyOwner) {
    // Going through tracks() matches this player first if it is itself a pending copy, so a copy
    // of a copy starts from real objects.
    auto& source = tracks();
    AnimationPlayer* copy = new AnimationPlayer;
    copy->lengths_ = lengths_;
    copy->binds_ = binds_;
    copy->tracks_.resize(source.size());
    for (size_t i = 0; i < source.size(); ++i) copy->tracks_[i].keys = source[i].keys;

    // Pre-order positions of the tracked objects under the owner; objects
    // moved out of the subtree since have no copy (-1).
    std::unordered_map<const SceneObject*, int32_t> position;
    SceneObject* owner = source.empty() ? nullptr : source[0].object;
    if (owner) {
        int32_t n = 0;
        for (SceneObject* o : subtreeObjects(*owner)) position.emplace(o, n++);
    }
    // With owner A and children B and C tracked, and C since moved elsewhere, the positions are A
    // 0 and B 1, so the indices become 0, 1, -1.
    copy->copyIndices_.assign(source.size(), -1);
    for (size_t i = 0; i < source.size(); ++i)
        if (auto it = position.find(source[i].object); source[i].object && it != position.end())
            copy->copyIndices_[i] = it->second;
    // Set even when the original owner has been freed and the position map is empty.
    if (!source.empty()) copy->copyIndices_[0] = 0;  // the owner maps to the copy's owner
    copy->copyOwner_ = &copyOwner;
    // A player without tracks has nothing to match and must not be queued: resolveCopy would
    // return early and never take it off the list.
    if (!copy->copyIndices_.empty()) pendingCopies().push_back(copy);
    if (!copy->tracks_.empty()) {
        copy->tracks_[0].object = &copyOwner;
        copy->track(&copyOwner);
    }
    return copy;
}

void AnimationPlayer::resolveCopy() {
    // Empty indices mean the tracks are already matched, so repeated calls through tracks() cost
    // one test.
    if (copyIndices_.empty()) return;
    std::vector<SceneObject*> objects;
    if (copyOwner_) objects = subtreeObjects(*copyOwner_);
    for (size_t i = 0; i < tracks_.size(); ++i) {
        // Track 0 was registered by copyFor. Without this the owner would end up with two registry
        // entries for one track.
        untrack(tracks_[i].object);
        const int32_t at = copyIndices_[i];
        // An index past the end, when the copied subtree holds fewer objects, gives a null track,
        // which playback skips.
        tracks_[i].object = at >= 0 && size_t(at) < objects.size() ? objects[size_t(at)] : nullptr;
        track(tracks_[i].object);
    }
    copyIndices_.clear();
    copyOwner_ = nullptr;
    forgetPending(this);
}

// Code that needs the objects comes through here first, so that a pending copy is matched before
// use. After one call a method may read tracks_ directly.
std::vector<AnimationPlayer::Track>& AnimationPlayer::tracks() {
    resolveCopy();
    return tracks_;
}

int32_t AnimationPlayer::objectCount() { return int32_t(tracks().size()); }

SceneObject* AnimationPlayer::object(int32_t index) { return tracks()[size_t(index)].object; }

// ---- sequences ------------------------------------------------------------

int32_t AnimationPlayer::addSequenceFromObjects(int32_t length) {
    // The tracks() call also resolves a pending copy, which makes the direct use of tracks_ below
    // valid.
    std::vector<KeySetRef> keys(tracks().size());
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (SceneObject* o = tracks_[i].object) {
            keys[i] = o->animKeys;
            o->animKeys.reset();
        }
    return addSequence(length, std::move(keys));
}

int32_t AnimationPlayer::addSequence(int32_t length, std::vector<KeySetRef> keys) {
    // Pads or trims to one key set per track, so each track's key list stays as long as lengths_.
    keys.resize(tracks().size());
    for (size_t i = 0; i < tracks_.size(); ++i) tracks_[i].keys.push_back(std::move(keys[i]));
    // Lengths are never negative, which the std::clamp call in update depends on.
    lengths_.push_back(length < 0 ? 0 : length);
    return int32_t(lengths_.size()) - 1;
}

int32_t AnimationPlayer::extractSequence(int32_t first, int32_t last, int32_t seq) {
    // Computed in 64 bits: first -2000000000 and last 2000000000 give 4000000000, which is
    // rejected below instead of overflowing.
    const int64_t length = int64_t(last) - first;
    if (seq < 0 || seq >= sequenceCount() || length < 0 || length > INT32_MAX) return -1;
    std::vector<KeySetRef> keys(tracks().size());
    for (size_t i = 0; i < tracks_.size(); ++i) {
        const KeySet& from = tracks_[i].keys[size_t(seq)].get();
        auto copyRange = [&](const auto& src, auto& dst) {
            // For frames 10 to 20, a key at 15 moves to 5 and keys at 9 or 21 are dropped. No key
            // is made up at the edges if none lies there.
            for (const auto& k : src.keys())
                if (k.frame >= first && k.frame <= last) dst.set(int32_t(int64_t(k.frame) - first), k.value);
        };
        if (from.empty()) continue;
        KeySet& to = keys[i].edit();
        copyRange(from.positions, to.positions);
        copyRange(from.scales, to.scales);
        copyRange(from.rotations, to.rotations);
    }
    return addSequence(int32_t(length), std::move(keys));
}

int32_t AnimationPlayer::appendSequencesByName(AnimationPlayer& loaded) {
    auto& mine = tracks();
    auto& theirs = loaded.tracks();
    // For each of this player's objects, the loaded track of the same name.
    std::vector<const Track*> match(mine.size(), nullptr);
    // The first loaded object with a matching name wins, and two objects here with the same name
    // both get its keys. The stored pointers stay valid while sequences are added, since that
    // grows this player's key lists, not the loaded player's tracks.
    for (size_t i = 0; i < mine.size(); ++i) {
        if (!mine[i].object) continue;
        for (const Track& t : theirs)
            if (t.object && t.object->name() == mine[i].object->name()) {
                match[i] = &t;
                break;
            }
    }
    int32_t last = -1;
    for (int32_t s = 0; s < loaded.sequenceCount(); ++s) {
        std::vector<KeySetRef> keys(mine.size());
        for (size_t i = 0; i < mine.size(); ++i)
            if (match[i]) keys[i] = match[i]->keys[size_t(s)];
        last = addSequence(loaded.sequenceLength(s), std::move(keys));
    }
    return last;
}

// ---- playback -------------------------------------------------------------

float AnimationPlayer::wrapped(float t) const {
    // Guards fmod against a zero length or a non-finite time, either of which would give NaN.
    if (length_ <= 0 || !std::isfinite(t)) return 0;
    const float len = float(length_);
    // With length 30, 65 becomes 5 and -5 becomes 25. A time of exactly 30 becomes 0, so it shows
    // the first frame, not the last.
    t = std::fmod(t, len);
    if (t < 0) t += len;
    return t;
}

void AnimationPlayer::showPose(float t) {
    for (Track& tr : tracks()) {
        if (!tr.object) continue;
        // sequence_ must name an existing sequence; animate and setTime check this before they
        // select one. Channels without keys keep whatever value the object has.
        const KeySet& k = tr.keys[size_t(sequence_)].get();
        if (!k.positions.empty()) tr.object->setLocalPosition(k.positionAt(t));
        if (!k.scales.empty()) tr.object->setLocalScale(k.scaleAt(t));
        if (!k.rotations.empty()) tr.object->setLocalRotation(k.rotationAt(t));
    }
}

void AnimationPlayer::animate(int32_t mode, float speed, int32_t sequence, float transition) {
    // A plain stop is handled before the sequence check, so it works with any sequence number. The
    // pose, time and selected sequence stay as they are.
    if (mode == kStopped && speed == 0) {
        mode_ = kStopped;
        return;
    }
    // An invalid sequence leaves the current playback running.
    if (sequence < 0 || sequence >= sequenceCount()) return;
    if (!std::isfinite(speed)) speed = 0;
    sequence_ = sequence;
    mode_ = mode;
    length_ = lengths_[size_t(sequence)];
    speed_ = speed;
    // Backward playback starts at the end: with length 30 and speed -1 the first pose is that of
    // frame 30.
    time_ = speed >= 0 ? 0 : float(length_);

    if (transition > 0 && std::isfinite(transition)) {
        // The flag is added to the mode, so that update can clear it after the blend and carry on
        // in the mode asked for.
        mode_ |= kTransition;
        progress_ = 0;
        // Progress runs from 0 to 1: a transition of 10 gives a rate of 0.1 and ends after 10
        // units of elapsed time.
        rate_ = 1 / transition;
        for (Track& tr : tracks()) {
            if (!tr.object) continue;
            const KeySet& k = tr.keys[size_t(sequence_)].get();
            tr.hasPosition = !k.positions.empty();
            tr.hasScale = !k.scales.empty();
            tr.hasRotation = !k.rotations.empty();
            // The blend starts from the pose the object has now. Nothing moves until the next
            // update, hence the return before showPose.
            tr.start = {tr.object->localPosition(), tr.object->localScale(), tr.object->localRotation()};
            tr.end = {k.positionAt(time_), k.scaleAt(time_), k.rotationAt(time_)};
        }
        return;
    }
    showPose(time_);
    // Speed 0 without a transition shows the one pose and stops.
    if (speed == 0) mode_ = kStopped;
}

void AnimationPlayer::setTime(float time, int32_t sequence) {
    if (sequence < 0 || sequence >= sequenceCount()) return;
    sequence_ = sequence;
    length_ = lengths_[size_t(sequence)];
    // This also cancels a transition, because the flag is part of mode_.
    mode_ = kStopped;
    speed_ = 0;
    // wrapped() reads length_, so the new length must be set first.
    time_ = wrapped(time);
    showPose(time_);
}

void AnimationPlayer::update(float elapsed) {
    if (mode_ == kStopped || !std::isfinite(elapsed)) return;
    if (mode_ & kTransition) {
        progress_ += elapsed * rate_;
        if (progress_ < 1) {
            // A negative elapsed time can push progress below 0; the weight is held at 0 so the
            // blend does not run past its start.
            const float w = progress_ < 0 ? 0 : progress_;
            for (Track& tr : tracks()) {
                if (!tr.object) continue;
                if (tr.hasPosition) tr.object->setLocalPosition(KeySet::lerp(tr.start.position, tr.end.position, w));
                if (tr.hasScale) tr.object->setLocalScale(KeySet::lerp(tr.start.scale, tr.end.scale, w));
                if (tr.hasRotation) tr.object->setLocalRotation(slerp(tr.start.rotation, tr.end.rotation, w));
            }
            return;
        }
        // The blend is over. Unless playback stops here, the whole elapsed time also advances the
        // sequence below: with a transition of 10 and updates of 4, the third reaches 1.2 and
        // moves time_ by 4 times the speed.
        mode_ &= ~kTransition;
        if (mode_ == kStopped || speed_ == 0) {
            mode_ = kStopped;
            showPose(time_);
            return;
        }
    }

    time_ += elapsed * speed_;
    const float len = float(length_);
    switch (mode_) {
    case kLoop:
        time_ = wrapped(time_);
        break;
    case kPingPong:
        if (length_ <= 0) {
            time_ = 0;
            break;
        }
        // One round trip is 2 * len. With length 10, time 8 and speed 1, an update of 5 gives 13,
        // which folds back to 7 and turns the speed to -1. Later, time 2 at speed -1 gives -3,
        // then 17, which folds to 3 with speed 1 again.
        time_ = std::fmod(time_, 2 * len);
        if (time_ < 0) time_ += 2 * len;
        if (time_ >= len) {
            time_ = len - (time_ - len);
            speed_ = -speed_;
        }
        break;
    case kOneShot:
        // Backward playback ends at 0, forward playback at the length. The showPose after the
        // switch still displays that last pose.
        if (time_ < 0) {
            time_ = 0;
            mode_ = kStopped;
        } else if (time_ >= len) {
            time_ = len;
            mode_ = kStopped;
        }
        break;
    default:
        // Unknown modes play without wrapping, like a one-shot that never
        // ends; keep the time finite and within the sequence.
        time_ = std::clamp(time_, 0.0f, len);
        break;
    }
    showPose(time_);
}

// ---- skinning support -----------------------------------------------------

void AnimationPlayer::boneMatrices(std::vector<Transform>& out, bool tween) {
    auto& ts = tracks();
    out.resize(ts.size());
    for (size_t i = 0; i < ts.size(); ++i) {
        const SceneObject* o = ts[i].object;
        if (!o) {
            // Freed objects keep their slot so that later bone indices do not shift.
            out[i] = Transform{};
            continue;
        }
        const Transform& world = tween && o->tweenValid ? o->tweenWorld : o->worldTransform();
        // The bind list may be shorter than the track list, or empty for a player that is not used
        // for skinning.
        out[i] = i < binds_.size() ? combine(world, binds_[i]) : world;
    }
}
