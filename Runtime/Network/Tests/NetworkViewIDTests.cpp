/*
 * Checks how view IDs are packed into 16 or 32 bits, read back and printed, and how the allocator
 * deals out ranges of them. An ID is either a scene ID with a level prefix or an allocated ID, and
 * the two kinds have different size limits. The allocator works in batches: batch number times
 * batch size gives the first ID, and ownership of an allocated ID is looked up through its batch.
 * The Scene and Allocated helpers build the expected IDs for both groups of tests.
 */
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"

#include <gtest/gtest.h>

namespace
{
NetworkViewID Scene(UInt32 prefix, UInt32 id)
{
    NetworkViewID viewID;
    viewID.SetSceneID(id);
    viewID.m_LevelPrefix = prefix;
    return viewID;
}

NetworkViewID Allocated(UInt32 id)
{
    NetworkViewID viewID;
    viewID.SetAllocatedID(id);
    return viewID;
}

TEST(NetworkViewID, PacksIntoTheSmallestFormAndReadsBack)
{
    // The cases sit on both sides of the limits. Allocated IDs have 14 bits in the short form and
    // 29 in the long one. Scene IDs have 4 prefix and 10 ID bits in the short form, 15 and 14 in
    // the long one, so prefix 16 forces 32 bits even for ID 5.
    struct Case
    {
        NetworkViewID id;
        UInt32 bits; // 0: no wire form
    } cases[] = {
        {Allocated(1), 16},        {Allocated(16383), 16}, {Allocated(16384), 32}, {Allocated(536870911), 32},
        {Allocated(536870912), 0}, {Scene(15, 1023), 16},  {Scene(0, 1024), 32},   {Scene(16, 5), 32},
        {Scene(32767, 16383), 32}, {Scene(0, 16384), 0},   {Scene(32768, 1), 0},
    };
    for (const Case& c : cases)
    {
        BitStream stream;
        stream.Write1(); // forms start anywhere in a byte
        EXPECT_EQ(c.id.Write(stream), c.bits != 0) << c.id.ToString();
        // For an ID without a wire form the count must stay at the one leading bit: a failed Write
        // leaves nothing behind.
        EXPECT_EQ(stream.GetNumberOfBitsUsed(), 1 + c.bits) << c.id.ToString();
        EXPECT_EQ(c.id.HasWireForm(), c.bits != 0) << c.id.ToString();
        if (c.bits == 0)
            continue;
        stream.IgnoreBits(1);
        // A different ID to begin with, so that equality below can only come from Read.
        NetworkViewID back = Allocated(99);
        ASSERT_TRUE(back.Read(stream)) << c.id.ToString();
        EXPECT_EQ(back, c.id) << c.id.ToString();
    }
}

TEST(NetworkViewID, WireBitsFollowTheFieldLayout)
{
    BitStream stream;
    Scene(2, 5).Write(stream);
    // 0 0, prefix 2 in 4 bits (0010), id 5 from its low byte (00000101) then 2 bits of the high byte (00).
    EXPECT_EQ(stream.GetData()[0], 0x08);
    // The first byte is 00, 0010 and the top two bits of the ID's low byte, 00001000. The second
    // is its other six bits, 000101, and the final 00, giving 00010100.
    EXPECT_EQ(stream.GetData()[1], 0x14);
}

TEST(NetworkViewID, ShortOrReservedFormsFailAndLeaveTheNullID)
{
    // The last case supplies its full eight bytes, so it fails because of its form and not for
    // lack of data.
    struct Case
    {
        const char* what;
        std::vector<UInt8> bytes;
    } cases[] = {
        {"fewer than 16 bits", {0x40}},
        {"a 32-bit form cut at 16 bits", {0xA0, 0x00}},
        {"the reserved 64-bit form", {0xC0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        BitStream stream(c.bytes.data(), UInt32(c.bytes.size()));
        NetworkViewID id = Allocated(7);
        EXPECT_FALSE(id.Read(stream)) << c.what;
        EXPECT_TRUE(id.IsNull()) << c.what;
        // The offset is back at the start, so a failed read consumes nothing.
        EXPECT_EQ(stream.GetReadOffset(), 0u) << c.what;
    }
}

TEST(NetworkViewID, TextForms)
{
    EXPECT_EQ(Scene(2, 5).ToString(), "SceneID: 5 Level Prefix: 2");
    EXPECT_EQ(Allocated(51).ToString(), "AllocatedID: 51");
    EXPECT_TRUE(NetworkViewID().IsNull());
    // The same number in both kinds is not the same ID.
    EXPECT_NE(Scene(0, 1), Allocated(1));
}

TEST(NetworkViewIDAllocator, ServerStartsAtOneAndClientsAtTheirBatches)
{
    NetworkViewIDAllocator server;
    server.Clear(50, 100, 0, -1);
    server.FeedAvailableBatchOnServer(server.AllocateBatch(0));
    // Batch 0 covers IDs 0 to 49, but 0 is not handed out, so the first one is 1.
    EXPECT_EQ(server.AllocateViewID(), Allocated(1));
    EXPECT_EQ(server.AllocateBatch(4), 1u);
    // 60 / 50 is batch 1, which was just given to player 4.
    EXPECT_EQ(server.FindOwner(Allocated(60)), 4);
    EXPECT_EQ(server.FindOwner(Allocated(100)), -1); // beyond the owner table
    EXPECT_EQ(server.FindOwner(Scene(3, 60)), 0);
    EXPECT_EQ(server.CountBatchesOwnedBy(4), 1u);

    NetworkViewIDAllocator client;
    client.Clear(50, 100, 0, 4);
    client.FeedAvailableBatchOnClient(3);
    // Batch 3 of 50 starts at 150 and ends at 199.
    EXPECT_EQ(client.AllocateViewID(), Allocated(150));
    EXPECT_EQ(client.FindOwner(Allocated(199)), 4);
    // A client attributes an allocated ID outside its own batches to the server, player 0.
    EXPECT_EQ(client.FindOwner(Allocated(10)), 0);
}

TEST(NetworkViewIDAllocator, RangesAreConsumedFromTheFrontAndEmptyGivesNull)
{
    NetworkViewIDAllocator allocator;
    allocator.Clear(2, 1, 0, -1);
    allocator.FeedAvailableBatchOnServer(0); // {1, 1}: a range of one
    allocator.FeedAvailableBatchOnServer(5); // {10, 2}
    EXPECT_EQ(allocator.AllocateViewID(), Allocated(1));
    EXPECT_EQ(allocator.AllocateViewID(), Allocated(10));
    EXPECT_EQ(allocator.AllocateViewID(), Allocated(11));
    // The two ranges held three IDs, so the fourth request finds nothing and yields the null ID.
    EXPECT_TRUE(allocator.AllocateViewID().IsNull());
}

TEST(NetworkViewIDAllocator, BatchesToRequest)
{
    // The shortfall is the minimum less the available IDs and those already on request, rounded up
    // to whole batches: with 49 available and one batch of 50 requested, 99 is one short of 100,
    // so one more is needed.
    struct Case
    {
        int batchSize, minimum, available, requested, expected;
    } cases[] = {
        {50, 100, 100, 0, 0}, {50, 100, 99, 0, 1}, {50, 100, 0, 0, 2},
        {50, 100, 50, 1, 0},  {50, 100, 49, 1, 1}, {50, 0, 0, 0, 1}, // a minimum below 1 counts as 1
    };
    for (const Case& c : cases)
    {
        NetworkViewIDAllocator allocator;
        allocator.Clear(c.batchSize, c.minimum, 0, 1);
        // Rounded up, since feeding works in whole batches: 99 available takes two batches, and
        // the loop below uses up the one surplus ID.
        const int batches = (c.available + c.batchSize - 1) / c.batchSize;
        // Numbering from 1 avoids batch 0, which yields one ID fewer because ID 0 is skipped.
        for (int b = 0; b < batches; ++b)
            allocator.FeedAvailableBatchOnClient(UInt32(b + 1));
        for (int i = c.available; i < batches * c.batchSize; ++i)
            allocator.AllocateViewID();
        allocator.AddBatchesRequested(c.requested);
        EXPECT_EQ(allocator.ShouldRequestMoreBatches(), c.expected)
            << c.available << " available, " << c.requested << " requested, minimum " << c.minimum;
    }
}
} // namespace
