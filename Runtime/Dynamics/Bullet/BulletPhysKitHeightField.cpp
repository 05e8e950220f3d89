// Height fields: the kit's sample words kept as given and turned into the library's signed heights.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <algorithm>
#include <cstring>

namespace
{
bool HeightFieldDescValid(const PhysKitHeightFieldDesc& desc)
{
    return desc.rows >= 2 && desc.columns >= 2 && desc.rows <= kPhysKitHeightFieldMaxSide &&
           desc.columns <= kPhysKitHeightFieldMaxSide && desc.samples != nullptr && desc.sampleStride >= 4;
}

UInt32 SampleAt(const PhysKitHeightFieldDesc& desc, int index)
{
    UInt32 word;
    std::memcpy(&word, reinterpret_cast<const UInt8*>(desc.samples) + std::size_t(index) * desc.sampleStride,
                sizeof(word));
    return word;
}

void StoreSample(BulletHeightField& field, int row, int column, UInt32 word)
{
    field.samples[std::size_t(row) * field.columns + column] = word;
    field.heights[std::size_t(column) * field.rows + row] = short(SInt16(word & kPhysKitHeightFieldHeightMask));
}

void LoadSamples(BulletHeightField& field, const PhysKitHeightFieldDesc& desc)
{
    field.samples.assign(std::size_t(desc.rows) * desc.columns, 0);
    field.heights.assign(std::size_t(desc.rows) * desc.columns, 0);
    for (int row = 0; row < desc.rows; ++row)
        for (int column = 0; column < desc.columns; ++column)
            StoreSample(field, row, column, SampleAt(desc, row * desc.columns + column));
}
} // namespace

PhysKitHeightField* BulletPhysKit::CreateHeightField(const PhysKitHeightFieldDesc& desc)
{
    if (!HeightFieldDescValid(desc))
    {
        Error("createHeightField: the height field description is invalid");
        return nullptr;
    }
    auto field = std::make_unique<BulletHeightField>();
    field->rows = desc.rows;
    field->columns = desc.columns;
    LoadSamples(*field, desc);
    m_HeightFields.push_back(std::move(field));
    return m_HeightFields.back().get();
}

bool BulletPhysKit::LoadHeightField(PhysKitHeightField* field, const PhysKitHeightFieldDesc& desc)
{
    BulletHeightField* f = static_cast<BulletHeightField*>(field);
    if (!HeightFieldDescValid(desc) || desc.rows != f->rows || desc.columns != f->columns)
    {
        Error("loadFromDesc: the height field description is invalid");
        return false;
    }
    // In place: the library shapes read the heights where they are.
    LoadSamples(*f, desc);
    return true;
}

bool BulletPhysKit::ModifyHeightFieldSamples(PhysKitHeightField* field, int startRow, int startColumn, int rows,
                                             int columns, const UInt32* samples, int rowStride)
{
    BulletHeightField* f = static_cast<BulletHeightField*>(field);
    if (startRow < 0 || startColumn < 0 || rows < 0 || columns < 0 || SInt64(startRow) + rows > f->rows ||
        SInt64(startColumn) + columns > f->columns || samples == nullptr || rowStride < columns * 4)
    {
        Error("modifySamples: the rectangle leaves the height field");
        return false;
    }
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
        {
            UInt32 word;
            std::memcpy(
                &word, reinterpret_cast<const UInt8*>(samples) + std::size_t(row) * rowStride + std::size_t(column) * 4,
                sizeof(word));
            StoreSample(*f, startRow + row, startColumn + column, word);
        }
    return true;
}

void BulletPhysKit::ReleaseHeightField(PhysKitHeightField* field)
{
    std::erase_if(m_HeightFields, [&](const auto& f) { return f.get() == field; });
}
