#pragma once
// TAVIX_IMPLEMENT_TRANSFER(TYPE): defines the six transfer entries that TAVIX_DECLARE_TRANSFER declared, each running
// the class's one routine with its back end. Only .cpp files include this header (it brings in every back end).
//
// The type-tree and name-matching read entries wrap the fields in the root node "Base" typed with the class name,
// as stored trees have it; the sequential entries run the fields directly.

#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferMacros.h"

#define TAVIX_IMPLEMENT_TRANSFER(TYPE)                                                                                 \
    void TYPE::TransferSafeRead(SafeBinaryRead& transfer)                                                              \
    {                                                                                                                  \
        transfer.TransferRoot(*this, TYPE::GetClassStringStatic());                                                    \
    }                                                                                                                  \
    void TYPE::TransferReadSwapped(BinaryReadSwapped& transfer)                                                        \
    {                                                                                                                  \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::TransferTypeTree(TypeTreeBuilder& transfer)                                                             \
    {                                                                                                                  \
        transfer.EnterNode("Base", TYPE::GetClassStringStatic(), this, kNoTransferFlags);                              \
        Transfer(transfer);                                                                                            \
        transfer.LeaveNode();                                                                                          \
    }                                                                                                                  \
    void TYPE::TransferRemap(ReferenceRemapTransfer& transfer)                                                         \
    {                                                                                                                  \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::TransferRead(BinaryRead& transfer)                                                                      \
    {                                                                                                                  \
        Transfer(transfer);                                                                                            \
    }                                                                                                                  \
    void TYPE::TransferWrite(BinaryWrite& transfer)                                                                    \
    {                                                                                                                  \
        Transfer(transfer);                                                                                            \
    }

// TAVIX_INSTANTIATE_TRANSFER(TYPE): emits the class's routine for every back end, for a base class whose routine
// the routines of subclasses in other files call first (Super::Transfer). Goes after TAVIX_IMPLEMENT_TRANSFER.
#define TAVIX_INSTANTIATE_TRANSFER(TYPE)                                                                               \
    template void TYPE::Transfer(SafeBinaryRead&);                                                                     \
    template void TYPE::Transfer(BinaryReadSwapped&);                                                                  \
    template void TYPE::Transfer(TypeTreeBuilder&);                                                                    \
    template void TYPE::Transfer(ReferenceRemapTransfer&);                                                             \
    template void TYPE::Transfer(BinaryRead&);                                                                         \
    template void TYPE::Transfer(BinaryWrite&);
