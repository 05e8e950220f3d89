#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/CloneObject.h"

#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GameCode/ScriptComponentHooks.h"
#include "Runtime/GameCode/Tests/TransformTestSupport.h"
#include "Testing/StandInClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Every awake a test object received, as "<name>:<mode>", in order.
std::vector<std::string> s_Awakes;

// A component with data and two references, as scripts hold them: one that may name something inside the cloned
// hierarchy and one to an asset.
class Link : public StoredStandIn<Component, 212, "Link", kConcreteClass, Link>
{
public:
    using StoredStandIn::StoredStandIn;
    // The two AtAwake fields are left out, so a copy does not receive the source's values through
    // its data and can only fill them in its own awake.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_Payload);
        TRANSFER(m_Target);
        TRANSFER(m_Asset);
    }

    SInt32 m_Payload = 0;
    PPtr<Object> m_Target;
    PPtr<Object> m_Asset;

    // What the awake saw: the target's payload (all copies hold their data before any awakes) and the world
    // position (placement happens before awake).
    SInt32 m_TargetPayloadAtAwake = -1;
    Vector3f m_PositionAtAwake = Vector3f(-1, -1, -1);

    void AwakeObject(AwakeMode mode) override
    {
        Component::AwakeObject(mode);
        // For a component this is the name of its game object, so "Root(Clone):4" also shows that
        // the copy was renamed before its awake.
        s_Awakes.push_back(std::string(GetName()) + ":" + std::to_string(mode));
        // A null target, or one of another class, fails the cast and leaves -1 in place.
        if (Link* target = dynamic_cast<Link*>(m_Target.Get()))
            m_TargetPayloadAtAwake = target->m_Payload;
        if (GameObject* gameObject = ResolveGameObject())
            if (Transform* transform = gameObject->FindComponent<Transform>())
                m_PositionAtAwake = transform->GetPosition();
    }
};

// An asset with a name and a value.
class TestMaterial : public StoredStandIn<NamedObject, 211, "TestMaterial", kConcreteClass, TestMaterial>
{
public:
    using StoredStandIn::StoredStandIn;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_Name);
        TRANSFER(m_Shininess);
    }
    float m_Shininess = 0.0f;
    void AwakeObject(AwakeMode mode) override
    {
        s_Awakes.push_back(std::string(GetName()) + ":" + std::to_string(mode));
    }
};

// Stands for the script behaviour class: records whether its script was given before its data was read.
class FakeScriptBehaviour
    : public StoredStandIn<Component, kClassIDMonoBehaviour, "FakeScriptBehaviour", kConcreteClass, FakeScriptBehaviour>
{
public:
    using StoredStandIn::StoredStandIn;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        // Tested before m_Value is read, and only in reading transfers, so writing the source out
        // does not touch the flag.
        if constexpr (TransferFunction::IsReading())
            m_HadScriptWhenRead = m_Script != 0;
        TRANSFER(m_Value);
    }
    // Not transferred, so a copy can get it only through the CopyScriptToClone hook.
    SInt32 m_Script = 0;
    SInt32 m_Value = 0;
    bool m_HadScriptWhenRead = false;
};

} // namespace

namespace
{
class CloneObjectTest : public transformtest::TransformTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_NamedObject();
        Link::Register();
        TestMaterial::Register();
        FakeScriptBehaviour::Register();
    }
    void SetUp() override
    {
        TransformTest::SetUp();
        s_Awakes.clear();
    }
    void TearDown() override
    {
        // The hooks are global state and would otherwise stay set for the next test. The log is
        // cleared last, so nothing logged during teardown is left in it.
        TransformTest::TearDown();
        SetScriptComponentHooks(nullptr);
        s_Awakes.clear();
    }

    template <class T> static T* Add(GameObject& gameObject)
    {
        T* component = NewObject<T>();
        component->Reset();
        gameObject.AttachComponent(*component);
        return component;
    }
    // An active game object with a Transform at the local position, under the parent.
    static GameObject* NewGameObject(const char* name, GameObject* parent = nullptr, Vector3f position = Vector3f())
    {
        Transform* transform = NewTransform(name, parent != nullptr ? TransformOf(parent) : nullptr);
        transform->SetLocalPosition(position);
        return transform->ResolveGameObject();
    }
    static Transform* TransformOf(GameObject* gameObject) { return gameObject->FindComponent<Transform>(); }
    // Needs a Transform on the object and an index below its child count; neither is checked here.
    static GameObject* ChildOf(GameObject* gameObject, int index)
    {
        return TransformOf(gameObject)->GetChild(index)->ResolveGameObject();
    }
};

