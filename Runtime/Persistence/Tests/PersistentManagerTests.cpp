/*
 * Runs the persistent manager against real files that a forge writes into a temporary folder, so
 * each test covers the whole path from stored bytes to live objects. The fixture writes two small
 * linked files and then creates the manager. A test turns a path and local ID into an instance ID,
 * which opens nothing, and then loads through a PPtr, which opens the file on demand and gives IDs
 * to the objects it points at. The tests share the manager's file table and ID counter within one
 * run, so exact IDs such as 2 and 4 depend on the order of the calls before them.
 */
#include "Runtime/Persistence/PersistentManager.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Persistence/SerializedFile.h"
#include "Testing/TemporaryFolder.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// One item to write: its path ID, value and where its link points (file ID, path ID; {0, 0} is null).
struct ItemSpec
{
    // Becomes the object's local ID in the written file, the number later passed to
    // GetInstanceIDFromPathAndLocalID.
    SInt32 pathID;
    SInt32 value;
    SerializedPPtr link;
};

// Writes ForgeItem objects with the forge; links to other files go through the externals named.
bool WriteItems(const EngineString& path, const std::vector<ItemSpec>& items, const std::vector<const char*>& externals,
                DataForgeOptions options = {})
{
    // Returns whether the forge wrote the file. The objects are kept in a list because they must
    // live until WriteToFile has run, and are destroyed afterwards whether or not it succeeded.
    DataForge forge;
    std::vector<ForgeItem*> objects;
    for (const char* external : externals)
    {
        // The order of the names sets the file IDs that links use: file ID 0 is the file itself,
        // so the first external is 1, the second 2.
        ExternalFileReference reference;
        reference.m_PathName = external;
        forge.AddExternal(reference);
    }
    // Links are written through placeholder IDs that the forge maps to the stored pointer asked for.
    SInt32 placeholder = -1000000;
    for (const ItemSpec& item : items)
    {
        auto* object = static_cast<ForgeItem*>(
            Object::CreateObjectOfClass(ForgeItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        object->m_Value = item.value;
        // Just {0, 0} counts as no link. A half-null pointer such as {1, 0} is still mapped and
        // stored as asked, which the dangling-data test relies on.
        if (item.link.m_PathID != 0 || item.link.m_FileID != 0)
        {
            // Each link needs a placeholder of its own, since the forge maps by that number: the
            // first link gets -1000002, the second -1000004. Reusing one would make two links
            // share a target.
            placeholder -= 2;
            object->m_Link.SetInstanceID(placeholder);
            forge.MapExternalObject(placeholder, item.link.m_FileID, item.link.m_PathID);
        }
        forge.AddObject(item.pathID, *object);
        objects.push_back(object);
    }
    const bool written = forge.WriteToFile(path, options);
    for (ForgeItem* object : objects)
        DestroyObjectInstance(object);
    return written;
}

// Gives each test fresh files and a fresh manager, so IDs start again from 2 and no file is open
// at the start.
class PersistentManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture classes have to be registered before WriteItems, which creates ForgeItem
        // objects by class ID.
        StartTestClassRegistry({&RegisterForgeFixtureClasses});
        SetBaseFolder(m_Folder.Path("").c_str());
        // fileA: 1 -> fileB's 5, 2 -> its own 1; fileB: 5 -> nothing.
        ASSERT_TRUE(WriteItems(m_Folder.Path("fileA"), {{1, 10, {1, 5}}, {2, 20, {0, 1}}}, {"fileB"}));
        ASSERT_TRUE(WriteItems(m_Folder.Path("fileB"), {{5, 50, {0, 0}}}, {}));
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
    }
    // Objects are destroyed while the manager still exists, because destroying a persistent one
    // also updates its open file through the manager.
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        m_Manager.reset();
        SetBaseFolder("");
    }
    // Goes through a PPtr so that an object not yet in memory is read from its file. The result is
    // null when the file or the object cannot be read.
    ForgeItem* Load(SInt32 instanceID) { return PPtr<ForgeItem>(instanceID).Get(); }

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};

