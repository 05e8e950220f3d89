/*
 * Lists static objects by walking the graph of view cells and portals once for each beam of a grid
 * over the view. Init must succeed first: it takes the bit sets from the query's arena and derives
 * the beam spread from the inverted camera matrix. Run then finds the eye's cell, and for each
 * beam calls SetBeam, clears the visited bits and hands the start cell to WalkBeam. WalkBeam lists
 * the objects met and pushes the cells behind passable portals, with BeamHitsBox as the geometric
 * test. The hidden bits are shared by the beams of a run, while the visited bits belong to one
 * beam.
 */
#include "Runtime/Visibility/RayStage.h"

#include "Runtime/Visibility/CameraFrame.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
#include "Runtime/Visibility/PVSTreeCodes.h"
#include "Runtime/Visibility/PortalRecord.h"
#include "Runtime/Visibility/RowMatrix.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace PVSLayout;

bool RayStage::Init(RayStage& stage, OcclusionQuery& query, const float eye[3], const CameraFrame* frame)
{
    std::memset(&stage, 0, sizeof(stage));
    stage.query = &query;
    std::memcpy(stage.eye, eye, sizeof(stage.eye));
    stage.frame = frame;
    for (StackEntry& entry : stage.stack)
        entry.node = -1;

    const UInt32 staticCount = query.GetStaticObjectCount();
    const UInt32 boundsOffset = query.sceneBlock != nullptr ? PVSWord(query.sceneBlock, kObjectBounds) : 0;
    // An offset of 0 means the table is absent; objectBounds then stays null and WalkBeam lists a
    // cell's objects without any box test.
    if (boundsOffset != 0)
    {
        stage.objectBounds = query.sceneBlock + boundsOffset;
        stage.boundsEntries = 2 * staticCount;
    }

    // Both sets or neither: a stage without them cannot run, and the run then falls back to the frustum.
    UInt32 cellCount = 0;
    // The count is the word after the table's first tileCount words. It stays 0 without a table,
    // which makes Run return 3.
    if (query.sceneBlock != nullptr && PVSWord(query.sceneBlock, kCellPositions) != 0)
        cellCount = PVSWord(query.sceneBlock, PVSWord(query.sceneBlock, kCellPositions) +
                                                  std::size_t(PVSWord(query.sceneBlock, kTileCount)) * 4);
    stage.cellTotal = cellCount;
    // The mark lets a failed second allocation give the first one back too.
    void* mark = query.cursor;
    stage.hiddenObjects = static_cast<UInt32*>(query.Allocate(std::size_t((UInt64(staticCount) + 31) / 32) * 4));
    stage.visited = static_cast<UInt32*>(query.Allocate(std::size_t((UInt64(cellCount) + 31) / 32) * 4));
    if (stage.hiddenObjects == nullptr || stage.visited == nullptr)
    {
        query.Rewind(mark);
        stage.hiddenObjects = stage.visited = nullptr;
        return false;
    }

    if (frame != nullptr)
    {
        std::memcpy(stage.inverse, frame->matrix, sizeof(stage.inverse));
        RowMatrix::Invert(stage.inverse);
        float centre[3], corner1[3], corner2[3];
        stage.Unproject(0, 0, 1, centre);
        stage.Unproject(1, 1, 1, corner1);
        stage.Unproject(-1, 1, 1, corner2);
        for (int a = 0; a < 3; ++a)
        {
            // Clip space spans 2 across 64 beams, so a cell is 1/32 wide and its half is 1/64 =
            // 0.015625 of the centre-to-corner offset.
            stage.d1[a] = (corner1[a] - centre[a]) * 0.015625f;
            stage.d2[a] = (corner2[a] - centre[a]) * 0.015625f;
            // The cell's other two corners are the negated offsets, so the larger magnitude per
            // axis covers all four.
            stage.spread[a] = std::fmax(std::fabs(stage.d2[a]), std::fabs(stage.d1[a]));
        }
    }
    return true;
}

void RayStage::Unproject(float x, float y, float z, float out[3]) const
{
    RowMatrix::TransformPoint(inverse, x, y, z, out);
}

void RayStage::SetBeam(float x, float y)
{
    float point[3];
    Unproject(x, y, 1, point);
    float lengthSquared = 0;
    for (int a = 0; a < 3; ++a)
    {
        // The direction is not normalised: parameter 1 lies on the far plane, where spread is the
        // beam's half-width on each axis.
        direction[a] = point[a] - eye[a];
        reciprocal[a] = 1.0f / direction[a];
        lengthSquared += direction[a] * direction[a];
    }
    reciprocalLengthSquared = 1.0f / lengthSquared;
    start = 0;
}

