#pragma once
// The two flag words of a transfer. TransferFlags (TransferInstructionFlags) say what the whole transfer is for and
// are held once by every back end; TransferMetaFlags are attached to single fields by the transfer routines and
// end up in the type tree's nodes. The values are stored in files (meta flags) or compared by callers, so they
// never change.

#include "Runtime/Utilities/Types.h"

enum TransferInstructionFlags : UInt32
{
    kNoTransferInstructionFlags = 0,
    // Data of a serialized file: persistent pointers travel as file ID and path ID through the file layer; without
    // it (memory copies) as the raw instance ID.
    kReadWriteFromSerializedFile = 0x1,
    // Type-tree generation: nodes flagged kOptionalIndex get no index.
    kOmitOptionalIndices = 0x20,
    // Set for every object read from a serialized file.
    kLoadedFromSerializedFile = 0x100,
    // The data is big-endian.
    kSwapEndianess = 0x200,
    // A type tree generated to be compared with a stored one.
    kTypeTreeForComparison = 0x2000,
    // The link between a game object and its components is not transferred (object cloning).
    kSkipGameObjectComponentLink = 0x4000,
    // The object is being created on the loading thread.
    kThreadedSerialization = 0x800000,
    // The data comes from the built-in resources file.
    kLoadedFromBuiltinResources = 0x1000000,
};

enum TransferMetaFlags : UInt32
{
    kNoTransferFlags = 0,
    kHideInEditorMask = 0x1,
    // On a persistent pointer: the referenced object is a dependency of this one.
    kStrongReference = 0x40,
    // With kOmitOptionalIndices the node gets index -1 and consumes no number.
    kOptionalIndex = 0x1000,
    // The field's data is followed by zero padding to the next multiple of 4 bytes.
    kAlignAfter = 0x4000,
    // Some descendant has kAlignAfter: the node's byte size excludes padding and cannot be used to skip it.
    kChildAligns = 0x8000,
};

constexpr TransferMetaFlags operator|(TransferMetaFlags a, TransferMetaFlags b)
{
    return TransferMetaFlags(UInt32(a) | UInt32(b));
}
