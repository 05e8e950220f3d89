#pragma once
// A null device of any device kind whose program factory records what it was asked for and hands out programs
// that count their own destruction, for the tests of the program factory, of sub-programs and of program variants.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"

#include <functional>
#include <string>

class CountingGpuProgram : public GpuProgram
{
public:
    explicit CountingGpuProgram(int* destroyed) : m_Destroyed(destroyed) {}
    ~CountingGpuProgram() override
    {
        if (m_Destroyed != nullptr)
            ++*m_Destroyed;
    }
    void ApplyParams(const GpuProgramParamList&, const UInt8*) override {}

private:
    int* m_Destroyed;
};

class GpuProgramTestDevice : public NullGfxDevice
{
public:
    explicit GpuProgramTestDevice(int deviceKind) { m_Renderer = GfxBackendKind(deviceKind); }

    int createdCount = 0;
    GpuProgramTextKind createdKind = kGpuTextUnknown;
    std::string createdText;
    SubProgram* createdOwner = nullptr;
    int destroyedPrograms = 0;
    // Runs inside the factory, as a back end that fills the owner's lists while it builds would.
    std::function<void(SubProgram*)> onCreate;

protected:
    GpuProgram* CreateGpuProgram(GpuProgramTextKind kind, SubProgram* owner, const char* text, ShaderErrors&) override
    {
        ++createdCount;
        createdKind = kind;
        createdText = text;
        createdOwner = owner;
        if (onCreate)
            onCreate(owner);
        GpuProgram* program = TAVIX_NEW(CountingGpuProgram, kGpuProgramLabel)(&destroyedPrograms);
        // The program kind a back end would give it, so support follows the device's capabilities.
        program->kind = kind == kGpuTextArbVertex     ? GpuProgram::kVertexProgram
                        : kind == kGpuTextArbFragment ? GpuProgram::kFragmentProgram
                                                      : GpuProgram::kCombinedProgram;
        return program;
    }
};