bool RayStage::BeamHitsBox(const float boxMin[3], const float boxMax[3], float& tNear, float& tFar,
                           const float dir[3]) const
{
    float along = 0, lengthSquared = 0;
    for (int a = 0; a < 3; ++a)
    {
        // The box corner farthest along the beam sets one widening for the whole box, the largest
        // needed at any of its depths. With direction (0, 0, 100), the eye at the origin and a box
        // reaching z = 20, s = 2000 / 10000 = 0.2.
        const float farCorner = dir[a] < 0 ? boxMin[a] : boxMax[a];
        along += dir[a] * (farCorner - eye[a]);
        lengthSquared += dir[a] * dir[a];
    }
    // A box behind the eye would get a negative widening and shrink, hence the clamp to 0.
    float s = along * (1.0f / lengthSquared);
    if (s < 0)
        s = 0;
    float nearValue = tNear, farValue = FLT_MAX;
    for (int a = 0; a < 3; ++a)
    {
        const float widen = spread[a] * s;
        const float inverseDir = 1.0f / dir[a];
        const float t0 = inverseDir * ((boxMin[a] - widen) - eye[a]);
        const float t1 = inverseDir * ((boxMax[a] + widen) - eye[a]);
        const float low = t1 < t0 ? t1 : t0, high = t1 < t0 ? t0 : t1;
        // A NaN candidate (a zero direction meeting a face through the eye) takes over; the comparison below then
        // reports a hit, so a degenerate beam never hides a box.
        if (low > nearValue || low != low)
            nearValue = low;
        if (high < farValue)
            farValue = high;
    }
    tNear = nearValue;
    tFar = farValue;
    // Equality counts as a hit, which portals need: their box is flat along one axis, so the near
    // and far values can coincide.
    return !(farValue < nearValue);
}

namespace
{
inline bool TestBit(const UInt32* bits, UInt32 i)
{
    return (bits[i >> 5] >> (i & 31) & 1u) != 0;
}
inline void SetBit(UInt32* bits, UInt32 i)
{
    bits[i >> 5] |= 1u << (i & 31);
}

// Word 0 of a portal: bits 0 to 21 hold the target scene leaf, 22 to 25 the target tile's place,
// 26 cross-tile, 27 link, 29 side, 30 and 31 the plane's axis.
constexpr UInt32 kPortalPlace = 0x3C00000u, kPortalCrossTile = 1u << 26, kPortalLink = 1u << 27;
constexpr UInt32 kPortalSide = 1u << 29;

// The tile's place among its scene leaf's entries.
inline UInt32 PlaceOf(const UInt8* tile)
{
    return PVSWord(tile, kTileIdentity) >> 24;
}
} // namespace

int RayStage::Run(VisibleIndexBuffer* visible, const UInt32* seenBits)
{
    const SInt32 leaf = query->SceneLeafOf(eye);
    const UInt8* startTile = query->TileOfLeaf(leaf);
    if (startTile == nullptr)
        return 5;
    const SInt32 tileLeaf = query->TileLeafOf(startTile, eye);
    const SInt32 cell = tileLeaf >= 0 ? PVSTile::GetLeafCell(startTile, UInt32(tileLeaf), eye) : -1;
    if (cell < 0)
        return 5;
    // Without cell records, or without scene-wide cell numbers to mark them visited, there is no graph to walk.
    const UInt32 entry = UInt32(query->EntryOfLeaf(leaf));
    if (PVSWord(startTile, kCellRecords) == 0 || cellTotal == 0)
        return 3;
    startEntry = {leaf, cell, SInt32(query->FirstCellOfEntry(entry) + UInt32(cell)), entry};

    const UInt32 staticCount = query->GetStaticObjectCount();
    const UInt32 words = (staticCount + 31) / 32;
    // A set bit means do not list, whether unseen or already listed. Bits past staticCount in the
    // last word may be set too, but WalkBeam checks the object number before testing its bit.
    for (UInt32 w = 0; w < words; ++w)
        hiddenObjects[w] = seenBits != nullptr ? ~seenBits[w] : 0;

    for (int i = 0; i < kBeamGrid; ++i)
        for (int j = 0; j < kBeamGrid; ++j)
        {
            // Beams pass through cell centres: j = 0 gives x = -0.984375 and j = 63 gives
            // 0.984375.
            SetBeam((float(j) + 0.5f) / float(kBeamGrid) * 2 - 1, (float(i) + 0.5f) / float(kBeamGrid) * 2 - 1);
            std::memset(visited, 0, std::size_t((cellTotal + 31) / 32) * 4);
            stack[0] = startEntry;
            stackCount = 1;
            WalkBeam(visible);
        }
    return 0;
}

