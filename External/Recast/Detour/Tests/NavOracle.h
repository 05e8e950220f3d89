#pragma once
// The system's navigation library, built from the same forged tile, as an oracle for path, corner and ray results.
// Its ids differ from ours, so it answers in positions and lengths only.

#include "Tools/DataForge/ForgeNavMeshData.h"

#include <memory>
#include <vector>

struct NavOracleResult
{
    bool ok = false;
    bool partial = false;
    // Corner positions (x, y, z each) of the path from start to end.
    std::vector<float> corners;
    float hitT = 0;
};

class NavOracle
{
public:
    // A mesh without off-mesh links; cellSize and cellHeight quantise the vertices (they must lie on that grid).
    NavOracle(const ForgedNavMesh& mesh, float cellSize, float cellHeight, int searchNodes = 4096);
    ~NavOracle();
    bool Valid() const;

    // Nearest polygons of both points, the polygon path between them and its corners.
    NavOracleResult FindCorners(const float* start, const float* end, const float* extents) const;
    // The same without building a result: the corner count (0 when no path); for timing.
    int CountCorners(const float* start, const float* end, const float* extents) const;
    // The ray from start towards end along the mesh: hitT as the oracle reports it.
    NavOracleResult CastRay(const float* start, const float* end, const float* extents) const;

private:
    struct State;
    std::unique_ptr<State> m_State;
};

// The length of a corner polyline.
float NavPolylineLength(const std::vector<float>& corners);
