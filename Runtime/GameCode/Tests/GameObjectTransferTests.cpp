/*
 * Pins down the stored form of GameObject and Component: the generated type tree, the exact bytes,
 * and the state after reading them back. Trees are flattened into a list of nodes and expected
 * buffers are assembled by hand, so a mismatch shows up in one comparison. References come back as
 * bare instance IDs and are looked up on first use, so checks of the unresolved state must precede
 * any call that resolves. With kSkipGameObjectComponentLink the links between the two classes are
 * left out.
 */
#include "Runtime/GameCode/Tests/GameObjectTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"

#include <cstring>

using namespace gameobjecttest;

namespace
{
// One node of a generated tree, flattened depth first: depth, type, name, the field's own meta flags (align bits
// masked out; below the fields, where the tree builder passes the field's flags down, 0), version.
struct Node
{
    int depth;
    std::string type;
    std::string name;
    UInt32 metaFlags;
    SInt32 version;
    bool operator==(const Node&) const = default;
};
// Lets a failed comparison print readable nodes. The switch back to decimal matters because
// std::hex sticks to the stream and would affect the version and later numbers.
std::ostream& operator<<(std::ostream& out, const Node& node)
{
    return out << node.depth << " " << node.type << " " << node.name << " 0x" << std::hex << node.metaFlags << std::dec
               << " v" << node.version;
}
void Flatten(const TypeTree& tree, int depth, std::vector<Node>& out)
{
    // Depth 0 is the object and depth 1 its fields, so only those report flags: m_Component shows
    // its link flags while its Array child at depth 2 shows 0.
    const UInt32 metaFlags = depth <= 1 ? tree.m_MetaFlags & ~UInt32(kChildAligns) : 0;
    out.push_back({depth, tree.m_Type.c_str(), tree.m_Name.c_str(), metaFlags, tree.m_Version});
    // A parent is stored before its children, so position and depth together preserve the shape of
    // the tree.
    for (const TypeTree& child : tree.m_Children)
        Flatten(child, depth + 1, out);
}
std::vector<Node> TreeOf(Object& object, UInt32 flags = 0)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, flags);
    std::vector<Node> nodes;
    Flatten(tree, 0, nodes);
    return nodes;
}

