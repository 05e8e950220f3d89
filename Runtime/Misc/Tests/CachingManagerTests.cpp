/*
 * Exercises the disk cache for downloaded bundles: how it is named, what it counts, which bundles
 * it deletes and when it refuses to. The fixture points the cache root at a temporary folder and
 * sets the company and product names before the manager is made, as both decide where the cache
 * lives. Bundles get in through a real web stream, and tests then change times, limits or open
 * files and watch what the manager does. Destroying the manager and asking for it again stands for
 * a restart, in which the folders are scanned afresh.
 */
#include "Runtime/Misc/CachingManager.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedEnvironmentVariable.h"
#include "Testing/ScopedManager.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr const char* kUrl = "http://127.0.0.1/bundles/beacon.bundle?session=4";

// A cache root of the case's own, the game "Tavix Works"/"Demo: One", and the manager made over them.
class CachingManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_PlayerSettings});
        // The cache name is built from these settings, so they are filled in before a test first
        // asks for the manager.
        PlayerSettings* settings = m_Settings.Make(kPlayerSettingsSlot);
        settings->companyName = "Tavix Works";
        settings->productName = "Demo: One";
    }
    // The manager is shared by the process; without this the next test would meet one made over a
    // deleted root.
    void TearDown() override { CachingManager::Destroy(); }

    CachingManager& Manager()
    {
        CachingManager& manager = CachingManager::Instance();
        // Waiting for the scan keeps the sizes and entries that tests compare from changing under
        // them.
        manager.GetCurrentCache().WaitForScan();
        return manager;
    }
    // The name under the current rule, in which the colon of "Demo: One" becomes an underscore and
    // the space stays.
    fs::path CacheFolder() const { return m_Root.Root() / "Tavix Works_Demo_ One"; }

    // A bundle written through a cache-writing stream, as a download would.
    void WriteBundle(const char* url, SInt32 version, std::size_t size)
    {
        std::vector<WebStreamForgeFile> files(1);
        files[0].name = "CAB-data";
        files[0].bytes.assign(size, 7);
        WebStreamForgeOptions options;
        options.compressed = false;
        dynamic_array<UInt8> bytes(kMemTempAlloc);
        ASSERT_TRUE(WriteWebStream(files, options, bytes));
        TavixWebStream* stream = TAVIX_NEW(TavixWebStream, kMemFile)(url, version);
        // The test holds its own reference while it feeds, waits and reads the error, and gives it
        // up at the end.
        stream->Retain();
        stream->FeedData(bytes.data(), UInt32(bytes.size()), true);
        stream->WaitForCompletion();
        EXPECT_EQ(stream->GetError(), "");
        stream->Release();
    }
    // Rewrites the bundle's __info on disk without telling the manager, so the new time counts
    // when the file is next read. The name listed must match the file that WriteBundle stores.
    void SetBundleTime(const char* url, SInt32 version, SInt64 time)
    {
        const EngineString folder = CachingManager::Instance().GetBundleFolder(url, version);
        std::ofstream((folder + "/__info").c_str()) << "-1\n" << time << "\n1\nCAB-data\n";
    }

    TemporaryFolder m_Root;
    // Built from m_Root, so it must stay below it; the variable is then in place before SetUp and
    // until after TearDown.
    ScopedEnvironmentVariable m_RootVariable{"TAVIX_CACHE_ROOT", m_Root.Root().c_str()};
    ScopedManager<PlayerSettings> m_Settings;
};

TEST(BundleInfoTest, ReadsOnlyWellFormedFiles)
{
    struct Case
    {
        const char* text;
        bool wantNames;
        bool reads;
    };
    // The same text with three names announced and two present fails when names are wanted and
    // reads when they aren't, since the names are then not looked at.
    const Case cases[] = {
        {"-1\n4102444800\n2\nCAB-a\nCAB-a.resS\n", true, true},
        {"5\n100\n1\nCAB-a\n", false, false},        // a named cache's __info
        {"-1\n100\n3\nCAB-a\nCAB-b\n", true, false}, // fewer names than announced
        {"-1\n100\n3\nCAB-a\nCAB-b\n", false, true},
        {"-1\n100\n0\n", true, false},            // no name at all
        {"-1\n100\n1\n../escape\n", true, false}, // a name that would leave the folder
        {"-1\n100\n1\n/etc/passwd\n", true, false},
        {"-1\n100\n", false, false},
        {"-1\nsoon\n1\nCAB-a\n", false, false},
    };
    for (const Case& c : cases)
    {
        SInt64 time = 0;
        std::vector<EngineString> names;
        EXPECT_EQ(ParseBundleInfo(c.text, time, c.wantNames ? &names : nullptr), c.reads) << c.text;
    }
    // Times past 2038 survive the round trip whole.
    SInt64 time = 0;
    std::vector<EngineString> names;
    // The time exceeds 2147483647, the most a signed 32-bit value holds. Two names are announced,
    // so the line "extra" after them is ignored.
    ASSERT_TRUE(ParseBundleInfo("-1\n4102444800\n2\nCAB-a\nCAB-a.resS\nextra\n", time, &names));
    EXPECT_EQ(time, 4102444800ll);
    EXPECT_EQ(names, (std::vector<EngineString>{"CAB-a", "CAB-a.resS"}));
}

