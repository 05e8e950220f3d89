#include "Runtime/GfxDevice/GfxDeviceHooks.h"

GfxDeviceHooks& GetGfxDeviceHooks()
{
    static GfxDeviceHooks hooks;
    return hooks;
}
