/*
 * Stacks accumulated field flags, with the top mirrored in m_CurrentFlags.
 */
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"

ReferenceRemapTransfer::ReferenceRemapTransfer(UInt32 flags, bool writeBack)
    : TransferBase(flags), m_Functor(nullptr), m_FlagStack(TempLabelOf(kMemSerialization)), m_CurrentFlags(0),
      m_WriteBack(writeBack)
{
    m_FlagStack.reserve(4);
    m_FlagStack.push_back(0);
}

void ReferenceRemapTransfer::PushFieldFlags(UInt32 flags)
{
    m_CurrentFlags |= flags;
    // The entry is the accumulated value, not the argument: 0x40 then 0x1 pushes 0x41, and one pop
    // restores 0x40.
    m_FlagStack.push_back(m_CurrentFlags);
}

void ReferenceRemapTransfer::PopFieldFlags()
{
    if (m_FlagStack.size() > 1)
        m_FlagStack.pop_back();
    m_CurrentFlags = m_FlagStack.back();
}
