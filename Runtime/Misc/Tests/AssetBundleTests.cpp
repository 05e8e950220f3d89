/*
 * Tests asset bundles from end to end. Objects are built in memory, written by DataForge into
 * serialized files, packed into web streams, and opened as bundles from a decoded stream, a raw
 * file, a memory request or the download cache. The fixture owns the class registration, the
 * persistent manager and the decoded streams, and its teardown unwinds them in a fixed order.
 * Bundles share a few file names, and a name can be open in the manager only once, so a case must
 * unload a bundle before it makes another with the same files. Failures are checked through the
 * null result, the logged text and whether the file is still open.
 */
#include "Runtime/Misc/AssetBundle.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/AssetBundleCreation.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/LoadCachedAssetBundleOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"
#include "Testing/Player/SceneTestClasses.h"
#include "Testing/ScopedEnvironmentVariable.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"
#include "Tools/DataForge/ForgeStoredLayout.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The two source names tell LogCapture which part logged a message: compatibility and unload
// messages are expected from the first, creation failures from the second.
constexpr const char* kBundleSource = "Runtime/Misc/AssetBundle";
constexpr const char* kCreationSource = "Runtime/Misc/AssetBundleCreation";

// In these tests a managed type is an engine class ID: an object is of the type when its class derives from it.
bool TestObjectIsOfType(Object& object, void* type)
{
    // The opaque type pointer is read as the address of an SInt32, so a test must pass the address
    // of a class ID variable such as kItem; a pointer to anything else would be misread.
    return Object::ClassDerivesFrom(&object, *static_cast<SInt32*>(type));
}

Object* TestComponentOfType(GameObject& gameObject, void* type)
{
    return gameObject.FindComponentDerived(*static_cast<SInt32*>(type));
}

// The fixture hands out this table's address and removes it again in TearDown, so the table has to
// outlive each case; static storage gives it that.
const AssetBundleHooks kTestHooks = {&TestObjectIsOfType, &TestComponentOfType, nullptr};

// These are variables, not constants, because their addresses are passed as void* type arguments,
// and the address of a const would not convert.
SInt32 kAnyObject = Object::kClassID;
SInt32 kItem = ForgeItem::kClassID;
SInt32 kSmallItem = ForgeSmallItem::kClassID;
SInt32 kTransform = Transform::kClassID;

// Local IDs of the bundle's first file.
enum : SInt32
{
    // The values run from 1 in the order WriteBundleFile creates its objects. The ids array there
    // pairs them by position, so a new object needs its ID at the matching place in both.
    kBundleID = 1,
    kStoneID,
    kStoneDependencyID,
    kSharedItemID,
    kSharedSmallID,
    kCapitalID,
    kHeroID,
    kHeroTransformID,
};

// The serialized file of a bundle: the bundle object, two assets under one name, an asset with a preload slice,
// one stored under a capitalised name and a game object.
std::vector<UInt8> WriteBundleFile(UInt32 classHashPairs = 0)
{
    // Holds the objects in creation order. The position gives each one its local ID when it is
    // added to the forge, and the list is walked backwards to destroy them.
    std::vector<Object*> made;
    auto keep = [&](auto* object)
    {
        made.push_back(object);
        return object;
    };
    // Must be the first object kept, so that the bundle object gets local ID 1.
    AssetBundle* bundle = keep(NewResetObject<AssetBundle>());
    ForgeItem* stone = keep(NewResetObject<ForgeItem>());
    stone->m_Value = 1;
    ForgeItem* dependency = keep(NewResetObject<ForgeItem>());
    dependency->m_Value = 2;
    ForgeItem* sharedItem = keep(NewResetObject<ForgeItem>());
    sharedItem->m_Value = 3;
    ForgeSmallItem* sharedSmall = keep(NewResetObject<ForgeSmallItem>());
    sharedSmall->m_Index = 4;
    ForgeItem* capital = keep(NewResetObject<ForgeItem>());
    GameObject* hero = keep(NewResetObject<GameObject>());
    hero->SetName("hero");
    Transform* transform = keep(NewResetObject<Transform>());
    hero->AttachComponent(*transform);

    // The second entry is a null reference on purpose: the slice of "textures/stone" covers
    // indices 0 and 1, so loading that asset also has to get past an empty entry.
    bundle->m_PreloadTable = {PPtr<Object>(dependency), PPtr<Object>(nullptr)};
    // Without an index and size the slice is 0, 0, so the asset preloads nothing.
    auto info = [](Object* asset, SInt32 index = 0, SInt32 size = 0)
    {
        AssetInfo result;
        result.asset = PPtr<Object>(asset);
        result.preloadIndex = index;
        result.preloadSize = size;
        return result;
    };
    bundle->m_Container.insert({"textures/stone", info(stone, 0, 2)});
    // The insertion order matters: the item goes in before the small item, and a lookup by a
    // common base class is expected to answer the item.
    bundle->m_Container.insert({"shared", info(sharedItem)});
    bundle->m_Container.insert({"shared", info(sharedSmall)});
    bundle->m_Container.insert({"Capital", info(capital)});
    bundle->m_Container.insert({"hero", info(hero)});
    // A slice past the table's end reads nothing outside it.
    bundle->m_Container.insert({"broken slice", info(capital, 1, 50)});
    // The main asset has its own slice, here only the dependency at index 0, although the
    // container lists the same object with a slice of two.
    bundle->m_MainAsset = info(stone, 0, 1);
    // Adds consecutive class IDs, starting at ForgeItem's, with hashes that count up from 0xBAD0.
    // With 3 pairs they are 0xBAD0, 0xBAD1 and 0xBAD2; with the default 0 the list stays empty.
    for (UInt32 i = 0; i < classHashPairs; ++i)
        bundle->m_ClassCompatibility.push_back({StoredInt{ForgeItem::kClassID + SInt32(i)}, 0xBAD0 + i});

    DataForge forge;
    // Must have as many entries as objects were kept, eight here, since the loop below indexes it
    // with the size of the made list.
    const SInt32 ids[] = {kBundleID,  kStoneID, kStoneDependencyID, kSharedItemID, kSharedSmallID,
                          kCapitalID, kHeroID,  kHeroTransformID};
    for (std::size_t i = 0; i < made.size(); ++i)
        forge.AddObject(ids[i], *made[i]);
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    EXPECT_TRUE(forge.WriteToMemory(DataForgeOptions(), bytes));
    // The sources are destroyed before any bundle is opened, so what a test finds later was read
    // from the bytes. Going backwards removes the transform before its game object and the bundle
    // object last.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        DestroyObjectInstance(*it);
    return std::vector<UInt8>(bytes.begin(), bytes.end());
}

