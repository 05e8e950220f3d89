#pragma once
// Fixed-function values of a pass (alpha reference, material colours, shininess, vertex colour, fog, texture
// matrices) are constants or references to shader properties. This file resolves references through the one
// lookup chain, built-in device parameters, then the material's sheet, then the global sheet, then a default, and
// builds a pass's fixed-function block from the parser's render state.
//
// Returned pointers may point into a sheet (valid while the sheet lives), into the current device's built-in block
// (valid while that device lives: use them at once, never keep them) or at a constant default.

#include "Runtime/GfxDevice/GfxDeviceStates.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

class RuntimePropertySheet;
struct ShaderState;

// Where a lookup found its value.
enum PropertySource
{
    kPropertySourceMaterial = 0,
    kPropertySourceGlobal = 1,
    kPropertySourceBuiltin = 2,
    kPropertySourceUnset = 3,    // the name was -1
    kPropertySourceNotFound = 4, // the default was returned
};

// A texture matrix: a fixed value, or a matrix property (property not -1; the fixed value is then unused).
struct LustrelMatrix
{
    Matrix4x4f value = Matrix4x4f::identity;
    FastPropertyName property;
};

// Built-in names resolve only against the table their tag names; a name of another table finds nothing.
const float* FindFloatProperty(const RuntimePropertySheet* sheet, FastPropertyName name, int* outSource);
const Vector4f* FindVectorProperty(const RuntimePropertySheet* sheet, FastPropertyName name, int* outSource);
const Matrix4x4f* FindMatrixProperty(const RuntimePropertySheet* sheet, FastPropertyName name, int* outSource);
const float* FindFloatPropertyAnySource(const RuntimePropertySheet* sheet, FastPropertyName name);
const Vector4f* FindVectorPropertyAnySource(const RuntimePropertySheet* sheet, FastPropertyName name);
const Matrix4x4f* FindMatrixPropertyAnySource(const RuntimePropertySheet* sheet, FastPropertyName name);

float EvaluateLustrelFloat(const LustrelFloat& value, const RuntimePropertySheet* sheet);
Vector4f EvaluateLustrelVector(const LustrelVector& value, const RuntimePropertySheet* sheet);
const Matrix4x4f* EvaluateLustrelMatrix(const LustrelMatrix& value, const RuntimePropertySheet* sheet);
// The run-time copy of a parsed vector: a whole-vector reference, or per component a literal or a float property.
LustrelVector LustrelVectorFromParsed(const LustrelVector& parsed);

// The scene's fog mode when fog is on, 0 when off; a pass with fog mode -1 follows it.
extern int GlobalFogMode;

// The fixed-function block of a run-time pass: written once when the pass is built, evaluated at every apply.
struct PassFixedState
{
    const DeviceBlendState* blendState = nullptr; // owned by the device
    const DeviceDepthState* depthState = nullptr;
    const DeviceRasterState* rasterState = nullptr;
    LustrelFloat alphaRef;
    LustrelFloat shininess;
    bool lighting = false;
    bool alphaToMask = false;
    LustrelVector color, diffuse, ambient, specular, emission;
    bool separateSpecular = false;
    LustrelFloat fogStart, fogEnd, fogDensity;
    LustrelVector fogColor;
    SInt32 fogMode = 0;
    SInt32 colorMaterial = 0;
};

// Appends the name's index unless it is -1 or listed already.
void AddUniqueProperty(FastPropertyName name, dynamic_array<int>& list);
// Fills the block from the state, listing every referenced property once, and asks the current device for the
// shared blend, depth and raster state objects.
void BuildPassFixedState(PassFixedState& pass, const ShaderState& state, dynamic_array<int>& referenced);
