#pragma once
// CGProgram: a text asset holding a program's source. It is stored exactly as a text asset under its own type
// name and does nothing when loaded; its two further strings are working fields that are never stored.

#include "Runtime/GameCode/TextAsset.h"

class CGProgram : public TextAsset
{
    TAVIX_DECLARE_OBJECT_CLASS(CGProgram, TextAsset, kClassIDCGProgram)
    TAVIX_DECLARE_TRANSFER(CGProgram)
public:
    CGProgram(MemLabel label, SInt32 creationMode);

protected:
    ~CGProgram() override = default;

private:
    EngineString m_CGProgram;
    EngineString m_CGProgramName;
};

// Registers the class with the class registry.
void RegisterClass_CGProgram();
