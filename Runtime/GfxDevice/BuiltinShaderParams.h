#pragma once
// The built-in shader parameters: the fixed vocabulary of light, camera, time, fog, shadow, lightmap and
// fixed-function emulation values that the engine keeps up to date and shaders read by name.
//
// BuiltinParams is both the per-device block of values (96 vectors, 12 matrices, 14 texture environments, indexed
// by the low bits of a tagged FastPropertyName) and the home of the process-wide name tables with their lookups.
// The lookup arrays exist from the first interning of a property name (FastPropertyName::Intern builds them) until
// CleanupFastPropertyNames; they point at constant strings and copy nothing.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

enum
{
    kBuiltinVectorCount = 96,
    kBuiltinMatrixCount = 12,
    kBuiltinTexEnvCount = 14,
    kBuiltinProgramMatrixCount = 16,
};

// Vector indices the device itself writes.
enum
{
    kBuiltinVecLightPosition0 = 4,
    kBuiltinVecScale = 40, // "tavix_Scale": inverse uniform scale in w
};

class BuiltinParams
{
public:
    // Zero, except the four light positions (vectors 4-7) which get 1 in x; the texture environments stay null
    // until the shader system supplies them.
    BuiltinParams();

    Vector4f& GetVector(int index) { return m_Vectors[index]; }
    const Vector4f& GetVector(int index) const { return m_Vectors[index]; }
    Matrix4x4f& GetMatrix(int index) { return m_Matrices[index]; }
    const Matrix4x4f& GetMatrix(int index) const { return m_Matrices[index]; }
    TexEnv*& GetTexEnv(int index) { return m_TexEnvs[index]; }
    TexEnv* GetTexEnv(int index) const { return m_TexEnvs[index]; }
    TexEnv** GetTexEnvs() { return m_TexEnvs; }

    // Builds the four lookup arrays (main entries in table order, then the aliases); nothing when they exist.
    static void Build();
    // Frees the lookup arrays.
    static void Destroy();
    // True (and the index, when outIndex is not null) when the name equals an entry, byte for byte.
    static bool FindProgramMatrix(const char* name, int* outIndex);
    static bool FindVector(const char* name, int* outIndex);
    static bool FindMatrix(const char* name, int* outIndex);
    static bool FindTexture(const char* name, int* outIndex);
    // The main table's name of a valid index; the caller guarantees the range.
    static const char* ProgramMatrixName(int index);
    static const char* VectorName(int index);
    static const char* MatrixName(int index);
    static const char* TextureName(int index);

private:
    Vector4f m_Vectors[kBuiltinVectorCount];
    Matrix4x4f m_Matrices[kBuiltinMatrixCount];
    TexEnv* m_TexEnvs[kBuiltinTexEnvCount] = {};
};

// Where a GPU program takes each built-in program matrix: one entry per matrix of the program-matrix table.
struct BuiltinMatrixParamIndices
{
    struct Entry
    {
        SInt32 gpuIndex = -1; // -1: the program does not use it
        SInt16 rows = 0;
        SInt16 columns = 0;
    };

    // When the name is a built-in program matrix, stores the entry and answers true; else false, nothing changes.
    bool SetParam(const char* name, int gpuIndex, int rows, int columns);

    Entry entries[kBuiltinProgramMatrixCount];
};
