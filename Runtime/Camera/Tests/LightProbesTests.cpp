/*
 * Checks light probe lookup against slow, independent arithmetic: a point's cell and blend weights
 * are found by the code under test, then recomputed here by elimination, bisection and area ratios
 * in mostly double precision. The fixture registers the object classes before a test and destroys
 * the objects and class records after it, and its two builders supply either one irregular
 * tetrahedron or a regular grid. The lookup tests feed a start cell into the walk and read back
 * the cell, weights, sweep distance and 27 blended coefficients. Other tests pin down the
 * polynomial solvers, the stored layout, the refusal of inconsistent data and the choice of the
 * current asset.
 */
#include "Runtime/Camera/LightProbes.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Serialize/TransferFlags.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/ForgeLightProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace
{
// The weights of P in the tetrahedron (p0..p3), solving [p0 p1 p2 p3; 1 1 1 1] w = [P; 1] by elimination.
std::array<double, 4> SolveBarycentric4x4(const Vector3f p[4], const Vector3f& P)
{
    // Four equations in four unknowns, with the right-hand side kept as a fifth column so that row
    // operations carry it along. The corners must not be coplanar, or a pivot becomes zero.
    double m[4][5];
    for (int i = 0; i < 4; ++i)
    {
        m[0][i] = p[i].x;
        m[1][i] = p[i].y;
        m[2][i] = p[i].z;
        m[3][i] = 1.0;
    }
    m[0][4] = P.x, m[1][4] = P.y, m[2][4] = P.z, m[3][4] = 1.0;
    for (int col = 0; col < 4; ++col)
    {
        // Taking the largest remaining entry of the column as pivot avoids dividing by a zero,
        // which plain corner coordinates easily produce, and keeps rounding small.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col]))
                pivot = r;
        std::swap(m[col], m[pivot]);
        for (int r = 0; r < 4; ++r)
        {
            // Rows above the pivot are cleared as well as those below, so no back substitution is
            // needed. The pivot row itself must be left out, since it would subtract itself to
            // zero.
            if (r == col)
                continue;
            const double f = m[r][col] / m[col][col];
            // Starting at col is enough: the pivot row already holds zeros to the left of it.
            for (int c = col; c < 5; ++c)
                m[r][c] -= f * m[col][c];
        }
    }
    // The matrix is now diagonal, so each weight is its row's right-hand side over its diagonal
    // entry. Row swaps do not disturb the order, because columns, not rows, stand for the corners.
    return {m[0][4] / m[0][0], m[1][4] / m[1][1], m[2][4] / m[2][2], m[3][4] / m[3][3]};
}

// The scalar triple product a . (b x c), widened to double before multiplying. It is zero exactly
// when the three vectors are coplanar with the origin, which is how the bisection tests whether P
// lies in a moved face.
double Triple(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
    return double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
           double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
           double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
}

// The sweep distance t >= 0 at which P lies in the plane of the face moved along its rays, by bisection.
double SweepRootByBisection(const Vector3f p[3], const Vector3f r[3], const Vector3f& P)
{
    // Each corner relative to P is linear in t, so this is a cubic in t. It drops to a quadratic
    // when the three rays are coplanar as vectors, as parallel rays are.
    const auto f = [&](double t)
    {
        const float ft = float(t);
        return Triple(p[0] + ft * r[0] - P, p[1] + ft * r[1] - P, p[2] + ft * r[2] - P);
    };
    double lo = 0.0, hi = 64.0;
    // Bisection needs opposite signs at the two ends; without them the result below would mean
    // nothing. The expectation records a failure but does not stop the search.
    EXPECT_LE(f(lo) * f(hi), 0.0) << "no sign change on [0, 64]";
    for (int i = 0; i < 100; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        // Keeps the half in which the sign changes: if mid has the sign of lo, the root lies above
        // mid. A hundred halvings of 64 go beyond the precision of a double, so the count sets no
        // limit on accuracy.
        if ((f(lo) <= 0.0) == (f(mid) <= 0.0))
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

// The weights of P (in the triangle's plane) as ratios of sub-triangle areas measured along the normal.
std::array<double, 3> TriangleWeights(const Vector3f q[3], const Vector3f& P)
{
    // The normal's length is twice the triangle's area, and dotting each sub-triangle's cross
    // product with it keeps the sign, so a point outside an edge gets a negative weight. For
    // corners (0,0,0), (1,0,0), (0,1,0) and P = (0.25, 0.25, 0) the weights are 0.5, 0.25 and
    // 0.25.
    const Vector3f n = Cross(q[1] - q[0], q[2] - q[0]);
    const double whole = Dot(n, n);
    return {Dot(Cross(q[1] - P, q[2] - P), n) / whole, Dot(Cross(q[2] - P, q[0] - P), n) / whole,
            Dot(Cross(q[0] - P, q[1] - P), n) / whole};
}

// Shared ground for the tests: the classes they create objects of, and two ways to make an asset
// with known geometry.
class LightProbesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_GameObject, &RegisterClass_Transform, &RegisterClass_Renderer,
                                &RegisterClass_MeshRenderer, &RegisterClass_LevelGameManager,
                                &RegisterClass_LightmapSettings, &RegisterClass_LightProbes});
    }
    void TearDown() override
    {
        // Objects go first, while the class records they were created from still exist.
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
    }

    // One tetrahedron and its four outer cells; probe k's coefficients are all k + 1 in channel... each float i of
    // probe k is 100 k + i, so a blend shows every weight.
    LightProbes* MakeAsset(const Vector3f p[4], const Vector3f rays[4])
    {
        // The three arrays run in parallel: entry k of each belongs to probe k. SetData insists on
        // one hull ray per probe.
        dynamic_array<Vector3f> positions(kMemTempAlloc), hullRays(kMemTempAlloc);
        dynamic_array<LightProbeCoefficients> coefficients(kMemTempAlloc);
        for (int k = 0; k < 4; ++k)
        {
            positions.push_back(p[k]);
            hullRays.push_back(rays[k]);
            LightProbeCoefficients& set = *coefficients.push_back();
            // With weights of 0.25 each, coefficient 5 blends to (5 + 105 + 205 + 305) / 4 = 155,
            // so a shift of weight between probes moves the result by hundreds of times its size.
            for (int i = 0; i < 27; ++i)
                set.sh[i] = float(100 * k + i);
        }
        LightProbes* probes = NewObject<LightProbes>();
        EXPECT_TRUE(probes->SetData(positions, coefficients, BuildLightProbeCells(positions, {{0, 1, 2, 3}}, hullRays),
                                    hullRays));
        return probes;
    }

    // Probes start at (-1, 0, -2) and step by (1, 1.5, 2), with nx, ny and nz counting probes, not
    // cubes. A 4 x 3 x 3 grid therefore spans x -1..2, y 0..3 and z -2..2, and tests that pick
    // points by hand depend on these numbers.
    LightProbes* MakeGrid(int nx, int ny, int nz)
    {
        const ProbeSky sky{ColorRGBA(0.2f, 0.3f, 0.6f, 1), ColorRGBA(0.5f, 0.5f, 0.5f, 1), Vector3f(0, 10, 0),
                           ColorRGBA(8, 6, 3, 1)};
        return ForgeProbeGrid(ProbeGrid{Vector3f(-1, 0, -2), Vector3f(1, 1.5f, 2), {nx, ny, nz}}, sky);
    }
};

