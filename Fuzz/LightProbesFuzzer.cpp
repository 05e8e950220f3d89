// libFuzzer target: arbitrary bytes read as a stored light-probe asset or lightmap settings, which are then used as
// the render loops and scripts use them. Input: byte 0's low two bits pick the reader (0 the binary reader, 1 the
// byte-swapping reader of big-endian data, otherwise the name-matching reader over the class's own type tree) and
// its top bit the class (clear: LightProbes, set: LightmapSettings); the rest is the stored form. A probe asset is
// then sampled along a path through and around its probes, from every start a renderer might cache; lightmap
// settings build their texture table and append their own sets. Seeds: Fuzz/Seeds/LightProbesSeedForge.cpp. Built
// with TAVIX_FUZZ=ON (clang).

#include "Fuzz/ReadStoredForFuzzing.h"
#include "Fuzz/StartClassesForFuzzing.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Texture2D.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
void StartOnce()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    StartClassesForFuzzing({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                            &RegisterClass_LevelGameManager, &RegisterClass_LightmapSettings,
                            &RegisterClass_LightProbes, &RegisterClass_Texture2D});
}

void SampleProbes(const LightProbes& probes)
{
    // A path from well outside the probes' box through it and out the other side.
    Vector3f low(-1, -1, -1), high(1, 1, 1);
    for (const Vector3f& p : probes.GetPositions())
    {
        low = Vector3f(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = Vector3f(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    const Vector3f from = low - (high - low), to = high + (high - low);
    float sh[kLightProbeCoefficientCount];
    int cell = -1;
    for (int step = 0; step <= 16; ++step)
    {
        const float t = float(step) / 16.0f;
        Vector4f weights;
        float sweep = 0.0f;
        probes.GetInterpolatedLightProbe(from + (to - from) * t, nullptr, sh, cell, weights, sweep);
        // And from a start that is not the last cell found.
        int start = step % (probes.GetTetrahedraCount() + 2) - 1;
        probes.GetInterpolatedLightProbe(from + (to - from) * t, nullptr, sh, start, weights, sweep);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    StartOnce();
    const int reader = data[0] & 3;
    if ((data[0] & 0x80) == 0)
    {
        LightProbes* probes = NewResetObject<LightProbes>();
        ReadStoredForFuzzing(*probes, reader, data + 1, size - 1);
        SampleProbes(*probes);
        DestroyObjectImmediately(probes);
        return 0;
    }
    LightmapSettings* settings = NewResetObject<LightmapSettings>();
    ReadStoredForFuzzing(*settings, reader, data + 1, size - 1);
    settings->AwakeObject(kAwakeFromCode);
    const LightmapSettings::Lightmaps sets = settings->GetLightmaps();
    settings->AppendLightmaps(sets);
    for (int index = -1; index <= settings->GetLightmapTextureCount(); ++index)
        (void)settings->HasLightmapTexture(index);
    (void)settings->GetUseDualLightmapsInForward();
    DestroyObjectImmediately(settings);
    return 0;
}
