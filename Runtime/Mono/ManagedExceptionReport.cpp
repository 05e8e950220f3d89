/*
 * Turns a managed exception into one log entry. ReportManagedException has a managed helper split
 * the exception into message and raw trace, PostprocessStackTrace cleans the trace through a
 * second helper, and FindFileAndLineInStackTrace reads the frames of the cleaned text to choose a
 * file and line. Both helpers come from the class table of MonoManager. When the table or a helper
 * is missing, the entry is still written, without the parts that could not be obtained.
 */
#include "Runtime/Mono/ManagedExceptionReport.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdlib>
#include <cstring>

namespace
{
const CommonScriptingClasses* CommonClasses()
{
    if (GetManagerSlot(kMonoManagerSlot) == nullptr)
        return nullptr;
    return &MonoManager::Instance().GetCommonClasses();
}

// A leading '/' or '\', or ':' as the second character.
bool IsAbsoluteTracePath(const EngineString& path)
{
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() >= 2 && path[1] == ':');
}

// The next "(at file:line)" frame from the position; false when there is none. The position moves to the ':'.
bool NextFrame(const EngineString& trace, std::size_t& position, EngineString& file, int& line)
{
    const std::size_t at = trace.find("(at ", position);
    if (at == EngineString::npos)
        return false;
    const std::size_t fileStart = at + 4;
    const std::size_t colon = trace.find(':', fileStart);
    if (colon == EngineString::npos)
        return false;
    // The outputs change only once both markers are found, so a false return leaves the caller's
    // file, line and position as they were.
    file.assign(trace, fileStart, colon - fileStart);
    for (char& c : file)
    {
        if (c == '\\')
            c = '/';
    }
    line = std::atoi(trace.c_str() + colon + 1);
    // Resuming at the ':' puts the next search past this frame's "(at ", so a loop over the frames
    // advances.
    position = colon;
    return true;
}

EngineString PostprocessStackTrace(const CommonScriptingClasses* classes, MonoString* trace)
{
    if (classes == nullptr || classes->postprocessStacktrace == nullptr)
    {
        ConsolePrintf("Failed to postprocess stacktrace\n");
        return EngineString();
    }
    // The flag goes into the argument array by address, the string reference as it is.
    mono_bool strip = 1;
    void* arguments[] = {trace, &strip};
    MonoObject* exception = nullptr;
    MonoObject* result = InvokeManagedMethod(classes->postprocessStacktrace, nullptr, arguments, &exception);
    if (exception != nullptr)
    {
        ConsolePrintf("Failed to postprocess stacktrace\n");
        return EngineString();
    }
    return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result));
}
} // namespace

void FindFileAndLineInStackTrace(const EngineString& trace, EngineString& file, int& line)
{
    file.clear();
    line = -1;
    std::size_t position = 0;
    if (!NextFrame(trace, position, file, line))
        return;
    const EngineString dataFolder = MakeAbsolutePath(EngineString());
    // An empty folder would count as a prefix of every path, hence the first test.
    const bool inDataFolder = !dataFolder.empty() && file.compare(0, dataFolder.size(), dataFolder) == 0;
    if (inDataFolder || !IsAbsoluteTracePath(file))
        return;
    // Later frames are read into their own variables so that the first frame survives when no
    // relative one follows.
    EngineString laterFile;
    int laterLine = -1;
    while (NextFrame(trace, position, laterFile, laterLine))
    {
        if (!IsAbsoluteTracePath(laterFile))
        {
            file = laterFile;
            line = laterLine;
            return;
        }
    }
}

void ReportManagedException(MonoObject* exception, int instanceID, const char* prefix)
{
    const CommonScriptingClasses* classes = CommonClasses();
    MonoString* managedMessage = nullptr;
    MonoString* managedTrace = nullptr;
    if (classes != nullptr && classes->extractStringFromException != nullptr)
    {
        // The managed method fills both strings through these addresses; they stay null if it does
        // not run.
        void* arguments[] = {exception, &managedMessage, &managedTrace};
        MonoObject* failure = nullptr;
        InvokeManagedMethod(classes->extractStringFromException, nullptr, arguments, &failure);
        if (failure != nullptr)
        {
            EngineString text("Couldn't extract exception string from exception (another exception of class '");
            text += gMono.mono_class_get_name(gMono.mono_object_get_class(failure));
            text += "' was thrown while processing the stack trace)";
            ErrorString(text.c_str());
            return;
        }
    }

    EngineString message(prefix != nullptr ? prefix : "");
    message += ManagedStringToUtf8(managedMessage);
    const bool hasTrace = managedTrace != nullptr;
    const EngineString rawTrace = ManagedStringToUtf8(managedTrace);

    EngineString processedTrace;
    EngineString file;
    int line = -1;
    if (hasTrace && !rawTrace.empty())
    {
        // If cleaning fails, the text is empty, no frame is found and the line stays -1; the raw
        // trace still reaches the log.
        processedTrace = PostprocessStackTrace(classes, managedTrace);
        FindFileAndLineInStackTrace(processedTrace, file, line);
    }
    WriteLogEntry(message.c_str(), processedTrace.c_str(), hasTrace ? rawTrace.c_str() : nullptr, 0, file.c_str(), line,
                  kScriptingException, instanceID, 0);
}