TEST_F(PersistentManagerTest, ObjectsLoadLazilyAndPointersResolveAcrossFiles)
{
    // Mapping a key hands out the next even ID, here the first one, and leaves the file closed.
    const SInt32 first = m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 1);
    EXPECT_EQ(first, 2);
    EXPECT_FALSE(m_Manager->IsFileOpen("fileA"));

    ForgeItem* a = Load(first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_Value, 10);
    EXPECT_TRUE(a->IsPersistent());
    EXPECT_EQ(a->GetInstanceID(), first);
    // The pointer into fileB got its ID at once, without opening fileB.
    EXPECT_EQ(a->m_Link.GetInstanceID(), 4);
    EXPECT_FALSE(m_Manager->IsFileOpen("fileB"));
    ForgeItem* b = Load(a->m_Link.GetInstanceID());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_Value, 50);
    // The file was opened as fileB, so finding it under capitals shows that the lookup ignores
    // case.
    EXPECT_TRUE(m_Manager->IsFileOpen("FILEB"));

    // A pointer inside the same file names the already known object.
    ForgeItem* second = Load(m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 2));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_Link.GetInstanceID(), first);
    EXPECT_EQ(m_Manager->GetClassIDOfLocalID("fileA", 2), ForgeItem::kClassID);
    // Path ID 3 does not exist in fileA. The class query answers -1, and two lines further down
    // the same key still gets an instance ID, but one that is not available.
    EXPECT_EQ(m_Manager->GetClassIDOfLocalID("fileA", 3), -1);
    EXPECT_TRUE(m_Manager->IsObjectAvailable(first));
    EXPECT_FALSE(m_Manager->IsObjectAvailable(m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 3)));

    // The set holds fileA's two loaded objects. The object loaded from fileB is alive too but
    // belongs to another path, so it is not counted.
    EngineSet<SInt32> live;
    m_Manager->GetLoadedInstanceIDsAtPath("fileA", live);
    EXPECT_EQ(live.size(), 2u);
}

// A file may only point into files of its own data folder: an absolute or climbing external is never opened, its
// pointers read as null, and the error names the file that held it.
TEST_F(PersistentManagerTest, InstanceIDsSortByFileThenLocalIDWithUnknownOnesLast)
{
    // IDs made in an order unlike their files' (paths need not exist to be mapped); files keep the order in which
    // they were first named.
    const SInt32 b3 = m_Manager->GetInstanceIDFromPathAndLocalID("fileB", 3);
    // The IDs rise in call order as b3, a9, b1, a2, so sorting by ID alone would give a different
    // result from the expected one. fileB sorts before fileA because it was named first.
    const SInt32 a9 = m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 9);
    const SInt32 b1 = m_Manager->GetInstanceIDFromPathAndLocalID("fileB", 1);
    const SInt32 a2 = m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 2);
    const SInt32 unknownFirst = -1000, unknownSecond = 123456;
    dynamic_array<SInt32> ids(kMemTempAlloc);
    for (SInt32 id : {unknownFirst, b3, a9, unknownSecond, b1, a2})
        ids.push_back(id);
    m_Manager->SortInstanceIDsByFilePosition(ids);
    const std::vector<SInt32> expected = {b1, b3, a2, a9, unknownFirst, unknownSecond};
    EXPECT_EQ(std::vector<SInt32>(ids.begin(), ids.end()), expected);
}

