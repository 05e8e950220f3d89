#pragma once
// Text services of the GLSL programs: the fog patch that turns a program text into its fog variant, the report of
// a driver's compile or link log into a shader's error list, and the test for uniform arrays used while reflecting
// a linked program.

#include "Runtime/Utilities/EngineString.h"

class ShaderErrors;

// Fog modes of the program variants: 1 linear, 2 exp, 3 exp2 (0 is the unfogged base program).
// Patches a "#ifdef VERTEX" / "#ifdef FRAGMENT" text in place: declares the fog uniforms and varying, writes the
// clip-space z after the first gl_Position statement and blends the first gl_FragData[0] (else gl_FragColor)
// statement toward the fog colour. False when the vertex part has no directive, gl_Position or statement end, or
// (for modes 1-3) the fragment part has none; the text may then be half patched and must be thrown away. Other
// modes patch only the vertex part.
bool PatchGLSLFog(EngineString& text, int fogMode);

// Stages of ReportGLSLCompileError.
enum GLSLCompileStage
{
    kGLSLStageVertex = 0,
    kGLSLStageFragment = 1,
    kGLSLStageLink = 2,
};
// Adds the driver's log as one error; for the shader stages the number between the log's first "(" and first ")"
// is the entry's line (0 when there is none).
void ReportGLSLCompileError(const char* log, int stage, ShaderErrors& errors);

// True when the uniform is an array: its name ends in "[0]" (endsInZero is then set) or its size is above 1.
bool IsUniformArray(const char* name, int nameLength, int size, bool& endsInZero);