// The first stored layout of a bundle: assets named directly, without preload slices or compatibility lists.
struct BundleVersion1
{
    DECLARE_SERIALIZE(BundleVersion1)
    EngineString m_Name;
    // Maps a name straight to an object reference, where the current layout stores an AssetInfo
    // with a preload slice. It is a multimap, so one name can hold several assets.
    EngineMultiMap<EngineString, PPtr<Object>> m_Container;
    PPtr<Object> m_MainAsset;
};

template <class TransferFunction> void BundleVersion1::Transfer(TransferFunction& transfer)
{
    // The version is stored with the layout and lets the reader tell this form from the current
    // one. The transfer order below is the stored field order, so it can't be rearranged.
    transfer.SetVersion(1);
    TRANSFER(m_Name);
    transfer.Align();
    TRANSFER(m_Container);
    TRANSFER(m_MainAsset);
}

// Packs the files into one web stream image, LZMA-compressed or raw. A failed write is recorded as
// a test failure but does not stop the case, so the caller still gets whatever bytes there are.
std::vector<UInt8> StreamBytes(const std::vector<WebStreamForgeFile>& files, bool compressed)
{
    WebStreamForgeOptions options;
    options.compressed = compressed;
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    EXPECT_TRUE(WriteWebStream(files, options, bytes));
    return std::vector<UInt8>(bytes.begin(), bytes.end());
}

