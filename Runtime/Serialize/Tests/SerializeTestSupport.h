#pragma once
// Shared by the serialization tests: a fixture with a fresh class registry holding the worked example class (and
// whatever classes a test adds), and a recorder of the log's error messages.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Serialize/TransferExample.h"
#include "Runtime/Utilities/LogAssert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace serializetest
{
// Collects the messages logged while it lives.
class LogRecorder
{
public:
    LogRecorder()
    {
        s_Messages.clear();
        SetScriptLogCallback(&Record, true);
    }
    ~LogRecorder() { SetScriptLogCallback(nullptr, false); }
    const std::vector<std::string>& Messages() const { return s_Messages; }
    int Count(const std::string& text) const
    {
        int count = 0;
        for (const std::string& message : s_Messages)
            count += message.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

private:
    static void Record(const EngineString& message, const EngineString&, int)
    {
        s_Messages.emplace_back(message.c_str());
    }
    static inline std::vector<std::string> s_Messages;
};

// A fresh registry with TransferExample and the classes the test registers in RegisterClasses; objects left behind
// are destroyed.
class SerializeObjectTest : public ::testing::Test
{
protected:
    virtual void RegisterClasses() {}
    void SetUp() override
    {
        ResetClassRegistry();
        SetPersistentManagerHooks(nullptr);
        RegisterClass_TransferExample();
        RegisterClasses();
        InitializeAllClassRecords();
        ResetObjectRegistryForTests();
    }
    void TearDown() override
    {
        dynamic_array<Object*> leftovers;
        Object::FindObjectsOfClass(Object::kClassID, &leftovers, false);
        for (Object* object : leftovers)
            DestroyObjectInstance(object);
        SetPersistentManagerHooks(nullptr);
    }
    static TransferExample* NewExample()
    {
        return static_cast<TransferExample*>(
            Object::CreateObjectOfClass(TransferExample::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
};
} // namespace serializetest