// Deliberately lopsided, so that swapped corners or axes change the weights. The corners average
// to (0.725, 0.6, 0.5), and the tests aim their hull rays away from a centre close to that.
const Vector3f kCorners[4] = {{0.1f, 0.0f, 0.0f}, {2.0f, 0.2f, 0.1f}, {0.3f, 1.8f, 0.2f}, {0.5f, 0.4f, 1.7f}};

TEST_F(LightProbesTest, InnerWeightsAreTheBarycentricsOfADirectSolve)
{
    Vector3f rays[4];
    for (int k = 0; k < 4; ++k)
        rays[k] = kCorners[k] - Vector3f(0.7f, 0.6f, 0.5f);
    LightProbes* probes = MakeAsset(kCorners, rays);
    // One inner cell plus one outer cell for each of its four faces.
    ASSERT_EQ(probes->GetTetrahedraCount(), 5);

    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 20; ++i)
    {
        // A random point inside: a convex blend of the corners.
        float w[4], sum = 0;
        // The added 0.01 keeps every share above 0.01 / 3.04, about 0.003, so the point is
        // strictly inside and rounding cannot push the walk out through a face.
        for (float& v : w)
            sum += (v = unit(random) + 0.01f);
        Vector3f P(0, 0, 0);
        for (int k = 0; k < 4; ++k)
            P = P + kCorners[k] * (w[k] / sum);
        const std::array<double, 4> expected = SolveBarycentric4x4(kCorners, P);

        float sh[27];
        int cell = 3; // an outer cell: the walk comes in
        Vector4f weights;
        float t = 0;
        probes->GetInterpolatedLightProbe(P, nullptr, sh, cell, weights, t);
        ASSERT_EQ(cell, 0);
        const float got[4] = {weights.x, weights.y, weights.z, weights.w};
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(got[k], expected[k], 1e-5) << i << " corner " << k;
        for (int f = 0; f < 27; ++f)
        {
            double blend = 0;
            for (int k = 0; k < 4; ++k)
                blend += expected[k] * (100 * k + f);
            // Coefficients reach 326, so an error in a weight that passes above is magnified here,
            // and the tolerance is wider to match.
            EXPECT_NEAR(sh[f], blend, 2e-3) << f;
        }
    }

    // On a grid the walk from any start ends in a cell that holds the point, with the same weights.
    LightProbes* grid = MakeGrid(4, 3, 3);
    for (int i = 0; i < 50; ++i)
    {
        const Vector3f P(-1 + 3 * unit(random), 3 * unit(random), -2 + 4 * unit(random));
        // The count includes outer cells, so some walks begin outside the hull and have to find
        // their way in.
        int cell = int(random() % grid->GetTetrahedraCount());
        Vector4f weights;
        float t;
        grid->FindTetrahedron(P, cell, weights, t);
        const Tetrahedron& tet = grid->GetTetrahedra()[cell];
        // A negative fourth index marks an outer cell, which has three probes. This must hold
        // before the loop below uses all four indices to look up positions.
        ASSERT_GE(tet.indices[3], 0) << "inside the hull the walk ends in an inner cell";
        Vector3f corners[4];
        for (int k = 0; k < 4; ++k)
            corners[k] = grid->GetPositions()[tet.indices[k]];
        const std::array<double, 4> expected = SolveBarycentric4x4(corners, P);
        const float got[4] = {weights.x, weights.y, weights.z, weights.w};
        for (int k = 0; k < 4; ++k)
        {
            // A point on a shared face belongs to two cells, and rounding may leave a weight just
            // below zero. That is also why the cell itself is not compared, only that it contains
            // the point.
            EXPECT_GE(got[k], -1e-6f);
            EXPECT_NEAR(got[k], expected[k], 1e-5) << i;
        }
    }
}

