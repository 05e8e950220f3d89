#pragma once
// The spelling of transfer routines. A worked example with every field shape is TransferExample.h: read it before
// writing a class's routine.
//
// In a class body (after TAVIX_DECLARE_OBJECT_CLASS):      TAVIX_DECLARE_TRANSFER(MyClass)
// In its .cpp, after including TransferImplementation.h:   TAVIX_IMPLEMENT_TRANSFER(MyClass)
// In the routine:                                          TRANSFER(m_Field);   or   transfer.Transfer(m_Field,
//                                                          "storedName", kStrongReference);
// A 32-bit field typed "int" / "unsigned int":             TRANSFER_AS_INT(m_Field);   or   transfer.TransferAsInt(
//                                                          m_Field, "storedName", flags);

#include "Runtime/Serialize/TransferFlags.h"

class SafeBinaryRead;
class BinaryReadSwapped;
class TypeTreeBuilder;
class ReferenceRemapTransfer;
class BinaryRead;
class BinaryWrite;

// One field stored under its member name.
#define TRANSFER(x) transfer.Transfer(x, #x)
// One SInt32 or UInt32 field that the stored layout types "int" or "unsigned int", under its member name.
#define TRANSFER_AS_INT(x) transfer.TransferAsInt(x, #x)

// Declares the class's one transfer routine and the six back-end entries of Object that run it.
#define TAVIX_DECLARE_TRANSFER(TYPE)                                                                                   \
public:                                                                                                                \
    template <class TransferFunction> void Transfer(TransferFunction& transfer);                                       \
    void TransferSafeRead(SafeBinaryRead& transfer) override;                                                          \
    void TransferReadSwapped(BinaryReadSwapped& transfer) override;                                                    \
    void TransferTypeTree(TypeTreeBuilder& transfer) override;                                                         \
    void TransferRemap(ReferenceRemapTransfer& transfer) override;                                                     \
    void TransferRead(BinaryRead& transfer) override;                                                                  \
    void TransferWrite(BinaryWrite& transfer) override;                                                                \
                                                                                                                       \
private:
