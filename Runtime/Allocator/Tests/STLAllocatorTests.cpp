/*
 * Checks that a container allocator carries its memory label through copies, rebinding and
 * container nodes, and that its blocks are charged to that label's allocator. The byte probes show
 * where memory was taken and whether it was given back.
 */
#include "Runtime/Allocator/STLAllocator.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Testing/AllocatorBytesProbe.h"

#include <gtest/gtest.h>

TEST(STLAllocatorTest, DefaultLabelIsSTLAndCopiesAndRebindsKeepTheLabel)
{
    EXPECT_EQ(kMemSTL, STLAllocator<int>().GetLabel());

    STLAllocator<int> texture(kMemTexture);
    STLAllocator<int> copy(texture);
    STLAllocator<double> rebound(texture);
    EXPECT_EQ(kMemTexture, copy.GetLabel());
    EXPECT_EQ(kMemTexture, rebound.GetLabel());
    EXPECT_TRUE(texture == rebound);
    // Equality follows the label, not the element type: int and double with one label match, while
    // two int allocators with different labels do not.
    EXPECT_FALSE(texture == STLAllocator<int>());
}

TEST(STLAllocatorTest, ZeroElementsGiveNullAndABlockIsAlignedForItsElements)
{
    AllocatorBytesProbe texture(kMemTexture);
    STLAllocator<long double> allocator(kMemTexture);
    EXPECT_EQ(nullptr, allocator.allocate(0));
    EXPECT_EQ(0, texture.GainedBytes());
    long double* block = allocator.allocate(3);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(std::ptrdiff_t(3 * sizeof(long double)), texture.GainedBytes());
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % alignof(long double));
    allocator.deallocate(block, 3);
    EXPECT_EQ(0, texture.GainedBytes());
}

TEST(STLAllocatorTest, EngineContainersCarryTheirLabelToTheirNodes)
{
    AllocatorBytesProbe serialization(kMemSerialization);
    EngineMap<int, int> map{STLAllocator<std::pair<const int, int>>(kMemSerialization)};
    // The map allocates nodes, not pairs, so the label has to survive the rebind for the bytes to
    // show up under kMemSerialization.
    map[1] = 2;
    EXPECT_EQ(kMemSerialization, map.get_allocator().GetLabel());
    EXPECT_GT(serialization.GainedBytes(), 0);
    map.clear();
    EXPECT_EQ(0, serialization.GainedBytes());

    EngineVector<int> vector{STLAllocator<int>(kMemTexture)};
    vector.assign(100, 7);
    EngineVector<int> copy(vector);
    EXPECT_EQ(kMemTexture, copy.get_allocator().GetLabel());
    EXPECT_EQ(kMemSTL, EngineSet<int>().get_allocator().GetLabel());
}