TEST_F(LightProbesTest, OuterWeightsFollowTheSweepRootOfANumericSolver)
{
    // Diverging rays make every sweep a cubic; a grid's flat faces with parallel rays make quadratics.
    Vector3f rays[4];
    // These rays make a face grow about the centre by a factor of 1 + t / 2, so a point twice as
    // far out as the face plane is reached at t = 2.
    for (int k = 0; k < 4; ++k)
        rays[k] = (kCorners[k] - Vector3f(0.7f, 0.6f, 0.5f)) * 0.5f;
    LightProbes* tetrahedron = MakeAsset(kCorners, rays);
    // 4 x 4 x 4 probes over x -1..2, y 0..4.5, z -2..4: the middle squares of its faces have parallel rays.
    LightProbes* grid = MakeGrid(4, 4, 4);

    struct Case
    {
        LightProbes* probes;
        Vector3f point;
    };
    // The grid points lie beyond the middle of the z = 4 face, beyond the middle of the x = -1
    // face, past the corner (2, 4.5, 4), and just off the x = 2 face. Between them they meet both
    // parallel and spreading rays.
    const Case cases[] = {
        {tetrahedron, Vector3f(3.0f, 2.5f, 2.0f)},  {tetrahedron, Vector3f(-1.0f, -0.5f, -0.8f)},
        {tetrahedron, Vector3f(1.0f, 0.5f, -2.0f)}, {grid, Vector3f(0.5f, 2.25f, 6.0f)},
        {grid, Vector3f(-3.0f, 2.25f, 1.0f)},       {grid, Vector3f(2.4f, 4.7f, 4.3f)},
        {grid, Vector3f(2.2f, 0.7f, 0.9f)},
    };
    // Records which kinds of outer cell the cases reached, so that a changed grid or point cannot
    // quietly leave one of the two solvers untested.
    bool seen[2] = {false, false};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << ", " << c.point.z);
        int cell = -1;
        Vector4f weights;
        float t = 0;
        float sh[27];
        c.probes->GetInterpolatedLightProbe(c.point, nullptr, sh, cell, weights, t);
        ASSERT_GE(cell, 0);
        const Tetrahedron& outer = c.probes->GetTetrahedra()[cell];
        ASSERT_LT(outer.indices[3], 0) << "outside the hull the walk ends in an outer cell";
        // A fourth index of -1 stands for a cubic sweep; another negative value stands for a
        // quadratic one.
        seen[outer.indices[3] == -1 ? 0 : 1] = true;
        if (c.probes == tetrahedron)
            EXPECT_EQ(outer.indices[3], -1);
        // Exactly zero, not nearly: an outer cell has no fourth probe to blend.
        EXPECT_EQ(weights.w, 0.0f);

        Vector3f p[3], r[3], q[3];
        for (int k = 0; k < 3; ++k)
        {
            // The same probe index reads both the position and the ray.
            p[k] = c.probes->GetPositions()[outer.indices[k]];
            r[k] = c.probes->GetHullRays()[outer.indices[k]];
        }
        const double root = SweepRootByBisection(p, r, c.point);
        EXPECT_NEAR(t, root, 1e-3);
        // Moves the face out to the numerically found distance, where P lies in its plane, so that
        // plain triangle weights apply.
        for (int k = 0; k < 3; ++k)
            q[k] = p[k] + float(root) * r[k];
        const std::array<double, 3> expected = TriangleWeights(q, c.point);
        EXPECT_NEAR(weights.x, expected[0], 1e-3);
        EXPECT_NEAR(weights.y, expected[1], 1e-3);
        EXPECT_NEAR(weights.z, expected[2], 1e-3);
        // Samples the first, middle and last coefficients: 0, 13 and 26.
        for (int f = 0; f < 27; f += 13)
        {
            double blend = 0;
            for (int k = 0; k < 3; ++k)
                blend += expected[k] * c.probes->GetCoefficients()[outer.indices[k]].sh[f];
            // The tolerance grows with the blend, since the grid's coefficients come from a
            // computed sky and have no fixed size; the 1.0 keeps it usable near zero.
            EXPECT_NEAR(sh[f], blend, 1e-2 * (1.0 + std::fabs(blend))) << f;
        }
    }
    EXPECT_TRUE(seen[0]) << "no cubic sweep";
    EXPECT_TRUE(seen[1]) << "no quadratic sweep";
}

