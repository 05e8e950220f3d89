#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include "Runtime/Filters/Mesh/Tests/MeshTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestGameObject.h"

namespace
{
// The receivers of the filter's mesh as the higher libraries will be: each keeps the mesh it was given and counts
// how often it was given one.
class MeshReceiver : public Component
{
public:
    MeshReceiver(MemLabel label, SInt32 mode) : Component(label, mode) {}
    SInt32 m_Mesh = 0;
    int m_Assignments = 0;
};
using StandInMeshRenderer = StandIn<MeshReceiver, kClassIDMeshRenderer, "MeshRenderer">;
// A renderer of another class: the filter feeds only the mesh renderer itself.
using StandInOtherRenderer = StandIn<MeshReceiver, 1300, "OtherRenderer">;
// The emitter class is abstract here; the filter finds emitters of any class derived from it.
using StandInMeshEmitter = StandIn<MeshReceiver, kClassIDMeshParticleEmitter, "MeshParticleEmitter", kAbstractClass>;
using StandInEllipsoidMeshEmitter = StandIn<StandInMeshEmitter, 1301, "TestMeshEmitter">;

SInt32 GetReceiverMesh(Component& receiver)
{
    return static_cast<MeshReceiver&>(receiver).m_Mesh;
}
void SetReceiverMesh(Component& receiver, SInt32 mesh)
{
    auto& target = static_cast<MeshReceiver&>(receiver);
    target.m_Mesh = mesh;
    ++target.m_Assignments;
}
const MeshFilterRendererHooks kRendererHooks = {&GetReceiverMesh, &SetReceiverMesh};
const MeshFilterEmitterHooks kEmitterHooks = {&GetReceiverMesh, &SetReceiverMesh};

// The mesh fixture's helpers and device, over a registry that also holds game objects, the filter and its receivers.
class MeshFilterTest : public MeshTest
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Mesh, &RegisterClass_MeshFilter, &StandInMeshRenderer::Register,
                                &StandInOtherRenderer::Register, &StandInMeshEmitter::Register,
                                &StandInEllipsoidMeshEmitter::Register});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        SetMeshFilterRendererHooks(&kRendererHooks);
        SetMeshFilterEmitterHooks(&kEmitterHooks);
    }
    void TearDown() override
    {
        SetMeshFilterRendererHooks(nullptr);
        SetMeshFilterEmitterHooks(nullptr);
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
        DestroyGfxDevice();
    }
    // A reset mesh holding the unit quad.
    static Mesh* NewQuadMesh(const char* name)
    {
        Mesh* mesh = NewMesh(name);
        FillQuad(*mesh);
        return mesh;
    }

    template <class T> static T* Add(GameObject& gameObject)
    {
        T* component = NewObject<T>();
        gameObject.AttachComponent(*component);
        return component;
    }
    static int MeshCount()
    {
        dynamic_array<Object*> meshes(kMemTempAlloc);
        Object::FindObjectsOfClass(kClassIDMesh, &meshes, false);
        return int(meshes.size());
    }
    // A game object named so, active, holding a filter already set to the mesh (null: none) and, when asked, a
    // renderer that agrees with it.
    static MeshFilter* NewFilteredObject(const char* name, Mesh* mesh, StandInMeshRenderer** renderer = nullptr)
    {
        GameObject* gameObject = NewTestGameObject(name, true);
        MeshFilter* filter = NewObject<MeshFilter>();
        filter->SetSharedMesh(PPtr<Mesh>(mesh)); // unattached: only stored
        gameObject->AttachComponent(*filter);
        if (renderer != nullptr)
            *renderer = Add<StandInMeshRenderer>(*gameObject);
        return filter;
    }
};

TEST_F(MeshFilterTest, SettingTheSharedMeshFeedsTheRendererAndEmitterEveryTime)
{
    Mesh* rock = NewQuadMesh("Rock");
    GameObject* gameObject = NewTestGameObject("Boulder", true);
    MeshFilter* filter = Add<MeshFilter>(*gameObject);
    auto* renderer = Add<StandInMeshRenderer>(*gameObject);
    auto* other = Add<StandInOtherRenderer>(*gameObject);
    auto* emitter = Add<StandInEllipsoidMeshEmitter>(*gameObject);
    // The filter had no mesh and neither had the receivers: joining gave them nothing.
    EXPECT_EQ(renderer->m_Assignments, 0);
    EXPECT_EQ(emitter->m_Assignments, 0);

    filter->SetSharedMesh(PPtr<Mesh>(rock));
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), rock->GetInstanceID());
    EXPECT_EQ(renderer->m_Mesh, rock->GetInstanceID());
    EXPECT_EQ(emitter->m_Mesh, rock->GetInstanceID());
    EXPECT_EQ(other->m_Assignments, 0);

    // The same mesh again refreshes both; a null mesh is handed on as 0.
    filter->SetInstantiatedMesh(rock);
    EXPECT_EQ(renderer->m_Assignments, 2);
    EXPECT_EQ(emitter->m_Assignments, 2);
    filter->SetInstantiatedMesh(nullptr);
    EXPECT_TRUE(filter->GetSharedMesh().IsNull());
    EXPECT_EQ(renderer->m_Mesh, 0);
    EXPECT_EQ(emitter->m_Mesh, 0);
    EXPECT_EQ(renderer->m_Assignments, 3);
}

