/*
 * Loads and checks baked light probe data, then turns a position into 27 blended lighting floats.
 * Both Transfer, when reading, and SetData end in ValidateAfterRead, and the lookup relies on that
 * check instead of testing probe indices again. GetInterpolatedLightProbe picks a start cell,
 * FindTetrahedron walks on from it by the sign of each cell's weights, and the weights that end
 * the walk also do the blending. For cells outside the hull, those weights come from a polynomial
 * root and a triangle test, solved by the free functions at the end. A lookup changes no probe
 * data; it only stores the found cell in the renderer as a hint for the next one.
 */
#include "Runtime/Camera/LightProbes.h"

#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Only the probe cells store this matrix.
template <> struct SerializeTraits<Matrix3x4f>
{
    static const char* GetTypeString() { return "Matrix3x4f"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(Matrix3x4f& data, TransferFunction& transfer)
    {
        // Row-major, in step with the index below: row 1, column 2 takes entry 1 * 4 + 2 = 6,
        // "e12".
        static const char* const kNames[12] = {"e00", "e01", "e02", "e03", "e10", "e11",
                                               "e12", "e13", "e20", "e21", "e22", "e23"};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(data.Get(row, column), kNames[row * 4 + column]);
    }
};

namespace
{
constexpr TransferMetaFlags kProbeArrayMetaFlags = TransferMetaFlags(1);

bool InRange(int index, int count)
{
    return index >= 0 && index < count;
}
} // namespace

template <class TransferFunction> void LightProbeCoefficients::Transfer(TransferFunction& transfer)
{
    // Each float travels as a field of its own, not as an array, so entry i must name element i.
    static const char* const kNames[kLightProbeCoefficientCount] = {
        "sh[0]",  "sh[1]",  "sh[2]",  "sh[3]",  "sh[4]",  "sh[5]",  "sh[6]",  "sh[7]",  "sh[8]",
        "sh[9]",  "sh[10]", "sh[11]", "sh[12]", "sh[13]", "sh[14]", "sh[15]", "sh[16]", "sh[17]",
        "sh[18]", "sh[19]", "sh[20]", "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
    for (int i = 0; i < kLightProbeCoefficientCount; ++i)
        transfer.Transfer(sh[i], kNames[i]);
}

// Nothing is range-checked here: a cell read from data can hold any index until
// LightProbes::ValidateAfterRead has compared it with the array sizes.
template <class TransferFunction> void Tetrahedron::Transfer(TransferFunction& transfer)
{
    static const char* const kIndices[4] = {"indices[0]", "indices[1]", "indices[2]", "indices[3]"};
    static const char* const kNeighbors[4] = {"neighbors[0]", "neighbors[1]", "neighbors[2]", "neighbors[3]"};
    for (int i = 0; i < 4; ++i)
        transfer.TransferAsInt(indices[i], kIndices[i]);
    for (int i = 0; i < 4; ++i)
        transfer.TransferAsInt(neighbors[i], kNeighbors[i]);
    TRANSFER(matrix);
}

TAVIX_IMPLEMENT_OBJECT_CLASS(LightProbes, kConcreteClass)

LightProbes::LightProbes(MemLabel label, SInt32 creationMode)
    : NamedObject(label, creationMode), m_BakedPositions(label), m_BakedCoefficients(label), m_Tetrahedra(label),
      m_HullRays(label)
{
}

LightProbes::~LightProbes() = default;

template <class TransferFunction> void LightProbes::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BakedPositions, "bakedPositions", kProbeArrayMetaFlags);
    transfer.Transfer(m_BakedCoefficients, "bakedCoefficients");
    transfer.Transfer(m_Tetrahedra, "tetrahedra", kProbeArrayMetaFlags);
    transfer.Transfer(m_HullRays, "hullRays", kProbeArrayMetaFlags);
    // Has to follow all four arrays, since the check compares them with each other. The result can
    // be dropped because a failed check has already emptied the asset.
    if constexpr (TransferFunction::IsReading())
        ValidateAfterRead();
}

TAVIX_IMPLEMENT_TRANSFER(LightProbes)

bool LightProbes::ValidateAfterRead()
{
    const int probes = GetProbeCount();
    const int cells = GetTetrahedraCount();
    // Hull rays and coefficients are looked up by probe index, so both need exactly one entry per
    // probe.
    bool valid = m_BakedCoefficients.size() == m_BakedPositions.size() && m_HullRays.size() == m_BakedPositions.size();
    for (const Tetrahedron& cell : m_Tetrahedra)
    {
        // Also skips every cell when the sizes above already disagree.
        if (!valid)
            break;
        // Both kinds of cell read their first three probes, so these may not be negative; only
        // indices[3] may, and that is what marks an outer cell.
        for (int i = 0; i < 3; ++i)
            valid = valid && InRange(cell.indices[i], probes);
        valid = valid && (cell.indices[3] < 0 || cell.indices[3] < probes);
        // A negative neighbour marks a face with nothing behind it: the walk stops there.
        for (int i = 0; i < 4; ++i)
            valid = valid && cell.neighbors[i] < cells;
    }
    if (valid)
        return true;
    ErrorStringObject(FormatString("Light probes '%s' are inconsistent (%i probes, %i coefficient sets, %i hull rays, "
                                   "%i cells); they are not used.",
                                   GetName(), probes, int(m_BakedCoefficients.size()), int(m_HullRays.size()), cells),
                      this);
    // Clearing waits until the message has read the sizes. With no cells left, lookups return
    // zeros and LightProbesForRenderer returns null.
    m_BakedPositions.clear();
    m_BakedCoefficients.clear();
    m_Tetrahedra.clear();
    m_HullRays.clear();
    return false;
}

bool LightProbes::SetData(const dynamic_array<Vector3f>& positions,
                          const dynamic_array<LightProbeCoefficients>& coefficients,
                          const dynamic_array<Tetrahedron>& tetrahedra, const dynamic_array<Vector3f>& hullRays)
{
    // The old contents are overwritten before the check, so a failed call does not bring them
    // back. Cell indices cached in renderers are not reset; FindTetrahedron restarts at cell 0
    // when one is out of range.
    m_BakedPositions = positions;
    m_BakedCoefficients = coefficients;
    m_Tetrahedra = tetrahedra;
    m_HullRays = hullRays;
    return ValidateAfterRead();
}

void LightProbes::SetBakedCoefficients(const float* coefficients, int count)
{
    // count is in floats, not sets: 10 probes need 270. A null pointer is refused even when the
    // asset has no probes.
    if (coefficients == nullptr || count < 0 || count != GetProbeCount() * kLightProbeCoefficientCount)
    {
        ErrorString(FormatString("Number of coefficient sets (%i) has to be equal to current light probe count (%i).",
                                 count / kLightProbeCoefficientCount, GetProbeCount()));
        return;
    }
    // The source is tightly packed, so probe 2 starts at float 54. Positions and cells stay as
    // they are, which keeps the checked indices valid.
    for (int i = 0; i < GetProbeCount(); ++i)
        std::memcpy(m_BakedCoefficients[i].sh, coefficients + i * kLightProbeCoefficientCount,
                    sizeof(m_BakedCoefficients[i].sh));
}

// Only for a cell with indices[3] >= 0, which is used unchecked. At that probe the offset is 0 and
// the weights are (0, 0, 0, 1); the fourth is the remainder, so the sum stays 1.
Vector4f LightProbes::GetInnerCellWeights(const Vector3f& position, int cell) const
{
    const Tetrahedron& tet = m_Tetrahedra[cell];
    const Matrix3x4f& m = tet.matrix;
    const Vector3f d = position - m_BakedPositions[tet.indices[3]];
    const float w0 = m.Get(0, 0) * d.x + m.Get(0, 1) * d.y + m.Get(0, 2) * d.z;
    const float w1 = m.Get(1, 0) * d.x + m.Get(1, 1) * d.y + m.Get(1, 2) * d.z;
    const float w2 = m.Get(2, 0) * d.x + m.Get(2, 1) * d.y + m.Get(2, 2) * d.z;
    return Vector4f(w0, w1, w2, 1.0f - w0 - w1 - w2);
}

Vector4f LightProbes::GetOuterCellWeights(const Vector3f& position, int cell, float& t) const
{
    const Tetrahedron& tet = m_Tetrahedra[cell];
    const Vector3f& p0 = m_BakedPositions[tet.indices[0]];
    const Vector3f& p1 = m_BakedPositions[tet.indices[1]];
    const Vector3f& p2 = m_BakedPositions[tet.indices[2]];
    // Positive on the outer side. With p0 = (0, 0, 0), p1 = (1, 0, 0) and p2 = (0, 1, 0) the cross
    // product is (0, 0, -1), so a point at z = -2 gives 2 and one at z = 2 gives -2.
    const float side = Dot(position - p0, Cross(p2 - p0, p1 - p0));
    if (side < 0.0f)
    {
        // Behind the hull face: the walk goes to the inner cell across it.
        t = side;
        return Vector4f(0.0f, 0.0f, 0.0f, -1.0f);
    }
    // Unlike the inner case, the matrix takes the position itself, not an offset, so the fourth
    // column counts.
    const Matrix3x4f& m = tet.matrix;
    float coefficient[3];
    for (int row = 0; row < 3; ++row)
        coefficient[row] =
            m.Get(row, 0) * position.x + m.Get(row, 1) * position.y + m.Get(row, 2) * position.z + m.Get(row, 3);
    // The cubic has an implied leading 1, so the three values are its t^2, t and constant terms;
    // for the quadratic they are the whole polynomial.
    t = tet.indices[3] == -1 ? SolveCubic(coefficient[0], coefficient[1], coefficient[2])
                             : SolveQuadratic(coefficient[0], coefficient[1], coefficient[2]);
    // Moves the hull face out along its rays by t, so that the position lies in the moved triangle
    // and can be weighed by its corners.
    const Vector3f q0 = p0 + t * m_HullRays[tet.indices[0]];
    const Vector3f q1 = p1 + t * m_HullRays[tet.indices[1]];
    const Vector3f q2 = p2 + t * m_HullRays[tet.indices[2]];
    return TriangleBarycentric(q0, q1, q2, position);
}

