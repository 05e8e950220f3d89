/*
 * Checks the transfer that walks an object's fields, hands each pointer's instance ID to a functor
 * together with the flags of the fields around it, and optionally stores the answer.
 * RecordingFunctor notes each call and adds 1000 to any ID but 0, so both the calls made and the
 * values written back can be compared exactly. The last test drives the flag stack by hand,
 * without any pointer.
 */
#include "Testing/Serialize/SerializeObjectTest.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"

using namespace serializetest;

namespace
{
// Records every pointer it is handed and answers with a fixed offset.
class RecordingFunctor : public ReferenceRemapFunctor
{
public:
    SInt32 Remap(SInt32 instanceID, UInt32 metaFlags) override
    {
        calls.push_back({instanceID, metaFlags});
        return instanceID == 0 ? 0 : instanceID + 1000;
    }
    std::vector<std::pair<SInt32, UInt32>> calls;
};

struct Inner
{
    DECLARE_SERIALIZE(Inner)
    SInt32 m_Value = 0;
    PPtr<Object> m_Pointer;
};
template <class TransferFunction> void Inner::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_Value);
    transfer.Transfer(m_Pointer, "m_Pointer", kStrongReference);
}

struct Outer
{
    DECLARE_SERIALIZE(Outer)
    Inner m_Inner;
    EngineMap<PPtr<Object>, SInt32> m_ByPointer;
    PPtr<Object> m_Plain;
};
template <class TransferFunction> void Outer::Transfer(TransferFunction& transfer)
{
    // These flags belong to the enclosing field; they must be combined with the inner pointer's
    // own kStrongReference when the functor is called.
    transfer.Transfer(m_Inner, "m_Inner", TransferMetaFlags(0x10001));
    TRANSFER(m_ByPointer);
    TRANSFER(m_Plain);
}
} // namespace

class ReferenceRemapTransferTest : public SerializeObjectTest
{
};

TEST_F(ReferenceRemapTransferTest, PointersReceiveTheFlagsOfEveryEnclosingField)
{
    Outer outer;
    outer.m_Inner.m_Pointer = PPtr<Object>(2);
    outer.m_ByPointer = {{PPtr<Object>(4), 1}};
    outer.m_Plain = PPtr<Object>(6);
    RecordingFunctor functor;
    ReferenceRemapTransfer transfer(0, false);
    transfer.SetFunctor(&functor);
    transfer.Transfer(outer, "Base");
    using Call = std::pair<SInt32, UInt32>;
    // 0x10041 is the outer 0x10001 with the 0x40 of kStrongReference added. The map key and the
    // plain pointer get 0, so the flags of m_Inner were taken off again after it.
    EXPECT_EQ(functor.calls, (std::vector<Call>{{2, 0x10041}, {4, 0}, {6, 0}}));
    EXPECT_EQ(transfer.GetCurrentFlags(), 0u);
}

TEST_F(ReferenceRemapTransferTest, WriteBackDecidesWhetherAnswersAreStored)
{
    TransferExample* example = NewExample();
    example->m_Target = PPtr<Object>(10);
    example->m_Links = {PPtr<Object>(-12), PPtr<Object>(0)};
    example->m_Mask = 3;

    RecordingFunctor functor;
    ReferenceRemapTransfer readOnly(0, false);
    readOnly.SetFunctor(&functor);
    example->TransferRemap(readOnly);
    using Call = std::pair<SInt32, UInt32>;
    // The null link is handed to the functor like the other pointers; m_Mask is a number and is
    // not.
    EXPECT_EQ(functor.calls, (std::vector<Call>{{10, kStrongReference}, {-12, 0}, {0, 0}}));
    EXPECT_EQ(example->m_Target.GetInstanceID(), 10);
    EXPECT_EQ(example->m_Links[0].GetInstanceID(), -12);

    ReferenceRemapTransfer writing(0, true);
    writing.SetFunctor(&functor);
    example->TransferRemap(writing);
    EXPECT_EQ(example->m_Target.GetInstanceID(), 1010);
    EXPECT_EQ(example->m_Links[0].GetInstanceID(), 988);
    EXPECT_EQ(example->m_Links[1].GetInstanceID(), 0);
    EXPECT_EQ(example->m_Mask, 3u);

    // Keys that change move to their new place in the map's order.
    Outer outer;
    // Remapping turns 4 into 1004 and -2000 into -1000. The lookup with at(1004) below works only
    // if the map is ordered by the new keys.
    outer.m_ByPointer = {{PPtr<Object>(4), 1}, {PPtr<Object>(-2000), 2}};
    ReferenceRemapTransfer keys(0, true);
    keys.SetFunctor(&functor);
    keys.Transfer(outer, "Base");
    ASSERT_EQ(outer.m_ByPointer.size(), 2u);
    EXPECT_EQ(outer.m_ByPointer.begin()->first.GetInstanceID(), -1000);
    EXPECT_EQ(outer.m_ByPointer.at(PPtr<Object>(1004)), 1);
}

TEST(ReferenceRemapFlagStackTest, PopNeverRemovesTheBottomEntry)
{
    ReferenceRemapTransfer transfer(0, false);
    transfer.PushFieldFlags(0x40);
    transfer.PushFieldFlags(0x1);
    EXPECT_EQ(transfer.GetCurrentFlags(), 0x41u);
    transfer.PopFieldFlags();
    EXPECT_EQ(transfer.GetCurrentFlags(), 0x40u);
    // The second of these pops finds only the bottom entry, and the push after it must still start
    // from 0.
    transfer.PopFieldFlags();
    transfer.PopFieldFlags();
    EXPECT_EQ(transfer.GetCurrentFlags(), 0u);
    transfer.PushFieldFlags(0x8);
    EXPECT_EQ(transfer.GetCurrentFlags(), 0x8u);
}
