#pragma once
// Shared by the serialization tests: a fixture with a fresh class registry holding the worked example class (and
// whatever classes a test adds), and a recorder of the log's error messages.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PersistentManagerHooks.h"
#include "Runtime/Serialize/TransferExample.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace serializetest
{
// Turns a little-endian stream into its big-endian twin by walking the type tree that describes it: every number
// wider than a byte is reversed in place, bytes and padding stay.
inline void SwapByTypeTree(const TypeTree& node, std::vector<UInt8>& bytes, std::size_t& position)
{
    if (node.m_IsArray != 0)
    {
        SInt32 count;
        std::memcpy(&count, &bytes[position], 4);
        std::reverse(bytes.begin() + position, bytes.begin() + position + 4);
        position += 4;
        const TypeTree& element = node.m_Children.back();
        for (SInt32 i = 0; i < count; ++i)
            SwapByTypeTree(element, bytes, position);
    }
    else if (node.m_Children.empty())
    {
        std::reverse(bytes.begin() + position, bytes.begin() + position + node.m_ByteSize);
        position += node.m_ByteSize;
    }
    else
    {
        for (const TypeTree& child : node.m_Children)
            SwapByTypeTree(child, bytes, position);
    }
    if (node.AlignsAfter())
        position = (position + 3) & ~std::size_t(3);
}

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
