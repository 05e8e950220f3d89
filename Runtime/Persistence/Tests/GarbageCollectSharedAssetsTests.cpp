#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Persistence/GarbageCollectSharedAssets.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Testing/TemporaryFolder.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

// Stand-ins for the asset and component classes whose references the collection follows, each with one persistent
// pointer: a texture that is used without its reference being followed, a material (referring to a texture), a
// renderer component (referring to a material), and a script behaviour under the class ID the collection treats as
// one.
template <class Base, bool SkipsTracking> class Traced : public Base
{
public:
    using Base::Base;
    bool SkipsDependencyTracking() const override { return SkipsTracking; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Base::Transfer(transfer);
        TRANSFER(m_Link);
    }
    PPtr<Object> m_Link;
};

using TraceTexture = StoredStandIn<Traced<Object, true>, 1110, "TraceTexture">;
using TraceMaterial = StoredStandIn<Traced<Object, false>, 1111, "TraceMaterial">;
using TraceRenderer = StoredStandIn<Traced<Component, false>, 1112, "TraceRenderer">;
using TraceScriptBehaviour = StoredStandIn<Traced<Component, false>, kClassIDMonoBehaviour, "TraceScriptBehaviour">;

namespace
{
// A managed heap in miniature behind the wrapper handle calls: managed objects are slots, scripts hold some of
// them, and a collection clears every weak handle whose object neither scripts nor a strong handle hold.
struct FakeManagedHeap
{
    struct Handle
    {
        ScriptingObjectPtr target;
        bool weak;
    };
    std::map<UInt32, Handle> handles;
    UInt32 nextHandle = 1;
    std::set<ScriptingObjectPtr> heldByScripts;
    int slots[16] = {};
    int nextSlot = 0;

