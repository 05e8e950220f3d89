/*
 * Checks the map from instance IDs to object pointers: table sizing, insertion, erasure, lookup
 * and iteration. Tagged fake pointers go in and are compared by identity when they come out, so no
 * real object is needed. Erased slots stay counted until an insert takes them back or rebuilds the
 * table, which is why the tests read the element, deleted and bucket counts along with the
 * lookups. The last test replays random operations against std::unordered_map.
 */
#include "Runtime/BaseClasses/InstanceIDMap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_map>

namespace
{
// The map never looks behind its values, so tags stand in for objects.
Object* Tag(std::uintptr_t value)
{
    // Tag(1) is address 16, so values from 1 up give distinct, non-null, aligned pointers. They
    // must never be dereferenced.
    return reinterpret_cast<Object*>(value * 16);
}

// Two different keys whose hashes start at the same bucket of a table of the given size.
std::pair<SInt32, SInt32> CollidingKeys(UInt32 bucketCount)
{
    std::map<UInt32, SInt32> firstKeyOfBucket;
    // Needs no end condition: 32 buckets are exhausted after 32 keys, so the 33rd key, 66, repeats
    // a bucket at the latest.
    for (SInt32 key = 2;; key += 2)
    {
        // The mask works as a modulo only while bucketCount is a power of two.
        const UInt32 bucket = InstanceIDMap::Hash(key) & (bucketCount - 1);
        auto [it, fresh] = firstKeyOfBucket.emplace(bucket, key);
        if (!fresh)
            return {it->second, key};
    }
}
} // namespace

TEST(InstanceIDMapTest, MinBucketCountKeepsTheTableAtMostHalfFull)
{
    struct Case
    {
        UInt32 entries, minimum, expected;
    };
    // 15 entries fit 32 buckets because 30 is below 32, while 16 would fill exactly half and move
    // up to 64. A minimum of 40 is rounded up to the next power of two, 64.
    const Case cases[] = {{0, 0, 32}, {15, 0, 32}, {16, 0, 64}, {0, 131072, 131072}, {65537, 0, 262144}, {3, 40, 64}};
    for (const Case& c : cases)
        EXPECT_EQ(InstanceIDMap::MinBucketCount(c.entries, c.minimum), c.expected) << c.entries << " " << c.minimum;
}

TEST(InstanceIDMapTest, StartUpSizeGrowsToTwiceItsBucketsOnEntry65537)
{
    InstanceIDMap map(131072);
    EXPECT_EQ(map.bucket_count(), 131072u);
    // Half of 131072 buckets is 65536, and a fifth is 26214.4, cut to 26214.
    EXPECT_EQ(map.GetGrowThreshold(), 65536u);
    EXPECT_EQ(map.GetShrinkThreshold(), 26214u);
    // Reaching the threshold exactly must not rebuild; only the entry after it doubles the table.
    for (SInt32 i = 1; i <= 65536; ++i)
        ASSERT_TRUE(map.insert({-2 * i - 10, Tag(i)}).inserted);
    EXPECT_EQ(map.bucket_count(), 131072u);
    map.insert({-2 * 65537 - 10, Tag(65537)});
    EXPECT_EQ(map.bucket_count(), 262144u);
    EXPECT_EQ(map.size(), 65537u);
    map.ReleaseRetiredTables();
    for (SInt32 i = 1; i <= 65537; i += 4099)
        EXPECT_EQ(map.Lookup(-2 * i - 10), Tag(i));
}

TEST(InstanceIDMapTest, InsertKeepsTheObjectOfAnExistingKeyAndRefusesReservedKeys)
{
    InstanceIDMap map(0);
    EXPECT_TRUE(map.insert({-12, Tag(1)}).inserted);
    InstanceIDMap::InsertResult again = map.insert({-12, Tag(2)});
    EXPECT_FALSE(again.inserted);
    // A refused insert still returns the position of the entry that is already there.
    EXPECT_EQ((*again.position).second, Tag(1));
    // An entry stored under a reserved key could not be told from an empty or erased slot.
    EXPECT_FALSE(map.insert({InstanceIDMap::kEmptyKey, Tag(3)}).inserted);
    EXPECT_FALSE(map.insert({InstanceIDMap::kDeletedKey, Tag(3)}).inserted);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.Lookup(InstanceIDMap::kEmptyKey), nullptr);
    EXPECT_TRUE(map.find(InstanceIDMap::kDeletedKey) == map.end());
}

TEST(InstanceIDMapTest, ErasedSlotIsReusedByTheNextInsertOfItsKey)
{
    InstanceIDMap map(0);
    for (std::uintptr_t i = 1; i <= 10; ++i)
        map.insert({SInt32(2 * i), Tag(i)});
    // This count includes erased slots, unlike size(), so reusing the slot leaves it unchanged
    // while the deleted count goes 0, 1, 0.
    const UInt32 elements = map.GetElementCount();
    EXPECT_EQ(map.erase(4), 1u);
    EXPECT_EQ(map.erase(4), 0u);
    EXPECT_EQ(map.GetDeletedCount(), 1u);
    EXPECT_TRUE(map.insert({4, Tag(99)}).inserted);
    EXPECT_EQ(map.GetElementCount(), elements);
    EXPECT_EQ(map.GetDeletedCount(), 0u);
    EXPECT_EQ(map.Lookup(4), Tag(99));
}