TEST_F(LightProbesTest, WalkStartsAtTheRenderersCachedCellAndKeepsTheOneFound)
{
    LightProbes* grid = MakeGrid(2, 2, 2);
    // One cube splits into six tetrahedra, and its six square faces give two outer triangles each.
    ASSERT_EQ(grid->GetTetrahedraCount(), 6 + 12);
    // The cube's centre lies on the diagonal every one of its six tetrahedra shares, so the walk stays where it
    // starts.
    const Vector3f centre(-0.5f, 0.75f, -1.0f);
    float sh[27];
    int cell = -1;
    Vector4f weights;
    float t;
    grid->GetInterpolatedLightProbe(centre, nullptr, sh, cell, weights, t);
    EXPECT_EQ(cell, 0);

    MeshRenderer* renderer = NewResetObject<MeshRenderer>();
    // 5 is the last inner cell. Since the centre lies in all six, ending there can only come from
    // having started there.
    renderer->SetLastLightProbeTetIndex(5);
    // Passing -1 gives no start cell, which leaves the choice to the renderer's cache.
    cell = -1;
    grid->GetInterpolatedLightProbe(centre, renderer, sh, cell, weights, t);
    EXPECT_EQ(cell, 5);

    // A renderer's cache out of range starts at 0; the cell found becomes its cache.
    renderer->SetLastLightProbeTetIndex(1000);
    cell = -1;
    // This form returns no cell to the caller, so the renderer's cache is the place to see what
    // was found. The point is inside the cube, near its first corner, hence the range 0 to 5
    // below.
    grid->GetInterpolatedLightProbe(Vector3f(-0.9f, 0.1f, -1.9f), renderer, sh);
    EXPECT_GE(renderer->GetLastLightProbeTetIndex(), 0);
    EXPECT_LT(renderer->GetLastLightProbeTetIndex(), 6);
}