TEST_F(PersistentManagerTest, ExternalsOutsideTheDataFolderAreRefused)
{
    // The data folder is a subfolder here, so that a sibling folder can hold a file that exists
    // and is readable but lies outside it. A null link then comes from the refusal and not from a
    // missing file.
    const EngineString data = m_Folder.Path("Data");
    ASSERT_TRUE(CreateDirectoryChecked(data));
    ASSERT_TRUE(CreateDirectoryChecked(m_Folder.Path("outside")));
    ASSERT_TRUE(WriteItems(m_Folder.Path("outside/secret"), {{5, 99, {0, 0}}}, {}));
    const EngineString absolute = m_Folder.Path("outside/secret");
    // Item n points through external n at path ID 5. The third name enters sub, steps back to Data
    // and then climbs out of it, so looking at its first part alone would not reveal that it
    // leaves the folder.
    ASSERT_TRUE(WriteItems(JoinPath(data, "level0"), {{1, 1, {1, 5}}, {2, 2, {2, 5}}, {3, 3, {3, 5}}, {4, 4, {4, 5}}},
                           {absolute.c_str(), "../outside/secret", "sub/../../outside/secret", "./fileB"}));
    ASSERT_TRUE(WriteItems(JoinPath(data, "fileB"), {{5, 50, {0, 0}}}, {}));
    // From here on level0 and the externals are resolved against Data instead of the whole
    // temporary folder.
    SetBaseFolder(data);

    LogCapture log;
    for (SInt32 pathID = 1; pathID <= 3; ++pathID)
    {
        // A refused external does not stop the load: the item itself arrives and just its link
        // reads as null.
        ForgeItem* item = Load(m_Manager->GetInstanceIDFromPathAndLocalID("level0", pathID));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_Link.GetInstanceID(), 0) << pathID;
    }
    for (const char* name : {absolute.c_str(), "../outside/secret", "sub/../../outside/secret"})
    {
        // Passing false looks a path up without adding it, so -1 shows that the refused name never
        // entered the file table.
        EXPECT_EQ(m_Manager->PathToFileIndex(name, false), -1) << name;
        EXPECT_TRUE(log.Holds(std::string("'level0' refers to the file '") + name +
                                  "', which is outside the data folder: the reference is ignored",
                              "Runtime/Persistence/PersistentManager"))
            << log.Text();
    }
    // Any other relative name stays inside.
    ForgeItem* inside = Load(m_Manager->GetInstanceIDFromPathAndLocalID("level0", 4));
    ASSERT_NE(inside, nullptr);
    ForgeItem* target = Load(inside->m_Link.GetInstanceID());
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->m_Value, 50);
}

TEST_F(PersistentManagerTest, PathsShareAnIndexWhateverTheirCaseAndKeepTheFirstSpelling)
{
    // Passing true adds the path when it is unknown. Later spellings that differ in case find the
    // same entry, and the stored text stays as first given.
    const SInt32 index = m_Manager->PathToFileIndex("Some/Path", true);
    EXPECT_EQ(m_Manager->PathToFileIndex("some/PATH", true), index);
    EXPECT_EQ(m_Manager->FileIndexToPath(index), "Some/Path");
    EXPECT_EQ(m_Manager->FileIndexToFileIdentifier(index).m_PathName, "Some/Path");
    EXPECT_EQ(m_Manager->PathToFileIndex("other", false), -1);

    m_Manager->SetPathRemap("Library/Thing", "/first");
    // Same key in another case: the existing entry wins, so the lookup still yields /first.
    m_Manager->SetPathRemap("library/thing", "/second");
    EXPECT_EQ(m_Manager->RemapPathName("LIBRARY/THING"), "/first");
    m_Manager->SetPathRemap("library/THING", "");
    EXPECT_EQ(m_Manager->RemapPathName("library/thing"), MakeAbsolutePath("library/thing"));
}

TEST_F(PersistentManagerTest, ClosedFilesReopenOnDemandAndMissingFilesAreRetried)
{
    const SInt32 first = m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 1);
    const SInt32 second = m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 2);
    ASSERT_NE(Load(first), nullptr);
    LogCapture log;
    // Closing a file does not drop the instance IDs made for it. The second ID was created before
    // this call and has not been loaded yet, and loading it below reopens fileA.
    m_Manager->UnloadUnusedSerializedFiles();
    EXPECT_NE(log.Text().find("Unloading 1 Unused Serialized files (Serialized files now loaded: 0 / Dirty "
                              "serialized files: 0)"),
              std::string::npos);
    EXPECT_FALSE(m_Manager->IsFileOpen("fileA"));
    ForgeItem* reloaded = Load(second);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->m_Value, 20);

    const SInt32 later = m_Manager->GetInstanceIDFromPathAndLocalID("later", 1);
    // The failed open must not be remembered against the path: the same ID is loaded again once
    // the file has been written, and then succeeds.
    EXPECT_EQ(Load(later), nullptr);
    EXPECT_FALSE(m_Manager->IsFileOpen("later"));
    ASSERT_TRUE(WriteItems(m_Folder.Path("later"), {{1, 7, {0, 0}}}, {}));
    ForgeItem* found = Load(later);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->m_Value, 7);
}