void LightProbes::FindTetrahedron(const Vector3f& position, int& cell, Vector4f& weights, float& t) const
{
    const int cells = GetTetrahedraCount();
    // Absorbs a stale cached index as well as -1. An index that is in range but out of date only
    // makes the walk start elsewhere.
    if (!InRange(cell, cells))
        cell = 0;
    for (int step = 0; step < cells; ++step)
    {
        const Tetrahedron& tet = m_Tetrahedra[cell];
        weights = tet.indices[3] < 0 ? GetOuterCellWeights(position, cell, t) : GetInnerCellWeights(position, cell);
        // A NaN weight fails the test and moves on.
        if (weights.x >= 0.0f && weights.y >= 0.0f && weights.z >= 0.0f && weights.w >= 0.0f)
            return;
        // Leaves through the face opposite the smallest weight. The comparisons are strict, so
        // ties go to the later corner, and all-NaN weights end at face 3. The (0, 0, 0, -1) from
        // behind a hull face also picks 3, the inner cell.
        int face = 3;
        if (weights.x < weights.y && weights.x < weights.z && weights.x < weights.w)
            face = 0;
        else if (weights.y < weights.z && weights.y < weights.w)
            face = 1;
        else if (weights.z < weights.w)
            face = 2;
        // Out of steps: stay in the last cell visited, so the weights blend that cell's own probes.
        if (step + 1 == cells)
            return;
        cell = tet.neighbors[face];
        if (cell < 0)
            return;
    }
}