// Three cells with the same unit corner: weights (x, y, z, 1 - x - y - z). Cell 0 leads to 1 and 2 across faces 1 and
// 2; cells 1 and 2 lead only to themselves, so the cell the walk ends in shows which face it crossed first.
TEST_F(LightProbesTest, EqualSmallestWeightsCrossTheHigherFaceAndAnExhaustedWalkStaysInItsLastCell)
{
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    for (const Vector3f& p : {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, 0)})
        positions.push_back(p);
    dynamic_array<LightProbeCoefficients> coefficients(kMemTempAlloc);
    coefficients.resize_zeroed(4);
    for (int k = 0; k < 4; ++k)
        coefficients[k].sh[0] = float(k + 1);
    dynamic_array<Tetrahedron> cells(kMemTempAlloc);
    for (int c = 0; c < 3; ++c)
    {
        // Every neighbour is first the cell itself, so a walk that enters cell 1 or 2 circles
        // there until its steps run out.
        Tetrahedron cell{{0, 1, 2, 3}, {c, c, c, c}, Matrix3x4f()};
        cell.matrix.Get(0, 0) = cell.matrix.Get(1, 1) = cell.matrix.Get(2, 2) = 1.0f;
        cells.push_back(cell);
    }
    cells[0].neighbors[1] = 1;
    cells[0].neighbors[2] = 2;
    LightProbes* probes = NewObject<LightProbes>();
    // The positions double as hull rays: there are no outer cells to use them, but the count has
    // to match.
    ASSERT_TRUE(probes->SetData(positions, coefficients, cells, positions));

    const Vector3f point(0.5f, -0.25f, -0.25f); // w1 = w2 = -0.25 < w0 = 0.5, w3 = 1
    int cell = 0;
    Vector4f weights;
    float t;
    float sh[27];
    // In cell 0 faces 1 and 2 tie at -0.25 and the walk crosses face 2. Cell 2 gives the same
    // weights and leads back to itself, so the walk ends there although the point is outside it.
    probes->GetInterpolatedLightProbe(point, nullptr, sh, cell, weights, t);
    EXPECT_EQ(cell, 2);
    // Out of steps in cell 2: its own (negative) weights blend its own probes.
    EXPECT_FLOAT_EQ(weights.y, -0.25f);
    // 0.5 - 0.5 - 0.75 + 4 = 3.25; the weights still sum to 1 even though two are negative.
    EXPECT_FLOAT_EQ(sh[0], 0.5f * 1 - 0.25f * 2 - 0.25f * 3 + 1.0f * 4);

    // A cell's face without a neighbour ends the walk with no cell and zero coefficients.
    cells[0].neighbors[2] = -1;
    ASSERT_TRUE(probes->SetData(positions, coefficients, cells, positions));
    // The start must be reset: cell still holds 2, whose faces all lead back to it, so the missing
    // neighbour of cell 0 would never be met.
    cell = 0;
    probes->GetInterpolatedLightProbe(point, nullptr, sh, cell, weights, t);
    EXPECT_EQ(cell, -1);
    EXPECT_EQ(sh[0], 0.0f);
}

