// Script wrappers of engine objects, their equality, handle-slot objects, the finalizer release queue and the
// thread attach table, on the real runtime.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/ManagedThreadAttach.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Mono/Tests/ScriptCallTestFixture.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>
#include <vector>

using namespace scriptcalltest;

namespace
{
Object* NewTexture()
{
    return Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
}
} // namespace

TEST_F(ScriptCallTest, WrapperIsMadeOnceAndCarriesTheObject)
{
    Object* texture = NewTexture();
    MonoObject* wrapper = GetScriptWrapper(texture);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(GetScriptWrapper(texture), wrapper);
    EXPECT_EQ(InstanceIDToScriptWrapper(texture->GetInstanceID()), wrapper);
    EXPECT_EQ(InstanceIDToScriptWrapperThreadSafe(texture->GetInstanceID(), true), wrapper);
    EXPECT_EQ(texture->GetScriptWrapper(), wrapper);
    EXPECT_NE(texture->GetScriptHandle(), 0u);
    EXPECT_STREQ(gMono.mono_class_get_name(gMono.mono_object_get_class(wrapper)), "Texture");
    EXPECT_EQ(ManagedWrapperInstanceID(wrapper), texture->GetInstanceID());
    EXPECT_EQ(ManagedWrapperCachedPtr(wrapper), texture);

    EXPECT_EQ(GetScriptWrapper(nullptr), nullptr);
    EXPECT_EQ(InstanceIDToScriptWrapper(0), nullptr);
    EXPECT_EQ(InstanceIDToScriptWrapper(-123456), nullptr);
    EXPECT_EQ(InstanceIDToScriptWrapperThreadSafe(-123456, true), nullptr);

    // A script behaviour's wrapper is its script instance: none is made here.
    Object* behaviour = Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    EXPECT_EQ(GetScriptWrapper(behaviour), nullptr);
    EXPECT_EQ(behaviour->GetScriptWrapper(), nullptr);

    EngineVector<Object*> objects;
    objects.push_back(texture);
    objects.push_back(nullptr);
    objects.push_back(behaviour);
    MonoArray* array = CreateManagedObjectArray(objects, m_Manager->ClassIDToScriptingClass(0));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(ManagedArrayLength(array), 3u);
    MonoObject** elements = static_cast<MonoObject**>(ManagedArrayData(array));
    EXPECT_EQ(elements[0], wrapper);
    EXPECT_EQ(elements[1], nullptr);
    EXPECT_EQ(elements[2], nullptr);

    // Destruction clears the wrapper's native pointer; the wrapper then compares equal to null.
    Object* other = NewTexture();
    MonoObject* otherWrapper = GetScriptWrapper(other);
    EXPECT_TRUE(CompareBaseObjects(wrapper, wrapper));
    EXPECT_FALSE(CompareBaseObjects(wrapper, otherWrapper));
    EXPECT_FALSE(CompareBaseObjects(wrapper, nullptr));
    EXPECT_TRUE(CompareBaseObjects(nullptr, nullptr));
    DestroyObjectInstance(other);
    EXPECT_EQ(ManagedWrapperCachedPtr(otherWrapper), nullptr);
    EXPECT_TRUE(CompareBaseObjects(otherWrapper, nullptr));
    EXPECT_FALSE(CompareBaseObjects(otherWrapper, wrapper));
}

TEST_F(ScriptCallTest, HandleSlotHoldsOneObjectUntilFreed)
{
    // A class whose first field is a native pointer and that has no finalizer of its own.
    MonoClass* klass = m_Manager->GetCommonClasses().event;
    UInt32 slot = 0;
    MonoObject* object = ScriptObjectFromHandleSlot(&slot, klass);
    ASSERT_NE(object, nullptr);
    EXPECT_NE(slot, 0u);
    EXPECT_EQ(ScriptObjectFromHandleSlot(&slot, klass), object);
    EXPECT_EQ(*static_cast<UInt32**>(ManagedObjectPayload(object)), &slot);
    FreeScriptObjectHandleSlot(&slot);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(*static_cast<UInt32**>(ManagedObjectPayload(object)), nullptr);
    FreeScriptObjectHandleSlot(&slot);
    FreeScriptObjectHandleSlot(nullptr);
    EXPECT_EQ(ScriptObjectFromHandleSlot(nullptr, klass), nullptr);

    int record = 0;
    UInt32 pinned = CreatePinnedManagedObject(&record, klass);
    ASSERT_NE(pinned, 0u);
    EXPECT_EQ(*static_cast<int**>(ManagedObjectPayload(gMono.mono_gchandle_get_target(pinned))), &record);
    gMono.mono_gchandle_free(pinned);
}

// Fault mended: a wrapper's finalizer runs on the collector's thread; the native record it releases is released on
// the main thread, never from the finalizer.
TEST_F(ScriptCallTest, FinalizerReleasesWaitForTheMainLoop)
{
    ProcessDeferredWrapperReleases();
    s_Released = 0;
    s_ReleasedOffMainThread = false;
    int records[8] = {};
    for (int& record : records)
    {
        void* pointer = &record;
        void* arguments[] = {&pointer};
        CallStatic("Values", "CollectRecordHolder", arguments);
    }
    const std::size_t queued = PendingWrapperReleaseCount();
    EXPECT_GT(queued, 0u); // the collector may keep a few alive, never all of them
    EXPECT_EQ(s_Released, 0);
    ProcessDeferredWrapperReleases();
    EXPECT_EQ(std::size_t(s_Released), queued);
    EXPECT_FALSE(s_ReleasedOffMainThread);
    EXPECT_EQ(PendingWrapperReleaseCount(), 0u);
}