// Gives each case a fresh object registry, persistent manager and base folder. Streams made by
// DecodedStream stay referenced in m_Streams until teardown, so a bundle can go on reading from
// its stream for the whole case.
class AssetBundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry(
            {&RegisterSceneTestClasses, &RegisterClass_AssetBundle, &RegisterClass_Texture, &RegisterClass_Texture2D});
        SetBaseFolder(m_Folder.Path("").c_str());
        ResetObjectRegistryForTests();
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
        SetAssetBundleHooks(&kTestHooks);
    }
    // The order matters: bundles are unloaded while their streams and the manager still exist,
    // then the streams are released, then the preload and cache managers go, then stray objects,
    // and the persistent manager last.
    void TearDown() override
    {
        SetAssetBundleHooks(nullptr);
        // Collects instance IDs, not pointers, and looks each one up again in the loop, because an
        // unload destroys objects and a saved pointer could be stale.
        dynamic_array<SInt32> bundles;
        Object::FindInstanceIDsOfClass(AssetBundle::kClassID, &bundles, true);
        for (SInt32 id : bundles)
        {
            if (AssetBundle* bundle = PPtrToAssetBundle(id))
                UnloadAssetBundle(*bundle, true);
        }
        // Gives back the reference taken in DecodedStream. When it is the last one, this destroys
        // the stream and joins its feeder thread.
        for (TavixWebStream* stream : m_Streams)
            stream->Release();
        DestroyPreloadManager();
        CachingManager::Destroy();
        // Catches what the unloads above left behind, for example objects kept by an unload
        // without its loaded objects, or a bundle without files, which survives its unload.
        dynamic_array<SInt32> leftovers;
        Object::FindInstanceIDsOfClass(Object::kClassID, &leftovers, true);
        for (SInt32 id : leftovers)
            DestroyObjectInstance(Object::FindByInstanceID(id));
        m_Manager.reset();
    }

    // A decoded stream of the files, kept until the end of the case.
    TavixWebStream* DecodedStream(const std::vector<WebStreamForgeFile>& files, bool compressed = true)
    {
        const std::vector<UInt8> bytes = StreamBytes(files, compressed);
        // The null URL makes the stream decode into memory and not into the download cache. A new
        // stream has no reference, so the Retain must follow before anything else can use it.
        TavixWebStream* stream = TAVIX_NEW(TavixWebStream, kMemFile)(nullptr, 0);
        stream->Retain();
        m_Streams.push_back(stream);
        // The whole image goes in with one call flagged as last. For a large image the call may
        // block while the feeder works through the queued chunks.
        stream->FeedData(bytes.data(), UInt32(bytes.size()), true);
        // Ends with a progress step on this thread, which lists the decoded files; without it the
        // bundle code could find the stream's file list incomplete.
        stream->WaitForCompletion();
        EXPECT_EQ(stream->GetError(), "");
        return stream;
    }
    // The first file's name takes part in deciding whether a stream counts as a bundle, so cases
    // vary it. The label "test" is what the creation messages quote.
    AssetBundle* BundleFromStream(const char* firstName = "CustomAssetBundle-test", UInt32 classHashPairs = 0)
    {
        return CreateAssetBundleFromWebStream(DecodedStream({{firstName, WriteBundleFile(classHashPairs)}}), "test");
    }

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
    std::vector<TavixWebStream*> m_Streams;
};

// Covers lookup by name and type, preload slices, shared names and the order of LoadAllAssets, all
// on the one bundle that WriteBundleFile describes.
TEST_F(AssetBundleTest, AssetsLoadByLowerCasedNameAndType)
{
    AssetBundle* bundle = BundleFromStream();
    ASSERT_NE(bundle, nullptr);
    // A name that is found gives a non-empty iterator range, one that is not gives equal ends. The
    // query is lower-cased, the stored key is not, which is why "Textures/Stone" matches
    // "textures/stone".
    EXPECT_NE(bundle->FindAssets("Textures/Stone").first, bundle->FindAssets("Textures/Stone").second);
    // A name stored with capitals is never found.
    EXPECT_EQ(bundle->FindAssets("Capital").first, bundle->FindAssets("Capital").second);
    EXPECT_EQ(bundle->LoadAsset("nothing", &kAnyObject), nullptr);

    // Loading an asset loads its preload slice first.
    const SInt32 dependencyID =
        m_Manager->GetInstanceIDFromPathAndLocalID("CustomAssetBundle-test", kStoneDependencyID);
    // The manager can give an instance ID without loading the object. This check, made before the
    // load, proves that making the bundle did not already bring the dependency in.
    EXPECT_EQ(Object::FindByInstanceID(dependencyID), nullptr);
    Object* stone = bundle->LoadAsset("TEXTURES/STONE", &kItem);
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(static_cast<ForgeItem*>(stone)->m_Value, 1);
    EXPECT_NE(Object::FindByInstanceID(dependencyID), nullptr);
    EXPECT_EQ(bundle->GetMainAsset(), stone);

    // Two entries share a name: the class picks one, a common base the first.
    Object* small = bundle->LoadAsset("shared", &kSmallItem);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->GetClassID(), ForgeSmallItem::kClassID);
    EXPECT_EQ(bundle->LoadAsset("shared", &kAnyObject)->GetClassID(), ForgeItem::kClassID);
    // The slice asks for 50 entries from index 1 of a table of two, so only the null reference at
    // index 1 lies inside it, and the asset must still load.
    EXPECT_EQ(bundle->LoadAsset("broken slice", &kItem)->GetClassID(), ForgeItem::kClassID);

    // A game object entry gives the game object and then its first component of the type.
    const std::vector<Object*> all = bundle->LoadAllAssets(&kAnyObject);
    std::vector<SInt32> classes;
    for (Object* object : all)
        classes.push_back(object->GetClassID());
    // In name order, byte-wise: "Capital", "broken slice", "hero", "shared" (twice), "textures/stone".
    const std::vector<SInt32> expected = {ForgeItem::kClassID, ForgeItem::kClassID, GameObject::kClassID,
                                          Transform::kClassID, ForgeItem::kClassID, ForgeSmallItem::kClassID,
                                          ForgeItem::kClassID};
    // Six entries give seven objects, since "hero" adds both the game object and its transform.
    // The first two are the same item, stored under "Capital" and "broken slice"; 'C' sorts before
    // 'b' because upper case letters have lower byte values.
    EXPECT_EQ(classes, expected);
    // Only "hero" can answer here: the game object is no Transform itself, so just its component
    // is listed.
    const std::vector<Object*> transforms = bundle->LoadAllAssets(&kTransform);
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0]->GetClassID(), Transform::kClassID);
}

