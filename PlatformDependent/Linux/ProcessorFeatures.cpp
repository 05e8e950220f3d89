#include "PlatformDependent/ProcessorFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

ProcessorFeatures gProcessorFeatures = {false, false, false};

void DetectProcessorFeatures()
{
    ProcessorFeatures features = {true, false, false};
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    if (static_cast<int>(eax) >= 1)
    {
        __cpuid(1, eax, ebx, ecx, edx);
        features.hasSSE = (edx & (1u << 25)) != 0;
        features.hasSSE2 = (edx & (1u << 26)) != 0;
    }
#endif
    gProcessorFeatures = features;
}

namespace
{
// Runs the detection while static objects are constructed, before main and before any engine thread exists.
struct DetectAtStartup
{
    DetectAtStartup() { DetectProcessorFeatures(); }
} gDetectAtStartup;
} // namespace
