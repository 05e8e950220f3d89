#include "Runtime/GfxDevice/SubProgram.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"

SubProgram::SubProgram(const EngineString& text, ShaderErrors& errors)
{
    // The lists exist before the program is made: a back end fills them while it builds the program.
    MakeFogModeParamLists(false);
    gpuProgram = CurrentGfxDevice().MakeGpuProgram(this, text, errors);
}

SubProgram::~SubProgram()
{
    Release();
}

void SubProgram::MakeFogModeParamLists(bool fogVariants)
{
    paramLists.resize(fogVariants ? kFogModeCount : 1);
    // Resizing may move the lists: every entry is pointed again.
    for (int mode = 0; mode < kFogModeCount; ++mode)
        paramListForFogMode[mode] = &paramLists[fogVariants ? mode : 0];
}

void SubProgram::Release()
{
    TAVIX_DELETE(gpuProgram, kGpuProgramLabel);
    gpuProgram = nullptr;
    paramLists.clear();
    paramLists.shrink_to_fit();
    for (GpuProgramParamList*& list : paramListForFogMode)
        list = nullptr;
}

SubProgram* NewSubProgram(const EngineString& text, ShaderErrors& errors)
{
    return TAVIX_NEW(SubProgram, kMemDefault)(text, errors);
}

void DestroySubProgram(SubProgram* program)
{
    TAVIX_DELETE(program, kMemDefault);
}
