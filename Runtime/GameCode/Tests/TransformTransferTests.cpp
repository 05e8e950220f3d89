/*
 * Checks what a Transform looks like once stored: its bytes written and read back, the type tree
 * generated for it, and the objects it reports as dependencies. The tests link Transforms with
 * SetParent, run one serialization helper over them and compare the result with the live objects.
 * Links are read back as instance IDs, so the linked Transforms must still exist when a getter on
 * the copy resolves them. Nothing is destroyed here; the fixture's TearDown does that.
 */
#include "Runtime/GameCode/Tests/TransformTestSupport.h"

#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"

using namespace transformtest;

namespace
{
// Lone Transforms throughout, so the stored form holds only the Transform's own fields.
class TransformTransferTest : public TransformTest
{
};

TEST_F(TransformTransferTest, WrittenTransformReadsBackWithItsValuesAndUnresolvedLinks)
{
    Transform* grandparent = NewLoneTransform();
    Transform* original = NewLoneTransform();
    Transform* first = NewLoneTransform();
    Transform* second = NewLoneTransform();
    original->SetParent(grandparent, kKeepLocalValues);
    first->SetParent(original, kKeepLocalValues);
    second->SetParent(original, kKeepLocalValues);
    const Quaternionf rotation = AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 3)), 0.8f);
    // The scale is non-uniform on purpose: it gives the copy a kind of 4, which differs from the 1
    // expected after the second read.
    original->SetLocalTRS(rotation, {1.5f, -2, 3}, {1, 2, 1});

    dynamic_array<UInt8> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*original, bytes);

    Transform* copy = NewLoneTransform();
    ReadObjectFromBuffer(*copy, bytes);
    EXPECT_EQ(copy->GetLocalRotation(), original->GetLocalRotation());
    EXPECT_TRUE(VectorsNear(copy->GetLocalPosition(), {1.5f, -2, 3}, 0));
    EXPECT_TRUE(VectorsNear(copy->GetLocalScale(), {1, 2, 1}, 0));
    EXPECT_EQ(copy->GetLocalScaleKind(), 4); // recomputed from the scale read
    ASSERT_EQ(copy->GetChildrenCount(), 2);
    // References are kept as instance IDs until first use.
    EXPECT_FALSE(copy->GetChildrenInternal()[0].IsResolved());
    // GetChild resolves the link, so the unresolved check has to come before it; the father below
    // follows the same order.
    EXPECT_EQ(copy->GetChild(0), first);
    EXPECT_EQ(copy->GetChild(1), second);
    EXPECT_FALSE(copy->GetFatherInternal().IsResolved());
    EXPECT_EQ(copy->GetParent(), grandparent);

    // The copy writes the same bytes.
    dynamic_array<UInt8> rewritten(kMemTempAlloc);
    // The getters above have resolved the copy's links by now, so equal bytes also show that
    // resolving does not alter the stored form.
    WriteObjectToBuffer(*copy, rewritten);
    // A size mismatch must stop the test, because std::equal takes its length from the first range
    // and would run past a shorter second one.
    ASSERT_EQ(rewritten.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), rewritten.begin()));

    // A stored scale reads with its kind, whatever the kind was before.
    original->SetLocalScale({1, 1, 1});
    WriteObjectToBuffer(*original, bytes);
    ReadObjectFromBuffer(*copy, bytes);
    EXPECT_EQ(copy->GetLocalScaleKind(), 1);
}

TEST_F(TransformTransferTest, TypeTreeNamesTheFieldsWithTheirTypesAndFlags)
{
    Transform* transform = NewLoneTransform();
    TypeTree tree;
    GenerateTypeTree(*transform, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "Transform");
    const struct
    {
        const char* path;
        const char* type;
        // Bits that must be present; the check masks the node's flags with them, so a node may
        // carry further flags.
        UInt32 metaFlags;
    } fields[] = {
        {"m_LocalRotation", "Quaternionf", 0x800}, {"m_LocalRotation.w", "float", 0x800},
        {"m_LocalPosition", "Vector3f", 0x800},    {"m_LocalScale", "Vector3f", 0x800},
        {"m_Children", "vector", 0x10041},         {"m_Father", "PPtr<Transform>", 0x10001},
    };
    for (const auto& field : fields)
    {
        const TypeTree* node = FindTypeTreeNodeByPath(tree, field.path);
        // Stops the test on a missing path, since the node is dereferenced next.
        ASSERT_NE(node, nullptr) << field.path;
        EXPECT_EQ(std::string(node->m_Type.c_str()), field.type) << field.path;
        EXPECT_EQ(node->m_MetaFlags & field.metaFlags, field.metaFlags) << field.path;
    }
    const TypeTree* children = FindTypeTreeNodeByPath(tree, "m_Children");
    ASSERT_NE(children, nullptr);
    std::string elementTypes;
    // The element type sits two levels below the vector node, so the types of all its
    // grandchildren are joined and searched.
    for (const TypeTree& node : children->m_Children)
        for (const TypeTree& element : node.m_Children)
            elementTypes += std::string(element.m_Type.c_str()) + ";";
    EXPECT_NE(elementTypes.find("PPtr<Transform>"), std::string::npos);

    // Cloning leaves the hierarchy links out.
    TypeTree cloneTree;
    GenerateTypeTree(*transform, cloneTree, kSkipGameObjectComponentLink);
    EXPECT_EQ(FindTypeTreeNodeByPath(cloneTree, "m_Children"), nullptr);
    EXPECT_EQ(FindTypeTreeNodeByPath(cloneTree, "m_Father"), nullptr);
    EXPECT_NE(FindTypeTreeNodeByPath(cloneTree, "m_LocalScale"), nullptr);
}

TEST_F(TransformTransferTest, ChildrenAreDependenciesAndTheFatherIsNot)
{
    Transform* parent = NewLoneTransform();
    Transform* child = NewLoneTransform();
    Transform* grandchild = NewLoneTransform();
    child->SetParent(parent, kKeepLocalValues);
    grandchild->SetParent(child, kKeepLocalValues);

    EngineSet<SInt32> fromParent;
    CollectDependencies(*parent, fromParent);
    // An exact set: the walk includes its starting object and goes down through the child to the
    // grandchild.
    EXPECT_EQ(fromParent,
              (EngineSet<SInt32>{parent->GetInstanceID(), child->GetInstanceID(), grandchild->GetInstanceID()}));
    EngineSet<SInt32> fromChild;
    CollectDependencies(*child, fromChild);
    EXPECT_EQ(fromChild.count(parent->GetInstanceID()), 0u);
    // The walk changed nothing, so the links stay resolved.
    EXPECT_TRUE(child->GetFatherInternal().IsResolved());
}
} // namespace