TEST_F(CloneObjectTest, HierarchyCloneRedirectsInternalReferencesAndKeepsExternalOnes)
{
    TestMaterial* material = NewObject<TestMaterial>();
    GameObject* outsider = NewGameObject("Outsider");
    GameObject* root = NewGameObject("Root", nullptr, Vector3f(1, 2, 3));
    GameObject* a = NewGameObject("A", root, Vector3f(0, 1, 0));
    GameObject* b = NewGameObject("B", root, Vector3f(0, 0, 5));
    // The tree is Root with the children A and B, and G under A.
    GameObject* grandchild = NewGameObject("G", a);
    Link* rootLink = Add<Link>(*root);
    Link* aLink = Add<Link>(*a);
    Link* gLink = Add<Link>(*grandchild);
    Link* bLink = Add<Link>(*b);
    rootLink->m_Payload = 10;
    aLink->m_Payload = 11;
    bLink->m_Payload = 12;
    gLink->m_Payload = 13;
    // The targets lie beside, above and outside the object that refers to them, so redirecting
    // works only if it knows the copies of the whole tree and not just those of one game object.
    aLink->m_Target = bLink;          // a sibling's component
    gLink->m_Target = root;           // the root game object
    bLink->m_Target = TransformOf(a); // a Transform inside
    rootLink->m_Target = outsider;    // a scene object outside the hierarchy
    rootLink->m_Asset = material;     // an asset

    GameObject* copy = DynamicCastToGameObject(CloneSingleObject(*root));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, root);
    EXPECT_STREQ(copy->GetName(), "Root(Clone)");
    EXPECT_TRUE(copy->IsActive());
    EXPECT_EQ(TransformOf(copy)->GetParent(), nullptr);
    EXPECT_EQ(TransformOf(copy)->GetLocalPosition(), Vector3f(1, 2, 3));

    // The hierarchy mirrors the source's, in child order; only the returned object is renamed.
    ASSERT_EQ(TransformOf(copy)->GetChildrenCount(), 2);
    GameObject* copyA = ChildOf(copy, 0);
    GameObject* copyB = ChildOf(copy, 1);
    EXPECT_STREQ(copyA->GetName(), "A");
    EXPECT_STREQ(copyB->GetName(), "B");
    EXPECT_NE(copyA, a);
    EXPECT_EQ(TransformOf(copyA)->GetParent(), TransformOf(copy));
    EXPECT_EQ(TransformOf(copyB)->GetLocalPosition(), Vector3f(0, 0, 5));
    ASSERT_EQ(TransformOf(copyA)->GetChildrenCount(), 1);
    GameObject* copyG = ChildOf(copyA, 0);
    EXPECT_STREQ(copyG->GetName(), "G");
    EXPECT_NE(copyG, grandchild);

    // Components: same classes in the same order, each owned by its copy.
    ASSERT_EQ(copy->GetComponentCount(), 2);
    EXPECT_EQ(copy->GetComponentClassIDAtIndex(0), Transform::kClassID);
    EXPECT_EQ(copy->GetComponentClassIDAtIndex(1), Link::kClassID);
    Link* copyRootLink = copy->FindComponent<Link>();
    Link* copyALink = copyA->FindComponent<Link>();
    Link* copyBLink = copyB->FindComponent<Link>();
    Link* copyGLink = copyG->FindComponent<Link>();
    EXPECT_EQ(copyALink->ResolveGameObject(), copyA);
    EXPECT_EQ(copyRootLink->m_Payload, 10);
    EXPECT_EQ(copyGLink->m_Payload, 13);

    // aLink pointed at bLink, so the copy of aLink must point at the copy of bLink; a plain copy
    // of the reference would still name the source. The outsider and the material have no copy, so
    // those two references stay.
    EXPECT_EQ(copyALink->m_Target.Get(), copyBLink);
    EXPECT_EQ(copyGLink->m_Target.Get(), copy);
    EXPECT_EQ(copyBLink->m_Target.Get(), TransformOf(copyA));
    EXPECT_EQ(copyRootLink->m_Target.Get(), outsider);
    EXPECT_EQ(copyRootLink->m_Asset.Get(), material);

    // The sources are untouched.
    EXPECT_EQ(aLink->m_Target.Get(), bLink);
    EXPECT_EQ(TransformOf(root)->GetChildrenCount(), 2);
    EXPECT_STREQ(root->GetName(), "Root");
}

