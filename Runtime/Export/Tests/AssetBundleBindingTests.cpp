// Asset bundles from scripts: a bundle made from bytes (the request polled until done) and from a file, its assets
// loaded by name and type, directly and through a request a coroutine waits for, and unloaded.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/TextAsset.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/AssetBundleScriptHooks.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bindingtest
{
namespace
{
class AssetBundleBindingTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterClass_NamedObject();
        RegisterClass_TextAsset();
        RegisterClass_AssetBundle();
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BehaviourBindingTest::SetUp());
        m_Persistent = std::make_unique<PlayerPersistentManager>(2);
        // The script classes install them at their start-up, which this fixture's classes do not include.
        InstallAssetBundleScriptHooks();
    }
    void TearDown() override
    {
        SetAssetBundleHooks(nullptr);
        DestroyPreloadManager();
        m_Persistent.reset();
        BehaviourBindingTest::TearDown();
    }

    // The serialized file of a bundle whose main asset is a text asset, loaded with itself as its preload slice, with
    // a game object beside it.
    static std::vector<WebStreamForgeFile> BundleFiles()
    {
        TextAsset* notes = NewResetObject<TextAsset>();
        notes->SetName("notes");
        notes->AssignScript("Beacon notes");
        GameObject* beacon = NewResetObject<GameObject>();
        beacon->SetName("Beacon");
        Transform* transform = NewResetObject<Transform>();
        beacon->AttachComponent(*transform);
        AssetBundle* bundle = NewResetObject<AssetBundle>();
        bundle->m_PreloadTable = {PPtr<Object>(notes)};
        AssetInfo info;
        info.asset = PPtr<Object>(notes);
        info.preloadSize = 1;
        bundle->m_Container.insert({"notes", info});
        bundle->m_MainAsset = info;
        info.asset = PPtr<Object>(beacon);
        info.preloadSize = 0;
        bundle->m_Container.insert({"beacon", info});
        DataForge forge;
        forge.AddObject(1, *bundle);
        forge.AddObject(2, *notes);
        forge.AddObject(3, *beacon);
        forge.AddObject(4, *transform);
        dynamic_array<UInt8> bytes(kMemTempAlloc);
        EXPECT_TRUE(forge.WriteToMemory(DataForgeOptions(), bytes));
        DestroyObjectInstance(bundle);
        DestroyObjectInstance(beacon);
        DestroyObjectInstance(transform);
        DestroyObjectInstance(notes);
        return {{"CustomAssetBundle-probe", std::vector<UInt8>(bytes.begin(), bytes.end())}};
    }

    std::vector<std::string> Describe(MonoObject* bundle)
    {
        std::vector<std::string> texts;
        MonoArray* array = reinterpret_cast<MonoArray*>(Call("DescribeBundle", {bundle}));
        for (std::int32_t i = 0; array != nullptr && i < GetManagedArrayLength(array); ++i)
        {
            MonoString* text = *reinterpret_cast<MonoString**>(reinterpret_cast<char*>(array) +
                                                               MonoObjectLayout::kArrayDataOffset + i * sizeof(void*));
            texts.push_back(ManagedStringToUtf8(text).c_str());
        }
        return texts;
    }

    const std::vector<std::string> kExpected = {"contains notes",    "no nothing", "Beacon notes",
                                                "Beacon notes",      "Beacon",     "transform",
                                                "not a game object", "3",          "1 TextAsset"};
    std::unique_ptr<PlayerPersistentManager> m_Persistent;
    TemporaryFolder m_Folder;
};
} // namespace

