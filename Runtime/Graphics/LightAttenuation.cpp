#include "Runtime/Graphics/LightAttenuation.h"

float LightAttenuationCurve(float x)
{
    const float attenuation = 1.0f / (1.0f + 25.0f * x);
    // The fade starts at 80% of the range; single precision keeps the texture's values as they always were.
    const float fadeStart = 0.8f * 0.8f;
    if (x < fadeStart)
        return attenuation;
    if (x > 1.0f)
        return 0.0f;
    return attenuation * (1.0f - (x - fadeStart) / (1.0f - fadeStart));
}