TEST_F(MeshFilterTest, SettingTheSharedMeshWithoutReceiversOnlyStoresIt)
{
    Mesh* rock = NewQuadMesh("Rock");
    MeshFilter* filter = NewFilteredObject("Boulder", nullptr);
    auto* elsewhere = Add<StandInMeshRenderer>(*NewTestGameObject("Elsewhere", true));
    LogCapture log;
    filter->SetSharedMesh(PPtr<Mesh>(rock));
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), rock->GetInstanceID());
    EXPECT_EQ(elsewhere->m_Assignments, 0);
    EXPECT_EQ(log.Text(), "");

    // With no hooks registered a receiver on the game object is left alone.
    SetMeshFilterRendererHooks(nullptr);
    SetMeshFilterEmitterHooks(nullptr);
    auto* renderer = Add<StandInMeshRenderer>(filter->GetGameObject());
    filter->SetSharedMesh(PPtr<Mesh>(rock));
    EXPECT_EQ(renderer->m_Assignments, 0);
    EXPECT_EQ(renderer->m_Mesh, 0);
}

TEST_F(MeshFilterTest, AReceiverAddedLaterGetsTheFiltersMeshAtOnce)
{
    Mesh* rock = NewQuadMesh("Rock");
    MeshFilter* filter = NewFilteredObject("Boulder", rock);
    GameObject& gameObject = filter->GetGameObject();

    auto* renderer = Add<StandInMeshRenderer>(gameObject);
    EXPECT_EQ(renderer->m_Mesh, rock->GetInstanceID());
    EXPECT_EQ(renderer->m_Assignments, 1);
    auto* emitter = Add<StandInEllipsoidMeshEmitter>(gameObject);
    EXPECT_EQ(emitter->m_Mesh, rock->GetInstanceID());
    EXPECT_EQ(emitter->m_Assignments, 1);
    // Adding something else tells the filter again, but the receivers already agree.
    Add<StandInOtherRenderer>(gameObject);
    EXPECT_EQ(renderer->m_Assignments, 1);
    EXPECT_EQ(emitter->m_Assignments, 1);
}

TEST_F(MeshFilterTest, AwakeHandsOffOnlyWhereAReceiverDisagrees)
{
    Mesh* rock = NewQuadMesh("Rock");
    Mesh* stone = NewQuadMesh("Stone");
    StandInMeshRenderer* renderer = nullptr;
    MeshFilter* filter = NewFilteredObject("Boulder", rock, &renderer);
    auto* emitter = Add<StandInEllipsoidMeshEmitter>(filter->GetGameObject());
    renderer->m_Assignments = 0;
    emitter->m_Assignments = 0;

    // As after loading a scene where they agree: every awake mode leaves them alone.
    for (AwakeMode mode : {kAwakeLoadFinished, kAwakeReadOnMainThread, kAwakeFromCode, kAwakeActivation})
        filter->AwakeObject(mode);
    EXPECT_EQ(renderer->m_Assignments, 0);
    EXPECT_EQ(emitter->m_Assignments, 0);

    // A renderer that holds another mesh is corrected, the agreeing emitter is not touched.
    renderer->m_Mesh = stone->GetInstanceID();
    filter->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_EQ(renderer->m_Mesh, rock->GetInstanceID());
    EXPECT_EQ(renderer->m_Assignments, 1);
    EXPECT_EQ(emitter->m_Assignments, 0);
}