// Fault mended: the wrapper is published through an atomic, so the lock-free read on one thread and the attach on
// another do not race. Mono does not run under ThreadSanitizer, so this suite is not named for the tsan run.
TEST_F(ScriptCallTest, TwoWorkersAskingForOneWrapperGetTheSameOne)
{
    constexpr int kObjects = 64;
    std::vector<Object*> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.push_back(NewTexture());
    MonoDomain* domain = gMono.mono_domain_get();
    std::vector<MonoObject*> seen[2];
    std::barrier start(2);
    auto worker = [&](int index)
    {
        ASSERT_NE(AttachThreadToManagedRuntime(domain), 0u);
        for (Object* object : objects)
        {
            start.arrive_and_wait();
            seen[index].push_back(GetScriptWrapper(object));
        }
        EXPECT_TRUE(DetachThreadFromManagedRuntime());
    };
    std::thread first(worker, 0);
    std::thread second(worker, 1);
    first.join();
    second.join();
    ASSERT_EQ(seen[0].size(), std::size_t(kObjects));
    ASSERT_EQ(seen[1].size(), std::size_t(kObjects));
    for (int i = 0; i < kObjects; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(seen[0][i], nullptr);
        EXPECT_EQ(seen[0][i], seen[1][i]);
        EXPECT_EQ(objects[i]->GetScriptWrapper(), seen[0][i]);
        EXPECT_EQ(ManagedWrapperInstanceID(seen[0][i]), objects[i]->GetInstanceID());
    }
}

TEST_F(ScriptCallTest, AttachTableCountsNestingAndRefusesAFifthWorker)
{
    MonoDomain* domain = gMono.mono_domain_get();
    // The first thread holds entry 0, the second entry 1; once the first has left, the second counts up its own
    // entry and entry 0 stays free.
    std::barrier step(2);
    int secondSlot = -1, secondCount = 0, firstSlotAfter = 0;
    std::thread first(
        [&]
        {
            EXPECT_EQ(AttachThreadToManagedRuntime(domain), Thread::CurrentThreadId());
            EXPECT_EQ(AttachThreadToManagedRuntime(domain), Thread::CurrentThreadId());
            int count = 0;
            EXPECT_EQ(ManagedThreadAttachSlotOfCurrentThread(&count), 0);
            EXPECT_EQ(count, 2);
            step.arrive_and_wait(); // 1: the first holds entry 0
            step.arrive_and_wait(); // 2: the second holds entry 1
            EXPECT_TRUE(DetachThreadFromManagedRuntime());
            EXPECT_EQ(ManagedThreadAttachSlotOfCurrentThread(&count), 0); // still attached once
            EXPECT_TRUE(DetachThreadFromManagedRuntime());
            firstSlotAfter = ManagedThreadAttachSlotOfCurrentThread();
            EXPECT_FALSE(DetachThreadFromManagedRuntime());
            step.arrive_and_wait(); // 3: the first has left
        });
    std::thread second(
        [&]
        {
            step.arrive_and_wait();
            EXPECT_NE(AttachThreadToManagedRuntime(domain), 0u);
            step.arrive_and_wait();
            step.arrive_and_wait();
            EXPECT_NE(AttachThreadToManagedRuntime(domain), 0u);
            secondSlot = ManagedThreadAttachSlotOfCurrentThread(&secondCount);
            EXPECT_TRUE(DetachThreadFromManagedRuntime());
            EXPECT_TRUE(DetachThreadFromManagedRuntime());
        });
    first.join();
    second.join();
    EXPECT_EQ(firstSlotAfter, -1);
    EXPECT_EQ(secondSlot, 1);
    EXPECT_EQ(secondCount, 2);

    // Four threads fill the table; a fifth is refused and runs unattached.
    std::barrier full(5);
    std::barrier done(5);
    std::vector<std::thread> holders;
    for (int i = 0; i < kManagedThreadAttachSlots; ++i)
        holders.emplace_back(
            [&]
            {
                EXPECT_NE(AttachThreadToManagedRuntime(domain), 0u);
                full.arrive_and_wait();
                done.arrive_and_wait();
                EXPECT_TRUE(DetachThreadFromManagedRuntime());
            });
    ThreadId fifth = 1;
    int fifthSlot = 0;
    std::thread refused(
        [&]
        {
            full.arrive_and_wait();
            fifth = AttachThreadToManagedRuntime(domain);
            fifthSlot = ManagedThreadAttachSlotOfCurrentThread();
            EXPECT_FALSE(DetachThreadFromManagedRuntime());
            done.arrive_and_wait();
        });
    for (std::thread& holder : holders)
        holder.join();
    refused.join();
    EXPECT_EQ(fifth, 0u);
    EXPECT_EQ(fifthSlot, -1);
}