TEST_F(AssetBundleTest, AVersion1BundleReadsItsAssetsWithEmptySlices)
{
    ForgeItem* first = NewResetObject<ForgeItem>();
    first->m_Value = 11;
    ForgeItem* second = NewResetObject<ForgeItem>();
    second->m_Value = 12;
    BundleVersion1 old;
    old.m_Container.insert({"a", PPtr<Object>(first)});
    old.m_Container.insert({"b", PPtr<Object>(second)});
    // A second "a" is added after "b", so the test sees both the grouping by name and the order
    // kept within one name.
    old.m_Container.insert({"a", PPtr<Object>(second)});
    old.m_MainAsset = PPtr<Object>(second);
    DataForge forge;
    // The old layout is written under AssetBundle's own class ID, so reading it back makes a
    // current AssetBundle that has to convert the fields.
    forge.AddObjectInLayout(1, AssetBundle::kClassID,
                            std::make_shared<ForgeLayoutOf<BundleVersion1>>("AssetBundle", old));
    forge.AddObject(2, *first);
    forge.AddObject(3, *second);
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    ASSERT_TRUE(forge.WriteToMemory(DataForgeOptions(), bytes));
    // Destroyed after writing, so the values 11 and 12 checked below can only come from the file.
    DestroyObjectInstance(first);
    DestroyObjectInstance(second);

    AssetBundle* bundle = CreateAssetBundleFromWebStream(
        DecodedStream({{"CustomAssetBundle-old", std::vector<UInt8>(bytes.begin(), bytes.end())}}), "old");
    ASSERT_NE(bundle, nullptr);
    const SInt32 firstID = m_Manager->GetInstanceIDFromPathAndLocalID("CustomAssetBundle-old", 2);
    const SInt32 secondID = m_Manager->GetInstanceIDFromPathAndLocalID("CustomAssetBundle-old", 3);
    // Entries keep their read order under one name; every slice is empty.
    std::vector<std::pair<std::string, SInt32>> entries;
    for (const auto& [name, info] : bundle->m_Container)
    {
        EXPECT_EQ(info.preloadIndex, 0);
        EXPECT_EQ(info.preloadSize, 0);
        entries.emplace_back(name.c_str(), info.asset.GetInstanceID());
    }
    // References are compared by instance ID, which needs no loading. "a" leads to the first item
    // and then the second, and "b" to the second again.
    const std::vector<std::pair<std::string, SInt32>> expected = {{"a", firstID}, {"a", secondID}, {"b", secondID}};
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(bundle->m_PreloadTable.empty());
    EXPECT_EQ(bundle->m_MainAsset.preloadSize, 0);
    Object* main = bundle->GetMainAsset();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(static_cast<ForgeItem*>(main)->m_Value, 12);
    // The query "A" is lower-cased to "a". Both entries under that name are items, so the earlier
    // one wins, with value 11.
    Object* a = bundle->LoadAsset("A", &kItem);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<ForgeItem*>(a)->m_Value, 11);
}

TEST_F(AssetBundleTest, UnloadingWithAndWithoutTheLoadedObjects)
{
    // Both passes use the same file name. The second can only make its bundle because the unload
    // in the first closed the file.
    for (bool unloadObjects : {true, false})
    {
        AssetBundle* bundle = BundleFromStream();
        ASSERT_NE(bundle, nullptr);
        const SInt32 bundleID = bundle->GetInstanceID();
        const SInt32 stoneID = bundle->LoadAsset("textures/stone", &kItem)->GetInstanceID();
        UnloadAssetBundle(*bundle, unloadObjects);
        EXPECT_EQ(Object::FindByInstanceID(bundleID), nullptr);
        // Compares two truth values: with unloadObjects true the stone must be gone, with false it
        // must still exist.
        EXPECT_EQ(Object::FindByInstanceID(stoneID) != nullptr, !unloadObjects);
        EXPECT_FALSE(m_Manager->IsFileOpen("CustomAssetBundle-test"));
        // Detached objects are no longer found through their file.
        EXPECT_EQ(m_Manager->PathOfInstanceID(stoneID), "");
        // Runs only in the pass that keeps objects. The stone's preloaded dependency is kept as
        // well and is left for TearDown.
        if (Object* kept = Object::FindByInstanceID(stoneID))
            DestroyObjectInstance(kept);
    }
}

// A bundle made directly in memory has no files to unregister. The unload logs that and leaves the
// object alive, so the case destroys it itself.
TEST_F(AssetBundleTest, ABundleWithoutFilesSurvivesItsUnload)
{
    LogCapture log;
    AssetBundle* bundle = NewResetObject<AssetBundle>();
    UnloadAssetBundle(*bundle, true);
    EXPECT_TRUE(log.Holds("Resource file has already been unloaded.", kBundleSource));
    EXPECT_NE(Object::FindByInstanceID(bundle->GetInstanceID()), nullptr);
    DestroyObjectInstance(bundle);
}