    ScriptingObjectPtr NewManagedObject() { return &slots[nextSlot++]; }
    void Collect()
    {
        std::set<ScriptingObjectPtr> alive = heldByScripts;
        for (const auto& [id, handle] : handles)
        {
            if (!handle.weak)
                alive.insert(handle.target);
        }
        for (auto& [id, handle] : handles)
        {
            if (handle.weak && alive.count(handle.target) == 0)
                handle.target = nullptr;
        }
    }
};
std::unique_ptr<FakeManagedHeap> s_Heap;

UInt32 AddHandle(ScriptingObjectPtr target, bool weak)
{
    s_Heap->handles[s_Heap->nextHandle] = {target, weak};
    return s_Heap->nextHandle++;
}

const ScriptWrapperHooks kFakeHandles = {
    [](ScriptingObjectPtr object, bool) { return AddHandle(object, false); },
    [](ScriptingObjectPtr object, bool) { return AddHandle(object, true); },
    [](UInt32 handle)
    {
        auto found = s_Heap->handles.find(handle);
        return found != s_Heap->handles.end() ? found->second.target : nullptr;
    },
    [](UInt32 handle) { s_Heap->handles.erase(handle); },
    [](ScriptingObjectPtr) {},
};

// The scripting host's answers for script behaviours, by instance ID.
std::set<SInt32> s_Scripted;
std::set<SInt32> s_RefusesUnload;
std::vector<SInt32> s_Rebuilt;

bool Alive(SInt32 instanceID)
{
    return Object::FindByInstanceID(instanceID) != nullptr;
}

class GarbageCollectSharedAssetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform, &RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_TagManager, &TraceTexture::Register, &TraceMaterial::Register,
                                &TraceRenderer::Register, &TraceScriptBehaviour::Register});
        ResolveManagerClassIDs();
        StartTestMessageHandling();
        s_Heap = std::make_unique<FakeManagedHeap>();
        SetScriptWrapperHooks(&kFakeHandles);
        static const ManagedGarbageHooks kGarbageHooks = {[] { s_Heap->Collect(); }};
        static const UnloadUnusedAssetsScriptHooks kScriptHooks = {
            [](Object& behaviour) { return s_Scripted.count(behaviour.GetInstanceID()) != 0; },
            [](Object& behaviour) { s_Rebuilt.push_back(behaviour.GetInstanceID()); },
            [](Object& behaviour) { return s_RefusesUnload.count(behaviour.GetInstanceID()) == 0; },
        };
        SetManagedGarbageHooks(&kGarbageHooks);
        SetUnloadUnusedAssetsScriptHooks(&kScriptHooks);
    }
    void TearDown() override
    {
        for (int slot = 0; slot < kManagerCount; ++slot)
            SetManagerSlot(slot, nullptr);
        DestroyLeftoverObjectsForTests();
        m_Manager.reset();
        CleanupAllClassRecords();
        SetTransformHierarchyHooks(nullptr);
        SetScriptWrapperHooks(nullptr);
        SetManagedGarbageHooks(nullptr);
        SetUnloadUnusedAssetsScriptHooks(nullptr);
        s_Heap.reset();
        s_Scripted.clear();
        s_RefusesUnload.clear();
        s_Rebuilt.clear();
        SetBaseFolder("");
    }

    // A game object with a Transform and, when given, a renderer using the material.
    static GameObject* NewGameObject(TraceMaterial* material)
    {
        GameObject* gameObject = NewObject<GameObject>();
        gameObject->Reset();
        gameObject->AwakeObject(kAwakeFromCode);
        auto* transform = NewObject<Transform>();
        transform->Reset();
        gameObject->AttachComponent(*transform);
        if (material != nullptr)
        {
            auto* renderer = NewObject<TraceRenderer>();
            renderer->m_Link = PPtr<Object>(material->GetInstanceID());
            gameObject->AttachComponent(*renderer);
        }
        return gameObject;
    }
    static void DestroyGameObject(GameObject* gameObject)
    {
        while (gameObject->GetComponentCount() > 0)
        {
            Component* component = gameObject->GetComponentAtIndex(0);
            gameObject->RemoveComponentAt(0);
            DestroyObjectInstance(component);
        }
        DestroyObjectInstance(gameObject);
    }
    // Runs the collection and answers the number of objects it reported unloading.
    static int Collect()
    {
        LogCapture log;
        GarbageCollectSharedAssets(true);
        const std::string text = log.Text();
        // "\nUnloading <n> unused Assets to reduce memory usage. Loaded Objects now: <live>. Operation took ..."
        const std::string lead = "\nUnloading ";
        const std::string middle = " unused Assets to reduce memory usage. Loaded Objects now: " +
                                   std::to_string(Object::FindObjectsOfClass(Object::kClassID, nullptr, false)) +
                                   ". Operation took ";
        const std::size_t at = text.rfind(lead);
        const std::size_t end = text.find(middle);
        if (at == std::string::npos || end == std::string::npos || end < at)
        {
            ADD_FAILURE() << text;
            return -1;
        }
        return std::stoi(text.substr(at + lead.size(), end - at - lead.size()));
    }

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};

TEST_F(GarbageCollectSharedAssetsTest, AssetsStayWhileTheSceneUsesThemAndGoWithTheirLastUser)
{
    auto* texture = NewObject<TraceTexture>();
    auto* material = NewObject<TraceMaterial>();
    material->m_Link = PPtr<Object>(texture->GetInstanceID());
    GameObject* scene = NewGameObject(material);
    // Reached only through the texture, whose references are not followed.
    auto* source = NewObject<TraceMaterial>();
    texture->m_Link = PPtr<Object>(source->GetInstanceID());
    // A material and its texture that nothing uses.
    auto* unusedTexture = NewObject<TraceTexture>();
    auto* unusedMaterial = NewObject<TraceMaterial>();
    unusedMaterial->m_Link = PPtr<Object>(unusedTexture->GetInstanceID());
    const SInt32 sourceID = source->GetInstanceID(), unusedTextureID = unusedTexture->GetInstanceID(),
                 unusedMaterialID = unusedMaterial->GetInstanceID();
    const SInt32 transformID = scene->GetComponentAtIndex(0)->GetInstanceID();
    const SInt32 textureID = texture->GetInstanceID(), materialID = material->GetInstanceID();

    EXPECT_EQ(Collect(), 3);
    for (SInt32 gone : {sourceID, unusedTextureID, unusedMaterialID})
        EXPECT_FALSE(Alive(gone)) << gone;
    for (SInt32 kept : {textureID, materialID, scene->GetInstanceID(), transformID})
        EXPECT_TRUE(Alive(kept)) << kept;
    // Nothing left to unload.
    EXPECT_EQ(Collect(), 0);

    DestroyGameObject(scene);
    EXPECT_EQ(Collect(), 2);
    EXPECT_FALSE(Alive(textureID));
    EXPECT_FALSE(Alive(materialID));
}

