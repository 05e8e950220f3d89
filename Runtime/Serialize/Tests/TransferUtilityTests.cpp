/*
 * Covers writing to and reading from a growing memory buffer, and two object utilities built on
 * serialization. The stream tests push values through BinaryWrite into a MemoryCacheWriter, whose
 * buffer reaches its final size only when CompleteWriting is called, and read them back through
 * BinaryRead. The object tests copy one TransferExample's state onto another and walk pointers
 * from a root to gather instance IDs. That walk can also reach objects through a load hook, which
 * is fed here by a file-level pointer.
 */
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/Serialize/SerializeObjectTest.h"

using namespace serializetest;

TEST(MemoryStreamTest, WriterGrowsByBlocksAndTrimsToTheWrittenSize)
{
    struct Case
    {
        UInt32 bytes;
        // The buffer grows in 256-byte blocks: 700 bytes need three, hence 768. Even with nothing
        // written, one block is already held.
        UInt32 sizeWhileWriting;
    };
    // 256 bytes end exactly on a block boundary, so the cursor has already moved into block 1.
    for (Case c : {Case{10, 256}, Case{256, 512}, Case{700, 768}, Case{0, 256}})
    {
        dynamic_array<UInt8> buffer;
        MemoryCacheWriter sink(buffer);
        BinaryWrite transfer(0);
        transfer.GetCache().Init(&sink);
        std::vector<UInt8> data(c.bytes);
        for (UInt32 i = 0; i < c.bytes; ++i)
            data[i] = UInt8(i * 7);
        transfer.GetCache().WriteBytes(data.data(), data.size());
        EXPECT_EQ(buffer.size(), c.sizeWhileWriting) << c.bytes;
        // The block being written stays locked until CompleteWriting releases it, so the count
        // must go from 1 to 0. The same call cuts size and capacity down to the bytes written.
        EXPECT_EQ(sink.GetLockCount(), 1);
        EXPECT_TRUE(transfer.GetCache().CompleteWriting());
        EXPECT_EQ(sink.GetLockCount(), 0);
        EXPECT_EQ(buffer.size(), c.bytes);
        EXPECT_EQ(buffer.capacity(), c.bytes);
        EXPECT_EQ(std::vector<UInt8>(buffer.begin(), buffer.end()), data);
    }
}

TEST(MemoryStreamTest, ValuesAndPaddingCrossBlockBoundaries)
{
    dynamic_array<UInt8> buffer;
    MemoryCacheWriter sink(buffer);
    BinaryWrite writer(0);
    writer.GetCache().Init(&sink);
    // 85 rounds of {byte, padding, SInt32, UInt64} put values on and across every position of a block.
    for (int i = 0; i < 85; ++i)
    {
        UInt8 byte = UInt8(i);
        SInt32 number = -i * 1000;
        // The multiplication repeats i in all eight bytes; i stays below 85, so no byte carries
        // into the next. A round takes 1 + 3 + 4 + 8 = 16 bytes, and 85 rounds fill 1360, five
        // whole blocks and part of a sixth.
        UInt64 wide = 0x0101010101010101ull * UInt64(i);
        writer.Transfer(byte, "b");
        writer.Align();
        writer.Transfer(number, "n");
        writer.Transfer(wide, "w");
    }
    ASSERT_TRUE(writer.GetCache().CompleteWriting());
    ASSERT_EQ(buffer.size(), 85u * 16);

    MemoryCacheReader source(buffer);
    EXPECT_EQ(source.GetAddressOfMemory(), buffer.data());
    BinaryRead reader(0);
    reader.GetCache().Init(source, 0, buffer.size());
    for (int i = 0; i < 85; ++i)
    {
        // None of these starting values is ever an expected result, so a read that leaves its
        // target untouched is caught.
        UInt8 byte = 0xFF;
        SInt32 number = 1;
        UInt64 wide = 1;
        reader.Transfer(byte, "b");
        reader.Align();
        reader.Transfer(number, "n");
        reader.Transfer(wide, "w");
        ASSERT_EQ(byte, UInt8(i));
        ASSERT_EQ(number, -i * 1000);
        ASSERT_EQ(wide, 0x0101010101010101ull * UInt64(i));
    }
    EXPECT_EQ(reader.GetCache().End(), buffer.size());
    // After End the reader must hold no lock on the source memory.
    EXPECT_EQ(source.GetLockCount(), 0);
}

