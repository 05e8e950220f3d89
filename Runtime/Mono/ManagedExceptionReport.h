#pragma once
// Turning a managed exception into one log entry of type exception: the message (after an optional prefix), the
// stack trace cleaned by the engine assembly, the raw trace, and the file and line of the frame most likely to be
// the game's own code.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/EngineString.h"

// Writes the exception's log entry in the name of the engine object with the instance ID (0 for none). When the
// engine assembly's extraction itself throws, only that failure is logged. Main thread or an attached thread.
void ReportManagedException(MonoObject* exception, int instanceID, const char* prefix = "");

// The file and line of a cleaned stack trace whose frames read "(at file:line)": the first frame when its file lies
// in the data folder or is relative, else the first later frame with a relative file, else the first frame again.
// Without any frame the file is empty and the line -1.
void FindFileAndLineInStackTrace(const EngineString& trace, EngineString& file, int& line);
