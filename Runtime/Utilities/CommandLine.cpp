/*
 * Keeps a pointer to the process arguments and answers option queries by scanning them again on
 * each call. FindOption does the search for both the presence test and the value lookup. The
 * batch-mode and automated flags are the exception: StoreCommandLine works them out once, so it
 * has to run before InBatchMode or IsInteractive is asked.
 */
#include "Runtime/Utilities/CommandLine.h"

#include "Runtime/Utilities/StringUtility.h"

const CommandLineOption kCommandLineOptions[19] = {
    {"batchmode", kCommandLineFlag},      {"automated", kCommandLineFlag},       {"nolog", kCommandLineFlag},
    {"logfile", kCommandLineValue},       {"cleanedLogFile", kCommandLineValue}, {"adapter", kCommandLineValue},
    {"silent-crashes", kCommandLineFlag}, {"no-dialogs", kCommandLineFlag},      {"single-instance", kCommandLineFlag},
    {"connectserver", kCommandLineFlag},  {"popupwindow", kCommandLineFlag},     {"force-gfx-direct", kCommandLineFlag},
    {"force-gfx-st", kCommandLineFlag},   {"force-gfx-mt", kCommandLineFlag},    {"force-opengl", kCommandLineFlag},
    {"force-d3d11", kCommandLineFlag},    {"force-gles11", kCommandLineFlag},    {"force-gles20", kCommandLineFlag},
    {"force-d3d9-ref", kCommandLineFlag},
};

namespace
{
int s_ArgumentCount = 0;
const char* const* s_Arguments = nullptr;
bool s_BatchMode = false;
bool s_Automated = false;

// Exactly one dash is skipped, so "-NoLog" matches "nolog" but "--nolog" does not.
bool IsOption(const char* argument, const char* name)
{
    return argument != nullptr && argument[0] == '-' && CompareIgnoreCase(argument + 1, name) == 0;
}

// The first match wins: when an option is repeated, the values of the later ones are not seen.
int FindOption(const char* name)
{
    for (int i = 0; i < s_ArgumentCount; ++i)
    {
        if (IsOption(s_Arguments[i], name))
            return i;
    }
    return -1;
}
} // namespace

void StoreCommandLine(int argc, const char* const* argv)
{
    // A null array or a count of 0 or less is stored as 0, which keeps the search loops from
    // touching s_Arguments.
    s_ArgumentCount = argv != nullptr && argc > 0 ? argc : 0;
    s_Arguments = argv;
    // These lookups read the count and pointer stored just above, so they must come after them.
    s_BatchMode = HasCommandLineOption("batchmode");
    s_Automated = HasCommandLineOption("automated");
}

bool HasCommandLineOption(const char* name)
{
    return FindOption(name) >= 0;
}

EngineVector<EngineString> OptionValues(const char* name)
{
    EngineVector<EngineString> values;
    int option = FindOption(name);
    if (option < 0)
        return values;
    // For "player -adapter 1 2 -nolog", the option "adapter" is at index 1 and the loop collects
    // "1" and "2", then stops at "-nolog". A value such as "-5" ends the list too.
    for (int i = option + 1; i < s_ArgumentCount && s_Arguments[i] != nullptr && s_Arguments[i][0] != '-'; ++i)
        values.emplace_back(s_Arguments[i]);
    return values;
}

EngineString FirstOptionValue(const char* name)
{
    EngineVector<EngineString> values = OptionValues(name);
    return values.empty() ? EngineString() : values.front();
}

bool InBatchMode()
{
    return s_BatchMode;
}

bool IsInteractive()
{
    return !s_BatchMode && !s_Automated;
}