TEST_F(GarbageCollectSharedAssetsTest, KeptObjectsAndManagersAreRootsWhateverRefersToThem)
{
    auto* kept = NewObject<TraceMaterial>();
    kept->SetHideFlags(4);
    auto* keptTexture = NewObject<TraceTexture>();
    kept->m_Link = PPtr<Object>(keptTexture->GetInstanceID());
    // A kept object is never deleted, even when the walk does not reach it.
    auto* keptTextureAlone = NewObject<TraceTexture>();
    keptTextureAlone->SetHideFlags(4);
    ScopedManager<TagManager> manager(kTagManagerSlot);
    auto* unused = NewObject<TraceMaterial>();
    const SInt32 unusedID = unused->GetInstanceID();

    EXPECT_EQ(Collect(), 1);
    EXPECT_FALSE(Alive(unusedID));
    for (Object* object : std::initializer_list<Object*>{kept, keptTexture, keptTextureAlone, manager.Get()})
        EXPECT_TRUE(Alive(object->GetInstanceID()));
}

TEST_F(GarbageCollectSharedAssetsTest, AssetsThatScriptsHoldSurviveUntilTheScriptsDropThem)
{
    auto* held = NewObject<TraceMaterial>();
    ScriptingObjectPtr managed = s_Heap->NewManagedObject();
    held->SetScriptWrapper(managed);
    s_Heap->heldByScripts.insert(managed);
    // What a held asset refers to is used as well.
    auto* texture = NewObject<TraceTexture>();
    held->m_Link = PPtr<Object>(texture->GetInstanceID());
    const SInt32 heldID = held->GetInstanceID(), textureID = texture->GetInstanceID();

    EXPECT_EQ(Collect(), 0);
    ASSERT_TRUE(Alive(heldID));
    EXPECT_TRUE(Alive(textureID));
    // The wrapper is strong again.
    EXPECT_EQ(held->GetScriptWrapper(), managed);

    s_Heap->heldByScripts.clear();
    EXPECT_EQ(Collect(), 2);
    EXPECT_FALSE(Alive(heldID));
    EXPECT_FALSE(Alive(textureID));
}

TEST_F(GarbageCollectSharedAssetsTest, ScriptBehavioursGoOnlyWithoutTheirScript)
{
    // Behaviours that nothing reaches: with and without a script, one refusing to unload, and two whose managed
    // instances nothing holds any more.
    auto* scripted = NewObject<TraceScriptBehaviour>();
    auto* scriptless = NewObject<TraceScriptBehaviour>();
    auto* refusing = NewObject<TraceScriptBehaviour>();
    auto* lostScripted = NewObject<TraceScriptBehaviour>();
    auto* lostScriptless = NewObject<TraceScriptBehaviour>();
    for (Object* behaviour : std::initializer_list<Object*>{lostScripted, lostScriptless})
        behaviour->SetScriptWrapper(s_Heap->NewManagedObject());
    s_Scripted = {scripted->GetInstanceID(), lostScripted->GetInstanceID()};
    s_RefusesUnload = {refusing->GetInstanceID()};
    const SInt32 scriptlessID = scriptless->GetInstanceID(), lostScriptlessID = lostScriptless->GetInstanceID();

    EXPECT_EQ(Collect(), 2);
    EXPECT_FALSE(Alive(scriptlessID));
    EXPECT_FALSE(Alive(lostScriptlessID));
    EXPECT_TRUE(Alive(scripted->GetInstanceID()));
    EXPECT_TRUE(Alive(refusing->GetInstanceID()));
    // The lost instance is rebuilt for the behaviour that still has its script.
    ASSERT_TRUE(Alive(lostScripted->GetInstanceID()));
    EXPECT_EQ(s_Rebuilt, std::vector<SInt32>{lostScripted->GetInstanceID()});
}