TEST_F(CachingManagerTest, CacheNameFollowsTheSanitiserWhoseFolderExists)
{
    // No folder exists yet, so the current rule decides.
    EXPECT_EQ(CachingManager::GetCacheName(), "Tavix Works_Demo_ One");
    // The older rule changes the character after each odd one: "Demo: One" becomes "Demo:_One".
    fs::create_directories(m_Root.Root() / "Tavix Works_Demo:_One");
    EXPECT_EQ(CachingManager::GetCacheName(), "Tavix Works_Demo:_One");
    // A separator kept by the older rule never names a folder outside the root.
    // A separator the older rule keeps never names a folder: "a/b" would be "a/_" under it.
    m_Settings.Get()->productName = "a/b";
    // This makes the very folder the older rule would lead to, "Tavix Works_a/_", and the current
    // rule must win all the same.
    fs::create_directories(m_Root.Root() / "Tavix Works_a" / "_");
    EXPECT_EQ(CachingManager::GetCacheName(), "Tavix Works_a_b");
}

TEST_F(CachingManagerTest, WrittenBundleIsCachedCountedAndMarkedUsed)
{
    CachingManager& manager = Manager();
    EXPECT_FALSE(manager.IsVersionCached(kUrl, 3));
    WriteBundle(kUrl, 3, 5000);
    EXPECT_TRUE(manager.IsVersionCached(kUrl, 3));
    EXPECT_FALSE(manager.IsVersionCached(kUrl, 4));
    // The query is not part of the key; the place is.
    EXPECT_TRUE(manager.IsVersionCached("http://127.0.0.1/bundles/beacon.bundle", 3));
    EXPECT_FALSE(manager.IsVersionCached("http://127.0.0.2/bundles/beacon.bundle", 3));
    // The total is above the 5000 data bytes, so more than the data file is counted.
    EXPECT_GT(manager.GetSpaceOccupied(), 5000);
    EXPECT_TRUE(fs::exists(CacheFolder() / "__info"));

    // An old time is put in first, so that the fresh one written by MarkAsUsed can be told apart
    // from it.
    SetBundleTime(kUrl, 3, 1000);
    EXPECT_TRUE(manager.MarkAsUsed(kUrl, 3));
    SInt64 time = 0;
    ASSERT_TRUE(ReadBundleInfo(manager.GetBundleFolder(kUrl, 3), time, nullptr));
    // A minute of slack allows for time passing between the marking and this check.
    EXPECT_GE(time, CacheTimeNow() - 60);
    // Version 9 was never written, so there is nothing to mark.
    EXPECT_FALSE(manager.MarkAsUsed(kUrl, 9));
}

TEST_F(CachingManagerTest, ScanCountsBundlesAndDeletesExpiredOnes)
{
    {
        CachingManager& manager = Manager();
        WriteBundle("http://127.0.0.1/old", 0, 3000);
        WriteBundle("http://127.0.0.1/new", 0, 4000);
        // Ten seconds past the longest delay, so the bundle counts as expired whichever delay is
        // in force.
        SetBundleTime("http://127.0.0.1/old", 0, CacheTimeNow() - kMaximumCacheExpirationDelay - 10);
        // The next call to Manager makes a new one, which has to learn about both bundles from the
        // disk.
        CachingManager::Destroy();
    }
    CachingManager& manager = Manager();
    EXPECT_FALSE(manager.IsVersionCached("http://127.0.0.1/old", 0));
    EXPECT_TRUE(manager.IsVersionCached("http://127.0.0.1/new", 0));
    EXPECT_GE(manager.GetSpaceOccupied(), 4000);
    // Both bundles would come to at least 3000 + 4000 = 7000, so a smaller total shows that the
    // expired one is no longer counted.
    EXPECT_LT(manager.GetSpaceOccupied(), 7000);
}