TEST_F(AssetBundleTest, ASecondBundleWithTheSameFilesFailsAndTheFirstSurvives)
{
    LogCapture log;
    AssetBundle* first = BundleFromStream();
    ASSERT_NE(first, nullptr);
    // A separate stream with an identical file name collides with the open file. The first bundle
    // must keep working, which the later load of "shared" shows.
    EXPECT_EQ(BundleFromStream(), nullptr);
    EXPECT_TRUE(log.Holds("The asset bundle 'test' can't be loaded because another asset bundle with the same files "
                          "are already loaded",
                          kCreationSource));
    EXPECT_NE(first->LoadAsset("shared", &kItem), nullptr);
    // Asking the same stream again gives the same bundle.
    EXPECT_EQ(CreateAssetBundleFromWebStream(first->GetWebStream(), "again"), first);
}

// Registering several files is all or nothing: when one can't be read, the readable one must not
// stay open, or its name would block later bundles.
TEST_F(AssetBundleTest, AFailedRegistrationLeavesNothingRegistered)
{
    LogCapture log;
    // 200 equal bytes that do not form a serialized file. They are packed next to a good one, so
    // the failure comes from this file alone.
    std::vector<UInt8> broken(200, 0x5A);
    TavixWebStream* stream =
        DecodedStream({{"CustomAssetBundle-test", WriteBundleFile()}, {"CustomAssetBundle-test.extra", broken}});
    EXPECT_EQ(CreateAssetBundleFromWebStream(stream, "test"), nullptr);
    EXPECT_TRUE(log.Holds("The asset bundle 'test' can't be loaded because it was not built with the right version or "
                          "build target.",
                          kCreationSource));
    EXPECT_FALSE(m_Manager->IsFileOpen("CustomAssetBundle-test"));
    // So the good bundle loads afterwards.
    EXPECT_NE(BundleFromStream(), nullptr);
}

TEST_F(AssetBundleTest, StreamsThatHoldNoBundle)
{
    LogCapture log;
    EXPECT_EQ(CreateAssetBundleFromWebStream(nullptr, "none"), nullptr);
    EXPECT_TRUE(log.Holds("Failed to load asset bundle", kCreationSource));
    // The contents are the usual valid bundle file; only the name "level0" makes the stream
    // unacceptable.
    EXPECT_EQ(BundleFromStream("level0"), nullptr);
    EXPECT_TRUE(log.Holds("The tavix3d file is not a valid asset bundle.", kCreationSource));

    // A game package's first file holds no bundle object: an empty bundle keeps its files registered.
    ForgeItem* item = NewResetObject<ForgeItem>();
    item->m_Value = 7;
    DataForge forge;
    // The only object has local ID 5, so the file holds no bundle object and an empty one has to
    // be made in its place.
    forge.AddObject(5, *item);
    dynamic_array<UInt8> level(kMemTempAlloc);
    ASSERT_TRUE(forge.WriteToMemory(DataForgeOptions(), level));
    DestroyObjectInstance(item);
    AssetBundle* package = CreateAssetBundleFromWebStream(
        DecodedStream({{"BuildPlayer-level0", std::vector<UInt8>(level.begin(), level.end())}}), "package");
    ASSERT_NE(package, nullptr);
    EXPECT_TRUE(package->m_Container.empty());
    EXPECT_LT(package->GetInstanceID(), 0) << "made at run time";
    // The container is empty, so the item can't be loaded by name. Reaching it through its path
    // and local ID shows that the package's file is registered.
    auto* loaded = static_cast<ForgeItem*>(
        LoadObjectByInstanceID(m_Manager->GetInstanceIDFromPathAndLocalID("BuildPlayer-level0", 5)));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_Value, 7);
}

TEST_F(AssetBundleTest, IncompatibleClassesWarnForEachPairAndUnloadTheBundle)
{
    LogCapture log;
    BuildSettings* settings = NewResetObject<BuildSettings>();
    // The bundle lists three classes but only two have a run-time hash here. 0x1111 differs from
    // 0xBAD0 and 0x2222 from 0xBAD1, while the third has nothing to be compared with, hence two
    // warnings.
    settings->m_RuntimeClassHashes[StoredInt{ForgeItem::kClassID}] = 0x1111;
    settings->m_RuntimeClassHashes[StoredInt{ForgeItem::kClassID + 1}] = 0x2222;
    SetManagerSlot(kBuildSettingsSlot, settings);
    EXPECT_EQ(BundleFromStream("CustomAssetBundle-test", 3), nullptr);
    // The slot is emptied before the settings object is destroyed, so it never points to a dead
    // object.
    SetManagerSlot(kBuildSettingsSlot, nullptr);
    DestroyObjectInstance(settings);
    EXPECT_EQ(log.Count("class serialization hash does not match", kBundleSource), 2u);
    EXPECT_TRUE(log.Holds("The asset bundle 'test' couldn't be loaded because it contains run-time classes of "
                          "incompatible version. Rebuild the AssetBundle to fix this error.",
                          kCreationSource));
    EXPECT_FALSE(m_Manager->IsFileOpen("CustomAssetBundle-test"));
}

