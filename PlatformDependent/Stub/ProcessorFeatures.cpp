/*
 * Starts all three processor feature flags at false; detection changes nothing.
 */
#include "PlatformDependent/ProcessorFeatures.h"

ProcessorFeatures gProcessorFeatures = {false, false, false};

void DetectProcessorFeatures() {}
