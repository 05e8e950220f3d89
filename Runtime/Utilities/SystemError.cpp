/*
 * Fetches the platform's last error number and turns such numbers into text, with a numbered
 * "Unknown error" when the platform has none.
 */
#include "Runtime/Utilities/SystemError.h"

#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Utilities/StringUtility.h"

int LastSystemError()
{
    return PlatformLastError();
}

EngineString SystemErrorText(int errorNumber)
{
    const std::string text = PlatformErrorText(errorNumber);
    if (text.empty())
        return FormatString("Unknown error [%i]", errorNumber);
    return EngineString(text.c_str(), text.size());
}