TEST_F(CachingManagerTest, MakeRoomDeletesLeastRecentlyUsedFoldersNotInUse)
{
    CachingManager& manager = Manager();
    WriteBundle("http://127.0.0.1/a", 0, 3000);
    WriteBundle("http://127.0.0.1/b", 0, 3000);
    WriteBundle("http://127.0.0.1/c", 0, 3000);
    NamedCache& cache = manager.GetCurrentCache();
    // The times differ from the order of writing, so deleting by age of creation would pick "a"
    // first and fail.
    cache.TouchEntry(manager.GetBundleFolder("http://127.0.0.1/a", 0), 300);
    cache.TouchEntry(manager.GetBundleFolder("http://127.0.0.1/b", 0), 100);
    cache.TouchEntry(manager.GetBundleFolder("http://127.0.0.1/c", 0), 200);
    EXPECT_TRUE(cache.MakeRoom(1000000)); // no maximum set: room at once
    const SInt64 used = manager.GetSpaceOccupied();
    // Leaves 500 bytes free, so that what MakeRoom has to delete follows from the size asked for.
    manager.SetMaximumDiskSpace(used + 500);

    // Oldest first: "b", then "c" (in use, so skipped), then "a"; deleting stops once the room is there.
    File holder;
    ASSERT_TRUE(holder.Open(manager.GetBundleFolder("http://127.0.0.1/c", 0) + "/CAB-data", File::kReadPermission));
    // With 500 free, 3500 needs 3000 more; "b" alone supplies that, so "a" must survive.
    EXPECT_TRUE(cache.MakeRoom(3500));
    EXPECT_FALSE(manager.IsVersionCached("http://127.0.0.1/b", 0));
    EXPECT_TRUE(manager.IsVersionCached("http://127.0.0.1/a", 0));
    // Deleting "a" still leaves less than 9000 free while "c" is held open. The call fails, but
    // what it deleted on the way stays deleted.
    EXPECT_FALSE(cache.MakeRoom(9000));
    EXPECT_FALSE(manager.IsVersionCached("http://127.0.0.1/a", 0));
    EXPECT_TRUE(manager.IsVersionCached("http://127.0.0.1/c", 0));
    holder.Close();
    // Once the file is closed "c" can go too, which frees the full maximum of more than 9500
    // bytes.
    EXPECT_TRUE(cache.MakeRoom(9000));
    EXPECT_FALSE(manager.IsVersionCached("http://127.0.0.1/c", 0));
    EXPECT_EQ(manager.GetSpaceOccupied(), 0);
}

TEST_F(CachingManagerTest, CleanCacheRefusesWhileAFileIsInUse)
{
    CachingManager& manager = Manager();
    WriteBundle(kUrl, 1, 2000);
    const SInt64 used = manager.GetSpaceOccupied();
    File holder;
    ASSERT_TRUE(holder.Open(manager.GetBundleFolder(kUrl, 1) + "/CAB-data", File::kReadPermission));
    EXPECT_FALSE(manager.CleanCache());
    // A refused clean leaves both the total and the bundle as they were.
    EXPECT_EQ(manager.GetSpaceOccupied(), used);
    EXPECT_TRUE(manager.IsVersionCached(kUrl, 1));
    holder.Close();
    EXPECT_TRUE(manager.CleanCache());
    EXPECT_EQ(manager.GetSpaceOccupied(), 0);
    EXPECT_FALSE(manager.IsVersionCached(kUrl, 1));
    // A name that leads out of the cache root is turned down.
    EXPECT_FALSE(CachingManager::CleanNamedCache("../elsewhere"));
}

TEST_F(CachingManagerTest, StartUpRemovesExpiredCachesAndStaleTemporaryFolders)
{
    const fs::path expired = m_Root.Root() / "Old_Game";
    fs::create_directories(expired / "0123");
    // A named cache's __info starts with the time it expires, unlike a bundle's, which starts with
    // -1. Here 1000 is long past, while the live cache below gets a time far in the future.
    std::ofstream(expired / "__info") << "1000\n1\n0\n";
    const fs::path live = m_Root.Root() / "Live_Game";
    fs::create_directories(live);
    std::ofstream(live / "__info") << "4102444800\n1\n0\n";
    const fs::path stale = m_Root.Root() / "Temp" / "stale";
    fs::create_directories(stale);
    // The stream closes at once, so the lock file exists but nobody holds it, which marks the
    // folder as abandoned.
    std::ofstream(stale / "__lock");
    const fs::path busy = m_Root.Root() / "Temp" / "busy";
    fs::create_directories(busy);
    File lock;
    // Holding this lock open is what sets the busy folder apart from the stale one.
    ASSERT_TRUE(lock.Open((busy / "__lock").c_str(), File::kWritePermission));

    CachingManager& manager = Manager();
    EXPECT_FALSE(fs::exists(expired));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(busy));
    std::vector<EngineString> names;
    for (const CacheIndex& index : manager.GetCacheIndex())
        names.push_back(index.name);
    // Folder order isn't fixed, so the names are sorted before comparing. Neither the expired
    // cache nor "Temp" may be listed.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<EngineString>{"Live_Game"}));
    lock.Close();
}

TEST_F(CachingManagerTest, ExpirationDelayIsCapped)
{
    LogCapture log;
    CachingManager& manager = Manager();
    // One second over the limit is lowered to the limit and logged, not rejected.
    manager.SetExpirationDelay(kMaximumCacheExpirationDelay + 1);
    EXPECT_EQ(manager.GetExpirationDelay(), kMaximumCacheExpirationDelay);
    EXPECT_TRUE(log.Holds("Cache expiration may not be higher then 12960000", "Runtime/Misc/CachingManager"));
    manager.SetExpirationDelay(60);
    EXPECT_EQ(manager.GetExpirationDelay(), 60);
    // A shorter delay must reach the current cache's own expiry time as well. The clock is read
    // after the change, so the bound can't fall short.
    EXPECT_LE(manager.GetCurrentCache().GetExpiration(), CacheTimeNow() + 60);
}
} // namespace
