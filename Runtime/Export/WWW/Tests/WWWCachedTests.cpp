/*
 * Tests bundle downloads that go through the download cache. Each test runs against a loopback
 * server that serves a generated web stream, with a temporary folder as cache root. FetchStone
 * does one whole round: it creates a download, waits, loads the item "stone" and returns its
 * value. The server's request count then tells whether the bundle came from the cache or over the
 * network. Bundles stay loaded after a fetch, so a test calls UnloadBundles before it fetches the
 * same one again.
 */
#include "Runtime/Export/WWW/WWWCached.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Testing/Http/LoopbackHttpServer.h"
#include "Testing/LogCapture.h"
#include "Testing/Player/SceneTestClasses.h"
#include "Testing/ScopedEnvironmentVariable.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// A variable and not a plain constant, because LoadAsset takes the type as an address;
// TestObjectIsOfType reads the class ID back through it.
SInt32 kItem = ForgeItem::kClassID;

bool TestObjectIsOfType(Object& object, void* type)
{
    // The cast holds only while the type handed to LoadAsset in these tests points at an SInt32
    // class ID, as &kItem does.
    return Object::ClassDerivesFrom(&object, *static_cast<SInt32*>(type));
}

const AssetBundleHooks kTestHooks = {&TestObjectIsOfType, nullptr, nullptr};

// A bundle stream whose bundle holds one item, "stone", of the value.
std::string BundleStream(SInt32 value)
{
    AssetBundle* bundle = NewResetObject<AssetBundle>();
    ForgeItem* stone = NewResetObject<ForgeItem>();
    stone->m_Value = value;
    AssetInfo info;
    info.asset = PPtr<Object>(stone);
    bundle->m_Container.insert({"stone", info});
    DataForge forge;
    // The bundle is added under 1 and the item under 2; m_Container leads from the name "stone" to
    // the item.
    forge.AddObject(1, *bundle);
    forge.AddObject(2, *stone);
    dynamic_array<UInt8> file(kMemTempAlloc);
    EXPECT_TRUE(forge.WriteToMemory(DataForgeOptions(), file));
    // Both objects were needed only for writing. Left alive, this bundle would be counted by
    // CountBundles beside the ones a download makes.
    DestroyObjectInstance(stone);
    DestroyObjectInstance(bundle);
    std::vector<WebStreamForgeFile> files(1);
    // The cancel test asks the persistent manager for this same name, so the two must stay equal.
    files[0].name = "CustomAssetBundle-beacon";
    files[0].bytes.assign(file.begin(), file.end());
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    EXPECT_TRUE(WriteWebStream(files, WebStreamForgeOptions(), bytes));
    return std::string(bytes.begin(), bytes.end());
}

class WWWCachedTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterSceneTestClasses, &RegisterClass_AssetBundle});
        SetBaseFolder(m_Folder.Path("").c_str());
        ResetObjectRegistryForTests();
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
        SetAssetBundleHooks(&kTestHooks);
        ASSERT_TRUE(m_Server.IsListening());
        LoopbackResponse response;
        response.body = BundleStream(42);
        m_Server.SetResponse("/beacon.bundle", response);
        // Waits for the cache's scan, so that no test starts while it still runs.
        CachingManager::Instance().GetCurrentCache().WaitForScan();
    }
    void TearDown() override
    {
        SetAssetBundleHooks(nullptr);
        // Bundles go through UnloadAssetBundle first; the sweep below then destroys whatever other
        // objects are left. The persistent manager is reset last, after everything loaded through
        // it is gone.
        UnloadBundles();
        DestroyPreloadManager();
        CachingManager::Destroy();
        dynamic_array<SInt32> leftovers;
        Object::FindInstanceIDsOfClass(Object::kClassID, &leftovers, true);
        for (SInt32 id : leftovers)
            DestroyObjectInstance(Object::FindByInstanceID(id));
        m_Manager.reset();
    }

    static std::size_t CountBundles()
    {
        dynamic_array<SInt32> bundles;
        Object::FindInstanceIDsOfClass(AssetBundle::kClassID, &bundles, true);
        return bundles.size();
    }
    static void UnloadBundles()
    {
        dynamic_array<SInt32> bundles;
        Object::FindInstanceIDsOfClass(AssetBundle::kClassID, &bundles, true);
        for (SInt32 id : bundles)
        {
            // The IDs were collected before the loop, so each is looked up again and skipped when
            // it no longer gives a bundle.
            if (AssetBundle* bundle = PPtrToAssetBundle(id))
                UnloadAssetBundle(*bundle, true);
        }
    }

    // The value of the bundle's stone through a cached download; -1 without a bundle.
    SInt32 FetchStone(const std::string& path, EngineString* error = nullptr)
    {
        // The version is fixed at 3, so two fetches of one path ask for the same cache entry.
        WWWCached* www = TAVIX_NEW(WWWCached, kMemFile)(m_Server.Url(path).c_str(), 3);
        www->Retain();
        www->BlockUntilDone();
        EXPECT_TRUE(www->IsDone());
        if (error != nullptr)
            *error = www->GetError();
        // A failed download is not asked for its bundle, so -1 comes back and the error text is
        // left for the caller to compare.
        AssetBundle* bundle = www->GetError().empty() ? GetWWWAssetBundle(*www) : nullptr;
        ForgeItem* stone = bundle != nullptr ? static_cast<ForgeItem*>(bundle->LoadAsset("stone", &kItem)) : nullptr;
        // The value is copied out before Release, so nothing is read from the stone after the
        // download's reference is given back.
        const SInt32 value = stone != nullptr ? stone->m_Value : -1;
        www->Release();
        return value;
    }

    TemporaryFolder m_Folder;
    // Must stay below m_Folder: members are initialized in order of declaration, and this one uses
    // the folder's path. It is set before SetUp first touches the caching manager.
    ScopedEnvironmentVariable m_CacheRoot{"TAVIX_CACHE_ROOT", m_Folder.Path("Cache").c_str()};
    std::unique_ptr<PlayerPersistentManager> m_Manager;
    LoopbackHttpServer m_Server;
};

