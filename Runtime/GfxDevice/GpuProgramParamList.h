#pragma once
// GpuProgramParamList: the inputs of one GPU program: value parameters (floats, vectors, matrices) with the API
// register or location each is uploaded to, texture parameters, and where the program takes the built-in
// transform matrices. CollectValues gathers the values from a property sheet into one contiguous buffer whose
// layout the list fixes: every value parameter in list order (16 bytes per float or vector, 64 per matrix), then
// one 80-byte texture stage record per texture parameter. The back end's ApplyParams walks it linearly.
//
// Value parameters are kept sorted by name once finalized, and split into vector and matrix lookups, so that a
// property-block override searches only its own kind. Adding a value parameter reopens the list; any lookup or
// collection finalizes it again first.

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Utilities/dynamic_array.h"

class RuntimePropertySheet;

struct GpuProgramValueParam
{
    FastPropertyName name;
    SInt32 index = 0;     // API register or location
    SInt32 arraySize = 1; // always 1: arrays arrive as one parameter per element
    UInt8 rows = 1;       // 1: a float or vector; more: a matrix
    UInt8 columns = 4;
    UInt8 padding[2] = {};
};
static_assert(sizeof(GpuProgramValueParam) == 16, "value parameter records are 16 bytes");

struct GpuProgramParamLookup
{
    FastPropertyName name;
    SInt32 position = 0; // in the value parameters
};

struct GpuProgramTextureParam
{
    FastPropertyName name;
    SInt32 index = 0;     // texture unit or sampler index
    SInt32 dimension = 0; // TextureDimension
};

class GpuProgramParamList
{
public:
    enum State
    {
        kStateEmpty = 0,
        kStateOpen = 1, // value parameters were added since the last Finalize
        kStateFinal = 2,
    };
    enum
    {
        kVectorValueBytes = 16,
        kMatrixValueBytes = 64,
        kTextureStageBytes = 80,
    };

    // A float (dimension 1) or a vector of up to 4 components at the register.
    void AddVectorParam(int index, int dimension, const char* name);
    // A built-in program matrix name only records where the program takes it; any other name is a value parameter.
    void AddMatrixParam(int index, const char* name, int rows, int columns);
    // Texture parameters keep the order they are added in and do not reopen the list.
    void AddTextureParam(int index, const char* name, int dimension);

    // Sorts the value parameters by name and rebuilds both lookups when the list is open; the list is final after.
    void Finalize();
    void EnsureFinalized();

    // The value parameter of the name with one row (vector) or several (matrix), or null.
    const GpuProgramValueParam* FindVectorParam(FastPropertyName name);
    const GpuProgramValueParam* FindMatrixParam(FastPropertyName name);

    // Writes the values of every parameter from the sheet (then the global sheet, the device's built-ins, then a
    // default) at out, in the buffer layout; returns the end of what was written (out + GetValuesSize()).
    UInt8* CollectValues(const RuntimePropertySheet* sheet, UInt8* out);

    const dynamic_array<GpuProgramValueParam>& GetValueParams() const { return m_ValueParams; }
    const dynamic_array<GpuProgramParamLookup>& GetVectorLookup() const { return m_VectorLookup; }
    const dynamic_array<GpuProgramParamLookup>& GetMatrixLookup() const { return m_MatrixLookup; }
    const dynamic_array<GpuProgramTextureParam>& GetTextureParams() const { return m_TextureParams; }
    const BuiltinMatrixParamIndices& GetBuiltinMatrixParams() const { return m_BuiltinMatrixParams; }
    int GetValuesSize() const { return m_ValuesSize; }
    State GetState() const { return m_State; }

private:
    dynamic_array<GpuProgramValueParam> m_ValueParams;
    dynamic_array<GpuProgramParamLookup> m_VectorLookup;
    dynamic_array<GpuProgramParamLookup> m_MatrixLookup;
    dynamic_array<GpuProgramTextureParam> m_TextureParams;
    BuiltinMatrixParamIndices m_BuiltinMatrixParams;
    SInt32 m_ValuesSize = 0;
    State m_State = kStateEmpty;
};
