#include "Runtime/GfxDevice/GpuProgram.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <iterator>

namespace
{
constexpr int kNoDevice = -1;

// Every program text prefix, in the order they are tried. A kind may run on two device kinds (OpenGL ES 2.0 has two
// device kinds); "skipped" is how much of the prefix the back end's factory does not receive (the ARB programs
// read their own header, and "3.0-" there is the program's own business).
struct TextKindEntry
{
    const char* prefix;
    GpuProgramTextKind kind;
    int device;
    int otherDevice;
    int skipped;
};

constexpr TextKindEntry kTextKinds[] = {
    {"!!ARBvp1.0", kGpuTextArbVertex, kGfxBackendOpenGL, kNoDevice, 0},
    {"3.0-!!ARBvp1.0", kGpuTextArbVertex, kGfxBackendOpenGL, kNoDevice, 0},
    {"!!ARBfp1.0", kGpuTextArbFragment, kGfxBackendOpenGL, kNoDevice, 0},
    {"3.0-!!ARBfp1.0", kGpuTextArbFragment, kGfxBackendOpenGL, kNoDevice, 0},
    {"!!GLSL", kGpuTextGlsl, kGfxBackendOpenGL, kNoDevice, 6},
    {"!!GLES", kGpuTextGles, kGfxBackendGLES20, 10, 6},
    {"!!ATIfs1.0", kGpuTextRetiredFragment, kNoDevice, kNoDevice, 0},
    {"vs_1_1", kGpuTextD3D9Vertex, kGfxBackendD3D9, kNoDevice, 0},
    {"vs_2_0", kGpuTextD3D9Vertex, kGfxBackendD3D9, kNoDevice, 0},
    {"vs_3_0", kGpuTextD3D9Vertex, kGfxBackendD3D9, kNoDevice, 0},
    {"ps_2_0", kGpuTextD3D9Pixel, kGfxBackendD3D9, kNoDevice, 0},
    {"ps_3_0", kGpuTextD3D9Pixel, kGfxBackendD3D9, kNoDevice, 0},
    {"vs_dx11", kGpuTextD3D11Vertex, kGfxBackendD3D11, kNoDevice, 0},
    {"ps_dx11", kGpuTextD3D11Pixel, kGfxBackendD3D11, kNoDevice, 0},
    {"vs_360", kGpuTextOtherPlatform, kNoDevice, kNoDevice, 0},
    {"ps_360", kGpuTextOtherPlatform, kNoDevice, kNoDevice, 0},
    {"sce_vp_rsx", kGpuTextOtherPlatform, kNoDevice, kNoDevice, 0},
    {"sce_fp_rsx", kGpuTextOtherPlatform, kNoDevice, kNoDevice, 0},
    {"agal_vs", kGpuTextOtherPlatform, kNoDevice, kNoDevice, 0},
    {"agal_ps", kGpuTextOtherPlatform, kNoDevice, kNoDevice, 0},
};

const TextKindEntry* EntryOfKind(GpuProgramTextKind kind)
{
    for (const TextKindEntry& entry : kTextKinds)
        if (entry.kind == kind)
            return &entry;
    return nullptr;
}

// The kind of the device that runs programs: the back end, also when the call comes through a threaded client.
int RealDeviceKind()
{
    return HasGfxDevice() ? int(BackendGfxDevice().GetRenderer()) : kNoDevice;
}
} // namespace

GpuProgramTextKind FindGpuProgramTextKind(const char* text)
{
    if (text == nullptr)
        return kGpuTextUnknown;
    for (const TextKindEntry& entry : kTextKinds)
        if (StartsWithPrefix(text, entry.prefix))
            return entry.kind;
    return kGpuTextUnknown;
}

bool GpuProgramTextKindRunsOn(GpuProgramTextKind kind, int deviceKind)
{
    const TextKindEntry* entry = EntryOfKind(kind);
    if (entry == nullptr || deviceKind == kNoDevice)
        return false;
    return entry->device == deviceKind || entry->otherDevice == deviceKind;
}

int GpuProgramTextSkippedPrefix(GpuProgramTextKind kind)
{
    const TextKindEntry* entry = EntryOfKind(kind);
    return entry != nullptr ? entry->skipped : 0;
}

bool GpuProgramTextSupported(const char* text)
{
    const GpuProgramTextKind kind = FindGpuProgramTextKind(text);
    return kind == kGpuTextUnknown || GpuProgramTextKindRunsOn(kind, RealDeviceKind());
}

GpuProgram::~GpuProgram() = default;

bool GpuProgram::IsSupported() const
{
    if (notSupported)
        return false;
    if (RealDeviceKind() != kGfxBackendOpenGL)
        return true;
    const DeviceCaps& caps = GetDeviceCaps();
    switch (kind)
    {
    case kVertexProgram:
        return caps.supportsVertexPrograms;
    case kFragmentProgram:
        return caps.supportsFragmentPrograms;
    case kCombinedProgram:
        return caps.supportsGLSL;
    default:
        return true;
    }
}

GpuProgramGL::~GpuProgramGL() = default;

GpuProgram* GfxDevice::MakeGpuProgram(SubProgram* owner, const EngineString& text, ShaderErrors& errors)
{
    const GpuProgramTextKind kind = FindGpuProgramTextKind(text.c_str());
    if (kind == kGpuTextUnknown)
    {
        // The shader compiler leaves "!!error" in programs it failed on; it reported them already.
        if (text.find("!!error") != EngineString::npos)
            ConsolePrintf("Shader had programs with errors, disabling subshader\n");
        else if (text.empty())
            errors.Add("Empty program string", -1, false);
        else
        {
            EngineString message("Unrecognized program string: ");
            // At most the first 10 characters, as a C string (the text may hold a zero byte).
            std::size_t shown = 0;
            while (shown < 10 && text.c_str()[shown] != '\0')
                ++shown;
            message.append(text.c_str(), shown);
            message.append(" ...");
            errors.Add(message, -1, false);
        }
        return nullptr;
    }
    if (kind == kGpuTextRetiredFragment)
    {
        ConsolePrintf("@TODO: found ATIfs1.0 shader; those are not supported anymore\n");
        return nullptr;
    }
    if (!HasGfxDevice())
        return nullptr;
    GfxDevice& backend = BackendGfxDevice();
    if (!GpuProgramTextKindRunsOn(kind, int(backend.GetRenderer())))
        return nullptr;
    return backend.CreateGpuProgram(kind, owner, text.c_str() + GpuProgramTextSkippedPrefix(kind), errors);
}

GpuProgram* GfxDevice::CreateGpuProgram(GpuProgramTextKind, SubProgram*, const char*, ShaderErrors&)
{
    return nullptr;
}