TEST_F(WWWCachedTest, ASecondRequestIsServedFromTheCacheWithoutADownload)
{
    EXPECT_EQ(FetchStone("/beacon.bundle"), 42);
    EXPECT_EQ(m_Server.GetRequestCount(), 1);
    EXPECT_TRUE(CachingManager::Instance().IsVersionCached(m_Server.Url("/beacon.bundle").c_str(), 3));
    // Without this the second 42 could come from the bundle still in memory instead of the cache.
    UnloadBundles();
    EXPECT_EQ(FetchStone("/beacon.bundle"), 42);
    // Still 1: the second fetch never reached the server.
    EXPECT_EQ(m_Server.GetRequestCount(), 1);
}

TEST_F(WWWCachedTest, WithoutTheCacheOrItsRoomTheBundleIsDownloadedPlainly)
{
    CachingManager& cache = CachingManager::Instance();
    cache.SetEnabled(false);
    EXPECT_EQ(FetchStone("/beacon.bundle"), 42);
    EXPECT_EQ(m_Server.GetRequestCount(), 1);
    EXPECT_FALSE(cache.IsVersionCached(m_Server.Url("/beacon.bundle").c_str(), 3));
    UnloadBundles();

    // Caching on but no room: the cache write fails and the bundle comes by a second, plain download.
    cache.SetEnabled(true);
    cache.SetMaximumDiskSpace(10);
    EXPECT_EQ(FetchStone("/beacon.bundle"), 42);
    // One request from the first half, one for the attempt that could not be cached and one for
    // the plain download: 1 + 2 = 3.
    EXPECT_EQ(m_Server.GetRequestCount(), 3);
    EXPECT_FALSE(cache.IsVersionCached(m_Server.Url("/beacon.bundle").c_str(), 3));
}

TEST_F(WWWCachedTest, FailuresAndRefusals)
{
    LogCapture log;
    EngineString error;
    // The server has no response set for this path, so it answers 404 and no bundle is made.
    EXPECT_EQ(FetchStone("/missing.bundle", &error), -1);
    EXPECT_EQ(error, "404 Not Found");

    WWWCached* www = TAVIX_NEW(WWWCached, kMemFile)(m_Server.Url("/beacon.bundle").c_str(), 3);
    www->Retain();
    EXPECT_EQ(www->GetData(), nullptr);
    EXPECT_EQ(www->GetSize(), 0u);
    EXPECT_TRUE(log.Holds("WWWCached data can only be accessed using the assetBundle property!",
                          "Runtime/Export/WWW/WWWCached"));
    www->Release();
}

TEST_F(WWWCachedTest, CancelDuringACacheLoadUnloadsTheBundleItMade)
{
    // This fetch only fills the cache; after the unload, the next download can be served without
    // the server.
    EXPECT_EQ(FetchStone("/beacon.bundle"), 42);
    UnloadBundles();
    ASSERT_EQ(CountBundles(), 0u);
    WWWCached* www = TAVIX_NEW(WWWCached, kMemFile)(m_Server.Url("/beacon.bundle").c_str(), 3);
    www->Retain();
    www->Cancel();
    // Read straight after Cancel with no BlockUntilDone between, so Cancel itself must bring the
    // download to its end.
    EXPECT_TRUE(www->IsDone());
    EXPECT_EQ(www->GetError(), "WWW request was cancelled");
    EXPECT_EQ(CountBundles(), 0u);
    EXPECT_FALSE(m_Manager->IsFileOpen("CustomAssetBundle-beacon"));
    www->Release();
    // The one request is the first fetch's; the cancelled download added none.
    EXPECT_EQ(m_Server.GetRequestCount(), 1);
}
} // namespace
