#pragma once
// Small engine classes that exist only for the data tests: the fuzz target, the benchmarks and the serialization
// tests write them with the forge and read them back. Their IDs lie outside the engine's classes, so the player
// never registers them.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"

// One of every field shape whose bytes the byte order changes: values of 1, 2, 4 and 8 bytes, padding, a string,
// an array of numbers and a persistent pointer.
class ForgeItem : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(ForgeItem, Object, 1002)
    TAVIX_DECLARE_TRANSFER(ForgeItem)
public:
    ForgeItem(MemLabel label, SInt32 creationMode);
    // While set, items claim a layout of their own (as script behaviours do), so files always read them by name.
    static inline bool s_PerInstanceLayout = false;
    bool HasPerInstanceTypeTree() const override { return s_PerInstanceLayout; }

    SInt32 m_Value = 0;
    UInt8 m_Flag = 0;
    SInt16 m_Short = 0;
    float m_Scale = 0.0f;
    UInt64 m_Stamp = 0;
    EngineString m_Name;
    dynamic_array<SInt32> m_Numbers;
    PPtr<Object> m_Link;
};

// A fixed-size object of 16 bytes, the shape of most small assets' headers.
class ForgeSmallItem : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(ForgeSmallItem, Object, 1003)
    TAVIX_DECLARE_TRANSFER(ForgeSmallItem)
public:
    ForgeSmallItem(MemLabel label, SInt32 creationMode);

    SInt32 m_Index = 0;
    float m_Weight = 0.0f;
    UInt64 m_Key = 0;
};

void RegisterClass_ForgeItem();
void RegisterClass_ForgeSmallItem();
// Registers every fixture class (and the worked example class of the transfer API).
void RegisterForgeFixtureClasses();
