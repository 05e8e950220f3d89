#pragma once
// GpuProgram: the base of every back end's compiled GPU program. A SubProgram owns one; the back end that made it
// uploads parameter values through ApplyParams before a draw.
//
// Program texts name their kind by a leading prefix ("!!ARBvp1.0", "!!GLSL", "vs_2_0", ...). The kind table lives in
// GpuProgram.cpp and is the only place that knows the prefixes: which kinds exist, which device kind runs each, and
// how much of the prefix the back end's factory does not see.

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/GfxDevice/GpuProgramValueCache.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class GpuProgramParamList;

// Back ends make their programs with TAVIX_NEW under this label; the owning SubProgram deletes them under it.
constexpr MemLabel kGpuProgramLabel = kMemDefault;

// The kinds of program text, in the order their prefixes are tried.
enum GpuProgramTextKind : SInt32
{
    kGpuTextUnknown = -1,    // none of the prefixes: refused by GfxDevice::MakeGpuProgram with a message
    kGpuTextArbVertex = 0,   // "!!ARBvp1.0", "3.0-!!ARBvp1.0"
    kGpuTextArbFragment,     // "!!ARBfp1.0", "3.0-!!ARBfp1.0"
    kGpuTextGlsl,            // "!!GLSL": a vertex and fragment pair in one text
    kGpuTextGles,            // "!!GLES": the same for OpenGL ES 2.0
    kGpuTextRetiredFragment, // "!!ATIfs1.0": no longer run anywhere
    kGpuTextD3D9Vertex,      // "vs_1_1", "vs_2_0", "vs_3_0"
    kGpuTextD3D9Pixel,       // "ps_2_0", "ps_3_0"
    kGpuTextD3D11Vertex,     // "vs_dx11"
    kGpuTextD3D11Pixel,      // "ps_dx11"
    kGpuTextOtherPlatform,   // formats of other platforms: no device here runs them
};

// The kind of a text, or kGpuTextUnknown. Prefixes compare byte for byte and case-sensitively.
GpuProgramTextKind FindGpuProgramTextKind(const char* text);
// Whether a device of this kind (a GfxBackendKind) runs programs of the text kind.
bool GpuProgramTextKindRunsOn(GpuProgramTextKind kind, int deviceKind);
// How many leading characters of a text of this kind the back end's factory does not receive.
int GpuProgramTextSkippedPrefix(GpuProgramTextKind kind);
// Whether the real device can run the text by its kind; a text of unknown kind counts as supported (it fails
// later, when the program is made, with a message).
bool GpuProgramTextSupported(const char* text);

class GpuProgram
{
public:
    // Program kinds: 0 vertex, 1 fragment, 2 vertex and fragment together (GLSL, GLSL ES).
    enum
    {
        kVertexProgram = 0,
        kFragmentProgram = 1,
        kCombinedProgram = 2,
    };

    GpuProgram() = default;
    virtual ~GpuProgram();
    GpuProgram(const GpuProgram&) = delete;
    GpuProgram& operator=(const GpuProgram&) = delete;

    // Uploads the values that GpuProgramParamList::CollectValues wrote for this program's list.
    virtual void ApplyParams(const GpuProgramParamList& params, const UInt8* values) = 0;

    // False when flagged; on OpenGL also false when the device lacks the program kind's support.
    bool IsSupported() const;

    SInt32 kind = -1;          // -1 until the back end sets it
    bool notSupported = false; // could not be built, or exceeds the device's limits
};

// The base of the OpenGL-family programs (ARB, GLSL, OpenGL ES 2.0).
class GpuProgramGL : public GpuProgram
{
public:
    GpuProgramGL() = default;
    ~GpuProgramGL() override;

    // The fog variant whose API program draws a fog mode: its own once built, else the base program (0).
    int VariantForFog(int fogMode) const
    {
        return fogMode > 0 && fogMode < 4 && fogModeValues[fogMode] != 0 ? fogMode : 0;
    }

    EngineString source;          // the text the program was built from
    UInt32 fogModeValues[4] = {}; // per fog mode (0 none, 1 linear, 2 exp, 3 exp2): the derived class's API names
    // Per fog variant: what its API program holds of its parameters, which GL keeps from one bind to the next.
    GpuProgramValueCache appliedValues[4];
};
