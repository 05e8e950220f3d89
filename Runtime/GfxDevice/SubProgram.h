#pragma once
// SubProgram: one compiled variant of a pass's GPU program: the device's program, the parameter lists it uploads
// (one, or one per fog mode when the back end compiles fog variants) and the vertex inputs it reads.
//
// Owns its GpuProgram and lists. paramListForFogMode points into paramLists, so the lists are never resized except
// through MakeFogModeParamLists, which re-points all four entries.

#include "Runtime/GfxDevice/GpuProgramParamList.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

class GpuProgram;
class ShaderErrors;

class SubProgram
{
public:
    enum
    {
        kFogModeCount = 4, // 0 off, 1 linear, 2 exp, 3 exp2
    };

    // One empty list for every fog mode, then the current device's program of the text (which may fill the lists
    // and the channels); failures go to errors.
    SubProgram(const EngineString& text, ShaderErrors& errors);
    ~SubProgram();
    SubProgram(const SubProgram&) = delete;
    SubProgram& operator=(const SubProgram&) = delete;

    // Four lists, one per fog mode, or one shared by all modes; existing lists are kept.
    void MakeFogModeParamLists(bool fogVariants);
    // Deletes the program and every list; the fog-mode entries become null.
    void Release();

    EngineVector<GpuProgramParamList> paramLists;
    GpuProgramParamList* paramListForFogMode[kFogModeCount] = {};
    VertexChannelBindings channels;
    GpuProgram* gpuProgram = nullptr; // owned; null when the device made none
};

// Makes a sub-program under the label DestroySubProgram frees it with, so whichever device is handed one can free it.
SubProgram* NewSubProgram(const EngineString& text, ShaderErrors& errors);
// Deletes the sub-program with its program and lists; null is ignored. The devices' ReleaseSubProgram ends here.
void DestroySubProgram(SubProgram* program);
