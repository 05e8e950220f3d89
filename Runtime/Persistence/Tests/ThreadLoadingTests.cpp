#include "Runtime/Persistence/PersistentManager.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Testing/TemporaryFolder.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeFixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

// An object whose thread-side awake can be held, so a test sees it half loaded; it counts its awake calls.
class GatedItem : public StoredStandIn<Object, 1010, "GatedItem", kConcreteClass, GatedItem>
{
public:
    GatedItem(MemLabel label, SInt32 creationMode) : StoredStandIn(label, creationMode) { ++s_Made; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_Value);
    }
    void ThreadAwake() override
    {
        s_InThreadAwake.store(true);
        while (s_HoldThreadAwake.load())
            Thread::SleepSeconds(0.001);
        m_ThreadAwoken = true;
    }
    void AwakeObject(AwakeMode awakeMode) override
    {
        m_AwakeMode = awakeMode;
        ++m_AwakeCalls;
    }

    SInt32 m_Value = 0;
    bool m_ThreadAwoken = false;
    SInt32 m_AwakeMode = -1;
    int m_AwakeCalls = 0;
    static inline std::atomic<bool> s_HoldThreadAwake{false};
    static inline std::atomic<bool> s_InThreadAwake{false};
    static inline std::atomic<int> s_Made{0};

protected:
    ~GatedItem() override = default;
};

// An object that looks up the object it links to while it is read, as a script behaviour binds its script.
class LinkingItem : public StoredStandIn<Object, 1011, "LinkingItem", kConcreteClass, LinkingItem>
{
public:
    using StoredStandIn::StoredStandIn;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_Link);
        if constexpr (TransferFunction::IsReading())
            m_Found = FindOrLoadObjectAnyThread(m_Link.GetInstanceID());
    }

    PPtr<Object> m_Link;
    Object* m_Found = nullptr;

protected:
    ~LinkingItem() override = default;
};

namespace
{
// Writes GatedItems with value = local ID * 10 under the given local IDs.
bool WriteGatedItems(const EngineString& path, const std::vector<SInt32>& localIDs)
{
    DataForge forge;
    std::vector<GatedItem*> objects;
    for (SInt32 localID : localIDs)
    {
        auto* item = static_cast<GatedItem*>(
            Object::CreateObjectOfClass(GatedItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        item->m_Value = SInt32(SInt64(localID) * 10 % 1000000);
        forge.AddObject(localID, *item);
        objects.push_back(item);
    }
    const bool written = forge.WriteToFile(path, DataForgeOptions());
    for (GatedItem* item : objects)
        DestroyObjectInstance(item);
    return written;
}

GatedItem* Live(SInt32 instanceID)
{
    return static_cast<GatedItem*>(Object::FindByInstanceID(instanceID));
}

class ThreadLoadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterForgeFixtureClasses, &GatedItem::Register, &LinkingItem::Register});
        SetBaseFolder(m_Folder.Path("").c_str());
        GatedItem::s_HoldThreadAwake.store(false);
        GatedItem::s_InThreadAwake.store(false);
        GatedItem::s_Made.store(0);
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
    }
    void TearDown() override
    {
        m_Manager->IntegrateAllThreadLoadedObjects();
        DestroyObjectsOfClassForTests(Object::kClassID);
        m_Manager.reset();
        SetBaseFolder("");
    }
    int LiveCount() { return Object::FindInstanceIDsOfClass(GatedItem::kClassID, nullptr, false); }

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};

// The same fixture for the tests that run a second thread (named for the ThreadSanitizer run).
class ThreadLoadingThreadTest : public ThreadLoadingTest
{
};

int Occurrences(const std::string& text, const std::string& needle)
{
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

dynamic_array<SInt32> IDs(std::initializer_list<SInt32> values)
{
    dynamic_array<SInt32> ids;
    ids.assign(values.begin(), values.end());
    return ids;
}

TEST_F(ThreadLoadingTest, PreallocatedFileLoadComputesIDsAndStaysInvisibleUntilIntegrated)
{
    ASSERT_TRUE(WriteGatedItems(m_Folder.Path("scene"), {1, 2, 5}));
    m_Manager->ReserveLowInstanceIDs();
    dynamic_array<SInt32> localIDs = IDs({1, 2, 5});
    dynamic_array<SInt32> ids;
    LoadProgress progress;
    progress.total = 3;
    ASSERT_EQ(m_Manager->LoadFileCompletelyThreaded("scene", localIDs, ids, 3, true, progress), 0);

    const SInt32 base = 10002;
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], base + 2);
    EXPECT_EQ(ids[1], base + 4);
    EXPECT_EQ(ids[2], base + 10);
    EXPECT_EQ(m_Manager->GetRemapper().GetInstanceIDCounter(), base + 10);
    for (SInt32 id : ids)
    {
        EXPECT_EQ(Live(id), nullptr);
        ASSERT_NE(m_Manager->FindThreadLoadedObject(id), nullptr);
        EXPECT_TRUE(static_cast<GatedItem*>(m_Manager->FindThreadLoadedObject(id))->m_ThreadAwoken);
        SerializedObjectKey key;
        EXPECT_FALSE(m_Manager->GetRemapper().InstanceIDToKey(id, key));
    }

    m_Manager->IntegrateAllThreadLoadedObjects();
    EXPECT_FALSE(m_Manager->HasThreadLoadedObjects());
    for (int i = 0; i < 3; ++i)
    {
        GatedItem* item = Live(ids[i]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->m_Value, localIDs[i] * 10);
        EXPECT_EQ(item->m_AwakeMode, 3);
        // Scene objects are not the file's: destroying them must not touch it.
        EXPECT_FALSE(item->IsPersistent());
    }
    // The next file ID comes after the range.
    EXPECT_EQ(m_Manager->GetInstanceIDFromPathAndLocalID("other", 1), base + 12);
}

