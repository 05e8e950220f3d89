#pragma once
// ArbGpuProgram: an assembly vertex or fragment program of the OpenGL device. The base program is compiled from the
// text when the object is made; a fog variant (the same text with the fog option or fog output added) is compiled
// the first time a draw under that fog mode needs it, and lives as long as the program. A variant that cannot be
// built is not retried: the base program stands in for it (that draw shows no fog).
//
// Owns its API program names (fogModeValues, index = fog mode, 0 when none) and deletes them on destruction; the
// device forgets its cached bindings of them first (GfxDevice::ReleaseSubProgram). Needs the device's context current.

#include "Runtime/GfxDevice/GpuProgram.h"

class GfxDeviceGL;

class ArbGpuProgram : public GpuProgramGL
{
public:
    // text is the whole program text, "3.0-" prefix included; slot 1 with kind 0 (vertex) or slot 2 with kind 1
    // (fragment). Flagged unsupported when the base program cannot be built; compile errors are logged.
    ArbGpuProgram(GfxDeviceGL& device, const char* text, int slot, int kind);
    ~ArbGpuProgram() override;

    // Local parameters from the collected values; for fragment programs, then the texture stages.
    void ApplyParams(const GpuProgramParamList& params, const UInt8* values) override;

    // The API program of a fog mode (0-3); the base program for mode 0, an unbuildable variant, or an empty program.
    unsigned GetArbProgramForFog(int fogMode);

    int GetSlot() const { return m_Slot; }
    // GL_VERTEX_PROGRAM_ARB or GL_FRAGMENT_PROGRAM_ARB.
    unsigned GetTarget() const;

private:
    // Loads the text into a new program name; 0 on failure (the name is deleted again). Compile errors are logged
    // only when report is set.
    unsigned LoadProgram(const char* text, bool report);

    GfxDeviceGL& m_Device;
    int m_Slot = 0;
    bool m_VariantFailed[4] = {};
};

// Fog variant text patches; each answers false, leaving a copy it was given half made, when the text cannot take it.
// Adds "OPTION ARB_fog_linear;" (mode 1), "_exp;" (2) or "_exp2;" (3) before the first non-empty line after the
// "!!ARBfp1.0" header. Refused when the text already names a fog option.
bool InsertArbFogOption(EngineString& text, int fogMode);
// Copies the line that writes result.position.z (else result.position) below itself, writing result.fogcoord from
// the same expression (its z). Refused when the text already writes result.fogcoord.
bool AddArbVertexFogOutput(EngineString& text);
