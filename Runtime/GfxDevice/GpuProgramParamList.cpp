/*
 * Builds the input list of a GPU program and writes the current values of those inputs into one
 * flat buffer. The Add methods append parameters and keep a running total of the bytes they will
 * need. Finalizing sorts the value parameters by name and rebuilds the two lookups, which refer to
 * them by position. Searching and collecting finalize an open list first, so the buffer order is
 * the sorted order, with the texture records after it.
 */
#include "Runtime/GfxDevice/GpuProgramParamList.h"

#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/LustrelRecords.h"

#include <algorithm>
#include <cstring>

namespace
{
FastPropertyName Interned(const char* name)
{
    FastPropertyName interned;
    interned.Intern(name);
    return interned;
}

// Returns the first match, or null. The pointer leads into the parameter array itself, so adding
// or sorting value parameters can leave it stale.
const GpuProgramValueParam* FindInLookup(const dynamic_array<GpuProgramParamLookup>& lookup,
                                         const dynamic_array<GpuProgramValueParam>& params, FastPropertyName name)
{
    for (const GpuProgramParamLookup& entry : lookup)
        if (entry.name == name)
            return &params[entry.position];
    return nullptr;
}

bool ByName(const GpuProgramParamLookup& a, const GpuProgramParamLookup& b)
{
    return a.name < b.name;
}
} // namespace

void GpuProgramParamList::AddVectorParam(int index, int dimension, const char* name)
{
    GpuProgramValueParam param;
    param.name = Interned(name);
    param.index = index;
    param.rows = 1;
    param.columns = UInt8(dimension);
    m_ValueParams.push_back(param);
    // A full 16-byte slot whatever the dimension, matching the step CollectValues takes for a
    // float or a vector.
    m_ValuesSize += kVectorValueBytes;
    m_State = kStateOpen;
}

// Pass more than one row for a value parameter: later code tells a matrix from a vector by the row
// count alone.
void GpuProgramParamList::AddMatrixParam(int index, const char* name, int rows, int columns)
{
    // The device sets built-in transforms itself before each draw; they take no room in the collected values.
    if (m_BuiltinMatrixParams.SetParam(name, index, rows, columns))
        return;
    GpuProgramValueParam param;
    param.name = Interned(name);
    param.index = index;
    param.rows = UInt8(rows);
    param.columns = UInt8(columns);
    m_ValueParams.push_back(param);
    m_ValuesSize += kMatrixValueBytes;
    m_State = kStateOpen;
}

void GpuProgramParamList::AddTextureParam(int index, const char* name, int dimension)
{
    GpuProgramTextureParam param;
    param.name = Interned(name);
    param.index = index;
    param.dimension = dimension;
    m_TextureParams.push_back(param);
    // The state stays as it is because texture parameters are neither sorted nor part of the
    // lookups.
    m_ValuesSize += kTextureStageBytes;
}

void GpuProgramParamList::Finalize()
{
    if (m_State == kStateOpen)
    {
        // Sorting moves the records, so positions taken earlier no longer hold and both lookups
        // are rebuilt below. The stable sort keeps parameters of equal name in the order they were
        // added.
        std::stable_sort(m_ValueParams.begin(), m_ValueParams.end(),
                         [](const GpuProgramValueParam& a, const GpuProgramValueParam& b) { return a.name < b.name; });
        m_VectorLookup.clear();
        m_MatrixLookup.clear();
        for (UInt32 i = 0; i < m_ValueParams.size(); ++i)
        {
            GpuProgramParamLookup entry;
            entry.name = m_ValueParams[i].name;
            entry.position = SInt32(i);
            (m_ValueParams[i].rows == 1 ? m_VectorLookup : m_MatrixLookup).push_back(entry);
        }
        std::stable_sort(m_VectorLookup.begin(), m_VectorLookup.end(), ByName);
        std::stable_sort(m_MatrixLookup.begin(), m_MatrixLookup.end(), ByName);
    }
    // Reached for an empty list too, which EnsureFinalized would leave in the empty state.
    m_State = kStateFinal;
}

void GpuProgramParamList::EnsureFinalized()
{
    if (m_State == kStateOpen)
        Finalize();
}

const GpuProgramValueParam* GpuProgramParamList::FindVectorParam(FastPropertyName name)
{
    EnsureFinalized();
    return FindInLookup(m_VectorLookup, m_ValueParams, name);
}

const GpuProgramValueParam* GpuProgramParamList::FindMatrixParam(FastPropertyName name)
{
    EnsureFinalized();
    return FindInLookup(m_MatrixLookup, m_ValueParams, name);
}

UInt8* GpuProgramParamList::CollectValues(const RuntimePropertySheet* sheet, UInt8* out)
{
    // Has to come before the first write, since sorting decides which slot each value gets. The
    // caller provides GetValuesSize() bytes at out: one float, one matrix and two textures take 16
    // + 64 + 2 * 80 = 240.
    EnsureFinalized();
    const GfxDeviceShaderHooks& hooks = GetGfxDeviceShaderHooks();
    UInt8* cursor = out;
    for (const GpuProgramValueParam& param : m_ValueParams)
    {
        // The row count decides first: 4 rows by 4 columns is a matrix, 1 by 1 a float, 1 by 3 a
        // vector.
        const int kind = param.rows != 1      ? kPropertyValueMatrix
                         : param.columns == 1 ? kPropertyValueFloat
                                              : kPropertyValueVector;
        // Without the shader system every value is its default: zero, or the identity for a matrix.
        float values[16] = {};
        if (kind == kPropertyValueMatrix)
            values[0] = values[5] = values[10] = values[15] = 1.0f;
        int source = 4;
        const float* found =
            hooks.FindPropertyValue != nullptr ? hooks.FindPropertyValue(sheet, param.name, kind, &source) : nullptr;
        // A vector reads four floats even when it has two or three columns, so the hook's result
        // must hold that many.
        const int count = kind == kPropertyValueMatrix ? 16 : kind == kPropertyValueVector ? 4 : 1;
        if (found != nullptr)
            std::memcpy(values, found, count * sizeof(float));
        const int bytes = kind == kPropertyValueMatrix ? kMatrixValueBytes : kVectorValueBytes;
        // Copies the whole slot, not just the floats found, so a float of 2.5 arrives as 2.5, 0,
        // 0, 0 and no old buffer contents remain.
        std::memcpy(cursor, values, bytes);
        cursor += bytes;
    }
    for (UInt32 i = 0; i < m_TextureParams.size(); ++i)
    {
        const GpuProgramTextureParam& param = m_TextureParams[i];
        TexEnvStageState stage;
        // The back end pairs stage records with its samplers by list position, so that is the record's unit.
        if (hooks.PrepareTextureParamStage != nullptr)
            hooks.PrepareTextureParamStage(sheet, param.name, param.dimension, int(i), stage);
        // Without the hook, the record goes out as TexEnvStageState constructs it, so later
        // records keep their offsets.
        std::memcpy(cursor, &stage, sizeof(stage));
        cursor += kTextureStageBytes;
    }
    return cursor;
}
