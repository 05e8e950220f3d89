#pragma once
// The text of system error numbers, for messages that end with the reason a system call gave.

#include "Runtime/Utilities/EngineString.h"

// The error number of the last failed system call on this thread.
int LastSystemError();
// The system's text for an error number; "Unknown error [%i]" with the number when the system has none.
EngineString SystemErrorText(int errorNumber);