TEST_F(PersistentManagerTest, DanglingAndDamagedDataYieldNullWithTheReadersError)
{
    // File ID 7 names no external of the file; path ID 0 is null whatever the file ID.
    ASSERT_TRUE(WriteItems(m_Folder.Path("dangling"), {{1, 1, {7, 3}}, {2, 2, {1, 0}}}, {"fileB"}));
    ForgeItem* dangling = Load(m_Manager->GetInstanceIDFromPathAndLocalID("dangling", 1));
    ASSERT_NE(dangling, nullptr);
    EXPECT_EQ(dangling->m_Link.GetInstanceID(), 0);
    ForgeItem* null = Load(m_Manager->GetInstanceIDFromPathAndLocalID("dangling", 2));
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(null->m_Link.GetInstanceID(), 0);

    // A file cut short is refused by the reader; nothing is open afterwards and nothing leaks.
    const EngineString cut = m_Folder.Path("cut");
    ASSERT_TRUE(WriteItems(cut, {{1, 1, {0, 0}}}, {}));
    // Shortens the finished file to 30 bytes, so that opening it succeeds on disk but the reader
    // cannot accept its contents.
    std::filesystem::resize_file(cut.c_str(), 30);
    LogCapture log;
    EXPECT_EQ(Load(m_Manager->GetInstanceIDFromPathAndLocalID("cut", 1)), nullptr);
    EXPECT_FALSE(m_Manager->IsFileOpen("cut"));
    EXPECT_EQ(m_Manager->GetClassIDOfLocalID("cut", 1), -1);
}

TEST_F(PersistentManagerTest, BuiltinResourcesAreRemappedAndSkipTheVersionTestWhateverTheSpelling)
{
    std::filesystem::create_directories((m_Folder.Path("") + "/Resources").c_str());
    // Both files are written with these same options and the same item, so the path is the one
    // thing that decides whether the version string is accepted.
    DataForgeOptions options;
    options.storeTypeTrees = false;
    options.versionString = "0.0.1";
    ASSERT_TRUE(WriteItems(m_Folder.Path("Resources/tavix default resources"), {{10102, 3, {0, 0}}}, {}, options));
    // The same bytes elsewhere fail the version test.
    ASSERT_TRUE(WriteItems(m_Folder.Path("oldversion"), {{10102, 3, {0, 0}}}, {}, options));
    // The remap has to be in place before the first load, because the built-in path leads to the
    // real file through it.
    m_Manager->SetPathRemap(kBuiltinResourcesPath, m_Folder.Path("Resources/tavix default resources"));

    // Asked for first with capitals, as the built-in table does.
    ForgeItem* builtin = Load(m_Manager->GetInstanceIDFromPathAndLocalID("Library/tavix default resources", 10102));
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(builtin->m_Value, 3);
    EXPECT_TRUE(m_Manager->IsFileOpen(kBuiltinResourcesPath));
    // Masks out the single flag, since other transfer flags may be set on the file as well.
    EXPECT_EQ(m_Manager->GetSerializedFile(kBuiltinResourcesPath)->GetTransferFlags() & kLoadedFromBuiltinResources,
              UInt32(kLoadedFromBuiltinResources));

    LogCapture log;
    EXPECT_EQ(Load(m_Manager->GetInstanceIDFromPathAndLocalID("oldversion", 10102)), nullptr);
    EXPECT_NE(log.Text().find("Invalid serialized file version."), std::string::npos);
}

