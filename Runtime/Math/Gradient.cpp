/*
 * Evaluates a gradient in two independent passes, one over the colour keys and one over the alpha
 * keys, each stopping at the first key later than the time and blending it with the key before.
 * The passes share the slots of m_Keys but use their own times and counts, so the two kinds need
 * not line up. Blending is in float, with one rounding to bytes at the end.
 */
#include "Runtime/Math/Gradient.h"

GradientNEW::GradientNEW() : m_Keys{}, m_ColorTimes{}, m_AlphaTimes{}, m_NumColorKeys(2), m_NumAlphaKeys(2)
{
    m_Keys[0] = m_Keys[1] = ColorRGBA32(255, 255, 255, 255);
    m_ColorTimes[1] = 65535;
    m_AlphaTimes[1] = 65535;
}

namespace
{
int ClampKeyCount(std::uint8_t count)
{
    // A stored count of 200 yields 8, which keeps both loops inside the arrays.
    return count < GradientNEW::kMaxNumKeys ? count : GradientNEW::kMaxNumKeys;
}
} // namespace

ColorRGBA32 GradientNEW::Evaluate(float t) const
{
    const std::uint16_t t16 = NormalizedFloatToUInt16(t);

    // Before the first key the first key holds; after the last, the last; no keys give white.
    ColorRGBA color(1.0f, 1.0f, 1.0f, 1.0f);
    const int numColorKeys = ClampKeyCount(m_NumColorKeys);
    for (int i = 0; i < numColorKeys; ++i)
    {
        const ColorRGBA key = m_Keys[i].ToColorRGBA();
        // The comparison is strict, so of two keys at the same time the later one wins from that
        // time on.
        if (t16 < m_ColorTimes[i])
        {
            // For key 0 both ends are the same key, so earlier times get its colour unchanged.
            const int p = i > 0 ? i - 1 : 0;
            const float f = InverseLerp01(m_ColorTimes[p] / 65535.0f, m_ColorTimes[i] / 65535.0f, t);
            const ColorRGBA lerped = LerpColor(m_Keys[p].ToColorRGBA(), key, f);
            color.r = lerped.r;
            color.g = lerped.g;
            color.b = lerped.b;
            break;
        }
        color.r = key.r;
        color.g = key.g;
        color.b = key.b;
    }

    const int numAlphaKeys = ClampKeyCount(m_NumAlphaKeys);
    for (int i = 0; i < numAlphaKeys; ++i)
    {
        const float alpha = m_Keys[i].a / 255.0f;
        if (t16 < m_AlphaTimes[i])
        {
            const int p = i > 0 ? i - 1 : 0;
            const float f = InverseLerp01(m_AlphaTimes[p] / 65535.0f, m_AlphaTimes[i] / 65535.0f, t);
            // With alpha 0 at time 0 and 255 at time 65535, t = 0.25 gives f = 0.25 and a final
            // byte of 64.
            color.a = (m_Keys[p].a / 255.0f) * (1.0f - f) + alpha * f;
            break;
        }
        color.a = alpha;
    }

    return ColorRGBA32(color);
}
