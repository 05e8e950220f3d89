/*
 * Checks the array's growth, its ownership of memory and the memory label its buffer is accounted
 * to. An AllocatorBytesProbe measures how many bytes a label has gained since the probe was made,
 * so the place where it is constructed matters. Tests with wrapped memory use stack arrays, which
 * the array may read but must not free or change when it grows. Contents are compared as
 * std::vector copies made by Elements.
 */
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/AllocatorBytesProbe.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<int> Elements(const dynamic_array<int>& array)
{
    return std::vector<int>(array.begin(), array.end());
}
} // namespace

TEST(DynamicArrayTest, DefaultLabelIsDynamicArrayAndAnEmptyArrayHoldsNoBuffer)
{
    // Constructing allocates nothing: the buffer comes with the first element.
    AllocatorBytesProbe dynamicArray(kMemDynamicArray);
    dynamic_array<int> array;
    EXPECT_EQ(0, dynamicArray.GainedBytes());
    EXPECT_EQ(kMemDynamicArray, array.label());
    EXPECT_EQ(nullptr, array.data());
    EXPECT_EQ(0u, array.capacity());
}

TEST(DynamicArrayTest, PushBackOnAnEmptyArrayGrowsTheCapacityThroughOneTwoFourEight)
{
    // The array uses the texture label here, so the bytes gained under it are those of its buffer.
    AllocatorBytesProbe texture(kMemTexture);
    dynamic_array<int> array(kMemTexture);
    std::vector<std::uint32_t> capacities;
    std::vector<std::ptrdiff_t> bytes;
    for (int i = 0; i < 8; ++i)
    {
        array.push_back(i);
        capacities.push_back(array.capacity());
        bytes.push_back(texture.GainedBytes());
    }
    // The capacity doubles when a push finds the buffer full: the third push goes from 2 to 4, the
    // fifth from 4 to 8. The byte counts follow exactly, which also shows that the old buffer is
    // released at each step.
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 4, 4, 8, 8, 8, 8}), capacities);
    const std::ptrdiff_t n = sizeof(int);
    EXPECT_EQ((std::vector<std::ptrdiff_t>{n, 2 * n, 4 * n, 4 * n, 8 * n, 8 * n, 8 * n, 8 * n}), bytes);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}), Elements(array));

    *array.push_back() = 8;
    // The ninth element finds all 8 places taken, so the capacity doubles again.
    EXPECT_EQ(16u, array.capacity());
    EXPECT_EQ(8, array.back());
}

TEST(DynamicArrayTest, PushBackOfOwnElementSurvivesTheGrowth)
{
    dynamic_array<int> array;
    array.push_back(41);
    array.push_back(array[0]); // the buffer moves while the value is taken from it
    EXPECT_EQ((std::vector<int>{41, 41}), Elements(array));
}

TEST(DynamicArrayTest, PushingToWrappedMemoryCopiesIntoAnOwnedBufferAndLeavesTheForeignOneAlone)
{
    int foreign[3] = {1, 2, 3};
    AllocatorBytesProbe serialization(kMemSerialization);
    {
        dynamic_array<int> array(kMemSerialization);
        // Wrapping takes the range as it is: size and capacity are both 3, so the next push has no
        // room left.
        array.wrap_external(foreign, foreign + 3);
        EXPECT_FALSE(array.owns_data());
        EXPECT_EQ(3u, array.size());
        EXPECT_EQ(3u, array.capacity());
        EXPECT_EQ(foreign, array.data());

        array.push_back(4);
        EXPECT_TRUE(array.owns_data());
        // The wrapped capacity of 3 is doubled, although 4 places would be enough.
        EXPECT_EQ(6u, array.capacity());
        EXPECT_EQ(std::ptrdiff_t(6 * sizeof(int)), serialization.GainedBytes());
        EXPECT_NE(foreign, array.data());
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Elements(array));
        // This write lands in the owned copy, so foreign[0] must still be 1 below.
        array[0] = 100;
    } // freeing the foreign stack array here would be reported by the sanitizer
    EXPECT_EQ(0, serialization.GainedBytes());
    EXPECT_EQ(1, foreign[0]);
    EXPECT_EQ(3, foreign[2]);

    // An array wrapped from start to end is destroyed without touching the foreign memory.
    dynamic_array<int> wrapped;
    wrapped.wrap_external(foreign, foreign + 3);
}

TEST(DynamicArrayTest, WrappingFreesTheOwnedBufferHeldSoFar)
{
    int foreign[2] = {5, 6};
    AllocatorBytesProbe texture(kMemTexture);
    dynamic_array<int> array(kMemTexture);
    array.resize_zeroed(10);
    array.wrap_external(foreign, foreign + 2);
    // The ten zeroed elements were held under the texture label; a gain of 0 means their buffer
    // was given back.
    EXPECT_EQ(0, texture.GainedBytes());
    EXPECT_EQ((std::vector<int>{5, 6}), Elements(array));
}