void LightProbes::GetInterpolatedLightProbe(const Vector3f& position, Renderer* renderer, float coefficients[27],
                                            int& cell, Vector4f& weights, float& t) const
{
    // Zeroed first, so both early returns below leave a defined result, and the blend can add to
    // it.
    std::fill_n(coefficients, kLightProbeCoefficientCount, 0.0f);
    const int cells = GetTetrahedraCount();
    // Must come before the walk, which would set cell to 0 here and never fill in the weights.
    if (cells == 0)
    {
        cell = -1;
        weights = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    if (!InRange(cell, cells) && renderer != nullptr)
        cell = renderer->GetLastLightProbeTetIndex();
    FindTetrahedron(position, cell, weights, t);
    // The walk left through a face without a neighbour: the output stays zero and the renderer
    // keeps its previous cell.
    if (!InRange(cell, cells))
        return;
    if (renderer != nullptr)
        renderer->SetLastLightProbeTetIndex(cell);

    const Tetrahedron& tet = m_Tetrahedra[cell];
    const float w[4] = {weights.x, weights.y, weights.z, weights.w};
    // An outer cell's fourth index is negative and must not reach the coefficient array.
    const int corners = tet.indices[3] < 0 ? 3 : 4;
    for (int k = 0; k < corners; ++k)
    {
        const float* sh = m_BakedCoefficients[tet.indices[k]].sh;
        for (int i = 0; i < kLightProbeCoefficientCount; ++i)
            coefficients[i] += w[k] * sh[i];
    }
}

void LightProbes::GetInterpolatedLightProbe(const Vector3f& position, Renderer* renderer, float coefficients[27]) const
{
    int cell = -1;
    Vector4f weights;
    float t = 0.0f;
    GetInterpolatedLightProbe(position, renderer, coefficients, cell, weights, t);
}

LightProbes* GetCurrentLightProbes()
{
    const LightmapSettings* settings = LightmapSettings::Instance();
    if (settings == nullptr)
        return nullptr;
    return PPtr<LightProbes>(settings->GetLightProbesInstanceID()).Get();
}

const LightProbes* LightProbesForRenderer(BaseRenderer& renderer)
{
    // The type test has to come first: the cast holds only for renderers that are not
    // intermediate.
    if (renderer.GetRendererType() == kRendererIntermediate || !static_cast<Renderer&>(renderer).GetUseLightProbes())
        return nullptr;
    const LightProbes* probes = GetCurrentLightProbes();
    return probes != nullptr && probes->GetTetrahedraCount() > 0 ? probes : nullptr;
}

void AddLightProbesToSH(const LightProbes& probes, BaseRenderer& renderer, const TransformInfo& info, float sh[27])
{
    // Casts without a test, so the renderer should be one that LightProbesForRenderer accepted.
    Renderer& component = static_cast<Renderer&>(renderer);
    // The lookup clears its output, so it needs its own buffer to keep what sh already holds.
    float probe[kLightProbeCoefficientCount];
    probes.GetInterpolatedLightProbe(component.GetLightProbePosition(&info), &component, probe);
    for (int i = 0; i < kLightProbeCoefficientCount; ++i)
        sh[i] += probe[i];
}

float SolveCubic(float a, float b, float c)
{
    // Substituting t = y - k removes the square term and leaves y^3 + 3 p y + 2 q = 0; the sign of
    // d tells how many real roots there are. For t^3 + 3t - 4: p = 1, q = -2, d = 5, s = 1.618,
    // and s - p / s = 1.
    const double k = double(a) / 3.0;
    const double q = k * k * k - k * double(b) / 2.0 + double(c) / 2.0;
    const double p = double(b) / 3.0 - k * k;
    const double d = q * q + p * p * p;
    if (d >= 0.0)
    {
        // The real cube root: a negative base has one, which pow would not give. When that root is 0 (p = 0),
        // Cardano's other cube root gives the answer instead of 0 / 0.
        double s = std::cbrt(std::sqrt(d) - q);
        if (s == 0.0)
            s = std::cbrt(-std::sqrt(d) - q);
        // Both cube roots vanish only when p and q are 0, a triple root at -k.
        if (s == 0.0)
            return float(-k);
        return float(s - p / s - k);
    }
    // d < 0 forces p < 0, so r is positive. theta / 3 lies between 0 and 60 degrees, where the
    // cosine picks the largest root. Roots 1, 2, 3 (a = -6, b = 11, c = -6) give k = -2, q = 0,
    // theta = 90 degrees, and 1 + 2 = 3. The clamp keeps rounding from pushing acos into NaN.
    const double r = std::sqrt(-p * p * p);
    const double theta = std::acos(std::clamp(-q / r, -1.0, 1.0));
    const double m = std::cbrt(r);
    return float((m - p / m) * std::cos(theta / 3.0) - k);
}

float SolveQuadratic(float a, float b, float c)
{
    // Dividing by a tiny a would blow up, so the equation is taken as linear; if b is tiny too,
    // the result is 0.
    if (std::fabs(a) < 0.00001f)
        return std::fabs(b) > 0.00001f ? -c / b : 0.0f;
    const float e = b * b - 4.0f * a * c;
    // With no real root, t = 0 leaves the swept triangle on the hull face itself.
    if (e < 0.0f)
        return 0.0f;
    return (std::sqrt(e) - b) * 0.5f / a;
}

Vector4f TriangleBarycentric(const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p)
{
    // Dropping the axis where the normal is largest keeps the divisor away from 0. A triangle
    // without area still divides by 0, and its non-finite weights fail the sign test in
    // FindTetrahedron.
    const Vector3f n = Cross(b - a, c - a);
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Signed doubled area of (p, q, r) in the plane of coordinates u and v.
    const auto area = [](float pu, float pv, float qu, float qv, float ru, float rv)
    { return (qu - pu) * (rv - pv) - (qv - pv) * (ru - pu); };
    float wa, wb;
    if (ax >= ay && ax >= az)
    {
        wa = area(p.y, p.z, b.y, b.z, c.y, c.z) / n.x;
        wb = area(a.y, a.z, p.y, p.z, c.y, c.z) / n.x;
    }
    else if (ay >= az)
    {
        // In x, z order the doubled area is the negative of n.y, hence the minus sign.
        wa = area(p.x, p.z, b.x, b.z, c.x, c.z) / -n.y;
        wb = area(a.x, a.z, p.x, p.z, c.x, c.z) / -n.y;
    }
    else
    {
        // For a = (0, 0), b = (1, 0), c = (0, 1) and p = (0.25, 0.25), n.z is 1, wa is 0.5 and wb
        // is 0.25, leaving 0.25 for c.
        wa = area(p.x, p.y, b.x, b.y, c.x, c.y) / n.z;
        wb = area(a.x, a.y, p.x, p.y, c.x, c.y) / n.z;
    }
    return Vector4f(wa, wb, 1.0f - wa - wb, 0.0f);
}
