#pragma once
// The records of older mesh layouts (faces and strips per level of detail, the tangent-space array) that only the
// name-matching reader meets. Tests describe old files with the same records, so the reader and its fixtures cannot
// drift apart.

#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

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
        TRANSFER_AS_INT(triangleCount);
    }
    dynamic_array<LegacyFace> faces{kMemTempAlloc};
    dynamic_array<UInt16> strips{kMemTempAlloc};
    SInt32 triangleCount = 0;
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