TEST_F(LightProbesTest, AnAssetWithoutCellsGivesZeros)
{
    LightProbes* probes = NewObject<LightProbes>();
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    positions.push_back(Vector3f(1, 2, 3));
    dynamic_array<LightProbeCoefficients> coefficients(kMemTempAlloc);
    coefficients.resize_zeroed(1);
    coefficients[0].sh[0] = 5.0f;
    ASSERT_TRUE(probes->SetData(positions, coefficients, dynamic_array<Tetrahedron>(kMemTempAlloc), positions));
    float sh[27];
    // The outputs start with values other than the expected ones, so the checks prove that they
    // were written. The query point is the probe's own position, yet its coefficient of 5 must not
    // show without a cell.
    std::fill_n(sh, 27, 9.0f);
    int cell = 3;
    Vector4f weights(1, 1, 1, 1);
    float t = 0;
    probes->GetInterpolatedLightProbe(Vector3f(1, 2, 3), nullptr, sh, cell, weights, t);
    EXPECT_EQ(cell, -1);
    EXPECT_EQ(weights, Vector4f(0, 0, 0, 0));
    for (float f : sh)
        EXPECT_EQ(f, 0.0f);
}

TEST_F(LightProbesTest, PolynomialSolversAnswerTheTable)
{
    // The coefficients of t^3 + a t^2 + b t + c, whose leading 1 is implied. The first row is (t -
    // 1)(t - 2)(t - 3), and 3 is expected because the largest real root is the one returned.
    struct Cubic
    {
        float a, b, c, root;
    };
    const Cubic cubics[] = {
        {-6, 11, -6, 3},         // three real roots: the largest
        {0, 0, -1, 1},           // one real root
        {6, 12, 8, -2},          // a triple root: no 0 / 0
        {0, -3, 4, -2.1958233f}, // the cube root of a negative number
        {0, 1, 10, -2},          // (t + 2)(t^2 - 2t + 5)
    };
    for (const Cubic& c : cubics)
        EXPECT_NEAR(SolveCubic(c.a, c.b, c.c), c.root, 1e-4f) << c.a << " " << c.b << " " << c.c;

    // The coefficients of a t^2 + b t + c. The root is (-b + sqrt(b^2 - 4ac)) / 2a: the first row
    // gives (3 + 1) / 2 = 2, the second (-3 + 1) / -2 = 1. With no root the answer is 0, which a
    // caller cannot tell from a root at 0.
    struct Quadratic
    {
        float a, b, c, root;
    };
    const Quadratic quadratics[] = {
        {1, -3, 2, 2}, {-1, 3, -2, 1},        // the formula's root follows the sign of a
        {0, 2, -4, 2}, {0.000001f, 2, -4, 2}, // linear when a is about 0
        {0, 0, 5, 0},  {1, 0, 1, 0},          // no root
    };
    // For a = 0.000001 the exact root is about 1.999998, so the linear answer of 2 is within
    // tolerance. The full formula would subtract two floats near 2 and lose most of their digits.
    for (const Quadratic& q : quadratics)
        EXPECT_NEAR(SolveQuadratic(q.a, q.b, q.c), q.root, 1e-5f) << q.a << " " << q.b << " " << q.c;
}

