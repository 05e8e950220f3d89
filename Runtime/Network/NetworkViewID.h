#pragma once
// NetworkViewID: names one networked object on every peer. Scene IDs (type 1) are numbered when a scene is made and
// carry the level prefix of the load that created the view; allocated IDs (type 0) come from batches the server
// hands each player. The all-zero value is the null ID.
//
// Packed wire form (16 or 32 bits; fields right aligned from their little-endian bytes):
//   allocated, id <= 16383:                 0 1 id:14
//   allocated, id <= 536870911:             1 0 1 id:29
//   scene, id <= 1023 and prefix <= 15:     0 0 prefix:4 id:10
//   scene, id <= 16383 and prefix <= 32767: 1 0 0 prefix:15 id:14
// The form beginning 1 1 is reserved for 64 bits and refused by the reader. A value outside every form has no wire
// form: Write refuses it instead of writing nothing, which would shift whatever follows for the receiver.

#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class BitStream;

struct NetworkViewID
{
    DECLARE_SERIALIZE(NetworkViewID)

    UInt32 m_LevelPrefix = 0;
    UInt32 m_ID = 0;
    UInt32 m_Type = 0; // 1 scene, 0 allocated

    enum
    {
        kAllocatedID = 0,
        kSceneID = 1
    };

    static NetworkViewID GetUnassignedViewID() { return NetworkViewID(); }
    bool IsNull() const { return m_LevelPrefix == 0 && m_ID == 0 && m_Type == 0; }

    void SetSceneID(UInt32 id) { m_LevelPrefix = 0, m_ID = id, m_Type = kSceneID; }
    void SetAllocatedID(UInt32 id) { m_LevelPrefix = 0, m_ID = id, m_Type = kAllocatedID; }
    bool IsSceneID() const { return m_Type != kAllocatedID; }

    bool operator==(const NetworkViewID& other) const
    {
        return m_LevelPrefix == other.m_LevelPrefix && m_ID == other.m_ID && m_Type == other.m_Type;
    }
    bool operator!=(const NetworkViewID& other) const { return !(*this == other); }
    bool operator<(const NetworkViewID& other) const
    {
        if (m_Type != other.m_Type)
            return m_Type < other.m_Type;
        if (m_LevelPrefix != other.m_LevelPrefix)
            return m_LevelPrefix < other.m_LevelPrefix;
        return m_ID < other.m_ID;
    }

    // "SceneID: <id> Level Prefix: <prefix>" or "AllocatedID: <id>".
    EngineString ToString() const;

    // Whether the value has a packed form.
    bool HasWireForm() const;
    // Appends the packed form; false (nothing written) when there is none.
    bool Write(BitStream& stream) const;
    // Reads a packed form into this ID (null first); false when the bits run out or the form is the reserved one.
    bool Read(BitStream& stream);
};

template <class TransferFunction> void NetworkViewID::Transfer(TransferFunction& transfer)
{
    TRANSFER(m_ID);
    TRANSFER(m_Type);
}