TEST_F(CloneObjectTest, ChildCloneCopiesItsSubtreeOnlyAsARoot)
{
    GameObject* root = NewGameObject("Root");
    GameObject* child = NewGameObject("Child", root);
    NewGameObject("Grandchild", child);
    Link* link = Add<Link>(*child);
    // Root lies outside the cloned subtree, so this reference from the child to its own parent
    // counts as external and keeps naming the source.
    link->m_Target = root;

    GameObject* copy = DynamicCastToGameObject(CloneSingleObject(*child));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TransformOf(copy)->GetParent(), nullptr);
    ASSERT_EQ(TransformOf(copy)->GetChildrenCount(), 1);
    EXPECT_STREQ(ChildOf(copy, 0)->GetName(), "Grandchild");
    EXPECT_EQ(copy->FindComponent<Link>()->m_Target.Get(), root);
    // A copy parented like its source would make this 2.
    EXPECT_EQ(TransformOf(root)->GetChildrenCount(), 1);
}

TEST_F(CloneObjectTest, ComponentCloneReturnsTheCopyOfThatComponentWithItsWholeGameObject)
{
    GameObject* enemy = NewGameObject("Enemy");
    Link* first = Add<Link>(*enemy);
    Link* second = Add<Link>(*enemy);
    second->m_Payload = 7;
    first->m_Target = second;

    // Passing one component clones the entire game object, and the result is the counterpart of
    // that component, not the first Link found. The copied list is Transform, first, second, so
    // the result sits at index 2.
    Link* copy = dynamic_cast<Link*>(CloneSingleObject(*second));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, second);
    EXPECT_EQ(copy->m_Payload, 7);
    GameObject* copyGameObject = copy->ResolveGameObject();
    ASSERT_NE(copyGameObject, nullptr);
    EXPECT_STREQ(copyGameObject->GetName(), "Enemy(Clone)");
    ASSERT_EQ(copyGameObject->GetComponentCount(), 3);
    EXPECT_EQ(copyGameObject->GetComponentAtIndex(2), copy);
    EXPECT_EQ(static_cast<Link*>(copyGameObject->GetComponentAtIndex(1))->m_Target.Get(), copy);
}

TEST_F(CloneObjectTest, NamesGainOneSuffixPerClone)
{
    GameObject* enemy = NewGameObject("Enemy(Clone)");
    // The suffix is appended without regard to one already there, and an empty name becomes the
    // bare suffix.
    GameObject* copy = DynamicCastToGameObject(CloneSingleObject(*enemy));
    EXPECT_STREQ(copy->GetName(), "Enemy(Clone)(Clone)");
    TestMaterial* material = NewObject<TestMaterial>();
    material->SetName("");
    EXPECT_STREQ(CloneSingleObject(*material)->GetName(), "(Clone)");
}