TEST_F(LightProbesTest, StoredFormRoundTripsThroughEveryReader)
{
    using namespace transfertest;
    LightProbes* source = MakeGrid(2, 2, 3);
    const RoundTrip<LightProbes> trip = RoundTripThroughEveryReader(*source, [] { return NewObject<LightProbes>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "LightProbes");
    // The stored order of the fields. Existing data depends on it, as it does on the names and
    // type names checked below.
    const char* const order[] = {"m_Name", "bakedPositions", "bakedCoefficients", "tetrahedra", "hullRays"};
    // Has to stop the test on a mismatch, because the loop steps through the children without
    // checking for their end.
    ASSERT_EQ(tree.m_Children.size(), std::size(order));
    auto child = tree.m_Children.begin();
    for (const char* name : order)
    {
        EXPECT_EQ(child->m_Name, name);
        if (std::strcmp(name, "m_Name") != 0)
            EXPECT_EQ(child->m_MetaFlags, std::strcmp(name, "bakedCoefficients") == 0 ? 0u : 1u) << name;
        ++child;
    }
    const TypeTree* sets = FindTypeTreeNodeByPath(tree, "bakedCoefficients.Array.data");
    ASSERT_NE(sets, nullptr);
    // The stored type name differs from the C++ name LightProbeCoefficients, so renaming the
    // struct must not change it.
    EXPECT_EQ(sets->m_Type, "LightmapData");
    // The 27 floats are stored as separately named children, not as an array with a count. The
    // neighbours of a cell follow the same pattern.
    ASSERT_EQ(sets->m_Children.size(), 27u);
    EXPECT_EQ(sets->m_Children.back().m_Name, "sh[26]");
    const TypeTree* cell = FindTypeTreeNodeByPath(tree, "tetrahedra.Array.data");
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->m_Type, "Tetrahedron");
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "tetrahedra.Array.data.neighbors[3]")->m_Type, "int");
    const TypeTree* matrix = FindTypeTreeNodeByPath(tree, "tetrahedra.Array.data.matrix");
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->m_Type, "Matrix3x4f");
    ASSERT_EQ(matrix->m_Children.size(), 12u);
    EXPECT_EQ(std::next(matrix->m_Children.begin())->m_Name, "e01"); // row by row

    trip.ForEachCopy(
        [&](LightProbes& read)
        {
            // Equal counts are required first, since the byte comparisons below take their length
            // from the source and read that much from the copy.
            ASSERT_EQ(read.GetProbeCount(), source->GetProbeCount());
            ASSERT_EQ(read.GetTetrahedraCount(), source->GetTetrahedraCount());
            EXPECT_EQ(std::memcmp(read.GetTetrahedra().data(), source->GetTetrahedra().data(),
                                  sizeof(Tetrahedron) * source->GetTetrahedra().size()),
                      0);
            EXPECT_EQ(std::memcmp(read.GetCoefficients().data(), source->GetCoefficients().data(),
                                  sizeof(LightProbeCoefficients) * source->GetCoefficients().size()),
                      0);
            EXPECT_EQ(read.GetHullRays()[0], source->GetHullRays()[0]);
        });
}

