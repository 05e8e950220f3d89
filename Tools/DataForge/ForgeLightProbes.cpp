/*
 * Builds light probes for a regular grid lit by a simple sky. The grid gives probe positions,
 * outward hull rays and tetrahedra; the sky is projected to spherical harmonics at each position;
 * the tetrahedra become cells linked to their neighbours, with open-ended outer cells on the hull.
 * ForgeProbeGrid runs these steps and hands the results to a LightProbes object. Positions, rays
 * and coefficients share one probe index, which the tetrahedra also use, so their order must stay
 * the same.
 */
#include "Tools/DataForge/ForgeLightProbes.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/RenderLoops/SphericalHarmonics.h"
#include "Runtime/Math/FloatConversion.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace
{
// Double precision, because the determinants subtract products of nearly equal size; results are
// rounded to float only when stored.
struct Vec
{
    double x, y, z;
};
Vec ToVec(const Vector3f& v)
{
    return {v.x, v.y, v.z};
}
Vec Sub(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// The triple product a . (b x c). It is 0 when the three vectors lie in one plane, which the
// callers use to recognise degenerate cases.
double Det(Vec a, Vec b, Vec c)
{
    return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
}

// The inverse of the 3x3 matrix whose columns are a, b and c.
void InvertColumns(Vec a, Vec b, Vec c, double out[3][3])
{
    // Must not be 0: the columns have to be linearly independent.
    const double d = Det(a, b, c);
    const double m[3][3] = {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
        {
            // Cofactor of (col, r), transposed.
            const int r1 = (col + 1) % 3, r2 = (col + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            // Taking the indices cyclically gives each cofactor its sign, so no alternating factor
            // appears.
            out[r][col] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / d;
        }
}

// The sweep polynomial's coefficients, highest power first, at the point P.
void SweepCoefficients(const Vector3f p[3], const Vector3f r[3], Vec P, double c[4])
{
    // Corner i of the triangle moves along p[i] + t * r[i]. P lies in the moving triangle's plane
    // where Det(a0 + t r0, a1 + t r1, a2 + t r2) is 0, and expanding that by powers of t gives the
    // four sums below.
    const Vec a0 = Sub(ToVec(p[0]), P), a1 = Sub(ToVec(p[1]), P), a2 = Sub(ToVec(p[2]), P);
    const Vec r0 = ToVec(r[0]), r1 = ToVec(r[1]), r2 = ToVec(r[2]);
    c[0] = Det(r0, r1, r2);
    c[1] = Det(a0, r1, r2) + Det(r0, a1, r2) + Det(r0, r1, a2);
    c[2] = Det(a0, a1, r2) + Det(a0, r1, a2) + Det(r0, a1, a2);
    c[3] = Det(a0, a1, a2);
}

using FaceKey = std::array<int, 3>;
// Sorting makes the key independent of corner order, so two cells that list a shared face
// differently still find each other.
FaceKey SortedFace(int a, int b, int c)
{
    FaceKey key{a, b, c};
    std::sort(key.begin(), key.end());
    return key;
}
} // namespace

// Finds the matrix that maps a point P to the polynomial's lower three coefficients. Each of them
// is affine in P, because determinant terms holding P twice vanish. Evaluating at the origin and
// at the three unit points therefore gives the matrix exactly: the origin's values are the last
// column, the differences the other three.
Matrix3x4f OuterCellMatrix(const Vector3f p[3], const Vector3f r[3], bool& cubic)
{
    double lead[4];
    SweepCoefficients(p, r, Vec{0, 0, 0}, lead);
    const double scale = std::sqrt(double(SqrMagnitude(r[0]))) * std::sqrt(double(SqrMagnitude(r[1]))) *
                         std::sqrt(double(SqrMagnitude(r[2])));
    // Compared with the product of the ray lengths, so the test does not depend on their scale.
    // Three hull rays of (0, 0, -1) give determinant 0 and so no cubic term.
    cubic = std::fabs(lead[0]) > 1e-6 * std::max(scale, 1e-30);
    // The quadratic formula takes the larger root when the t^2 term is positive; the sweep's root is the largest.
    const double sign = !cubic && lead[1] < 0.0 ? -1.0 : 1.0;
    // A cubic is divided by its leading coefficient, which then is 1 and need not be stored.
    // Otherwise the t^3 term is dropped and the rest is stored with the chosen sign.
    const auto coefficients = [&](Vec P, double out[3])
    {
        double c[4];
        SweepCoefficients(p, r, P, c);
        for (int k = 0; k < 3; ++k)
            out[k] = cubic ? c[k + 1] / c[0] : sign * c[k + 1];
    };
    double origin[3];
    coefficients(Vec{0, 0, 0}, origin);
    Matrix3x4f m;
    const Vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int column = 0; column < 3; ++column)
    {
        double at[3];
        coefficients(axes[column], at);
        for (int row = 0; row < 3; ++row)
            m.Get(row, column) = float(at[row] - origin[row]);
    }
    for (int row = 0; row < 3; ++row)
        m.Get(row, 3) = float(origin[row]);
    return m;
}

// Inner cells come first, one per tetrahedron and in the same order, then one outer cell per face
// that belongs to a single tetrahedron. Neighbour k of a cell is the one across the face opposite
// corner k. The tetrahedra must not be flat, or the matrix inversion divides by 0.
dynamic_array<Tetrahedron> BuildLightProbeCells(const dynamic_array<Vector3f>& positions,
                                                const std::vector<std::array<int, 4>>& tetrahedra,
                                                const dynamic_array<Vector3f>& hullRays)
{
    dynamic_array<Tetrahedron> cells(kMemTempAlloc);
    std::map<FaceKey, std::pair<int, int>> openFaces; // face -> (cell, corner opposite)
    for (const std::array<int, 4>& corners : tetrahedra)
    {
        Tetrahedron cell{};
        const int index = int(cells.size());
        for (int i = 0; i < 4; ++i)
        {
            cell.indices[i] = corners[i];
            cell.neighbors[i] = -1;
        }
        // With corner 3 as the origin, the inverse turns P - p3 into the weights of corners 0 to
        // 2; the weight of corner 3 is 1 less their sum.
        const Vec p3 = ToVec(positions[corners[3]]);
        double inverse[3][3];
        InvertColumns(Sub(ToVec(positions[corners[0]]), p3), Sub(ToVec(positions[corners[1]]), p3),
                      Sub(ToVec(positions[corners[2]]), p3), inverse);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                cell.matrix.Get(r, c) = float(inverse[r][c]);
        cells.push_back(cell);
        for (int k = 0; k < 4; ++k)
        {
            const FaceKey key = SortedFace(corners[(k + 1) % 4], corners[(k + 2) % 4], corners[(k + 3) % 4]);
            auto found = openFaces.find(key);
            // The first cell to reach a face leaves it here; the second links both ways and
            // removes it. What remains after the loop is the hull.
            if (found == openFaces.end())
            {
                openFaces.emplace(key, std::make_pair(index, k));
                continue;
            }
            cells[index].neighbors[k] = found->second.first;
            cells[found->second.first].neighbors[found->second.second] = index;
            openFaces.erase(found);
        }
    }

    // One outer cell per hull face, and the hull edges that join them.
    std::map<std::pair<int, int>, std::pair<int, int>> openEdges; // edge -> (outer cell, corner opposite)
    for (const auto& [key, owner] : openFaces)
    {
        // This reference is good only until the push_back below, which may move the cells, so the
        // corners are copied out first.
        const Tetrahedron& inner = cells[owner.first];
        const int k = owner.second;
        int a = inner.indices[(k + 1) % 4], b = inner.indices[(k + 2) % 4], c = inner.indices[(k + 3) % 4];
        const Vector3f& opposite = positions[inner.indices[k]];
        // Orders the corners so that (c - a) x (b - a) points away from the tetrahedron. With a at
        // the origin, b = (1, 0, 0) and c = (0, 1, 0), that product is (0, 0, -1): an opposite
        // corner at z = 1 leaves the order alone, one at z = -1 swaps b and c.
        if (Dot(Cross(positions[c] - positions[a], positions[b] - positions[a]), opposite - positions[a]) > 0.0f)
            std::swap(b, c);
        Tetrahedron outer{};
        outer.indices[0] = a;
        outer.indices[1] = b;
        outer.indices[2] = c;
        const Vector3f p[3] = {positions[a], positions[b], positions[c]};
        const Vector3f r[3] = {hullRays[a], hullRays[b], hullRays[c]};
        bool cubic = false;
        outer.matrix = OuterCellMatrix(p, r, cubic);
        // No fourth probe exists, so the slot records which polynomial the matrix stands for: -1
        // for the cubic, -2 for the one without a t^3 term.
        outer.indices[3] = cubic ? -1 : -2;
        outer.neighbors[3] = owner.first;
        const int index = int(cells.size());
        // Links the inner cell to the outer one, the counterpart of neighbour 3 set above.
        cells[owner.first].neighbors[k] = index;
        cells.push_back(outer);
        for (int corner = 0; corner < 3; ++corner)
        {
            // The edge opposite the corner. On a closed hull two faces meet at each edge, so the
            // second one to arrive fills both links in place of the -1.
            const int e0 = outer.indices[(corner + 1) % 3], e1 = outer.indices[(corner + 2) % 3];
            const std::pair<int, int> edge(std::min(e0, e1), std::max(e0, e1));
            cells[index].neighbors[corner] = -1;
            auto found = openEdges.find(edge);
            if (found == openEdges.end())
            {
                openEdges.emplace(edge, std::make_pair(index, corner));
                continue;
            }
            cells[index].neighbors[corner] = found->second.first;
            cells[found->second.first].neighbors[found->second.second] = index;
            openEdges.erase(found);
        }
    }
    return cells;
}

void BuildProbeGridGeometry(const ProbeGrid& grid, dynamic_array<Vector3f>& positions,
                            std::vector<std::array<int, 4>>& tetrahedra, dynamic_array<Vector3f>& hullRays)
{
    const int nx = grid.counts[0], ny = grid.counts[1], nz = grid.counts[2];
    // x runs fastest, then y, then z, matching the loops below. With counts 3, 2, 2 the probe (1,
    // 1, 1) has index 1 + 3 * (1 + 2 * 1) = 10.
    const auto at = [&](int x, int y, int z) { return x + nx * (y + ny * z); };
    positions.clear();
    hullRays.clear();
    tetrahedra.clear();
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
            {
                positions.push_back(grid.origin + Vector3f(grid.spacing.x * float(x), grid.spacing.y * float(y),
                                                           grid.spacing.z * float(z)));
                // Gives -1 on the low side, 1 on the high side and 0 between, so a corner probe's
                // ray points diagonally out and an interior probe's ray is zero.
                const auto side = [](int i, int n) { return i == 0 ? -1.0f : i == n - 1 ? 1.0f : 0.0f; };
                hullRays.push_back(Vector3f(side(x, nx), side(y, ny), side(z, nz)));
            }
    // Each cell: six tetrahedra around its main diagonal, one per order of stepping along the three axes.
    static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int z = 0; z + 1 < nz; ++z)
        for (int y = 0; y + 1 < ny; ++y)
            for (int x = 0; x + 1 < nx; ++x)
                for (const auto& order : kOrders)
                {
                    // Walks from the cube's low corner to its high one, a step along each axis in
                    // turn. In a 2 x 2 x 2 grid the order 0, 1, 2 gives probes 0, 1, 3, 7.
                    // Neighbouring cubes cut their common face along the same diagonal, so the
                    // faces match when cells are linked. An axis with a single probe yields no
                    // tetrahedra.
                    int step[3] = {x, y, z};
                    std::array<int, 4> corners;
                    corners[0] = at(step[0], step[1], step[2]);
                    for (int s = 0; s < 3; ++s)
                    {
                        ++step[order[s]];
                        corners[s + 1] = at(step[0], step[1], step[2]);
                    }
                    tetrahedra.push_back(corners);
                }
}

void ProjectProbeSky(const ProbeSky& sky, const Vector3f& position, float coefficients[27])
{
    // The loops below add to the coefficients, so they have to start at 0.
    std::fill_n(coefficients, kLightProbeCoefficientCount, 0.0f);
    // Directions spread evenly over the sphere (a golden-angle spiral), each standing for an equal solid angle.
    constexpr int kDirections = 256;
    const float golden = kPI * (3.0f - std::sqrt(5.0f));
    for (int i = 0; i < kDirections; ++i)
    {
        // The middle of one of 256 bands of equal height, from 0.996 down to -0.996. Bands of
        // equal height cover equal areas of the sphere, which is why one weight fits all
        // directions.
        const float y = 1.0f - 2.0f * (float(i) + 0.5f) / float(kDirections);
        const float ring = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const Vector3f direction(std::cos(golden * float(i)) * ring, y, std::sin(golden * float(i)) * ring);
        const float up = std::max(y, 0.0f);
        // Below the horizon the ground returns half the horizon's light.
        const float scale = y >= 0.0f ? 1.0f : 0.5f;
        // At y = 0.5 this is half horizon and half zenith. Below the horizon up is 0, so only the
        // halved horizon colour remains.
        const ColorRGBA radiance = (sky.horizon * (1.0f - up) + sky.zenith * up) * scale;
        float basis[kSHCoefficientCount];
        SHEvaluateBasis(direction.x, direction.y, direction.z, basis);
        const float weight = 4.0f * kPI / float(kDirections);
        for (int k = 0; k < kSHCoefficientCount; ++k)
        {
            // The layout is red, green, blue for one basis function, then the next.
            coefficients[3 * k + 0] += radiance.r * basis[k] * weight;
            coefficients[3 * k + 1] += radiance.g * basis[k] * weight;
            coefficients[3 * k + 2] += radiance.b * basis[k] * weight;
        }
    }
    const Vector3f toSun = sky.sunPosition - position;
    // The sun's light falls with the squared distance: at 10 units it adds 1/100 of its colour.
    // The floor of 1 limits the brightness close by and avoids dividing by 0 when the probe sits
    // at the sun.
    const float distanceSquared = std::max(SqrMagnitude(toSun), 1.0f);
    SHAddDirectionalLight(toSun / std::sqrt(distanceSquared), sky.sunColor * (1.0f / distanceSquared), coefficients);
}

LightProbes* ForgeProbeGrid(const ProbeGrid& grid, const ProbeSky& sky)
{
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    dynamic_array<Vector3f> hullRays(kMemTempAlloc);
    std::vector<std::array<int, 4>> tetrahedra;
    BuildProbeGridGeometry(grid, positions, tetrahedra, hullRays);
    dynamic_array<LightProbeCoefficients> coefficients(kMemTempAlloc);
    for (const Vector3f& position : positions)
        ProjectProbeSky(sky, position, coefficients.push_back()->sh);
    LightProbes* probes = NewObject<LightProbes>();
    probes->SetName("LightProbes");
    // When the data is refused the new object is destroyed here and the caller gets null, so
    // nothing is left behind.
    if (!probes->SetData(positions, coefficients, BuildLightProbeCells(positions, tetrahedra, hullRays), hullRays))
    {
        DestroyObjectByInstanceID(probes->GetInstanceID());
        return nullptr;
    }
    return probes;
}