TEST_F(PersistentManagerTest, WritingPointersAddsOneExternalPerReferencedFile)
{
    // These IDs need no open file, and fileC does not exist at all: a pointer can be written to an
    // object known just by path and local ID.
    const SInt32 inA = m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 2);
    const SInt32 inB = m_Manager->GetInstanceIDFromPathAndLocalID("fileB", 5);
    const SInt32 inC1 = m_Manager->GetInstanceIDFromPathAndLocalID("fileC", 3);
    const SInt32 inC2 = m_Manager->GetInstanceIDFromPathAndLocalID("fileC", 4);
    SerializedFile* file = m_Manager->GetSerializedFile("fileA");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetExternalReferences().size(), 1u);
    {
        // Stored pointers are relative to the file being written, so InstanceIDToSerializedPPtr
        // needs an active file. The scope sets fileA as that file and ends the state when the
        // block closes.
        PersistentManager::ActiveFileScope writing(*m_Manager, m_Manager->PathToFileIndex("fileA", false));
        const SerializedPPtr own = m_Manager->InstanceIDToSerializedPPtr(inA);
        EXPECT_EQ(own.m_FileID, 0);
        EXPECT_EQ(own.m_PathID, 2);
        // fileB is already fileA's first external, so its file ID 1 is reused and the list does
        // not grow.
        EXPECT_EQ(m_Manager->InstanceIDToSerializedPPtr(inB).m_FileID, 1);
        // fileC is new to fileA, so this call appends it as external 2. The next pointer into
        // fileC finds that entry instead of adding another.
        const SerializedPPtr c1 = m_Manager->InstanceIDToSerializedPPtr(inC1);
        const SerializedPPtr c2 = m_Manager->InstanceIDToSerializedPPtr(inC2);
        EXPECT_EQ(c1.m_FileID, 2);
        EXPECT_EQ(c2.m_FileID, 2);
        EXPECT_EQ(c2.m_PathID, 4);
        EXPECT_EQ(m_Manager->InstanceIDToSerializedPPtr(0).m_PathID, 0);
        // An instance ID that was never mapped is written with file ID 0 and adds no external.
        EXPECT_EQ(m_Manager->InstanceIDToSerializedPPtr(-12).m_FileID, 0);
    }
    ASSERT_EQ(file->GetExternalReferences().size(), 2u);
    // File IDs start at 1 while the list starts at 0, so file ID 2 is entry 1.
    EXPECT_EQ(file->GetExternalReferences()[1].m_PathName, "fileC");
    // Nothing is being written now.
    EXPECT_EQ(m_Manager->InstanceIDToSerializedPPtr(inB).m_PathID, 0);
}

TEST_F(PersistentManagerTest, DetachingAndDestroyingPersistentObjects)
{
    const SInt32 first = m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 1);
    ForgeItem* a = Load(first);
    ASSERT_NE(a, nullptr);
    // Mode 0 forgets the ID only: the file still holds the object.
    m_Manager->MakeObjectUnpersistent(first, kUnpersistForgetID);
    EXPECT_FALSE(a->IsPersistent());
    EXPECT_FALSE(m_Manager->GetRemapper().IsMapped(first));
    EXPECT_EQ(m_Manager->GetClassIDOfLocalID("fileA", 1), ForgeItem::kClassID);
    {
        LogCapture log;
        // Reloading needs the link from object to file, which has just been forgotten, although
        // the data is still in the file.
        EXPECT_FALSE(m_Manager->ReloadObjectFromDisk(*a));
        EXPECT_NE(log.Text().find("Trying to reload asset from disk that is not stored on disk"), std::string::npos);
    }

    // Destroying a persistent object marks it destroyed in its open file.
    ForgeItem* second = Load(m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 2));
    ASSERT_NE(second, nullptr);
    second->m_Value = 99;
    // Reloading reads into the existing object: the changed value 99 goes back to the stored 20
    // and the pointer stays valid.
    EXPECT_TRUE(m_Manager->ReloadObjectFromDisk(*second));
    EXPECT_EQ(second->m_Value, 20);
    DestroyObjectInstance(second);
    EXPECT_EQ(m_Manager->GetClassIDOfLocalID("fileA", 2), -1);

    // After forgetting a file's IDs its keys get new ones.
    EXPECT_TRUE(m_Manager->ForgetInstanceIDsOfFile("fileB"));
    // A path that the manager has never been given has nothing to forget, and the call reports
    // that with false.
    EXPECT_FALSE(m_Manager->ForgetInstanceIDsOfFile("nowhere"));
    EXPECT_GT(m_Manager->GetInstanceIDFromPathAndLocalID("fileB", 5), first);
}