void RayStage::WalkBeam(VisibleIndexBuffer* visible)
{
    const UInt32 staticCount = query->GetStaticObjectCount();
    while (stackCount > 0)
    {
        const StackEntry entry = stack[--stackCount];
        stack[stackCount].node = -1;
        // Several portals can push a cell before it is visited, so the test is repeated on
        // popping; the cast also rejects negative numbers.
        if (UInt32(entry.sceneCell) >= cellTotal || TestBit(visited, UInt32(entry.sceneCell)))
            continue;
        SetBit(visited, UInt32(entry.sceneCell));
        tile = query->TileOfLeaf(entry.node);
        if (tile == nullptr || PVSWord(tile, kCellRecords) == 0 || UInt32(entry.localCell) >= PVSTile::CellCount(tile))
            continue;
        float tileMin[3], tileMax[3];
        std::memcpy(tileMin, tile + kBoundsMin, sizeof(tileMin));
        std::memcpy(tileMax, tile + kBoundsMax, sizeof(tileMax));
        for (int a = 0; a < 3; ++a)
        {
            // q falls outside 0 to 65535 when the eye is outside this tile. The clamp keeps the
            // integer conversion in range, and a NaN from a flat tile becomes 0. For bounds 0 to
            // 100 and an eye at 25, q = 16383.75 becomes 16383.
            const double q = double(65535.0f / (tileMax[a] - tileMin[a])) * double(eye[a] - tileMin[a]);
            cameraQuantised[a] = q != q ? 0 : SInt64(std::fmax(std::fmin(q, 1e15), -1e15));
        }
        const UInt8* record = tile + PVSWord(tile, kCellRecords) + std::size_t(entry.localCell) * kCellRecordSize;
        // Each word holds a start index in its upper 20 bits and a count in its lower 12: 0x5003
        // means three entries from index 5.
        const UInt32 portalWord = PVSWord(record, 0), objectWord = PVSWord(record, 4);

        if (visible != nullptr && PVSWord(tile, kCellObjects) != 0)
        {
            const UInt8* objects = tile + PVSWord(tile, kCellObjects) + std::size_t(objectWord >> 12) * 4;
            for (UInt32 k = 0; k < (objectWord & 0xFFFu); ++k)
            {
                const UInt32 object = PVSWord(objects, std::size_t(k) * 4);
                if (object >= staticCount || TestBit(hiddenObjects, object))
                    continue;
                if (objectBounds != nullptr)
                {
                    float box[8];
                    std::memcpy(box, objectBounds + std::size_t(object) * kObjectBoundsSize, sizeof(box));
                    box[3] = box[7] = 1.0f;
                    float tNear = start, tFar = 0;
                    if (!BeamHitsBox(box, box + 4, tNear, tFar, direction) || !frame->BoxInsidePair(box))
                        continue;
                }
                // An object missed by this beam stays available to the others; a listed one is listed once.
                SetBit(hiddenObjects, object);
                visible->Append(SInt32(object), int(staticCount));
            }
        }

        const UInt8* portals = tile + PVSWord(tile, kSplitValuesOrPortals) + std::size_t(portalWord >> 12) * 16;
        for (UInt32 k = 0; k < (portalWord & 0xFFFu); ++k)
        {
            const UInt8* portal = portals + std::size_t(k) * kPortalRecordSize;
            const UInt32 w0 = PVSWord(portal, 0), w1 = PVSWord(portal, 4);
            const bool link = (w0 & kPortalLink) != 0;
            if (!link)
            {
                // With the side bit clear the camera must be at or above the plane, with it set at
                // or below: q = 30000 and a camera at 16383 pass only with the bit set. Equality
                // passes either way, so rounding onto the plane's step does not block the portal.
                const SInt64 c = cameraQuantised[w0 >> 30], q = SInt64(w1 & 0xFFFFu);
                const bool sideOne = (w0 & kPortalSide) != 0;
                if (!(c == q || (!sideOne && c > q) || (sideOne && c < q)))
                    continue;
            }
            const SInt32 targetLeaf = SInt32(w0 & 0x3FFFFFu);
            const UInt8* targetTile = query->TileOfLeaf(targetLeaf);
            if (targetTile == nullptr)
                continue;
            if ((w0 & kPortalCrossTile) != 0 && PlaceOf(targetTile) != (w0 & kPortalPlace) >> 22)
                continue;
            // A link follows its state bit, a clear one blocking it; without a state table every
            // link is open.
            if (link && query->portalStates != nullptr && !TestBit(query->portalStates, PVSWord(portal, 8)))
                continue;
            const SInt32 targetEntry = query->EntryOfLeaf(targetLeaf);
            const UInt32 targetCell = query->FirstCellOfEntry(UInt32(targetEntry)) + (w1 >> 16);
            if (targetCell >= cellTotal || TestBit(visited, targetCell))
                continue;
            if (!link)
            {
                float high[3], low[3], boxMin[3], boxMax[3];
                PortalRecord::Decode(portal, tileMin, tileMax, high, low);
                for (int a = 0; a < 3; ++a)
                {
                    boxMin[a] = std::fmin(low[a], high[a]);
                    boxMax[a] = std::fmax(low[a], high[a]);
                }
                float tNear = start, tFar = 0;
                if (!BeamHitsBox(boxMin, boxMax, tNear, tFar, direction))
                    continue;
            }
            // A walk that would need more than 256 pending cells drops the excess.
            if (stackCount >= kStackSize)
                continue;
            stack[stackCount++] = {targetLeaf, SInt32(w1 >> 16), SInt32(targetCell), UInt32(targetEntry)};
        }
    }
}
