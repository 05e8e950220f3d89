#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"

#include <atomic>
#include <thread>

using namespace objecttest;

// The main thread finds objects without the lock while another thread creates and destroys objects by the
// thousand, which grows and shrinks the map under the reader. Under ThreadSanitizer this shows there is no race;
// everywhere it shows that a reader never loses an object that stays alive.
namespace
{
class ObjectRegistryThreadTest : public ObjectTest
{
};
} // namespace

TEST_F(ObjectRegistryThreadTest, MainThreadFindsWithoutLockWhileAnotherThreadCreatesAndDestroys)
{
    ASSERT_EQ(GetInstanceIDMap()->bucket_count(), InstanceIDMap::kMinBucketCount) << "small map: rebuilds happen";
    std::vector<TestTexture*> stable;
    for (int i = 0; i < 16; ++i)
        stable.push_back(NewTexture());

    std::atomic<bool> done{false};
    std::atomic<int> workerLookupFailures{0};
    std::thread worker(
        [&]
        {
            std::vector<Object*> batch;
            for (int round = 0; round < 12; ++round)
            {
                // Run-time IDs assigned and entered on this thread, and preset file IDs entered under the lock.
                for (int i = 0; i < 1500; ++i)
                    batch.push_back(Object::CreateObjectOfClass(TestMesh::kClassID, 0, kMemBaseObject,
                                                                kCreateObjectFromNonMainThread));
                for (int i = 0; i < 200; ++i)
                {
                    Object* file = Object::CreateObjectOfClass(TestMesh::kClassID, 100000 + 2 * (round * 200 + i),
                                                               kMemBaseObject, kCreateObjectFromNonMainThread);
                    Object::RegisterInstanceIDLocked(file);
                    batch.push_back(file);
                }
                for (TestTexture* texture : stable)
                    if (FindOrLoadObjectAnyThread(texture->GetInstanceID()) != texture)
                        ++workerLookupFailures;
                for (Object* object : batch)
                    DestroyObjectInstance(object);
                batch.clear();
            }
            done = true;
        });

    int mainLookups = 0;
    int mainLookupFailures = 0;
    while (!done || mainLookups == 0)
    {
        for (TestTexture* texture : stable)
        {
            if (Object::FindByInstanceID(texture->GetInstanceID()) != texture)
                ++mainLookupFailures;
            ++mainLookups;
        }
        // IDs the worker is creating or destroying right now: any answer is fine, but the read must be clean.
        Object::FindByInstanceID(-3000);
        Object::FindByInstanceID(100002);
    }
    worker.join();

    EXPECT_EQ(mainLookupFailures, 0) << "of " << mainLookups;
    EXPECT_EQ(workerLookupFailures, 0);
    EXPECT_EQ(GetInstanceIDMap()->size(), stable.size());
    // A main-thread insert frees the slot arrays the worker's rebuilds left behind.
    EXPECT_TRUE(GetInstanceIDMap()->HasRetiredTables());
    NewTexture();
    EXPECT_FALSE(GetInstanceIDMap()->HasRetiredTables());
}