TEST_F(MeshFilterTest, GetInstantiatedMeshMakesOnePrivateCopyAndLeavesOtherFiltersShared)
{
    Mesh* rock = NewQuadMesh("Rock");
    StandInMeshRenderer* renderer = nullptr;
    StandInMeshRenderer* otherRenderer = nullptr;
    MeshFilter* filter = NewFilteredObject("Boulder", rock, &renderer);
    MeshFilter* other = NewFilteredObject("Pebble", rock, &otherRenderer);
    renderer->m_Assignments = 0;
    otherRenderer->m_Assignments = 0;

    LogCapture log;
    Mesh* copy = filter->GetInstantiatedMesh();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, rock);
    EXPECT_STREQ(copy->GetName(), "Rock Instance");
    EXPECT_EQ(copy->GetVertexCount(), 4);
    EXPECT_EQ(copy->GetTriangleCount(), 2);
    EXPECT_EQ(copy->GetOwner(), filter->GetInstanceID());
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), copy->GetInstanceID());
    EXPECT_EQ(renderer->m_Mesh, copy->GetInstanceID());
    EXPECT_EQ(renderer->m_Assignments, 1);
    EXPECT_EQ(MeshCount(), 2);

    // The second call returns the same copy, makes nothing and hands nothing on.
    EXPECT_EQ(filter->GetInstantiatedMesh(), copy);
    EXPECT_EQ(MeshCount(), 2);
    EXPECT_EQ(renderer->m_Assignments, 1);

    EXPECT_EQ(other->GetSharedMesh().GetInstanceID(), rock->GetInstanceID());
    EXPECT_EQ(otherRenderer->m_Mesh, rock->GetInstanceID());
    EXPECT_EQ(otherRenderer->m_Assignments, 0);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(MeshFilterTest, GetInstantiatedMeshWithoutAMeshMakesAnEmptyOneNamedAfterTheGameObject)
{
    StandInMeshRenderer* renderer = nullptr;
    MeshFilter* filter = NewFilteredObject("Crate", nullptr, &renderer);

    Mesh* mesh = filter->GetInstantiatedMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "Crate");
    EXPECT_EQ(mesh->GetVertexCount(), 0);
    EXPECT_EQ(mesh->GetOwner(), filter->GetInstanceID());
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), mesh->GetInstanceID());
    EXPECT_EQ(renderer->m_Mesh, mesh->GetInstanceID());
    EXPECT_EQ(filter->GetInstantiatedMesh(), mesh);
    EXPECT_EQ(MeshCount(), 1);
}

TEST_F(MeshFilterTest, StoredFormHoldsTheMeshReferenceAfterTheGameObject)
{
    using namespace transfertest;
    MeshFilter* filter = NewObject<MeshFilter>();
    filter->SetSharedMesh(PPtr<Mesh>(-1234));

    const RoundTrip<MeshFilter> trip = RoundTripThroughEveryReader(*filter, [&] { return NewObject<MeshFilter>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "MeshFilter");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    const TypeTree& gameObject = tree.m_Children.front();
    const TypeTree& mesh = tree.m_Children.back();
    EXPECT_EQ(gameObject.m_Name, "m_GameObject");
    EXPECT_EQ(mesh.m_Name, "m_Mesh");
    EXPECT_EQ(mesh.m_Type, "PPtr<Mesh>");
    EXPECT_EQ(mesh.m_MetaFlags & 0x800u, 0x800u);
    ASSERT_EQ(mesh.m_Children.size(), 2u);
    EXPECT_EQ(mesh.m_Children.front().m_Name, "m_FileID");
    EXPECT_EQ(mesh.m_Children.front().m_Type, "SInt32");
    EXPECT_EQ(mesh.m_Children.back().m_Name, "m_PathID");
    EXPECT_EQ(mesh.m_Children.back().m_Type, "SInt32");

    // Every reader finds the reference the writer stored.
    trip.ForEachCopy([](MeshFilter& read) { EXPECT_EQ(read.GetSharedMesh().GetInstanceID(), -1234); });
}

TEST_F(MeshFilterTest, TheOldFieldNameAndTypeLoadIntoTheMesh)
{
    using namespace transfertest;
    MeshFilter* old = NewObject<MeshFilter>();
    old->SetSharedMesh(PPtr<Mesh>(-77));
    const Bytes bytes = Written(*old);
    // The tree of a file from before the rename: the same bytes, the field and its type under their old names.
    TypeTree tree = TreeOf(*old);
    TypeTree& field = tree.m_Children.back();
    field.m_Name = "m_LodMesh";
    field.m_Type = "PPtr<LodMesh>";

    MeshFilter* read = NewObject<MeshFilter>();
    LogCapture log;
    EXPECT_TRUE(SafeRead(*read, tree, bytes));
    EXPECT_EQ(read->GetSharedMesh().GetInstanceID(), -77);
    EXPECT_EQ(log.Text(), "");

    // A stored tree without the field leaves the reference as it was.
    TypeTree without = TreeOf(*old);
    without.m_Children.pop_back();
    MeshFilter* kept = NewObject<MeshFilter>();
    kept->SetSharedMesh(PPtr<Mesh>(-5));
    EXPECT_TRUE(SafeRead(*kept, without, Bytes(bytes.begin(), bytes.end() - 8)));
    EXPECT_EQ(kept->GetSharedMesh().GetInstanceID(), -5);
}
} // namespace
