#pragma once
// MaterialPropertyBlock: shader values that override, for one draw, what the bound programs would take from the
// material and the global sheet. It is a flat list of records plus one float array, so it copies cheaply and crosses
// the command stream as plain bytes. A name added twice keeps both records; back ends apply them in order, so the
// later value wins.
//
// Clear keeps both buffers: a block cleared and refilled every draw allocates only while it grows.
//
// Header-only: every render back end reads blocks, and the shader library above fills them.

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstring>

// One value of a block; 16 bytes, the layout the command stream carries.
struct PropertyBlockRecord
{
    SInt32 name;      // FastPropertyName index
    UInt8 rows;       // 1 for a float or a vector, 4 for a matrix
    UInt8 columns;    // 1 for a float, 4 for a vector or a matrix
    UInt16 reserved;  // never set
    SInt32 arraySize; // consecutive elements
    SInt32 offset;    // index of the record's first float in the value array
};
static_assert(sizeof(PropertyBlockRecord) == 16, "the command stream carries records as 16 bytes");

class MaterialPropertyBlock
{
public:
    MaterialPropertyBlock() = default;
    // A block that only views two caller-owned buffers (a received command's bytes): it never frees them, and
    // copies them into buffers of its own before it grows.
    MaterialPropertyBlock(PropertyBlockRecord* records, UInt32 recordCount, float* values, UInt32 valueCount)
    {
        m_Properties.wrap_external(records, records + recordCount);
        m_Values.wrap_external(values, values + valueCount);
    }

    // Appends a record of rows x columns x arraySize floats copied from data. Refuses (adds nothing) a shape of no
    // floats or one too large for the block, and when memory cannot be had.
    void AddProperty(FastPropertyName name, const float* data, int rows, int columns, int arraySize)
    {
        if (rows <= 0 || columns <= 0 || arraySize <= 0 || rows > 255 || columns > 255)
            return;
        const UInt64 count = UInt64(rows) * UInt64(columns) * UInt64(arraySize);
        const UInt64 start = m_Values.size();
        if (start + count > 0x7FFFFFFFu)
            return;
        if (start + count > m_Values.capacity() && !m_Values.reserve(UInt32(start + count)))
            return;
        PropertyBlockRecord* record = m_Properties.push_back();
        if (record == nullptr)
            return;
        record->name = name.index;
        record->rows = UInt8(rows);
        record->columns = UInt8(columns);
        record->arraySize = arraySize;
        record->offset = SInt32(start);
        m_Values.resize_raw(UInt32(start + count));
        std::memcpy(m_Values.data() + start, data, std::size_t(count) * sizeof(float));
    }
    void AddFloat(FastPropertyName name, float value) { AddProperty(name, &value, 1, 1, 1); }
    void AddVector(FastPropertyName name, const Vector4f& value) { AddProperty(name, value.GetPtr(), 1, 4, 1); }
    // Stored as given: no colour-space conversion.
    void AddColor(FastPropertyName name, const ColorRGBA& value) { AddProperty(name, value.GetPtr(), 1, 4, 1); }
    // The 16 floats in the matrix's own (column-major) order.
    void AddMatrix(FastPropertyName name, const Matrix4x4f& value) { AddProperty(name, value.GetPtr(), 4, 4, 1); }
    // Empties the block; both buffers stay for reuse.
    void Clear()
    {
        m_Properties.clear();
        m_Values.clear();
    }

    bool IsEmpty() const { return m_Properties.empty(); }
    const dynamic_array<PropertyBlockRecord>& GetProperties() const { return m_Properties; }
    const dynamic_array<float>& GetValues() const { return m_Values; }
    // The record's first float.
    const float* GetValue(const PropertyBlockRecord& record) const { return m_Values.data() + record.offset; }

private:
    dynamic_array<PropertyBlockRecord> m_Properties;
    dynamic_array<float> m_Values;
};