// Stored assets whose arrays disagree: each loads empty and logs once.
TEST_F(LightProbesTest, InconsistentStoredAssetsLoadEmpty)
{
    using namespace transfertest;
    LightProbes* source = MakeGrid(2, 2, 2);
    const StoredForm good = Store(*source);
    const int probes = source->GetProbeCount();
    // Byte offsets in the stored form: the name (its length and the padded text), then each array's count.
    const std::size_t name = 4 + ((std::strlen(source->GetName()) + 3) & ~std::size_t(3));
    // A position is 12 bytes and a coefficient set 27 * 4 = 108. With 8 probes the coefficients
    // start 100 bytes after the name and the cells another 868 after that.
    const std::size_t coefficientsAt = name + 4 + 12 * probes;
    const std::size_t cellsAt = coefficientsAt + 4 + 108 * probes;
    const std::size_t firstCell = cellsAt + 4;

    struct Case
    {
        const char* what;
        std::size_t offset;
        SInt32 value;
    };
    // Within a cell the four probe indices sit at bytes 0 to 15 and the four neighbours from byte
    // 16. Valid probe indices are 0 to 7 and valid cells 0 to 17, so the first and last rows are
    // one past the end. The fourth index is tested only for being too large, because a negative
    // value there marks an outer cell.
    const Case cases[] = {
        {"probe index past the probes", firstCell, probes},
        {"negative probe index", firstCell + 4, -1},
        {"fourth index past the probes", firstCell + 12, probes + 7},
        {"neighbour past the cells", firstCell + 16, source->GetTetrahedraCount()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that exactly one value is wrong at a time.
        StoredForm bad = good;
        std::memcpy(bad.bytes.data() + c.offset, &c.value, 4);
        for (Reader reader : kEveryReader)
        {
            LightProbes* read = NewObject<LightProbes>();
            // Created anew for each reader, so the count of one entry applies to a single load.
            LogCapture log;
            ReadThrough(reader, *read, bad);
            EXPECT_EQ(log.Entries(), 1u) << NameOf(reader);
            EXPECT_EQ(read->GetProbeCount(), 0);
            EXPECT_EQ(read->GetTetrahedraCount(), 0);
            float sh[27];
            read->GetInterpolatedLightProbe(Vector3f(0, 0, 0), nullptr, sh);
            EXPECT_EQ(sh[0], 0.0f);
        }
    }

    // Fewer hull rays than probes.
    dynamic_array<Vector3f> rays(source->GetHullRays());
    rays.pop_back();
    LogCapture log;
    EXPECT_FALSE(source->SetData(source->GetPositions(), source->GetCoefficients(), source->GetTetrahedra(), rays));
    EXPECT_EQ(log.Entries(), 1u);
    // A refused SetData also drops the data the asset held before, so a caller cannot count on the
    // old probes surviving a failure.
    EXPECT_EQ(source->GetProbeCount(), 0);
}

TEST_F(LightProbesTest, CoefficientsAreReplacedOnlyWithOneSetPerProbe)
{
    LightProbes* probes = MakeGrid(2, 2, 2);
    // The last coefficient of the last probe is where a copy of the full length would end, so it
    // shows whether a refused call wrote that far.
    const float before = probes->GetCoefficients()[7].sh[26];
    // One float short of eight sets. 215 / 27 rounds down to 7, which is the count the message
    // reports.
    std::vector<float> values(8 * 27 - 1, 2.0f);
    LogCapture log;
    probes->SetBakedCoefficients(values.data(), int(values.size()));
    EXPECT_TRUE(log.Holds("Number of coefficient sets (7) has to be equal to current light probe count (8).",
                          "Runtime/Camera/LightProbes"))
        << log.Text();
    // The count is right this time, so it is the null pointer alone that leaves the coefficients
    // as they were.
    probes->SetBakedCoefficients(nullptr, 8 * 27);
    EXPECT_EQ(probes->GetCoefficients()[7].sh[26], before);

    // Completes the eighth set with a value unlike the rest, so the two checks below show both
    // ends of the copy landing in place.
    values.push_back(3.0f);
    probes->SetBakedCoefficients(values.data(), int(values.size()));
    EXPECT_EQ(probes->GetCoefficients()[7].sh[26], 3.0f);
    EXPECT_EQ(probes->GetCoefficients()[0].sh[0], 2.0f);
}

TEST_F(LightProbesTest, CurrentProbesAreThoseTheLightmapSettingsName)
{
    // Nothing names an asset yet: first there are no lightmap settings at all, then there are
    // settings without a reference. Both must give null.
    EXPECT_EQ(GetCurrentLightProbes(), nullptr);
    ScopedManager<LightmapSettings> settings(kLightmapSettingsSlot);
    EXPECT_EQ(GetCurrentLightProbes(), nullptr);
    LightProbes* probes = MakeGrid(2, 2, 2);
    settings->SetLightProbesInstanceID(probes->GetInstanceID());
    EXPECT_EQ(GetCurrentLightProbes(), probes);
    // A reference to an object of another class reads as none.
    settings->SetLightProbesInstanceID(settings->GetInstanceID());
    EXPECT_EQ(GetCurrentLightProbes(), nullptr);
}
} // namespace