std::vector<UInt8> Bytes(const dynamic_array<UInt8>& buffer)
{
    return std::vector<UInt8>(buffer.begin(), buffer.end());
}
// Copies the value in the machine's own byte order, the same order the memory buffers are compared
// in.
void PutSInt32(std::vector<UInt8>& out, SInt32 value)
{
    UInt8 bytes[4];
    std::memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

using GameObjectTransferTest = GameObjectTest;

TEST_F(GameObjectTransferTest, TypeTreesNameTheStoredFields)
{
    GameObject* go = NewGameObject("A");
    // The two link fields, m_Component and m_GameObject, are expected to carry the same flags.
    const UInt32 link = 0x10041;
    const UInt32 align = kAlignAfter;
    EXPECT_EQ(TreeOf(*go), (std::vector<Node>{{0, "GameObject", "Base", 0, 3},
                                              {1, "vector", "m_Component", link, 1},
                                              {2, "Array", "Array", 0, 1},
                                              {3, "SInt32", "size", 0, 1},
                                              {3, "pair", "data", 0, 1},
                                              {4, "SInt32", "first", 0, 1},
                                              {4, "PPtr<Component>", "second", 0, 1},
                                              {5, "SInt32", "m_FileID", 0, 1},
                                              {5, "SInt32", "m_PathID", 0, 1},
                                              {1, "UInt32", "m_Layer", 0, 1},
                                              {1, "string", "m_Name", align, 1},
                                              {2, "Array", "Array", 0, 1},
                                              {3, "SInt32", "size", 0, 1},
                                              {3, "char", "data", 0, 1},
                                              {1, "UInt16", "m_Tag", 0, 1},
                                              {1, "UInt8", "m_IsActive", 0, 1}}));

    // Recorder stores nothing of its own, so the tree is that of Component, down to the type name
    // of its root.
    Recorder* component = NewObject<Recorder>();
    EXPECT_EQ(TreeOf(*component), (std::vector<Node>{{0, "Component", "Base", 0, 1},
                                                     {1, "PPtr<GameObject>", "m_GameObject", link, 1},
                                                     {2, "SInt32", "m_FileID", 0, 1},
                                                     {2, "SInt32", "m_PathID", 0, 1}}));

    // Cloning leaves the links out.
    std::vector<Node> cloneTree = TreeOf(*go, kSkipGameObjectComponentLink);
    // The full tree has 16 nodes. m_Component with everything below it takes 8 of them, so 8
    // remain, and m_Layer moves up to index 1, right after the root.
    ASSERT_EQ(cloneTree.size(), 8u);
    EXPECT_EQ(cloneTree[1].name, "m_Layer");
    EXPECT_EQ(TreeOf(*component, kSkipGameObjectComponentLink).size(), 1u);
}

TEST_F(GameObjectTransferTest, WritesTheLayoutAndReadsItBackUnresolved)
{
    GameObject* go = NewGameObject("Hero");
    Recorder* first = Add<Recorder>(*go);
    FakeRenderer* second = Add<FakeRenderer>(*go);
    go->SetLayer(9);
    go->SetTag(5);
    go->MakeActive();

    dynamic_array<UInt8> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*go, buffer);
    std::vector<UInt8> expected;
    PutSInt32(expected, 2); // count, then {class ID, instance ID, path 0} per entry (memory copies use raw IDs)
    for (Component* component : {static_cast<Component*>(first), static_cast<Component*>(second)})
    {
        PutSInt32(expected, component->GetClassID());
        PutSInt32(expected, component->GetInstanceID());
        PutSInt32(expected, 0);
    }
    PutSInt32(expected, 9);
    PutSInt32(expected, 4);
    // The four letters fill a whole word, so no padding follows the name. Then come the tag 5 in
    // two bytes, low byte first, and the active flag in one. The buffer is 43 bytes long: 4 for
    // the count, 24 for two entries, 4 for the layer, 4 for the name length and these 7.
    expected.insert(expected.end(), {'H', 'e', 'r', 'o', 5, 0, 1});
    EXPECT_EQ(Bytes(buffer), expected);

    // Starts with an empty name, so "Hero" can only come from the buffer.
    GameObject* copy = NewGameObject("");
    ReadObjectFromBuffer(*copy, buffer);
    ASSERT_EQ(copy->GetComponentCount(), 2);
    EXPECT_FALSE(copy->GetComponentList()[0].component.IsResolved());
    EXPECT_EQ(copy->GetComponentList()[0].component.GetInstanceID(), first->GetInstanceID());
    EXPECT_EQ(copy->GetComponentClassIDAtIndex(1), FakeRenderer::kClassID);
    // Resolves the entry to the original's component: reading copies the ID, not the component it
    // refers to.
    EXPECT_EQ(copy->GetComponentAtIndex(1), second);
    EXPECT_STREQ(copy->GetName(), "Hero");
    EXPECT_EQ(copy->GetLayer(), 9u);
    EXPECT_EQ(copy->GetTag(), 5u);
    // The flag is restored by the read alone, so until the awake the object says it is active
    // without being in an active list.
    EXPECT_TRUE(copy->IsActive());
    EXPECT_FALSE(copy->GetActiveListNode().is_attached()); // until its awake
    copy->AwakeObject(kAwakeLoadFinished);
    EXPECT_TRUE(copy->GetActiveListNode().is_attached());
}

TEST_F(GameObjectTransferTest, ComponentOwnerRoundTripsAndIsSkippedForClones)
{
    GameObject* go = NewGameObject("A");
    Recorder* recorder = Add<Recorder>(*go);
    dynamic_array<UInt8> buffer(kMemTempAlloc);
    WriteObjectToBuffer(*recorder, buffer);
    std::vector<UInt8> expected;
    PutSInt32(expected, go->GetInstanceID());
    PutSInt32(expected, 0);
    EXPECT_EQ(Bytes(buffer), expected);

    Recorder* copy = NewObject<Recorder>();
    ReadObjectFromBuffer(*copy, buffer);
    // Has to be checked before ResolveGameObject, which does the lookup.
    EXPECT_FALSE(copy->GetGameObjectPtr().IsResolved());
    EXPECT_EQ(copy->ResolveGameObject(), go);

    // Reuses the filled buffer: finding it empty shows both that the owner is skipped and that
    // writing replaces earlier contents instead of appending.
    WriteObjectToBuffer(*recorder, buffer, kSkipGameObjectComponentLink);
    EXPECT_TRUE(buffer.empty());
}
} // namespace