// Local IDs come from the file: those that would fall outside the range, or wrap the counter, are refused.
TEST_F(ThreadLoadingTest, PreallocatedLoadRefusesLocalIDsOutsideTheRange)
{
    ASSERT_TRUE(WriteGatedItems(m_Folder.Path("scene"), {-4, 0, 3}));
    {
        LogCapture log;
        dynamic_array<SInt32> localIDs = IDs({-4, 0, 3});
        dynamic_array<SInt32> ids;
        LoadProgress progress;
        ASSERT_EQ(m_Manager->LoadFileCompletelyThreaded("scene", localIDs, ids, 3, true, progress), 0);
        EXPECT_EQ(ids[0], 0);
        EXPECT_EQ(ids[1], 0);
        EXPECT_EQ(ids[2], 2 + 6);
        EXPECT_EQ(Occurrences(log.Text(), "need a positive local ID"), 2);
        m_Manager->IntegrateAllThreadLoadedObjects();
        EXPECT_EQ(LiveCount(), 1);
    }
    {
        LogCapture log;
        const SInt32 huge = std::numeric_limits<SInt32>::max() / 2;
        ASSERT_TRUE(WriteGatedItems(m_Folder.Path("huge"), {1, huge}));
        dynamic_array<SInt32> localIDs = IDs({1, huge});
        dynamic_array<SInt32> ids;
        LoadProgress progress;
        const SInt32 counter = m_Manager->GetRemapper().GetInstanceIDCounter();
        EXPECT_EQ(m_Manager->LoadFileCompletelyThreaded("huge", localIDs, ids, 2, true, progress), 1);
        EXPECT_EQ(Occurrences(log.Text(), "leave no room for instance IDs"), 1);
        EXPECT_EQ(m_Manager->GetRemapper().GetInstanceIDCounter(), counter);
        EXPECT_FALSE(m_Manager->HasThreadLoadedObjects());
    }
}

TEST_F(ThreadLoadingTest, ListLoadSkipsLiveAndUnknownIDsAndCountsEveryStep)
{
    ASSERT_TRUE(WriteGatedItems(m_Folder.Path("assets"), {1, 2}));
    const SInt32 first = m_Manager->GetInstanceIDFromPathAndLocalID("assets", 1);
    const SInt32 second = m_Manager->GetInstanceIDFromPathAndLocalID("assets", 2);
    ASSERT_NE(PPtr<GatedItem>(first).Get(), nullptr);

    std::atomic<float> value{0.0f};
    LoadProgress progress;
    progress.target = &value;
    progress.scale = 0.5f;
    progress.total = 4;
    const SInt32 ids[] = {first, 0, 999998, second};
    m_Manager->LoadObjectsThreaded(ids, 4, progress);
    EXPECT_FLOAT_EQ(value.load(), 0.5f);
    EXPECT_EQ(m_Manager->FindThreadLoadedObject(first), nullptr);
    EXPECT_NE(m_Manager->FindThreadLoadedObject(second), nullptr);
    // A persistent list object is the file's, unlike a scene object.
    EXPECT_TRUE(m_Manager->FindThreadLoadedObject(second)->IsPersistent());

    // Nothing to count still reports a finished load.
    LoadProgress empty;
    empty.target = &value;
    empty.scale = 0.9f;
    empty.Step();
    EXPECT_FLOAT_EQ(value.load(), 1.0f);
}

