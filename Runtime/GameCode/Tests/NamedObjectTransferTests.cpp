/*
 * Checks how NamedObject stores its name: as one hidden, aligned string ahead of whatever a
 * subclass adds. One asset class adds nothing and the other adds m_Size, whose value after the
 * name reveals wrong padding. The first test looks at the type tree and the bytes, the second
 * sends names of different lengths through every reader. The classes must be registered before
 * Create makes an object.
 */
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

using namespace transfertest;

namespace
{
// An asset class with no fields of its own: it is stored through NamedObject's entries.
using PlainAsset = StandIn<NamedObject, kClassIDTextAsset, "PlainAsset">;

// An asset class with a field of its own, stored after the name.
class SizedAsset : public StoredStandIn<NamedObject, kClassIDMaterial, "SizedAsset", kConcreteClass, SizedAsset>
{
public:
    using StoredStandIn::StoredStandIn;
    // The base call comes first, which puts m_Name ahead of m_Size. Swapping the two lines would
    // change the stored layout.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_Size);
    }
    SInt32 m_Size = 0;
};

class NamedObjectTransferTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry(
            {&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &PlainAsset::Register, &SizedAsset::Register});
    }
    void TearDown() override
    {
        // The objects go while their classes are still registered; the registry is reset only
        // after that. This also frees what Create returned, since the tests delete nothing
        // themselves.
        DestroyObjectsOfClassForTests(Object::kClassID);
        ResetClassRegistry();
    }
    template <typename T> static T* Create(const char* name = "")
    {
        T* object = NewObject<T>();
        object->SetName(name);
        return object;
    }
};
} // namespace

TEST_F(NamedObjectTransferTest, NameIsOneHiddenStringAlignedAfterAndComesBeforeTheSubclassFields)
{
    TypeTree plain = TreeOf(*Create<PlainAsset>());
    EXPECT_EQ(plain.m_Type, "NamedObject");
    EXPECT_EQ(plain.m_Name, "Base");
    ASSERT_EQ(plain.m_Children.size(), 1u);
    const TypeTree& name = plain.m_Children.front();
    EXPECT_EQ(name.m_Type, "string");
    EXPECT_EQ(name.m_Name, "m_Name");
    // The kChildAligns bits are masked out, so only the name's remaining flags are compared.
    EXPECT_EQ(name.m_MetaFlags & ~UInt32(kChildAligns), UInt32(kHideInEditorMask | kAlignAfter));

    SizedAsset* sized = Create<SizedAsset>("abcde");
    sized->m_Size = 7;
    TypeTree tree = TreeOf(*sized);
    EXPECT_EQ(tree.m_Type, "SizedAsset");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_Name");
    EXPECT_EQ(tree.m_Children.back().m_Name, "m_Size");
    Bytes expected;
    // Takes 12 bytes: 4 for the length, 5 letters and 3 of padding. m_Size then starts at offset
    // 12 and the whole object takes 16.
    PutString(expected, "abcde", true);
    PutSInt32(expected, 7);
    EXPECT_EQ(Written(*sized), expected);

    // No references: a dependency walk finds the asset alone.
    EngineSet<SInt32> dependencies;
    CollectDependencies(*sized, dependencies);
    EXPECT_EQ(dependencies, EngineSet<SInt32>{sized->GetInstanceID()});
}

TEST_F(NamedObjectTransferTest, NameRoundTripsThroughEveryReaderWithPaddingOnlyWhereNeeded)
{
    // The stored size is 4 bytes of length plus the letters rounded up to a multiple of 4. "abc"
    // and "abcd" both give 8, "abcde" gives 12, and the 33 letters and spaces of the last name
    // give 4 + 36 = 40.
    const struct
    {
        const char* name;
        std::size_t storedSize;
    } cases[] = {{"", 4}, {"abc", 8}, {"abcd", 8}, {"abcde", 12}, {"a name longer than a small buffer", 40}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SizedAsset* original = Create<SizedAsset>(c.name);
        original->m_Size = -3;
        // Copies start out as "stale", so a reader that skipped the name would be noticed, even in
        // the case of the empty one.
        const RoundTrip<SizedAsset> trip =
            RoundTripThroughEveryReader(*original, [&] { return Create<SizedAsset>("stale"); });
        const Bytes& bytes = trip.stored.bytes;
        Bytes expected;
        PutString(expected, c.name, true);
        // Checks the hand-built bytes against the table first, so an error in the padding of
        // PutString cannot hide behind a matching one in the writer.
        EXPECT_EQ(expected.size(), c.storedSize);
        PutSInt32(expected, -3);
        ASSERT_EQ(bytes, expected);
        trip.ForEachCopy(
            [&](SizedAsset& copy)
            {
                EXPECT_STREQ(copy.GetName(), c.name);
                EXPECT_EQ(copy.m_Size, -3);
                // Writing the copy again must give identical bytes.
                EXPECT_EQ(Written(copy), bytes);
            });
    }
}
