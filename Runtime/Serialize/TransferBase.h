#pragma once
// TransferBase: what every transfer back end shares: the transfer flags of the whole transfer and the questions
// that transfer routines ask of them. Routines branch on these only where a class's data really differs between
// uses (for example a component's game-object link, skipped under kSkipGameObjectComponentLink); the common case
// is one unconditional list of TRANSFER lines.

#include "Runtime/Serialize/TransferFlags.h"

class TransferBase
{
public:
    explicit TransferBase(UInt32 flags = kNoTransferInstructionFlags) : m_Flags(flags) {}

    UInt32 GetFlags() const { return m_Flags; }
    void SetFlags(UInt32 flags) { m_Flags = flags; }
    bool HasFlag(UInt32 flag) const { return (m_Flags & flag) != 0; }
    // True when persistent pointers travel as file ID and path ID (data of a serialized file).
    bool NeedsInstanceIDRemapping() const { return HasFlag(kReadWriteFromSerializedFile); }
    // True when the data is big-endian.
    bool ConvertEndianess() const { return HasFlag(kSwapEndianess); }

    // Back-end kind questions, answered by the back ends that differ.
    static constexpr bool IsReading() { return false; }
    static constexpr bool IsWriting() { return false; }
    static constexpr bool IsRemapPPtrTransfer() { return false; }
    static constexpr bool IsGeneratingTypeTree() { return false; }

    // The version of the class or structure being transferred. The sequential back ends move the running layout,
    // so for them the stored version is the one the routine declared last: a routine asks right after its own
    // SetVersion. The name-matching reader answers from the stored tree, per field.
    void SetVersion(SInt32 version) { m_ExpectedVersion = version; }
    bool StoredVersionIsExpected() const { return true; }
    bool StoredVersionIs(SInt32 version) const { return version == m_ExpectedVersion; }
    bool StoredVersionAtMost(SInt32 version) const { return m_ExpectedVersion <= version; }
    // Padding after a field whose data can end off a multiple of 4; the sequential back ends move by it.
    void Align() {}

protected:
    UInt32 m_Flags;
    SInt32 m_ExpectedVersion = 1;
};
