#pragma once
// A fixture for tests of stored objects: a fresh class registry holding the worked example class and whatever
// classes a test adds.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Serialize/TransferExample.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

namespace serializetest
{
// A fresh registry with TransferExample and the classes the test registers in RegisterClasses; objects left behind
// are destroyed.
class SerializeObjectTest : public ::testing::Test
{
protected:
    virtual void RegisterClasses() {}
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_TransferExample}, [this] { RegisterClasses(); });
    }
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        SetPersistentManagerHooks(nullptr);
    }
    static TransferExample* NewExample()
    {
        return static_cast<TransferExample*>(
            Object::CreateObjectOfClass(TransferExample::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
};
} // namespace serializetest
