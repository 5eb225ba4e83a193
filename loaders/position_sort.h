// loaders/position_sort.h: positions ordered by x, then y, then z, as the
// builder's smooth normals group them.
#pragma once

#include <cstdint>
#include <vector>

#include "core/maths/vector3.h"

namespace kvload {

struct SortedPosition {
    Vector3 position;
    uint32_t index;
};

// Sorts by x, then y, then z (compared as floats). Without NaNs that is a
// strict weak order, entries comparing equal have equal coordinates up to
// the sign of zero, and a radix sort of the coordinates' bits (both zeros
// as one), least significant digits first, arranges them as std::sort does
// up to the order among equal entries, in linear time. With a NaN the comparison is no
// order and std::sort's own arrangement is kept; small lists are sorted by
// it too. `scratch` is working memory.
void sortPositions(std::vector<SortedPosition>& order, std::vector<SortedPosition>& scratch);

}  // namespace kvload