// The loading thread stands still inside an object's thread-side awake while the main thread asks for it.
TEST_F(ThreadLoadingThreadTest, AHalfLoadedObjectIsRefusedUntilItsThreadAwakeIsDone)
{
    PlayerPersistentManager& manager = *m_Manager;
    ASSERT_TRUE(WriteGatedItems(m_Folder.Path("assets"), {1}));
    const SInt32 id = manager.GetInstanceIDFromPathAndLocalID("assets", 1);

    GatedItem::s_HoldThreadAwake.store(true);
    std::thread loader([&] { manager.ReadObjectByInstanceID(id); });
    while (!GatedItem::s_InThreadAwake.load())
        Thread::SleepSeconds(0.001);
    {
        LogCapture log;
        EXPECT_EQ(manager.ActivateThreadedObject(id), nullptr);
        EXPECT_EQ(Occurrences(log.Text(), "Activating object that has not been fully thread loaded."), 1);
    }
    GatedItem::s_HoldThreadAwake.store(false);
    loader.join();

    // The main thread's own request now takes the listed object out and integrates it.
    GatedItem* item = PPtr<GatedItem>(id).Get();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->m_ThreadAwoken);
    EXPECT_EQ(item->m_AwakeMode, 3);
    EXPECT_FALSE(manager.HasThreadLoadedObjects());
}

// While a load waits for integration, each frame integrates within its budget, at least one object per call.
TEST_F(ThreadLoadingThreadTest, FrameIntegrationTakesOneObjectPerCallWithNoBudget)
{
    PlayerPersistentManager& manager = *m_Manager;
    ASSERT_TRUE(WriteGatedItems(m_Folder.Path("assets"), {1, 2, 3, 4}));

    // Not asked for: nothing is integrated.
    dynamic_array<SInt32> localIDs;
    dynamic_array<SInt32> ids;
    LoadProgress progress;
    ASSERT_EQ(manager.LoadFileCompletelyThreaded("assets", localIDs, ids, -1, false, progress), 0);
    EXPECT_EQ(progress.total, 4.0f);
    manager.FinishThreadLoadedObjects(1.0f);
    EXPECT_EQ(LiveCount(), 0);
    EXPECT_FALSE(manager.HasObjectsAwaitingIntegration());

    // The integrator hears of the request only once it stands, so its first call after the wake has work.
    Semaphore integrator(1);
    std::thread loader([&] { manager.WaitForIntegration(&integrator); });
    integrator.WaitForSignal();
    EXPECT_TRUE(manager.HasObjectsAwaitingIntegration());
    for (int expected = 1; expected <= 4; ++expected)
    {
        manager.FinishThreadLoadedObjects(0.0f);
        EXPECT_EQ(LiveCount(), expected);
    }
    loader.join();
    EXPECT_FALSE(manager.HasThreadLoadedObjects());
    EXPECT_FALSE(manager.HasObjectsAwaitingIntegration());
}