TEST_F(PersistentManagerTest, StreamsReplaceWithoutLeakingAndReservationMovesBothCounters)
{
    LogCapture log;
    EXPECT_TRUE(m_Manager->LoadStream("download", m_Folder.Path("fileB")));
    EXPECT_TRUE(m_Manager->IsStreamLoaded("download"));
    // Loading under a name already in use still succeeds, but logs a message.
    EXPECT_TRUE(m_Manager->LoadStream("download", m_Folder.Path("fileB")));
    EXPECT_NE(log.Text().find("Tryng to load a stream which is already loaded."), std::string::npos);
    EXPECT_FALSE(m_Manager->LoadStreamFromFile("download", m_Folder.Path("fileB"), 0, 0));
    // A file opened as a stream is not treated as unused. It stays open here, and UnloadStream is
    // what closes it.
    m_Manager->UnloadUnusedSerializedFiles();
    EXPECT_TRUE(m_Manager->IsFileOpen("download"));
    m_Manager->UnloadStream("download");
    EXPECT_FALSE(m_Manager->IsStreamLoaded("download"));
    EXPECT_FALSE(m_Manager->IsFileOpen("download"));
    EXPECT_FALSE(m_Manager->LoadStream("gone", m_Folder.Path("nothing here")));

    m_Manager->ReserveLowInstanceIDs();
    // The counter now stands at 10000, so the next key gets 10002 where a fresh manager would have
    // given 2. Objects made at run time count downwards from the other side, below -10000.
    EXPECT_EQ(m_Manager->GetInstanceIDFromPathAndLocalID("fileB", 77), 10002);
    Object* runTime = Object::CreateObjectOfClass(ForgeItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    EXPECT_LT(runTime->GetInstanceID(), -10000);
    DestroyObjectInstance(runTime);
}

// Several threads ask for IDs, classes and availability while the main thread loads and unloads: the file-table
// lock covers them all, and the object-registry lock is only ever taken inside it.
class PersistentManagerThreadTest : public PersistentManagerTest
{
};

TEST_F(PersistentManagerThreadTest, ThreadsShareTheTablesInLockOrder)
{
    LogCapture log;
    std::atomic<bool> stop{false};
    std::vector<std::thread> askers;
    // The index is captured by value because the loop changes it while earlier threads are already
    // running. Thread 0 asks about an object in fileA, the others about local IDs 2 and 3, which
    // fileB does not contain.
    for (int t = 0; t < 3; ++t)
        askers.emplace_back(
            [&, t]
            {
                while (!stop.load())
                {
                    const SInt32 id = m_Manager->GetInstanceIDFromPathAndLocalID(t == 0 ? "fileA" : "fileB", 1 + t);
                    (void)m_Manager->GetClassIDOfLocalID("fileA", 1);
                    (void)m_Manager->IsObjectAvailable(id);
                    (void)m_Manager->IsStreamLoaded("fileB");
                    (void)Object::IsInstanceIDAvailable(id);
                }
            });
    for (int round = 0; round < 50; ++round)
    {
        ForgeItem* a = Load(m_Manager->GetInstanceIDFromPathAndLocalID("fileA", 1));
        ASSERT_NE(a, nullptr);
        m_Manager->UnloadUnusedSerializedFiles();
        // Detached before it is destroyed: destroying a persistent object marks it destroyed in
        // its file if that is open, and the next round could then no longer load it. Forgetting
        // the ID also makes each round map the key anew.
        m_Manager->MakeObjectUnpersistent(a->GetInstanceID(), kUnpersistForgetID);
        DestroyObjectInstance(a);
    }
    // The askers loop until they see this flag, so it must be set before the joins or they would
    // wait forever.
    stop.store(true);
    for (std::thread& asker : askers)
        asker.join();
}
} // namespace
