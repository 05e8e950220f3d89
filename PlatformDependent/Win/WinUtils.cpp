#include "PlatformDependent/Win/WinUtils.h"

#include "PlatformDependent/Linux/PlatformDialog.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace
{
std::atomic<void*> s_InstanceHandle{nullptr};
std::atomic<bool> s_DialogsDisabled{false};

// Errors may be reported from the loading thread while start-up fails on the main thread.
Mutex s_DetailsLock;
EngineString& PendingDetails()
{
    static EngineString details;
    return details;
}
} // namespace

void SetPlayerInstanceHandle(void* instance)
{
    s_InstanceHandle = instance;
}

void* PlayerInstanceHandle()
{
    return s_InstanceHandle;
}

void SetDialogsDisabled(bool disabled)
{
    s_DialogsDisabled = disabled;
}

bool DialogsDisabled()
{
    return s_DialogsDisabled;
}

EngineString ReportError(const char* format, ...)
{
    char text[kReportErrorBufferSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    ConsolePrintf("%s\n", text);

    Mutex::AutoLock lock(s_DetailsLock);
    EngineString& details = PendingDetails();
    if (!details.empty())
        details += "\r\n";
    details += text;
    return details;
}

EngineString PendingErrorDetails()
{
    Mutex::AutoLock lock(s_DetailsLock);
    return PendingDetails();
}

void FatalError(const char* message)
{
    if (!DialogsDisabled())
        PlatformShowErrorDialog("Error", message, PendingErrorDetails().c_str());
    // At once, as the failing start-up stands: other threads may still run, so no static destructors.
    std::fflush(nullptr);
    std::_Exit(1);
}

int WindowsVersionNumber()
{
    return 0;
}

float SmoothStepInterpolate(float from, float to, float t)
{
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float s = t * t * (3.0f - 2.0f * t);
    return (1.0f - s) * from + s * to;
}
