#pragma once
// Light probes without a baker: the probe cells for a set of tetrahedra (neighbours, inner-cell matrices, one outer
// cell per hull face with its sweep polynomial), a regular probe grid split six tetrahedra per grid cell, and each
// probe's 27 coefficients projected from an analytic sky and a warm sun that falls off with distance, so probes near
// the sun read warm and those far from it read the cool sky.
//
//     ProbeGrid grid{origin, spacing, {4, 3, 4}};
//     LightProbes* probes = ForgeProbeGrid(grid, DemoSky());   // a new asset, checked as a read one is

#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Math/Color.h"

#include <array>
#include <vector>

// Builds the cells over positions: the inner tetrahedra as given (corner order free), then an outer cell on every
// face no second tetrahedron shares, wound so its face normal (p2 - p0) x (p1 - p0) points out of the hull. An outer
// cell's sweep is a cubic unless its three hull rays are coplanar, where the cubic term vanishes and it is a
// quadratic. The tetrahedra must be non-degenerate and their hull closed.
dynamic_array<Tetrahedron> BuildLightProbeCells(const dynamic_array<Vector3f>& positions,
                                                const std::vector<std::array<int, 4>>& tetrahedra,
                                                const dynamic_array<Vector3f>& hullRays);

// The coefficients (3 rows: the t^2, t and constant terms of the monic cubic, or of the quadratic) of the sweep of
// the face (p0, p1, p2) along its rays, as an affine map of the point: P lies in the plane of p_i + t r_i where the
// polynomial has a root.
Matrix3x4f OuterCellMatrix(const Vector3f p[3], const Vector3f r[3], bool& cubic);

struct ProbeGrid
{
    Vector3f origin;  // the probe at grid index (0, 0, 0)
    Vector3f spacing; // between neighbouring probes along each axis
    int counts[3];    // probes along x, y and z; at least 2 each
};

// Positions (x fastest, then y, then z), hull rays (the sum of the outward normals of the grid's box faces a hull
// probe lies on; zero inside) and the Freudenthal split of every grid cell, which agrees across shared faces.
void BuildProbeGridGeometry(const ProbeGrid& grid, dynamic_array<Vector3f>& positions,
                            std::vector<std::array<int, 4>>& tetrahedra, dynamic_array<Vector3f>& hullRays);

// A sky that is brighter overhead and a sun at a position whose light falls off with the square of the distance.
struct ProbeSky
{
    ColorRGBA zenith;
    ColorRGBA horizon;
    Vector3f sunPosition;
    ColorRGBA sunColor; // at distance 1
};

// The probe's coefficients: the sky integrated over 256 directions, plus the sun as a directional light.
void ProjectProbeSky(const ProbeSky& sky, const Vector3f& position, float coefficients[27]);

// A new probe asset over the grid, lit by the sky; null (logged) when the checks of a read refuse it.
LightProbes* ForgeProbeGrid(const ProbeGrid& grid, const ProbeSky& sky);
