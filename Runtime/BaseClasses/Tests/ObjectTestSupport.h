#pragma once
// Small test classes and a fixture that gives every test a fresh class registry and an empty instance-ID map.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/InstanceIDMap.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace objecttest
{
// Object (0) <- TestAsset* (200) <- TestTexture (201), TestMesh (202)
class TestAsset : public StandIn<Object, 200, "TestAsset", kAbstractClass, TestAsset>
{
public:
    using StandIn::StandIn;
    virtual void Touch() = 0;
};

class TestTexture : public StandIn<TestAsset, 201, "TestTexture", kConcreteClass, TestTexture>
{
public:
    using StandIn::StandIn;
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

class TestMesh : public StandIn<TestAsset, 202, "TestMesh", kConcreteClass, TestMesh>
{
public:
    using StandIn::StandIn;
    void Touch() override {}
};

// Fresh registry with the three test classes declared; the map is empty (32 buckets) and the run-time counter
// at -10.
class ObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetScriptWrapperHooks(nullptr);
        StartTestClassRegistry({&TestAsset::Register, &TestTexture::Register, &TestMesh::Register});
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
