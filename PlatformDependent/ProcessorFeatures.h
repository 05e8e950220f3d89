#pragma once
// The processor's capability flags, read once during static initialisation by DetectProcessorFeatures and never
// written again, so any thread may read them. Code that runs before detection sees every flag false and takes its
// scalar path, which computes the same results.

struct ProcessorFeatures
{
    bool featuresRead; // the capability query ran
    bool hasSSE;       // CPUID leaf 1, EDX bit 25
    bool hasSSE2;      // CPUID leaf 1, EDX bit 26
};

extern ProcessorFeatures gProcessorFeatures;

// Reads CPUID leaf 0, then leaf 1 when the processor has it; a processor without leaf 1 gives both flags false.
void DetectProcessorFeatures();

inline bool CPUHasSSE()
{
    return gProcessorFeatures.hasSSE;
}
inline bool CPUHasSSE2()
{
    return gProcessorFeatures.hasSSE2;
}