TEST_F(CloneObjectTest, InactiveSourceGivesAnActiveCopy)
{
    GameObject* root = NewGameObject("Root");
    GameObject* child = NewGameObject("Child", root);
    // The child is switched off itself as well, so its active copy shows that activation reaches
    // below the root.
    child->MakeInactive(kDeactivateByCode);
    root->MakeInactive(kDeactivateByCode);

    GameObject* copy = DynamicCastToGameObject(CloneSingleObject(*root));
    EXPECT_TRUE(copy->IsActive());
    EXPECT_TRUE(ChildOf(copy, 0)->IsActive());
    // The flag alone is not enough: the copy has to be linked into the active list too.
    EXPECT_TRUE(copy->GetActiveListNode().is_attached());
    EXPECT_FALSE(root->IsActive());
}

TEST_F(CloneObjectTest, AssetCloneIsOneNamedCopyAwokenByCode)
{
    TestMaterial* material = NewObject<TestMaterial>();
    material->SetName("Mat");
    material->m_Shininess = 0.5f;
    // Nonzero, so the check for 0 below shows that the flags are not carried over.
    material->SetHideFlags(1);
    s_Awakes.clear();

    TestMaterial* copy = dynamic_cast<TestMaterial*>(CloneSingleObject(*material));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, material);
    EXPECT_STREQ(copy->GetName(), "Mat(Clone)");
    EXPECT_EQ(copy->m_Shininess, 0.5f);
    EXPECT_EQ(copy->GetHideFlags(), 0);
    EXPECT_LT(copy->GetInstanceID(), 0);
    EXPECT_EQ(s_Awakes, std::vector<std::string>{"Mat(Clone):4"});
}

TEST_F(CloneObjectTest, ComponentWithoutGameObjectIsCopiedAlone)
{
    Link* loose = NewObject<Link>();
    loose->m_Payload = 3;
    // A self-reference is redirected to the copy, even though the clone consists of a single
    // object.
    loose->m_Target = loose;
    Link* copy = dynamic_cast<Link*>(CloneSingleObject(*loose));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->ResolveGameObject(), nullptr);
    EXPECT_EQ(copy->m_Payload, 3);
    EXPECT_EQ(copy->m_Target.Get(), copy);
}

TEST_F(CloneObjectTest, CopiesAwakeTogetherAfterPlacementInSourceOrder)
{
    GameObject* root = NewGameObject("Root", nullptr, Vector3f(5, 5, 5));
    GameObject* child = NewGameObject("Child", root, Vector3f(1, 0, 0));
    Link* rootLink = Add<Link>(*root);
    Link* childLink = Add<Link>(*child);
    rootLink->m_Target = childLink;
    childLink->m_Payload = 42;
    s_Awakes.clear();

    // A quarter turn about y carries the child's local (1, 0, 0) to (0, 0, -1). With the root
    // placed at (10, 0, 0), the child ends at (10, 0, -1).
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), float(M_PI) / 2.0f);
    GameObject* copy = DynamicCastToGameObject(InstantiateObject(*root, Vector3f(10, 0, 0), turn));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Root(Clone)");
    // One awake per copy, with mode 4, in ascending source ID: run-time IDs count down, so the child's link (made
    // last) comes first.
    EXPECT_EQ(s_Awakes, (std::vector<std::string>{"Child:4", "Root(Clone):4"}));

    Link* copyRootLink = copy->FindComponent<Link>();
    Link* copyChildLink = ChildOf(copy, 0)->FindComponent<Link>();
    // The payload is part of the transferred data, so 42 means that the child's copy was filled
    // before the root's link awoke.
    EXPECT_EQ(copyRootLink->m_TargetPayloadAtAwake, 42);
    // The given position replaces the source's (5, 5, 5) and is not added to it.
    EXPECT_EQ(copyRootLink->m_PositionAtAwake, Vector3f(10, 0, 0));
    // The child sits one unit along the root's turned x axis.
    EXPECT_NEAR(copyChildLink->m_PositionAtAwake.x, 10.0f, 1e-5f);
    EXPECT_NEAR(copyChildLink->m_PositionAtAwake.z, -1.0f, 1e-5f);
}

