// Positions sorted for smooth normals: the radix sort against std::sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "loaders/position_sort.h"

using namespace kvload;

namespace {

bool before(const SortedPosition& a, const SortedPosition& b) {
    const Vector3 &p = a.position, &q = b.position;
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    return p.z < q.z;
}

// Coordinates that tie often, differ by one step of a float, straddle zero
// (both zeros among them) and span magnitudes.
float coordinate(std::mt19937& rng) {
    static const float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 3.0e-7f, -3.0e-7f, 1234.5f, -1.0e20f,
                                    1.0e20f, std::numeric_limits<float>::denorm_min(), 7.25f};
    const float v = kValues[rng() % std::size(kValues)];
    switch (rng() % 4) {
    case 0: return std::nextafter(v, 1e30f);
    case 1: return std::nextafter(v, -1e30f);
    default: return v;
    }
}

}  // namespace

TEST(PositionSort, OrdersAsStdSortDoes) {
    std::mt19937 rng(11);
    for (size_t n : {0, 1, 100, 511, 512, 3000, 20000}) {
        std::vector<SortedPosition> order(n), scratch;
        for (size_t i = 0; i < n; ++i)
            order[i] = {{coordinate(rng), coordinate(rng), coordinate(rng)}, uint32_t(i)};
        std::vector<SortedPosition> want = order;
        std::sort(want.begin(), want.end(), before);
        sortPositions(order, scratch);
        ASSERT_EQ(order.size(), n);
        for (size_t i = 0; i < n; ++i) {
            // Equal entries may come in any order among themselves.
            ASSERT_TRUE(order[i].position == want[i].position) << n << " at " << i << ": " << order[i].position.x << " " << order[i].position.y << " " << order[i].position.z << " vs " << want[i].position.x << " " << want[i].position.y << " " << want[i].position.z;
            ASSERT_TRUE(i == 0 || !before(order[i], order[i - 1])) << n << " at " << i;
        }
        std::vector<bool> seen(n);
        for (const SortedPosition& e : order) seen[e.index] = true;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), true), ptrdiff_t(n));
    }
}

// With a NaN there is no order to agree on: the arrangement is std::sort's.
TEST(PositionSort, NaNsKeepStdSortsArrangement) {
    std::mt19937 rng(5);
    std::vector<SortedPosition> order(2000), scratch;
    for (size_t i = 0; i < order.size(); ++i) order[i] = {{coordinate(rng), coordinate(rng), coordinate(rng)}, uint32_t(i)};
    order[700].position.y = std::numeric_limits<float>::quiet_NaN();
    std::vector<SortedPosition> want = order;
    std::sort(want.begin(), want.end(), before);
    sortPositions(order, scratch);
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i].index, want[i].index) << i;
}