TEST_F(AssetBundleBindingTest, CreateFromMemoryThenLoadAndUnload)
{
    WebStreamForgeOptions options;
    options.compressed = true;
    dynamic_array<UInt8> stream(kMemTempAlloc);
    ASSERT_TRUE(WriteWebStream(BundleFiles(), options, stream));
    MonoArray* bytes = gMono.mono_array_new(gMono.mono_domain_get(), CorlibClass("System", "Byte"), stream.size());
    std::memcpy(reinterpret_cast<char*>(bytes) + MonoObjectLayout::kArrayDataOffset, stream.data(), stream.size());

    MonoObject* request = Call("BundleFromBytes", {bytes});
    ASSERT_NE(request, nullptr) << m_LastException;
    // The script polls isDone while frames pass.
    for (;;)
    {
        MonoObject* done = Call("BundleRequestDone", {request});
        ASSERT_NE(done, nullptr) << m_LastException;
        if (*static_cast<int*>(gMono.mono_object_unbox(done)) == 1)
            break;
        PreloadManager::Instance().UpdatePreloading();
    }
    MonoObject* bundle = Call("BundleOfRequest", {request});
    ASSERT_NE(bundle, nullptr) << m_LastException;
    EXPECT_EQ(Describe(bundle), kExpected);
    bool all = true;
    ASSERT_NE(Call("UnloadBundle", {bundle, &all}), nullptr) << m_LastException;
    EXPECT_FALSE(m_Persistent->IsFileOpen("CustomAssetBundle-probe"));
}

TEST_F(AssetBundleBindingTest, CreateFromFileThenLoadAndUnload)
{
    const EngineString path = m_Folder.Path("probe.bundle");
    ASSERT_TRUE(WriteWebStreamToFile(BundleFiles(), WebStreamForgeOptions(), path));
    MonoObject* bundle = Call("BundleFromFile", {CreateManagedString(path.c_str())});
    ASSERT_NE(bundle, nullptr) << m_LastException;
    EXPECT_EQ(Describe(bundle), kExpected);
    bool all = false;
    ASSERT_NE(Call("UnloadBundle", {bundle, &all}), nullptr) << m_LastException;
    EXPECT_FALSE(m_Persistent->IsFileOpen("CustomAssetBundle-probe"));
    EXPECT_EQ(Call("BundleFromFile", {CreateManagedString(m_Folder.Path("missing.bundle").c_str())}), nullptr);
}
TEST_F(AssetBundleBindingTest, LoadAsyncReadsTheAssetOnTheLoadingThreadWhileTheCoroutineWaits)
{
    const EngineString path = m_Folder.Path("probe.bundle");
    ASSERT_TRUE(WriteWebStreamToFile(BundleFiles(), WebStreamForgeOptions(), path));
    MonoObject* bundle = Call("BundleFromFile", {CreateManagedString(path.c_str())});
    ASSERT_NE(bundle, nullptr) << m_LastException;
    MonoBehaviour* loader =
        AddScript(*NewTransform("Loader", nullptr, Vector3f())->ResolveGameObject(), "BundleLoader");
    const SInt32 notesID = m_Persistent->GetInstanceIDFromPathAndLocalID("CustomAssetBundle-probe", 2);

    // A name the bundle lacks gives a request that is done at once: the coroutine goes on at the next frame.
    CallScript(*loader, "LoadAsync", {bundle, CreateManagedString("missing")});
    EXPECT_EQ(TakeTrace(), "requested:done");
    RunFrame();
    EXPECT_EQ(TakeTrace(), "resumed:done:1:<null>");

    // The asset's slice is queued: nothing is read until the loading thread runs, and the coroutine resumes from the
    // request's completion, on the main thread, with the asset loaded.
    CallScript(*loader, "LoadAsync", {bundle, CreateManagedString("Notes")});
    EXPECT_EQ(TakeTrace(), "requested:pending");
    EXPECT_EQ(Object::FindByInstanceID(notesID), nullptr);
    RunFrame();
    EXPECT_EQ(TakeTrace(), "");
    // Idle once the loading thread has finished the request; the next update completes it.
    PreloadManager::Instance().WaitUntilIdle();
    EXPECT_EQ(TakeTrace(), "");
    PreloadManager::Instance().UpdatePreloading();
    EXPECT_EQ(TakeTrace(), "resumed:done:1:Beacon notes");
    EXPECT_NE(Object::FindByInstanceID(notesID), nullptr);

    // Loaded once, the asset is live: the next request is done at once.
    CallScript(*loader, "LoadAsync", {bundle, CreateManagedString("notes")});
    EXPECT_EQ(TakeTrace(), "requested:done");
    bool all = true;
    ASSERT_NE(Call("UnloadBundle", {bundle, &all}), nullptr) << m_LastException;
}
} // namespace bindingtest
