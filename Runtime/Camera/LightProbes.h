#pragma once
// LightProbes: the baked asset that lights moving objects. It holds a cloud of probes, each with a position and 27
// spherical-harmonics floats (9 coefficients, each an RGB triple), and a partition of space into cells over them:
// inner cells are tetrahedra of four probes, outer cells stand on one hull face of three probes and reach outward
// along the probes' hull rays. Each cell carries a matrix precomputed by the baker, so finding a point's weights in
// a cell costs one small matrix product (inner) or one polynomial root (outer).
//
// A lookup walks from cell to neighbouring cell towards the point, starting at the renderer's last cell, and blends
// the probes of the cell it ends in. The reader checks every count and index once, so the walk never leaves the
// arrays: an asset whose arrays disagree logs once and loads empty. Main thread only.

#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Math/Matrix3x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/dynamic_array.h"

class BaseRenderer;
class Renderer;
struct TransformInfo;

inline constexpr int kLightProbeCoefficientCount = 27;

// One probe's lighting: floats 3i..3i+2 are the red, green and blue parts of coefficient i; 0..2 the constant term.
struct LightProbeCoefficients
{
    // Stored under this name, which the lightmap settings' record shares.
    static const char* GetTypeString() { return "LightmapData"; }
    using TransfersWithEveryBackEnd = void;
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    float sh[kLightProbeCoefficientCount];
};

// One cell. An inner cell has four probes; an outer cell has indices[3] < 0 and stands on the hull face of
// indices[0..2] (-1: its sweep is solved as a cubic, any other negative value: as a quadratic).
struct Tetrahedron
{
    DECLARE_SERIALIZE(Tetrahedron)
    int indices[4];
    int neighbors[4]; // the cell across the face opposite each corner; an outer cell's neighbors[3] is the inner cell
    // Inner: the 3x3 part maps an offset from probe indices[3] to the first three weights. Outer: maps a point (with
    // 1 in the fourth place) to the coefficients of the cell's sweep polynomial.
    Matrix3x4f matrix;
};

class LightProbes : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(LightProbes, NamedObject, kClassIDLightProbes)
    TAVIX_DECLARE_TRANSFER(LightProbes)
public:
    LightProbes(MemLabel label, SInt32 creationMode);

    // The 27 coefficients at the position, blended from the probes of the cell that holds it; all zero when the
    // asset has no cells or the walk finds none. cell: the start (outside the cells: the renderer's cached cell, else
    // cell 0), then the cell found; a renderer given keeps that cell as its next start. weights: the cell's corner
    // weights (w3 = 0 for an outer cell); t: an outer cell's sweep distance.
    void GetInterpolatedLightProbe(const Vector3f& position, Renderer* renderer, float coefficients[27], int& cell,
                                   Vector4f& weights, float& t) const;
    // The same from start cell -1, for scripts and the render loops.
    void GetInterpolatedLightProbe(const Vector3f& position, Renderer* renderer, float coefficients[27]) const;

    // The walk alone: from cell (outside the cells: 0) towards the position, at most one step per cell. Ends in the
    // cell whose weights are all >= 0; when the steps run out, in the last cell visited (with its own weights); on
    // a face without a neighbour, at -1.
    void FindTetrahedron(const Vector3f& position, int& cell, Vector4f& weights, float& t) const;
    Vector4f GetInnerCellWeights(const Vector3f& position, int cell) const;
    Vector4f GetOuterCellWeights(const Vector3f& position, int cell, float& t) const;

    // Replaces every probe's coefficients; count must be the probe count x 27, else it logs and keeps the old ones.
    void SetBakedCoefficients(const float* coefficients, int count);

    // Replaces the whole asset (what the reader would load), after the same checks as a read; false (and the asset
    // left empty) when they fail.
    bool SetData(const dynamic_array<Vector3f>& positions, const dynamic_array<LightProbeCoefficients>& coefficients,
                 const dynamic_array<Tetrahedron>& tetrahedra, const dynamic_array<Vector3f>& hullRays);

    int GetProbeCount() const { return int(m_BakedPositions.size()); }
    int GetTetrahedraCount() const { return int(m_Tetrahedra.size()); }
    const dynamic_array<Vector3f>& GetPositions() const { return m_BakedPositions; }
    const dynamic_array<LightProbeCoefficients>& GetCoefficients() const { return m_BakedCoefficients; }
    const dynamic_array<Tetrahedron>& GetTetrahedra() const { return m_Tetrahedra; }
    const dynamic_array<Vector3f>& GetHullRays() const { return m_HullRays; }

protected:
    ~LightProbes() override;

private:
    // Every array agrees with the probe count and every index names a probe or a cell; otherwise logs once and
    // empties the asset.
    bool ValidateAfterRead();

    dynamic_array<Vector3f> m_BakedPositions;
    dynamic_array<LightProbeCoefficients> m_BakedCoefficients;
    dynamic_array<Tetrahedron> m_Tetrahedra;
    dynamic_array<Vector3f> m_HullRays;
};

// Registers the class with the class registry.
void RegisterClass_LightProbes();

// The probe asset the current lightmap settings name, or null.
LightProbes* GetCurrentLightProbes();

// The renderer takes light from the current probes: a renderer component (not a one-frame renderer) with light
// probes on, while the current probes have cells. Null when not.
const LightProbes* LightProbesForRenderer(BaseRenderer& renderer);
// Adds the probes' 27 coefficients at the renderer's light-probe position (its anchor, else its bounds' centre)
// to the set.
void AddLightProbesToSH(const LightProbes& probes, BaseRenderer& renderer, const TransformInfo& info, float sh[27]);

// One real root of t^3 + a t^2 + b t + c = 0, worked in double precision (the largest when there are three).
float SolveCubic(float a, float b, float c);
// A root of a t^2 + b t + c = 0: the larger one for a > 0; -c / b when a is about 0; 0 when there is none.
float SolveQuadratic(float a, float b, float c);
// The barycentric weights of p in the triangle (a, b, c), in the coordinate plane the triangle faces most; the
// weights of a point off the plane are those of its projection along that axis. w.w is 0.
Vector4f TriangleBarycentric(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p);
