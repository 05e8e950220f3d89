// Height fields: the kit's sample words kept as given and turned into the library's signed heights, and the
// library shape over them that leaves out the triangles of holes.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// A point's place on the grid, in samples from sample (0, 0); the point is in the library shape's frame, which
// centres the grid.
void GridPlace(const BulletShape& shape, const btVector3& local, btScalar& row, btScalar& column)
{
    const BulletHeightField& field = *shape.heightField;
    row = local.x() / shape.heightFieldScale.x + btScalar(field.rows - 1) * btScalar(0.5);
    column = local.z() / shape.heightFieldScale.z + btScalar(field.columns - 1) * btScalar(0.5);
}

// The cell holding a grid coordinate, kept on the grid (a point on the border belongs to the border cell).
int CellAt(btScalar coordinate, int cells)
{
    if (!(coordinate > btScalar(0)))
        return 0;
    return coordinate >= btScalar(cells) ? cells - 1 : int(coordinate);
}

// The triangle of the cell a place inside it falls in: the first lies on the far side of the diagonal from the
// cell's row edge.
int HalfAt(btScalar rowOffset, btScalar columnOffset)
{
    return columnOffset > rowOffset ? 0 : 1;
}

UInt32 FaceNumber(const BulletHeightField& field, int row, int column, int half)
{
    return (UInt32(row) * UInt32(field.columns - 1) + UInt32(column)) * 2 + UInt32(half);
}

// The material of a cell's triangle: the sample word's seven bits of that half under the shape's high bits.
UInt16 TriangleMaterial(const BulletShape& shape, int row, int column, int half)
{
    const BulletHeightField& field = *shape.heightField;
    const UInt32 word = field.samples[std::size_t(row) * field.columns + column];
    const int shift = half == 0 ? kPhysKitHeightFieldMaterial0Shift : kPhysKitHeightFieldMaterial1Shift;
    return UInt16((UInt32(shape.materialIndexHighBits) << 7) | ((word >> shift) & kPhysKitHeightFieldMaterialMask));
}

// The library's height field, handing out only the triangles with a surface, each named by its face number. The
// triangle's centre tells its cell and half whatever numbering the library uses.
class KitHeightFieldShape final : public btHeightfieldTerrainShape
{
public:
    explicit KitHeightFieldShape(const BulletShape& owner)
        // Heights span the whole signed range, so the library's vertical centre is 0; quads split along the
        // diagonal from their lowest row and column.
        : btHeightfieldTerrainShape(owner.heightField->rows, owner.heightField->columns,
                                    owner.heightField->heights.data(), btScalar(1), btScalar(-32767), btScalar(32767),
                                    1, true),
          m_Owner(owner)
    {
    }

    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override
    {
        struct SolidTriangles : btTriangleCallback
        {
            const BulletShape* owner = nullptr;
            btTriangleCallback* inner = nullptr;
            void processTriangle(btVector3* triangle, int, int) override
            {
                const BulletHeightField& field = *owner->heightField;
                btScalar row, column;
                GridPlace(*owner, (triangle[0] + triangle[1] + triangle[2]) / btScalar(3), row, column);
                const int r = CellAt(row, field.rows - 1);
                const int c = CellAt(column, field.columns - 1);
                const int half = HalfAt(row - btScalar(r), column - btScalar(c));
                if (TriangleMaterial(*owner, r, c, half) == owner->holeMaterial)
                    return;
                const int face = int(FaceNumber(field, r, c, half));
                inner->processTriangle(triangle, face, face);
            }
        } solid;
        solid.owner = &m_Owner;
        solid.inner = callback;
        btHeightfieldTerrainShape::processAllTriangles(&solid, aabbMin, aabbMax);
    }

private:
    const BulletShape& m_Owner;
};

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

std::unique_ptr<btCollisionShape> MakeHeightFieldLibraryShape(const BulletShape& shape)
{
    auto library = std::make_unique<KitHeightFieldShape>(shape);
    library->setLocalScaling(ToBt(shape.heightFieldScale));
    return library;
}

bool HeightFieldRayHit(const BulletShape& shape, const btCollisionWorld::LocalShapeInfo* info,
                       const btVector3& worldPoint, UInt32& face, UInt16& material, float& u, float& v)
{
    const BulletHeightField& field = *shape.heightField;
    const int rowCells = field.rows - 1;
    const int columnCells = field.columns - 1;
    btScalar row, column;
    GridPlace(shape, (shape.actor->ActorPose() * shape.localPose).invXform(worldPoint), row, column);
    // The library's grid walk names the cell by row (part) and column (triangle index); on a cell's edge that is
    // the cell whose triangle was met, which the point alone cannot tell.
    int r, c;
    if (info != nullptr && info->m_shapePart >= 0 && info->m_shapePart < rowCells && info->m_triangleIndex >= 0 &&
        info->m_triangleIndex < columnCells)
    {
        r = info->m_shapePart;
        c = info->m_triangleIndex;
    }
    else
    {
        r = CellAt(row, rowCells);
        c = CellAt(column, columnCells);
    }
    const btScalar a = std::clamp(row - btScalar(r), btScalar(0), btScalar(1));
    const btScalar b = std::clamp(column - btScalar(c), btScalar(0), btScalar(1));
    const int half = HalfAt(a, b);
    face = FaceNumber(field, r, c, half);
    // Barycentric over the corners in the order the face's triangle lists them.
    u = float(half == 0 ? b - a : b);
    v = float(half == 0 ? a : a - b);
    material = TriangleMaterial(shape, r, c, half);
    return material != shape.holeMaterial;
}

UInt16 SurfaceMaterialIndex(const BulletShape* shape, int face)
{
    if (shape->type != kPhysKitShapeHeightField)
        return shape->material;
    const BulletHeightField& field = *shape->heightField;
    const SInt64 cells = SInt64(field.rows - 1) * (field.columns - 1);
    if (face < 0 || face >= cells * 2)
        return shape->material;
    const int cell = face / 2;
    return TriangleMaterial(*shape, cell / (field.columns - 1), cell % (field.columns - 1), face & 1);
}
