#pragma once
// The records of older mesh layouts (faces and strips per level of detail, the tangent-space array) that only the
// name-matching reader meets, and the 32-bit value some mesh layouts store under the type name "int". Tests describe
// old files with the same records, so the reader and its fixtures cannot drift apart.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

// A 32-bit signed value stored under the type name "int".
struct StoredInt
{
    SInt32 value = 0;
};

template <> struct SerializeTraits<StoredInt>
{
    static const char* GetTypeString() { return "int"; }
    static constexpr bool kIsBasicType = true;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(StoredInt& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data.value);
    }
};

struct LegacyFace
{
    static const char* GetTypeString() { return "Face"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(v1);
        TRANSFER(v2);
        TRANSFER(v3);
    }
    UInt16 v1 = 0, v2 = 0, v3 = 0;
};

struct LegacyMeshData
{
    static const char* GetTypeString() { return "MeshData"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(faces);
        TRANSFER(strips);
        TRANSFER(triangleCount);
    }
    dynamic_array<LegacyFace> faces{kMemTempAlloc};
    dynamic_array<UInt16> strips{kMemTempAlloc};
    StoredInt triangleCount;
};

struct LegacyLOD
{
    static const char* GetTypeString() { return "LOD"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) { TRANSFER(m_MeshData); }
    EngineVector<LegacyMeshData> m_MeshData{STLAllocator<LegacyMeshData>(kMemTempAlloc)};
};

struct LegacyTangent
{
    static const char* GetTypeString() { return "Tangent"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        TRANSFER(normal);
        TRANSFER(tangent);
        TRANSFER(handedness);
    }
    Vector3f normal;
    Vector3f tangent;
    float handedness = 0.0f;
};
