/*
 * Defines the class and forwards its transfer to the text asset base alone, so its own two strings
 * stay unstored.
 */
#include "Runtime/Shaders/CGProgram.h"

#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(CGProgram, kConcreteClass)

CGProgram::CGProgram(MemLabel label, SInt32 creationMode)
    : TextAsset(label, creationMode), m_CGProgram(), m_CGProgramName()
{
}

template <class TransferFunction> void CGProgram::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(CGProgram)