TEST_F(AssetBundleTest, BundleFilesAreReadInPlace)
{
    std::vector<WebStreamForgeFile> files = {{"CustomAssetBundle-test", WriteBundleFile()}};
    const EngineString path = m_Folder.Path("test.bundle");
    // The default options write an uncompressed stream, the kind CreateAssetBundleFromFile
    // accepts; an LZMA stream is refused in the next case.
    ASSERT_TRUE(WriteWebStreamToFile(files, WebStreamForgeOptions(), path));
    AssetBundle* bundle = CreateAssetBundleFromFile(path);
    ASSERT_NE(bundle, nullptr);
    Object* stone = bundle->LoadAsset("textures/stone", &kItem);
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(static_cast<ForgeItem*>(stone)->m_Value, 1);
    UnloadAssetBundle(*bundle, true);
    // The same file makes a bundle again once the first is gone.
    EXPECT_NE(CreateAssetBundleFromFile(path), nullptr);
}

TEST_F(AssetBundleTest, BundleFileRejections)
{
    const std::vector<WebStreamForgeFile> files = {{"CustomAssetBundle-test", WriteBundleFile()}};
    dynamic_array<UInt8> good(kMemTempAlloc);
    ASSERT_TRUE(WriteWebStream(files, WebStreamForgeOptions(), good));
    WebStreamHeader header;
    // The parsed header is needed for its size, which says where the directory starts, so that the
    // cases below can damage or cut exactly that part.
    ASSERT_EQ(ParseWebStreamHeader(header, good.begin(), good.end()), kWebStreamParsed);
    auto bytes = [&](std::size_t keep) { return std::vector<UInt8>(good.begin(), good.begin() + keep); };
    // The directory's file count, raised from 1 to 3 with only one entry present.
    std::vector<UInt8> moreFiles(good.begin(), good.end());
    // The count is four bytes with the highest first, so 1 is stored as 0, 0, 0, 1 and changing
    // the byte at offset 3 makes it 3.
    moreFiles[header.headerSize + 3] = 3;
    WebStreamForgeOptions longVersions;
    longVersions.playerVersion = "3.x.x.long";
    dynamic_array<UInt8> longBytes(kMemTempAlloc);
    ASSERT_TRUE(WriteWebStream(files, longVersions, longBytes));
    WebStreamForgeOptions compressed;
    compressed.compressed = true;
    dynamic_array<UInt8> webBytes(kMemTempAlloc);
    ASSERT_TRUE(WriteWebStream(files, compressed, webBytes));

    struct Case
    {
        const char* what;
        std::vector<UInt8> bytes;
        const char* message; // null: refused without a message
    };
    // The cut lengths aim at different checks: 42 bytes fail while the fixed header is read, 50
    // get past that and fail in parsing, and header size plus 10 ends inside the directory.
    const Case cases[] = {
        {"shorter than the fixed header", bytes(42), "Error while reading asset bundle header!"},
        {"an LZMA stream", std::vector<UInt8>(webBytes.begin(), webBytes.end()),
         "This asset bundle was not created with UncompressedAssetBundle flag, expected id 'TavixRaw', got "
         "'TavixWeb'"},
        {"version strings longer than the fixed header", std::vector<UInt8>(longBytes.begin(), longBytes.end()),
         nullptr},
        {"more files announced than the directory holds", moreFiles, "Failed to parsed asset bundle header"},
        {"a directory past the file's end", bytes(header.headerSize + 10), "Failed to parsed asset bundle header"},
        {"a header past the file's end", bytes(50), "Failed to parsed asset bundle header"},
    };
    for (const Case& c : cases)
    {
        // A new capture for each case, so that a message from an earlier one can't satisfy this
        // one or spoil the check for an empty log.
        LogCapture log;
        const EngineString path = m_Folder.Path("case.bundle");
        ASSERT_TRUE(WriteWholeFile(c.bytes.data(), c.bytes.size(), path));
        EXPECT_EQ(CreateAssetBundleFromFile(path), nullptr) << c.what;
        if (c.message != nullptr)
            EXPECT_TRUE(log.Holds(c.message, kCreationSource)) << c.what << "\n" << log.Text();
        else
            EXPECT_EQ(log.Entries(), 0u) << c.what << "\n" << log.Text();
    }
    EXPECT_EQ(CreateAssetBundleFromFile(m_Folder.Path("missing.bundle")), nullptr);
}

// Covers requests that fail at once, which are done with no bundle, and one that completes through
// the preload manager. Each request returned holds a reference that the test drops.
TEST_F(AssetBundleTest, CreateFromMemoryRequests)
{
    LogCapture log;
    const std::vector<UInt8> stream = StreamBytes({{"CustomAssetBundle-test", WriteBundleFile()}}, true);
    // Ten bytes are too few for a header, so the request is finished on return: bundle ID 0 and
    // progress 1, since progress reports completion and not success.
    AssetBundleCreateRequest* incomplete = AssetBundleCreateRequest::Create(stream.data(), 10);
    EXPECT_TRUE(incomplete->IsDone());
    EXPECT_EQ(incomplete->GetBundleInstanceID(), 0);
    EXPECT_EQ(incomplete->GetProgress(), 1.0f);
    EXPECT_TRUE(log.Holds("Asset bundle is incomplete", kCreationSource));
    incomplete->DropReference();
    // The array is padded with zeros to 16 bytes. It is refused for what it holds, with a parsing
    // error and not the message for incomplete data.
    const UInt8 other[16] = {'N', 'o', 't', 'A', 'S', 't', 'r', 'e', 'a', 'm', 0};
    AssetBundleCreateRequest* invalid = AssetBundleCreateRequest::Create(other, sizeof(other));
    EXPECT_TRUE(log.Holds("Error parsing asset bundle", kCreationSource));
    invalid->DropReference();
    // Without data no request is made, so there is no reference to drop.
    EXPECT_EQ(AssetBundleCreateRequest::Create(nullptr, 0), nullptr);

    AssetBundleCreateRequest* request = AssetBundleCreateRequest::Create(stream.data(), UInt32(stream.size()));
    // The request advances only while this thread keeps calling UpdatePreloading; waiting on
    // IsDone alone would never end.
    while (!request->IsDone())
        PreloadManager::Instance().UpdatePreloading();
    AssetBundle* bundle = PPtrToAssetBundle(request->GetBundleInstanceID());
    ASSERT_NE(bundle, nullptr);
    EXPECT_NE(bundle->LoadAsset("textures/stone", &kItem), nullptr);
    request->DropReference();
}

