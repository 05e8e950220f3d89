#pragma once
// Small test classes and a fixture that gives every test a fresh class registry and an empty instance-ID map.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objecttest
{
// Object (0) <- TestAsset* (200) <- TestTexture (201), TestMesh (202)
class TestAsset : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(TestAsset, Object, 200)
public:
    TestAsset(MemLabel label, SInt32 mode) : Object(label, mode) {}
    virtual void Touch() = 0;
};

class TestTexture : public TestAsset
{
    TAVIX_DECLARE_OBJECT_CLASS(TestTexture, TestAsset, 201)
public:
    TestTexture(MemLabel label, SInt32 mode) : TestAsset(label, mode) {}
    void Touch() override {}
    // Runs a probe from inside the destructor, before Object's own destructor.
    static inline void (*s_OnDestroy)(TestTexture*) = nullptr;
    int m_Payload = 7;

protected:
    ~TestTexture() override
    {
        if (s_OnDestroy != nullptr)
            s_OnDestroy(this);
    }
};

class TestMesh : public TestAsset
{
    TAVIX_DECLARE_OBJECT_CLASS(TestMesh, TestAsset, 202)
public:
    TestMesh(MemLabel label, SInt32 mode) : TestAsset(label, mode) {}
    void Touch() override {}
};

void RegisterClass_TestAsset();
void RegisterClass_TestTexture();
void RegisterClass_TestMesh();

// Fresh registry with the three test classes declared; the map is empty (32 buckets) and the run-time counter
// at -10.
class ObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetScriptWrapperHooks(nullptr);
        StartTestClassRegistry({&RegisterClass_TestAsset, &RegisterClass_TestTexture, &RegisterClass_TestMesh});
    }
    void TearDown() override
    {
        // Objects a test leaves behind are destroyed so the next one starts from an empty map.
        DestroyObjectsOfClassForTests(Object::kClassID);
        TestTexture::s_OnDestroy = nullptr;
        SetPersistentManagerHooks(nullptr);
        SetScriptWrapperHooks(nullptr);
    }

    static TestTexture* NewTexture(SInt32 instanceID = 0, SInt32 mode = kCreateObjectDefault)
    {
        return static_cast<TestTexture*>(
            Object::CreateObjectOfClass(TestTexture::kClassID, instanceID, kMemBaseObject, mode));
    }
};
} // namespace objecttest
