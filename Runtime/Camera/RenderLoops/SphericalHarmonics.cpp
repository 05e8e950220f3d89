/*
 * Lights are projected onto nine basis functions and summed into a caller-owned set of floats,
 * which is then repacked for shaders. SHAddDirectionalLight accumulates, so the caller must
 * initialise the set first and call SetSHShaderParams after the last light. The basis order and
 * signs must agree between SHEvaluateBasis and the packing.
 */
#include "Runtime/Camera/RenderLoops/SphericalHarmonics.h"

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Vector4.h"

#include <cmath>

namespace
{
// Projection of a directional light onto the basis, scaled so that the shader's evaluation gives the Lambert term.
constexpr float kDirectionalLightScale = 2.956793f;

// A name that is not a built-in vector is ignored without a message.
void SetBuiltinVector(GfxDevice& device, const FastPropertyName& name, const Vector4f& value)
{
    if (name.IsBuiltinVector())
        device.GetBuiltinParamValues().GetVector(name.BuiltinIndex()) = value;
}
} // namespace

// The direction must have unit length, as basis[6] relies on it. For (0, 0, 1) the nonzero values
// are basis[0] = 0.2821, basis[2] = 0.4886 and basis[6] = 0.6308.
void SHEvaluateBasis(float x, float y, float z, float basis[kSHCoefficientCount])
{
    basis[0] = 0.2820948f;
    basis[1] = -0.48860252f * y;
    basis[2] = 0.48860252f * z;
    basis[3] = -0.48860252f * x;
    basis[4] = 1.0925485f * x * y;
    basis[5] = -1.0925485f * y * z;
    basis[6] = 0.9461747f * (z * z - 0.33333334f);
    basis[7] = -1.0925485f * x * z;
    basis[8] = 0.54627424f * (x * x - y * y);
}

void SHAddDirectionalLight(const Vector3f& direction, const ColorRGBA& color, float sh[kSHCoefficientFloats])
{
    float basis[kSHCoefficientCount];
    SHEvaluateBasis(direction.x, direction.y, direction.z, basis);
    const float channels[3] = {color.r, color.g, color.b};
    for (int i = 0; i < kSHCoefficientCount; ++i)
        for (int c = 0; c < 3; ++c)
            sh[3 * i + c] += basis[i] * channels[c] * kDirectionalLightScale;
}

void SetSHShaderParams(const float sh[kSHCoefficientFloats], GfxDevice& device)
{
    static const FastPropertyName shA[3] = {FastPropertyName("tavix_SHAr"), FastPropertyName("tavix_SHAg"),
                                            FastPropertyName("tavix_SHAb")};
    static const FastPropertyName shB[3] = {FastPropertyName("tavix_SHBr"), FastPropertyName("tavix_SHBg"),
                                            FastPropertyName("tavix_SHBb")};
    static const FastPropertyName shC("tavix_SHC");

    // The basis constants folded into the vectors so that a shader evaluates the set with two dot products and
    // one multiply-add.
    static const float s = std::sqrt(kPI);
    // Beyond the basis constants, these carry the cosine lobe's damping per band: 1 for the
    // constant, 2/3 for the linear (0.4886 becomes 0.3257) and 1/4 for the quadratic (1.0925
    // becomes 0.2731).
    static const float c0 = 1.0f / (2.0f * s);
    static const float c1 = std::sqrt(3.0f) / (3.0f * s);
    static const float c2 = std::sqrt(15.0f) / (8.0f * s);
    static const float c3 = std::sqrt(5.0f) / (16.0f * s);
    static const float c4 = c2 / 2.0f;

    for (int c = 0; c < 3; ++c)
    {
        auto L = [&](int i) { return sh[3 * i + c]; };
        // Coefficient 6 is split: its constant part goes into w here, its z * z part into shB. A
        // white light along (0, 0, 1) gives 0.088 in w, 0.471 in z and 0.441 in shB's z, which sum
        // to 1 at that normal.
        SetBuiltinVector(device, shA[c], Vector4f(-c1 * L(3), -c1 * L(1), c1 * L(2), c0 * L(0) - c3 * L(6)));
        SetBuiltinVector(device, shB[c], Vector4f(c2 * L(4), -c2 * L(5), 3.0f * c3 * L(6), -c2 * L(7)));
    }
    // The last coefficient, for x * x - y * y, needs one float per channel, so all three channels
    // share this vector.
    SetBuiltinVector(device, shC, Vector4f(c4 * sh[3 * 8 + 0], c4 * sh[3 * 8 + 1], c4 * sh[3 * 8 + 2], 1.0f));
}
