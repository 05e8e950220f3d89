#include "Runtime/Visibility/RayStage.h"

#include "Runtime/Visibility/CameraFrame.h"
#include "Runtime/Visibility/OcclusionQuery.h"
#include "Runtime/Visibility/PVSData.h"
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
    if (boundsOffset != 0)
    {
        stage.objectBounds = query.sceneBlock + boundsOffset;
        stage.boundsEntries = 2 * staticCount;
    }

    // Both sets or neither: a stage without them cannot run, and the run then falls back to the frustum.
    UInt32 cellCount = 0;
    if (query.sceneBlock != nullptr && PVSWord(query.sceneBlock, kCellPositions) != 0)
        cellCount = PVSWord(query.sceneBlock, PVSWord(query.sceneBlock, kCellPositions) +
                                                  std::size_t(PVSWord(query.sceneBlock, kTileCount)) * 4);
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
            stage.d1[a] = (corner1[a] - centre[a]) * 0.015625f;
            stage.d2[a] = (corner2[a] - centre[a]) * 0.015625f;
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
        const float farCorner = dir[a] < 0 ? boxMin[a] : boxMax[a];
        along += dir[a] * (farCorner - eye[a]);
        lengthSquared += dir[a] * dir[a];
    }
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
    return !(farValue < nearValue);
}
