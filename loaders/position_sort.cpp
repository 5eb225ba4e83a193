// loaders/position_sort.cpp: the radix sort of positions, and std::sort for
// small lists and lists with NaNs.
#include "loaders/position_sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kvload {

void sortPositions(std::vector<SortedPosition>& order, std::vector<SortedPosition>& scratch) {
    auto before = [](const SortedPosition& a, const SortedPosition& b) {
        const Vector3 &p = a.position, &q = b.position;
        if (p.x != q.x) return p.x < q.x;
        if (p.y != q.y) return p.y < q.y;
        return p.z < q.z;
    };
    // Small lists: the digit passes cost more than they save.
    bool comparable = order.size() >= 512;
    for (size_t i = 0; i < order.size() && comparable; ++i)
        comparable = !std::isnan(order[i].position.x) && !std::isnan(order[i].position.y) &&
                     !std::isnan(order[i].position.z);
    if (!comparable) {
        std::sort(order.begin(), order.end(), before);
        return;
    }
    // Float bits made to sort as unsigned integers: negatives reversed below
    // the positives, and both zeros one key, since they compare equal and
    // the next coordinate must decide between them.
    auto key = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        if (u == 0x80000000u) u = 0;
        return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    };
    constexpr int kDigitBits = 11;
    constexpr uint32_t kBuckets = 1u << kDigitBits;
    std::vector<uint32_t> count(kBuckets);
    scratch.resize(order.size());
    const float Vector3::*axes[3] = {&Vector3::z, &Vector3::y, &Vector3::x};  // least significant first
    for (const float Vector3::*axis : axes)
        for (int shift = 0; shift < 32; shift += kDigitBits) {
            std::fill(count.begin(), count.end(), 0);
            for (const SortedPosition& e : order) ++count[(key(e.position.*axis) >> shift) & (kBuckets - 1)];
            if (std::find(count.begin(), count.end(), uint32_t(order.size())) != count.end()) continue;
            uint32_t sum = 0;
            for (uint32_t& c : count) sum += std::exchange(c, sum);
            for (const SortedPosition& e : order) scratch[count[(key(e.position.*axis) >> shift) & (kBuckets - 1)]++] = e;
            order.swap(scratch);
        }
}

}  // namespace kvload
