// The handle table: kinds, removal, slot reuse with generations, the reuse
// distance, growth and the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/handles.h"
#include "support/error_of.h"

TEST(HandleTable, NamesOneObjectOfOneKind) {
    HandleTable t;
    int a = 1, b = 2;
    EXPECT_EQ(t.find(1, HandleKind::Stream), nullptr);  // an empty table
    t.remove(1);
    const int32_t ha = t.add(HandleKind::Stream, &a);
    const int32_t hb = t.add(HandleKind::Bank, &b);
    EXPECT_EQ(ha, 1);
    EXPECT_EQ(hb, 2);
    EXPECT_EQ(t.find(ha, HandleKind::Stream), &a);
    EXPECT_EQ(t.find(ha, HandleKind::Bank), nullptr);
    for (int32_t bad : {0, -1, 3, 4096 + 1, INT32_MIN, INT32_MAX}) EXPECT_EQ(t.find(bad, HandleKind::Stream), nullptr) << bad;
    t.remove(ha);
    EXPECT_EQ(t.find(ha, HandleKind::Stream), nullptr);
    EXPECT_EQ(t.add(HandleKind::Stream, &a), 3);  // unused slots come before freed ones
    EXPECT_EQ(t.live(), 2u);
}

// A freed slot comes back with a new generation: the old handle names
// nothing, and freeing it again leaves the new object alone.
TEST(HandleTable, StaleHandlesMissAfterTheirSlotIsReused) {
    HandleTable t;
    int a = 1, b = 2;
    const int32_t first = t.add(HandleKind::Entity, &a);
    t.remove(first);
    int32_t reused = 0;
    for (int n = 0; n < 5000 && !reused; ++n) {
        const int32_t h = t.add(HandleKind::Entity, &b);
        if ((uint32_t(h) & (t.capacity() - 1)) == uint32_t(first)) reused = h;
        else t.remove(h);
    }
    ASSERT_NE(reused, 0);
    EXPECT_NE(reused, first);
    EXPECT_EQ(t.find(first, HandleKind::Entity), nullptr);
    t.remove(first);
    EXPECT_EQ(t.find(reused, HandleKind::Entity), &b);
    EXPECT_EQ(t.live(), 1u);
}

// With 16-bit values a slot's generations wrap after 16 reuses; the queue
// still keeps every freed value out of circulation for the documented
// distance, whatever the mix of live objects.
TEST(HandleTable, FreedValuesStayOutForTheReuseDistance) {
    constexpr int kBits = 16;
    constexpr int64_t kDistance = (int64_t(1) << (kBits - 1)) - (int64_t(1) << (kBits - HandleTable::kPageBits));
    HandleTable t(kBits);
    std::vector<int64_t> issuedAt(size_t(1) << kBits, -1);
    std::vector<int32_t> live;
    std::mt19937 random(7);
    int dummy = 0;
    int64_t closest = INT64_MAX;
    for (int64_t n = 0; n < 400000; ++n) {
        // Drift between a handful and a few thousand live objects.
        const size_t target = (n / 50000) % 2 ? 3000 : 5;
        if (!live.empty() && (live.size() > target || random() % 2)) {
            const size_t k = random() % live.size();
            t.remove(live[k]);
            live[k] = live.back();
            live.pop_back();
            continue;
        }
        const int32_t h = t.add(HandleKind::Sound, &dummy);
        ASSERT_GT(h, 0);
        ASSERT_LT(h, 1 << kBits);
        if (issuedAt[size_t(h)] >= 0) closest = std::min(closest, n - issuedAt[size_t(h)]);
        issuedAt[size_t(h)] = n;
        live.push_back(h);
    }
    ASSERT_NE(closest, INT64_MAX) << "no value came back: the test does not reach the wrap-around";
    // n counts removals too, so it is never less than the issues in between.
    EXPECT_GE(closest, kDistance);
    for (int32_t h : live) EXPECT_EQ(t.find(h, HandleKind::Sound), &dummy);
}

// Growing moves records between slots; every live handle still finds its
// object, freed ones find nothing, and the slots stay within four times the
// most objects live at once.
TEST(HandleTable, GrowsKeepingLiveHandlesAndBoundsItsSlots) {
    HandleTable t;
    std::vector<int> objects(30000);
    std::vector<int32_t> handles;
    for (size_t i = 0; i < 10000; ++i) handles.push_back(t.add(HandleKind::Entity, &objects[i]));
    for (size_t i = 0; i < 10000; i += 3) t.remove(handles[i]);
    for (size_t i = 10000; i < 30000; ++i) handles.push_back(t.add(HandleKind::Entity, &objects[i]));
    for (size_t i = 0; i < handles.size(); ++i) {
        const bool freed = i < 10000 && i % 3 == 0;
        ASSERT_EQ(t.find(handles[i], HandleKind::Entity), freed ? nullptr : &objects[i]) << i;
    }
    EXPECT_EQ(std::count(handles.begin(), handles.end(), 0), 0);
    std::vector<int32_t> sorted = handles;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_LE(t.capacity(), 4 * t.live());

    // A churn of one object at a time never grows the table.
    t.clear();
    EXPECT_EQ(t.find(handles[5], HandleKind::Entity), nullptr);
    EXPECT_EQ(t.add(HandleKind::Entity, &objects[0]), 1);
    for (int n = 0; n < 1000000; ++n) t.remove(t.add(HandleKind::Entity, &objects[1]));
    EXPECT_EQ(t.capacity(), 4096u);
    EXPECT_EQ(t.live(), 1u);
}

// "Too many handles" comes only when every value names a live object.
TEST(HandleTable, RefusesOnlyWhenEveryValueIsLive) {
    constexpr int kBits = 13;
    HandleTable t(kBits);
    int dummy = 0;
    std::vector<int32_t> handles;
    for (int n = 1; n < (1 << kBits); ++n) handles.push_back(t.add(HandleKind::Bank, &dummy));
    EXPECT_EQ(t.live(), uint32_t(1 << kBits) - 1);
    EXPECT_EQ(errorOf([&] { t.add(HandleKind::Bank, &dummy); }), "Too many handles");
    t.remove(handles[100]);
    const int32_t again = t.add(HandleKind::Bank, &dummy);  // the one free value, as nothing else can be issued
    EXPECT_EQ(again, handles[100]);
    for (int32_t h : handles) ASSERT_EQ(t.find(h, HandleKind::Bank), &dummy);
}
