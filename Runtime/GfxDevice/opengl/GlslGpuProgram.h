#pragma once
// GlslGpuProgram: a GLSL vertex and fragment pair compiled from one text, "#define VERTEX" or "#define FRAGMENT"
// put in front of it. The base program is built and reflected when the object is made: its uniforms become the
// owner's parameter list of fog mode 0 and its attributes the owner's vertex channel bindings. A fog variant is the
// text patched for the fog mode, compiled the first time a draw needs it; its uniforms fill the owner's list of that
// mode. A variant that cannot be built is not retried: the base program and its list stand in for it.
//
// Owns its program and shader objects (fogModeValues holds the program object of each mode, 0 when none) and
// deletes them on destruction; the device forgets its cached bindings of them first (GfxDevice::ReleaseSubProgram).

#include "Runtime/GfxDevice/GpuProgram.h"

class GfxDeviceGL;
class GpuProgramParamList;
class ShaderErrors;
class SubProgram;
struct VertexChannelBindings;

class GlslGpuProgram : public GpuProgramGL
{
public:
    // text follows the "!!GLSL" prefix. Compile and link errors go to errors; the program is then flagged
    // unsupported. An empty text builds nothing and stays supported.
    GlslGpuProgram(GfxDeviceGL& device, SubProgram* owner, const char* text, ShaderErrors& errors);
    ~GlslGpuProgram() override;

    // The fog uniforms when the device's fog mode has a variant, the value parameters, then the samplers (sampler
    // i reads unit i) and their texture stages. The program must be in use.
    void ApplyParams(const GpuProgramParamList& params, const UInt8* values) override;

    // The program object of a fog mode (0-3); the base program for mode 0, an unbuildable variant, or no text.
    unsigned GetGlslProgramForFog(int fogMode);

private:
    struct Variant
    {
        unsigned vertexShader = 0;
        unsigned fragmentShader = 0;
        int fogColorLocation = -1;
        int fogParamsLocation = -1;
        bool failed = false;
    };

    // Compiles both stages and links them into fogModeValues[fogMode]; false (every object deleted) on failure.
    bool CreateGlslProgram(int fogMode, const EngineString& text, ShaderErrors& errors);
    void DeleteVariant(int fogMode);
    // Fills the list with the active uniforms (array elements one by one) and finds the fog uniforms.
    void CollectGlslUniforms(int fogMode, GpuProgramParamList& params);
    // Binds the channel of every active attribute to its vertex input.
    void BindGlslVertexAttributes(VertexChannelBindings& channels);

    GfxDeviceGL& m_Device;
    SubProgram* m_Owner;
    Variant m_Variants[4];
};
