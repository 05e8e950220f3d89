/*
 * Checks the two-way map between object keys (file index, local ID) and instance IDs. IDs normally
 * come from a counter that rises by 2. While a preallocated range is set for one file, its fitting
 * local IDs are computed arithmetically and leave no map entry.
 */
#include "Runtime/Persistence/Remapper.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
TEST(RemapperTest, HandsOutEvenIDsOncePerKeyAndNeverReusesThem)
{
    Remapper remapper;
    EXPECT_EQ(remapper.GetOrCreateInstanceID({0, 1}), 2);
    EXPECT_EQ(remapper.GetOrCreateInstanceID({0, 7}), 4);
    EXPECT_EQ(remapper.GetOrCreateInstanceID({0, 1}), 2);
    // A negative file index yields the null ID 0 and uses up no number, so the next key gets 6.
    EXPECT_EQ(remapper.GetOrCreateInstanceID({-1, 1}), 0);
    EXPECT_EQ(remapper.GetOrCreateInstanceID({1, 1}), 6);

    SerializedObjectKey key;
    ASSERT_TRUE(remapper.InstanceIDToKey(4, key));
    EXPECT_EQ(key, (SerializedObjectKey{0, 7}));
    EXPECT_FALSE(remapper.InstanceIDToKey(8, key));
    // A failed lookup overwrites the output key instead of leaving the earlier {0, 7} in it.
    EXPECT_EQ(key, (SerializedObjectKey{-1, 0}));

    dynamic_array<SInt32> removed;
    remapper.RemoveFile(0, removed);
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0], 2);
    EXPECT_EQ(removed[1], 4);
    EXPECT_FALSE(remapper.InstanceIDToKey(2, key));
    EXPECT_TRUE(remapper.InstanceIDToKey(6, key));
    // The same key again gets a new, larger ID.
    EXPECT_EQ(remapper.GetOrCreateInstanceID({0, 1}), 8);

    remapper.Remove(6);
    // Removing an ID that was never mapped does nothing.
    remapper.Remove(12345);
    EXPECT_FALSE(remapper.IsMapped(6));
    EXPECT_EQ(remapper.GetMappedCount(), 1u);
}

TEST(RemapperTest, PreallocatedRangeComputesIDsWithoutMapEntries)
{
    Remapper remapper;
    remapper.GetOrCreateInstanceID({0, 1});
    remapper.SetPreallocatedRange(100, 140, 3);
    // Computed as start plus twice the local ID: 100 + 2 * 5 = 110.
    EXPECT_EQ(remapper.GetOrCreateInstanceID({3, 5}), 110);
    SerializedObjectKey key;
    ASSERT_TRUE(remapper.InstanceIDToKey(110, key));
    EXPECT_EQ(key, (SerializedObjectKey{3, 5}));
    EXPECT_FALSE(remapper.IsMapped(110));
    EXPECT_EQ(remapper.GetMappedCount(), 1u);
    // Keys of other files still come from the counter.
    EXPECT_EQ(remapper.GetOrCreateInstanceID({4, 1}), 4);
    remapper.ClearPreallocatedRange();
    EXPECT_FALSE(remapper.InstanceIDToKey(110, key));
}

TEST(RemapperTest, LocalIDsOutsideThePreallocatedRangeAreMapped)
{
    // As a whole-file load sets it: the counter at the range's end.
    Remapper remapper;
    remapper.SetInstanceIDCounter(140);
    remapper.SetPreallocatedRange(100, 140, 3);
    // Computed, these would land on IDs below the range (other objects') or past it, or wrap around.
    const SInt32 outside[] = {0, -1, 21, std::numeric_limits<SInt32>::max(), std::numeric_limits<SInt32>::min()};
    SInt32 expected = 140;
    for (SInt32 local : outside)
    {
        expected += 2;
        EXPECT_EQ(remapper.GetOrCreateInstanceID({3, local}), expected) << local;
        SerializedObjectKey key;
        ASSERT_TRUE(remapper.InstanceIDToKey(expected, key));
        EXPECT_EQ(key, (SerializedObjectKey{3, local}));
    }
    // The end is inclusive: 100 + 2 * 20 = 140. Mapped IDs began at 142, so they do not collide
    // with it.
    EXPECT_EQ(remapper.GetOrCreateInstanceID({3, 20}), 140);
}

TEST(RemapperTest, ManyKeysStayConsistentBothWays)
{
    Remapper remapper;
    for (SInt32 local = 1; local <= 5000; ++local)
        ASSERT_EQ(remapper.GetOrCreateInstanceID({local % 7, local}), local * 2);
    // Walks back from each ID to its key and again to the ID, across seven file indexes.
    for (SInt32 id = 2; id <= 10000; id += 2)
    {
        SerializedObjectKey key;
        ASSERT_TRUE(remapper.InstanceIDToKey(id, key));
        ASSERT_EQ(remapper.GetOrCreateInstanceID(key), id);
    }
}
} // namespace