TEST(DynamicArrayTest, ResizeZeroedFillsNewElementsAndResizeRawLeavesThemAsTheyWere)
{
    dynamic_array<int> array;
    array.resize_zeroed(3);
    EXPECT_EQ(3u, array.capacity()); // exactly, no doubling
    EXPECT_EQ((std::vector<int>{0, 0, 0}), Elements(array));

    for (int& element : array)
        element = 7;
    // Shrinking keeps the buffer, and growing back to 3 raw leaves the sevens in their places.
    array.resize_raw(1);
    array.resize_raw(3);
    EXPECT_EQ((std::vector<int>{7, 7, 7}), Elements(array));

    // Only the places past the current size are cleared: element 0 keeps its 7, elements 1 and 2
    // become 0.
    array.resize_raw(1);
    array.resize_zeroed(3);
    EXPECT_EQ((std::vector<int>{7, 0, 0}), Elements(array));

    array.resize_zeroed(5);
    // Growing from 3 to 5 allocates exactly 5; doubling would have given 6.
    EXPECT_EQ(5u, array.capacity());
}

TEST(DynamicArrayTest, CopyKeepsTheSourceLabelWithExactCapacityAndAssignmentKeepsItsOwn)
{
    dynamic_array<int> source(kMemSerialization);
    for (int i = 0; i < 5; ++i)
        source.push_back(i);
    // Five pushes leave room for 8, so the copy's capacity of 5 below cannot have been taken over
    // from the source.
    ASSERT_EQ(8u, source.capacity());

    // Made after the source was filled, so that only the copy's buffer is counted.
    AllocatorBytesProbe serialization(kMemSerialization);
    dynamic_array<int> copy(source);
    EXPECT_EQ(kMemSerialization, copy.label());
    EXPECT_EQ(5u, copy.capacity());
    EXPECT_EQ(std::ptrdiff_t(5 * sizeof(int)), serialization.GainedBytes());
    EXPECT_EQ(Elements(source), Elements(copy));

    dynamic_array<int> target(kMemTexture);
    target = source;
    // Assignment brings the elements over but not the label, unlike the copy constructor.
    EXPECT_EQ(kMemTexture, target.label());
    EXPECT_EQ(Elements(source), Elements(target));
}

TEST(DynamicArrayTest, MoveHandsTheBufferOverWithItsLabelAndOwnership)
{
    int foreign[2] = {1, 2};
    dynamic_array<int> wrapped(kMemSerialization);
    wrapped.wrap_external(foreign, foreign + 2);
    // The cast to an rvalue reference selects the move constructor, as std::move would.
    dynamic_array<int> moved(static_cast<dynamic_array<int>&&>(wrapped));
    EXPECT_TRUE(wrapped.empty());
    EXPECT_EQ(nullptr, wrapped.data());
    EXPECT_EQ(foreign, moved.data());
    // Ownership travels with the pointer; if the new array claimed the foreign memory, it would
    // free a stack array.
    EXPECT_FALSE(moved.owns_data());
    EXPECT_EQ(kMemSerialization, moved.label());

    dynamic_array<int> owned;
    owned.push_back(9);
    const int* buffer = owned.data();
    // The target still wraps the foreign memory here; the move replaces its pointer, ownership and
    // label together.
    moved = static_cast<dynamic_array<int>&&>(owned);
    EXPECT_EQ(buffer, moved.data());
    EXPECT_TRUE(moved.owns_data());
    EXPECT_EQ(kMemDynamicArray, moved.label());
}

TEST(DynamicArrayTest, EraseAndInsertMoveTheFollowingElements)
{
    dynamic_array<int> array;
    for (int i = 0; i < 6; ++i)
        array.push_back(i);
    // The end is exclusive: this removes 1 and 2, and the returned pointer stands at 3, the
    // element that followed them.
    int* next = array.erase(array.begin() + 1, array.begin() + 3);
    EXPECT_EQ(3, *next);
    EXPECT_EQ((std::vector<int>{0, 3, 4, 5}), Elements(array));

    const int inserted[3] = {10, 11, 12};
    // The new elements go before position 1, which pushes 3, 4 and 5 back by three places.
    int* first = array.insert(array.begin() + 1, inserted, inserted + 3);
    EXPECT_EQ(10, *first);
    EXPECT_EQ((std::vector<int>{0, 10, 11, 12, 3, 4, 5}), Elements(array));

    array.erase(array.begin(), array.end());
    EXPECT_TRUE(array.empty());
    dynamic_array<int> empty;
    // Empty ranges on an array without a buffer must be accepted and change nothing.
    empty.erase(empty.begin(), empty.end());
    empty.insert(empty.end(), inserted, inserted);
    EXPECT_TRUE(empty.empty());
}