class TransferUtilityTest : public SerializeObjectTest
{
};

TEST_F(TransferUtilityTest, CopySerializedStateKeepsPointersAndDropsHideFlags)
{
    TransferExample* source = NewExample();
    TransferExample* other = NewExample();
    source->m_Title = "mesh";
    source->m_Target = PPtr<Object>(other);
    // The link points at the source itself. The copy must keep that ID and not redirect it to the
    // destination.
    source->m_Links = {PPtr<Object>(source)};
    source->SetHideFlags(3);
    TransferExample* destination = NewExample();
    destination->SetHideFlags(5);
    // Old contents are there to be replaced: the source's set is empty, so these two IDs must
    // vanish after the copy.
    destination->m_Ids = {1, 2};

    CopySerializedState(*source, *destination);
    EXPECT_EQ(destination->m_Title, "mesh");
    EXPECT_EQ(destination->m_Target.GetInstanceID(), other->GetInstanceID());
    EXPECT_EQ(destination->m_Links[0].GetInstanceID(), source->GetInstanceID());
    EXPECT_TRUE(destination->m_Ids.empty());
    // The result is 0, neither the destination's former 5 nor the source's 3.
    EXPECT_EQ(destination->GetHideFlags(), 0);
    EXPECT_EQ(source->GetHideFlags(), 3);
}

namespace
{
Object* s_LoadableObject = nullptr;
Object* LoadFromFile(SInt32 instanceID)
{
    // Only ID 500 loads, and only while a test has set the pointer; for other IDs the hook returns
    // null.
    return instanceID == 500 ? s_LoadableObject : nullptr;
}
const PersistentManagerHooks kLoadingHooks = {&LoadFromFile, nullptr, nullptr, nullptr, nullptr, nullptr};
} // namespace

TEST_F(TransferUtilityTest, CollectDependenciesFollowsStrongPointersOnly)
{
    TransferExample* a = NewExample();
    TransferExample* b = NewExample();
    TransferExample* c = NewExample();
    TransferExample* weak = NewExample();
    TransferExample* behindWeak = NewExample();
    a->m_Target = PPtr<Object>(b);
    // m_Links holds plain references and m_Target a strong one, so neither this object nor the one
    // behind it may be collected.
    a->m_Links = {PPtr<Object>(weak)};
    b->m_Target = PPtr<Object>(c);
    c->m_Target = PPtr<Object>(c); // a strong pointer to itself ends the walk
    weak->m_Target = PPtr<Object>(behindWeak);

    EngineSet<SInt32> collected;
    CollectDependencies(*a, collected);
    EXPECT_EQ(collected, (EngineSet<SInt32>{a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID()}));

    // An ID that neither lives nor loads is skipped; one that loads is collected and expanded.
    SetPersistentManagerHooks(&kLoadingHooks);
    TransferExample* onDisk = NewExample();
    TransferExample* behindDisk = NewExample();
    onDisk->m_Target = PPtr<Object>(behindDisk);
    s_LoadableObject = onDisk;
    TransferExample* root = NewExample();
    root->m_Links = {};
    root->m_Target = PPtr<Object>(9998);
    EngineSet<SInt32> alone;
    CollectDependencies(*root, alone);
    EXPECT_EQ(alone, (EngineSet<SInt32>{root->GetInstanceID()}));
    root->m_Target = PPtr<Object>(500);
    EngineSet<SInt32> loaded;
    CollectDependencies(*root, loaded);
    // The loaded object is recorded under 500, the ID stored in the pointer, and its own m_Target
    // is then followed to behindDisk.
    EXPECT_EQ(loaded, (EngineSet<SInt32>{root->GetInstanceID(), 500, behindDisk->GetInstanceID()}));
    // Cleared because the pointer outlives the test while the object it names does not.
    s_LoadableObject = nullptr;
}