TEST(InstanceIDMapTest, MapWithOnlyErasedEntriesIteratesNothingAndFindsNothing)
{
    InstanceIDMap map(0);
    for (std::uintptr_t i = 1; i <= 5; ++i)
        map.insert({SInt32(2 * i), Tag(i)});
    for (SInt32 key = 2; key <= 10; key += 2)
        map.erase(key);
    EXPECT_EQ(map.GetElementCount(), map.GetDeletedCount());
    EXPECT_TRUE(map.begin() == map.end());
    EXPECT_TRUE(map.find(2) == map.end());
    EXPECT_EQ(map.Lookup(2), nullptr);
    // The reserved keys meet erased and empty slots on their probe paths and still find nothing.
    EXPECT_EQ(map.Lookup(InstanceIDMap::kDeletedKey), nullptr);
    EXPECT_EQ(map.Lookup(InstanceIDMap::kEmptyKey), nullptr);
}

TEST(InstanceIDMapTest, CollidingKeysStayFindableWhenTheFirstIsErased)
{
    InstanceIDMap map(0);
    const auto [first, second] = CollidingKeys(map.bucket_count());
    map.insert({first, Tag(1)});
    map.insert({second, Tag(2)});
    EXPECT_EQ(map.Lookup(first), Tag(1));
    EXPECT_EQ(map.Lookup(second), Tag(2));
    // The erased slot must not look empty, or the probe for the second key would stop there and
    // miss it.
    map.erase(first);
    EXPECT_EQ(map.Lookup(first), nullptr);
    EXPECT_EQ(map.Lookup(second), Tag(2));
    EXPECT_EQ((*map.find(second)).second, Tag(2));
}

TEST(InstanceIDMapTest, InsertAfterMassErasureShrinksButNeverBelow32Buckets)
{
    InstanceIDMap map(0);
    for (std::uintptr_t i = 1; i <= 1000; ++i)
        map.insert({SInt32(2 * i), Tag(i)});
    EXPECT_EQ(map.bucket_count(), 2048u);
    // Erases keys 2 to 1994 and leaves three: 1996, 1998 and 2000.
    for (SInt32 key = 2; key <= 2000 - 6; key += 2)
        map.erase(key);
    EXPECT_EQ(map.bucket_count(), 2048u) << "erasing alone never rebuilds";
    // The insert triggers the rebuild, which drops the erased slots as well.
    map.insert({-12, Tag(5000)});
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.GetDeletedCount(), 0u);
    for (std::uintptr_t i = 998; i <= 1000; ++i)
        EXPECT_EQ(map.Lookup(SInt32(2 * i)), Tag(i));
    EXPECT_EQ(map.Lookup(-12), Tag(5000));

    map.Clear();
    EXPECT_EQ(map.bucket_count(), 32u);
    EXPECT_EQ(map.size(), 0u);
    map.ReleaseRetiredTables();
}

// Random inserts and erases against the standard container, over a key range small enough to collide often.
TEST(InstanceIDMapTest, AgreesWithUnorderedMapUnderRandomOperations)
{
    InstanceIDMap map(0);
    std::unordered_map<SInt32, Object*> reference;
    std::mt19937 random(1234);
    std::uniform_int_distribution<SInt32> keyOf(-3000, 3000);
    for (int step = 0; step < 40000; ++step)
    {
        SInt32 key = keyOf(random) * 2;
        if (key == 0 || key == InstanceIDMap::kDeletedKey)
            continue;
        if (random() % 3 != 0)
        {
            // The tag changes with each step, so an insert that overwrote an existing value would
            // show in the final comparison.
            const bool inserted = map.insert({key, Tag(std::uintptr_t(step + 1))}).inserted;
            ASSERT_EQ(inserted, reference.emplace(key, Tag(std::uintptr_t(step + 1))).second) << key;
        }
        else
            ASSERT_EQ(map.erase(key), UInt32(reference.erase(key)));
        map.ReleaseRetiredTables();
    }
    ASSERT_EQ(map.size(), reference.size());
    std::size_t walked = 0;
    // at() throws on a key the map should not hold, and the count exposes skipped entries.
    for (InstanceIDMap::iterator it = map.begin(); it != map.end(); ++it, ++walked)
        ASSERT_EQ(reference.at((*it).first), (*it).second);
    EXPECT_EQ(walked, reference.size());
    for (SInt32 key = -6000; key <= 6000; key += 2)
    {
        auto found = reference.find(key);
        if (key != InstanceIDMap::kDeletedKey)
        {
            ASSERT_EQ(map.Lookup(key), found != reference.end() ? found->second : nullptr) << key;
        }
    }
}
