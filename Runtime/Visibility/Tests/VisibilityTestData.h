#pragma once
// Small visibility data sets for the tests, written by the forge, and an aligned home for their bytes.

#include "Runtime/Visibility/PVSData.h"
#include "Tools/DataForge/ForgeVisibilityData.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Bytes at a chosen distance past a 16-byte boundary.
class AlignedBytes
{
public:
    explicit AlignedBytes(const std::vector<UInt8>& bytes, std::size_t misalignment = 0)
        : m_Storage(static_cast<UInt8*>(std::aligned_alloc(16, (bytes.size() + 32 + 15) & ~std::size_t(15))))
    {
        m_Data = m_Storage.get() + misalignment;
        std::memcpy(m_Data, bytes.data(), bytes.size());
    }
    UInt8* Data() { return m_Data; }

private:
    struct Free
    {
        void operator()(UInt8* p) const { std::free(p); }
    };
    std::unique_ptr<UInt8, Free> m_Storage;
    UInt8* m_Data;
};

// One tile under a one-leaf scene tree: a tree of two leaves split across x, each its own cell with its own row.
inline ForgedVisibilityData TwoCellData(bool compressed)
{
    ForgedVisibilityData data;
    data.maximum = {2, 1, 1};
    data.objectTable = {0, 1, 2};
    data.leafFirstEntry = {0};
    data.cellPositions = {0, 2};
    data.regionPositions = {0, 0};
    ForgedVisibilityTile tile;
    tile.maximum = {2, 1, 1};
    tile.treeCodes = {0, 3, 3};
    tile.compressed = compressed;
    tile.cellCount = 2;
    tile.leafCells = {0 << 1, 1 << 1};
    tile.columnCount = 3;
    tile.rows = {{0b011}, {0b110}};
    tile.leafRows = {0, 1};
    data.tiles.push_back(tile);
    return data;
}

struct LoadedData
{
    explicit LoadedData(const std::vector<UInt8>& bytes)
        : data(PVSData::Load(bytes.data(), bytes.size(), nullptr, &status))
    {
    }
    ~LoadedData() { PVSData::Free(data); }
    LoadedData(const LoadedData&) = delete;
    LoadedData& operator=(const LoadedData&) = delete;
    int status = -1;
    PVSData* data;
};
