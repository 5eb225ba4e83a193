// engine3d/animation/keyset.h: KeySet, the animation keys of one object for
// one sequence (position, scale and rotation tracks ordered by frame), the
// shared copy-on-write reference KeySetRef, and key interpolation.
// Header-only: the scene graph keeps a key set under construction in every
// scene object.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/maths/quat.h"
#include "core/maths/vector3.h"

template <class V>
struct AnimKey {
    int32_t frame;
    V value;
};

// Keys of one channel, sorted by frame, at most one per frame.
template <class V>
class KeyTrack {
public:
    // Adds a key, replacing one already at that frame.
    void set(int32_t frame, const V& value) {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), frame,
                                   [](const AnimKey<V>& k, int32_t f) { return k.frame < f; });
        if (it != keys_.end() && it->frame == frame) it->value = value;
        else keys_.insert(it, {frame, value});
    }
    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    const std::vector<AnimKey<V>>& keys() const { return keys_; }

    // The value at frame t: the neutral value without keys, the only key's
    // value with one, the end keys' values at or beyond the ends, else the
    // blend `mix(a, b, f)` of the key before t and the first key after it.
    template <class Mix>
    V at(float t, const V& neutral, Mix mix) const {
        if (keys_.empty()) return neutral;
        if (keys_.size() == 1) return keys_.front().value;
        if (!(t < float(keys_.back().frame))) return keys_.back().value;  // NaN lands here too
        if (t <= float(keys_.front().frame)) return keys_.front().value;
        auto next = std::upper_bound(keys_.begin(), keys_.end(), t,
                                     [](float time, const AnimKey<V>& k) { return time < float(k.frame); });
        const AnimKey<V>& a = next[-1];
        const AnimKey<V>& b = *next;
        const float f = (t - float(a.frame)) / (float(b.frame) - float(a.frame));
        return mix(a.value, b.value, f);
    }

private:
    std::vector<AnimKey<V>> keys_;
};

struct KeySet {
    KeyTrack<Vector3> positions;
    KeyTrack<Vector3> scales;
    KeyTrack<Quat> rotations;

    bool empty() const { return positions.empty() && scales.empty() && rotations.empty(); }

    Vector3 positionAt(float t) const { return positions.at(t, Vector3{0, 0, 0}, lerp); }
    Vector3 scaleAt(float t) const { return scales.at(t, Vector3{1, 1, 1}, lerp); }
    // Spherical, along the shorter arc; nearly equal keys blend linearly.
    Quat rotationAt(float t) const { return rotations.at(t, Quat{}, slerp); }

    static Vector3 lerp(const Vector3& a, const Vector3& b, float f) { return a + (b - a) * f; }
};

// A counted reference to a key set, shared between a player, its copies,
// extracted sequences and copied objects. Reading never copies; edit()
// first detaches a set that has other users, so they never see the change.
// A null reference reads as the empty set.
class KeySetRef {
public:
    KeySetRef() = default;

    const KeySet& get() const { return set_ ? *set_ : empty(); }
    const KeySet* operator->() const { return &get(); }
    KeySet& edit() {
        if (!set_) set_ = std::make_shared<KeySet>();
        else if (set_.use_count() > 1) set_ = std::make_shared<KeySet>(*set_);
        return *set_;
    }
    void reset() { set_.reset(); }
    // Whether both name the same stored set (not merely equal keys).
    bool sharesWith(const KeySetRef& other) const { return set_ && set_ == other.set_; }
    long users() const { return set_.use_count(); }

private:
    static const KeySet& empty() {
        static const KeySet none;
        return none;
    }
    std::shared_ptr<KeySet> set_;
};