TEST_F(CloneObjectTest, PlacedCloneWaitsForItsAwake)
{
    GameObject* root = NewGameObject("Root");
    Add<Link>(*root);
    s_Awakes.clear();

    CloneTable table;
    // Copies and places without awaking anything; the awakes follow when the caller passes the
    // same table to AwakeClonedObjects.
    Object* copy = CloneAndPlaceObject(*root, Vector3f(0, 3, 0), Quaternionf::identity(), table);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(s_Awakes.empty());
    // One entry per copied object: the game object, its Transform and its Link. The table maps a
    // source's ID to the ID of its copy.
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.Find(root->GetInstanceID()), copy->GetInstanceID());
    EXPECT_EQ(TransformOf(static_cast<GameObject*>(copy))->GetPosition(), Vector3f(0, 3, 0));

    AwakeClonedObjects(table);
    EXPECT_EQ(s_Awakes, std::vector<std::string>{"Root(Clone):4"});
}

TEST_F(CloneObjectTest, ScriptBehaviourCopyGetsItsScriptBeforeItsDataIsRead)
{
    // Static because the hooks are registered by address and stay registered until TearDown, when
    // the locals of this test are gone.
    static const ScriptComponentHooks kHooks = []
    {
        ScriptComponentHooks hooks{};
        hooks.CopyScriptToClone = [](Object& source, Object& clone)
        { static_cast<FakeScriptBehaviour&>(clone).m_Script = static_cast<FakeScriptBehaviour&>(source).m_Script; };
        return hooks;
    }();
    SetScriptComponentHooks(&kHooks);
    GameObject* gameObject = NewGameObject("Scripted");
    FakeScriptBehaviour* behaviour = Add<FakeScriptBehaviour>(*gameObject);
    behaviour->m_Script = 99;
    behaviour->m_Value = 5;

    auto* copy = dynamic_cast<FakeScriptBehaviour*>(CloneSingleObject(*behaviour));
    ASSERT_NE(copy, nullptr);
    // True only if the hook ran before the transfer read the copy's data.
    EXPECT_TRUE(copy->m_HadScriptWhenRead);
    EXPECT_EQ(copy->m_Script, 99);
    EXPECT_EQ(copy->m_Value, 5);
}

TEST_F(CloneObjectTest, DamagedHierarchiesAreCopiedOnceAndEntriesThatResolveToNothingAreSkipped)
{
    GameObject* root = NewGameObject("Root");
    GameObject* child = NewGameObject("Child", root);
    // A loop as damaged data could hold it: the child lists the root among its children.
    TransformOf(child)->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(TransformOf(root)));
    // A component entry naming an object that exists nowhere.
    ComponentEntry dangling{Link::kClassID, {}};
    dangling.component.SetInstanceID(-123456);
    child->GetComponentList().push_back(dangling);

    // Following the loop without remembering visited objects would never end. The child's entry
    // for the root leads to an object that is already being cloned, so it gives neither a second
    // copy nor a child entry in the result.
    GameObject* copy = DynamicCastToGameObject(CloneSingleObject(*root));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(TransformOf(copy)->GetChildrenCount(), 1);
    GameObject* copyChild = ChildOf(copy, 0);
    EXPECT_EQ(TransformOf(copyChild)->GetChildrenCount(), 0);
    // The Transform only: the dangling entry is dropped rather than carried over as an empty one.
    EXPECT_EQ(copyChild->GetComponentCount(), 1);

    dynamic_array<Object*> gameObjects;
    // Two sources and two copies; copying the root a second time would give more.
    EXPECT_EQ(Object::FindObjectsOfClass(GameObject::kClassID, &gameObjects, false), 4);

    // Repair the sources so the fixture can tear them down.
    TransformOf(child)->GetChildrenInternal().pop_back();
    // The bad entries were pushed last, so popping the last element of each list removes exactly
    // those.
    child->GetComponentList().pop_back();
}
} // namespace