// A texture's pixels kept in the bundle's resource file, not in its serialized file: through a stream and through a
// bundle file, and refused (empty, with the reason) when the resource file is cut short.
TEST_F(AssetBundleTest, TexturePixelsComeFromTheBundlesResourceFile)
{
    // Makes 64 RGBA pixels, 256 bytes, with a different colour for each so that shifted or swapped
    // data shows. Pixel 50 is 150, 205, 94 (350 modulo 256), 255.
    std::vector<UInt8> pixels;
    for (int i = 0; i < 8 * 8; ++i)
        pixels.insert(pixels.end(), {UInt8(i * 3), UInt8(255 - i), UInt8(i * 7 % 256), 255});
    Texture2D* texture = NewResetObject<Texture2D>();
    ASSERT_TRUE(texture->InitTexture(8, 8, kTexFormatRGBA32, 0, 1));
    std::copy(pixels.begin(), pixels.end(), texture->GetRawImageData());
    AssetBundle* bundle = NewResetObject<AssetBundle>();
    AssetInfo info;
    info.asset = PPtr<Object>(texture);
    bundle->m_Container.insert({"checker", info});
    DataForge forge;
    forge.AddObject(1, *bundle);
    forge.AddObject(2, *texture);
    dynamic_array<UInt8> image(kMemTempAlloc);
    DataForgeOptions options;
    // With this set, the forge puts the pixel data into the separate image, which is packed below
    // as the ".resG" file.
    options.gpuResourceImage = &image;
    dynamic_array<UInt8> file(kMemTempAlloc);
    ASSERT_TRUE(forge.WriteToMemory(options, file));
    DestroyObjectInstance(bundle);
    DestroyObjectInstance(texture);
    // The image may be larger than the pixels, but a smaller one would mean that they were not
    // moved there.
    ASSERT_GE(image.size(), pixels.size());
    const std::vector<UInt8> fileBytes(file.begin(), file.end());
    const std::vector<UInt8> imageBytes(image.begin(), image.end());

    SInt32 textureType = Texture2D::kClassID;
    // Loads the texture from a bundle, copies its pixels and unloads the bundle. The copy must
    // come first, as the unload destroys the texture, and the unload is needed because the
    // following bundles reuse the same file names. An empty result means no bundle, texture or
    // pixel data.
    auto loadedPixels = [&](AssetBundle* made)
    {
        EXPECT_NE(made, nullptr);
        auto* loaded = made != nullptr ? static_cast<Texture2D*>(made->LoadAsset("checker", &textureType)) : nullptr;
        std::vector<UInt8> bytes;
        if (loaded != nullptr && loaded->GetRawImageData() != nullptr)
            bytes.assign(loaded->GetRawImageData(), loaded->GetRawImageData() + pixels.size());
        if (made != nullptr)
            UnloadAssetBundle(*made, true);
        return bytes;
    };
    const std::vector<WebStreamForgeFile> files = {{"CustomAssetBundle-tex", fileBytes},
                                                   {"CustomAssetBundle-tex.resG", imageBytes}};
    EXPECT_TRUE(loadedPixels(CreateAssetBundleFromWebStream(DecodedStream(files), "tex")) == pixels);
    const EngineString path = m_Folder.Path("tex.bundle");
    ASSERT_TRUE(WriteWebStreamToFile(files, WebStreamForgeOptions(), path));
    EXPECT_TRUE(loadedPixels(CreateAssetBundleFromFile(path)) == pixels);

    LogCapture log;
    // Drops only the last byte of the resource file. The bundle itself is still made, but the
    // texture must come back without pixels, not with a partial image.
    const std::vector<WebStreamForgeFile> cut = {
        {"CustomAssetBundle-tex", fileBytes},
        {"CustomAssetBundle-tex.resG", std::vector<UInt8>(imageBytes.begin(), imageBytes.end() - 1)}};
    EXPECT_TRUE(loadedPixels(CreateAssetBundleFromWebStream(DecodedStream(cut), "cut")).empty());
    EXPECT_NE(log.Text().find("CustomAssetBundle-tex.resG"), std::string::npos) << log.Text();
}
// A bundle written into the download cache by a cache-writing stream loads back from its folder; a second load of
// the same files is refused as a sharing violation, and unloading the bundle unregisters its cache files.
TEST_F(AssetBundleTest, BundleLoadsFromTheDownloadCache)
{
    // Has to be set before the cache manager is first asked for, so that the cache lies in the
    // temporary folder. TearDown destroys the manager, so each case starts with a new one.
    ScopedEnvironmentVariable root("TAVIX_CACHE_ROOT", m_Folder.Path("Cache").c_str());
    CachingManager& cache = CachingManager::Instance();
    cache.GetCurrentCache().WaitForScan();
    const char* url = "http://127.0.0.1/beacon.bundle";
    const std::vector<UInt8> bytes = StreamBytes({{"CustomAssetBundle-cached", WriteBundleFile()}}, true);
    // The non-empty URL and the cache set up above make this stream write its files into the
    // cache, under this URL and version 1.
    TavixWebStream* stream = TAVIX_NEW(TavixWebStream, kMemFile)(url, 1);
    stream->Retain();
    stream->FeedData(bytes.data(), UInt32(bytes.size()), true);
    stream->WaitForCompletion();
    EXPECT_EQ(stream->GetError(), "");
    // Released here and not kept in m_Streams, so the bundle below has to come from the cache
    // folder and not from a stream in memory.
    stream->Release();
    ASSERT_TRUE(cache.IsVersionCached(url, 1));

    // Queues a load of version 1 and drives the preload manager until it is done. The caller gets
    // the operation with a reference and must drop it.
    auto load = [&]
    {
        LoadCachedAssetBundleOperation* operation = cache.QueueLoadCachedBundle(url, 1);
        while (!operation->IsDone())
            PreloadManager::Instance().UpdatePreloading();
        return operation;
    };
    LoadCachedAssetBundleOperation* first = load();
    EXPECT_EQ(first->GetError(), "");
    AssetBundle* bundle = PPtrToAssetBundle(first->GetBundleInstanceID());
    ASSERT_NE(bundle, nullptr);
    EXPECT_NE(bundle->LoadAsset("textures/stone", &kItem), nullptr);
    EXPECT_EQ(bundle->GetCachedVersion(), 1);

    // The first bundle is still loaded, so its file name is taken. The operation completes with ID
    // 0, and the sharing violation flag tells this apart from other failures.
    LoadCachedAssetBundleOperation* second = load();
    EXPECT_EQ(second->GetBundleInstanceID(), 0);
    EXPECT_TRUE(second->HadSharingViolation());
    EXPECT_EQ(second->GetError(), "Cannot load cached AssetBundle. A file of the same name is already loaded from "
                                  "another AssetBundle.");
    second->DropReference();

    UnloadAssetBundle(*bundle, true);
    EXPECT_FALSE(m_Manager->IsFileOpen("CustomAssetBundle-cached"));
    first->DropReference();
    // Nothing was ever cached for this URL, so the load ends with an error about the missing
    // information file.
    LoadCachedAssetBundleOperation* missing = cache.QueueLoadCachedBundle("http://127.0.0.1/other.bundle", 1);
    while (!missing->IsDone())
        PreloadManager::Instance().UpdatePreloading();
    EXPECT_EQ(missing->GetError(), "Could not read __info file.");
    missing->DropReference();
}
} // namespace