// A loading thread reads a whole file while the main thread integrates with small budgets and asks for random
// objects: every object ends up live exactly once, awoken once, and nothing deadlocks.
TEST_F(ThreadLoadingThreadTest, MainThreadRequestsDuringAThreadedLoadGiveEachObjectOnce)
{
    PlayerPersistentManager& manager = *m_Manager;
    constexpr int kCount = 300;
    std::vector<SInt32> localIDs;
    for (int i = 1; i <= kCount; ++i)
        localIDs.push_back(i);
    ASSERT_TRUE(WriteGatedItems(m_Folder.Path("assets"), localIDs));
    std::vector<SInt32> ids;
    for (SInt32 localID : localIDs)
        ids.push_back(manager.GetInstanceIDFromPathAndLocalID("assets", localID));

    std::atomic<bool> done{false};
    std::thread loader(
        [&]
        {
            dynamic_array<SInt32> all;
            dynamic_array<SInt32> used;
            LoadProgress progress;
            manager.LoadFileCompletelyThreaded("assets", all, used, -1, false, progress);
            manager.WaitForIntegration();
            done.store(true);
        });
    std::mt19937 random(7);
    while (!done.load())
    {
        manager.FinishThreadLoadedObjects(0.0005f);
        GatedItem* item = PPtr<GatedItem>(ids[random() % kCount]).Get();
        ASSERT_NE(item, nullptr);
    }
    loader.join();
    EXPECT_EQ(LiveCount(), kCount);
    for (SInt32 id : ids)
    {
        ASSERT_NE(Live(id), nullptr);
        EXPECT_EQ(Live(id)->m_AwakeCalls, 1);
    }
}
// A file stores an object before the one it looks up while it is read. The look-up reads the later object at once;
// the load must then take it as read, on the loading thread (where it waits in the list) as on the main thread
// (where it is live already), or a second, unregistered copy is made and leaked.
TEST_F(ThreadLoadingThreadTest, AnObjectLookedUpByAnEarlierOneOfItsLoadIsReadOnce)
{
    PlayerPersistentManager& manager = *m_Manager;
    {
        DataForge forge;
        auto* target = static_cast<GatedItem*>(
            Object::CreateObjectOfClass(GatedItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        target->m_Value = 7;
        auto* linking = static_cast<LinkingItem*>(
            Object::CreateObjectOfClass(LinkingItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        linking->m_Link = PPtr<Object>(target);
        forge.AddObject(1, *linking);
        forge.AddObject(2, *target);
        ASSERT_TRUE(forge.WriteToFile(m_Folder.Path("scene"), DataForgeOptions()));
        DestroyObjectInstance(linking);
        DestroyObjectInstance(target);
    }
    enum Load
    {
        kPreallocatedFile,
        kFile,
        kList
    };
    for (Load load : {kPreallocatedFile, kFile, kList})
    {
        for (bool onWorker : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "load " << int(load) << (onWorker ? " on a worker" : " on this thread"));
            GatedItem::s_Made.store(0);
            dynamic_array<SInt32> localIDs = IDs({1, 2});
            dynamic_array<SInt32> ids;
            if (load == kList)
                ids = IDs({manager.GetInstanceIDFromPathAndLocalID("scene", 1),
                           manager.GetInstanceIDFromPathAndLocalID("scene", 2)});
            auto run = [&]
            {
                LoadProgress progress;
                if (load == kList)
                    manager.LoadObjectsThreaded(ids.data(), 2, progress);
                else
                    manager.LoadFileCompletelyThreaded("scene", localIDs, ids, 2, load == kPreallocatedFile, progress);
            };
            if (onWorker)
                std::thread(run).join();
            else
                run();
            manager.IntegrateAllThreadLoadedObjects();

            ASSERT_EQ(ids.size(), 2u);
            auto* linking = static_cast<LinkingItem*>(Object::FindByInstanceID(ids[0]));
            GatedItem* target = Live(ids[1]);
            ASSERT_NE(linking, nullptr);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(linking->m_Found, target);
            EXPECT_EQ(GatedItem::s_Made.load(), 1);
            EXPECT_EQ(target->m_AwakeCalls, 1);
            EXPECT_EQ(target->m_Value, 7);
            // The looked-up object belongs to its file exactly as its neighbours do.
            EXPECT_EQ(target->IsPersistent(), linking->IsPersistent());

            // Destroying the file's own objects marks them destroyed in the open file: close it for the next round.
            DestroyObjectsOfClassForTests(Object::kClassID);
            manager.ForgetInstanceIDsOfFile("scene");
            manager.UnloadStream("scene");
        }
    }
}

TEST_F(ThreadLoadingThreadTest, ObjectsThatAskForThemselvesWhileReadAreReadOnce)
{
    // 1 names itself; 2 and 3 name each other. Each lookup of an object still being read gives nothing instead of
    // reading it again (which recursed until the stack ran out).
    PlayerPersistentManager& manager = *m_Manager;
    {
        DataForge forge;
        std::vector<LinkingItem*> items;
        for (SInt32 localID : {1, 2, 3})
        {
            items.push_back(static_cast<LinkingItem*>(
                Object::CreateObjectOfClass(LinkingItem::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
            forge.AddObject(localID, *items.back());
        }
        items[0]->m_Link = PPtr<Object>(items[0]);
        items[1]->m_Link = PPtr<Object>(items[2]);
        items[2]->m_Link = PPtr<Object>(items[1]);
        ASSERT_TRUE(forge.WriteToFile(m_Folder.Path("scene"), DataForgeOptions()));
        for (LinkingItem* item : items)
            DestroyObjectInstance(item);
    }
    for (bool preallocate : {true, false})
    {
        SCOPED_TRACE(preallocate ? "preallocated" : "mapped");
        dynamic_array<SInt32> localIDs = IDs({1, 2, 3});
        dynamic_array<SInt32> ids;
        std::thread(
            [&]
            {
                LoadProgress progress;
                manager.LoadFileCompletelyThreaded("scene", localIDs, ids, 3, preallocate, progress);
            })
            .join();
        manager.IntegrateAllThreadLoadedObjects();

        ASSERT_EQ(ids.size(), 3u);
        auto item = [&](int i) { return static_cast<LinkingItem*>(Object::FindByInstanceID(ids[i])); };
        ASSERT_NE(item(0), nullptr);
        ASSERT_NE(item(1), nullptr);
        ASSERT_NE(item(2), nullptr);
        EXPECT_EQ(item(0)->m_Found, nullptr);
        EXPECT_EQ(item(1)->m_Found, item(2));
        EXPECT_EQ(item(2)->m_Found, nullptr);
        EXPECT_EQ(Object::FindInstanceIDsOfClass(LinkingItem::kClassID, nullptr, false), 3);

        DestroyObjectsOfClassForTests(Object::kClassID);
        manager.ForgetInstanceIDsOfFile("scene");
        manager.UnloadStream("scene");
    }
}
} // namespace
