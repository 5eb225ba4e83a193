// The handle table: kinds, removal, and handles never coming back.
#include <gtest/gtest.h>

#include "core/handles.h"

TEST(HandleTable, NamesOneObjectOfOneKind) {
    HandleTable t;
    int a = 1, b = 2;
    const int32_t ha = t.add(HandleKind::Stream, &a);
    const int32_t hb = t.add(HandleKind::Bank, &b);
    EXPECT_EQ(ha, 1);
    EXPECT_EQ(hb, 2);
    EXPECT_EQ(t.find(ha, HandleKind::Stream), &a);
    EXPECT_EQ(t.find(ha, HandleKind::Bank), nullptr);
    for (int32_t bad : {0, -1, 3, INT32_MIN, INT32_MAX}) EXPECT_EQ(t.find(bad, HandleKind::Stream), nullptr) << bad;
    t.remove(ha);
    EXPECT_EQ(t.find(ha, HandleKind::Stream), nullptr);
    EXPECT_EQ(t.add(HandleKind::Stream, &a), 3);  // never reused
}

TEST(HandleTable, GrowsAcrossPages) {
    HandleTable t;
    std::vector<int> objects(10000);
    for (int& o : objects) t.add(HandleKind::Entity, &o);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(t.find(i + 1, HandleKind::Entity), &objects[size_t(i)]);
    t.clear();
    EXPECT_EQ(t.find(5, HandleKind::Entity), nullptr);
    EXPECT_EQ(t.add(HandleKind::Entity, &objects[0]), 1);
}
