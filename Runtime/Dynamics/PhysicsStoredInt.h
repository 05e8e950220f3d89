#pragma once
// The 32-bit signed value that physics classes store under the type name "int" (combine modes, solver iteration
// counts, collision modes, axes). Transfer a field through a copy:
//
//     PhysicsStoredInt stored{m_Direction};
//     transfer.Transfer(stored, "m_Direction");
//     m_Direction = stored.value;

#include "Runtime/Serialize/SerializeTraits.h"

struct PhysicsStoredInt
{
    SInt32 value = 0;
};

template <> struct SerializeTraits<PhysicsStoredInt>
{
    static const char* GetTypeString() { return "int"; }
    static constexpr bool kIsBasicType = true;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(PhysicsStoredInt& data, TransferFunction& transfer)
    {
        transfer.TransferBasicData(data.value);
    }
};

// Transfers an SInt32 field under the type name "int".
template <class TransferFunction>
void TransferPhysicsInt(TransferFunction& transfer, SInt32& field, const char* name,
                        TransferMetaFlags flags = kNoTransferFlags)
{
    PhysicsStoredInt stored{field};
    transfer.Transfer(stored, name, flags);
    field = stored.value;
}