TEST_F(GarbageCollectSharedAssetsTest, WhatASceneTransformPointsAtStaysWhenNothingElseReachesIt)
{
    // A damaged scene can link a Transform to objects that no root reaches: a Transform without a game object, or
    // an asset's Transform or game object. The scene Transform holds their addresses, so they must stay.
    enum Link
    {
        kParentWithoutGameObject,
        kParentOfAnAsset,
        kChildOfAnAsset,
        kOwnerIsAnAsset,
    };
    for (Link link : {kParentWithoutGameObject, kParentOfAnAsset, kChildOfAnAsset, kOwnerIsAnAsset})
    {
        SCOPED_TRACE(int(link));
        GameObject* scene = NewGameObject(nullptr);
        auto& transform = static_cast<Transform&>(*scene->GetComponentAtIndex(0));
        GameObject* asset = nullptr;
        Transform* target = nullptr;
        if (link == kParentWithoutGameObject)
        {
            target = NewObject<Transform>();
            target->Reset();
        }
        else
        {
            asset = NewGameObject(nullptr);
            asset->SetPersistentFlag(true);
            target = static_cast<Transform*>(asset->GetComponentAtIndex(0));
            target->SetPersistentFlag(true);
        }
        if (link == kChildOfAnAsset)
            transform.GetChildrenInternal().push_back(target);
        else if (link == kOwnerIsAnAsset)
            transform.GetGameObjectPtr() = asset;
        else
            transform.GetFatherInternal() = target;
        const SInt32 targetID = target->GetInstanceID();
        const SInt32 assetID = asset != nullptr ? asset->GetInstanceID() : 0;

        EXPECT_EQ(Collect(), 0);
        EXPECT_TRUE(Alive(targetID));
        if (asset != nullptr)
            EXPECT_TRUE(Alive(assetID));

        // Unlinked, they are unused.
        transform.GetChildrenInternal().clear();
        transform.GetGameObjectPtr() = scene;
        transform.GetFatherInternal() = nullptr;
        EXPECT_EQ(Collect(), asset != nullptr ? 2 : 1);
        EXPECT_FALSE(Alive(targetID));
        DestroyGameObject(scene);
    }
}

TEST_F(GarbageCollectSharedAssetsTest, UnusedPrefabGoesWithItsComponentsAndLoadsAgainFromItsFile)
{
    SetBaseFolder(m_Folder.Path(""));
    {
        auto* material = NewObject<TraceMaterial>();
        GameObject* prefab = NewGameObject(material);
        DataForge forge;
        forge.AddObject(1, *prefab);
        forge.AddObject(2, *prefab->GetComponentAtIndex(0));
        forge.AddObject(3, *prefab->GetComponentAtIndex(1));
        forge.AddObject(4, *material);
        ASSERT_TRUE(forge.WriteToFile(m_Folder.Path("prefabs"), DataForgeOptions()));
        DestroyGameObject(prefab);
        DestroyObjectInstance(material);
    }
    m_Manager = std::make_unique<PlayerPersistentManager>(2);
    const SInt32 prefabID = m_Manager->GetInstanceIDFromPathAndLocalID("prefabs", 1);
    GameObject* prefab = PPtr<GameObject>(prefabID).Get();
    ASSERT_NE(prefab, nullptr);
    ASSERT_EQ(prefab->GetComponentCount(), 2);
    ASSERT_NE(prefab->GetComponentAtIndex(0), nullptr);
    ASSERT_NE(prefab->GetComponentAtIndex(1), nullptr);
    const SInt32 rendererID = prefab->GetComponentAtIndex(1)->GetInstanceID();
    ASSERT_TRUE(prefab->IsPersistent());
    ASSERT_TRUE(m_Manager->IsFileOpen("prefabs"));

    // The prefab with its Transform and renderer; the material was never loaded, and the walk loads nothing.
    EXPECT_EQ(Collect(), 3);
    EXPECT_FALSE(Alive(prefabID));
    EXPECT_FALSE(Alive(rendererID));
    EXPECT_FALSE(m_Manager->IsFileOpen("prefabs"));

    // The instance IDs stay with the file: the prefab loads again when asked for.
    GameObject* again = PPtr<GameObject>(prefabID).Get();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetComponentCount(), 2);
    EXPECT_EQ(again->GetComponentAtIndex(1)->GetInstanceID(), rendererID);
}
} // namespace
