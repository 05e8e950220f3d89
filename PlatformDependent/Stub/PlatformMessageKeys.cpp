/*
 * Gives the same value-initialised PlatformKey for any pair of codes.
 */
#include "PlatformDependent/PlatformMessageKeys.h"

PlatformKey TranslateSystemKey(int, int)
{
    return {};
}
