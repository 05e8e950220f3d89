#pragma once
// OpenURL: hands a URL to the desktop's default handler ("xdg-open", found on PATH), as its one argument and never
// through a shell. Only http, https, mailto and file URLs are opened; other schemes, text that is not UTF-8, control
// characters and URLs of 2084 or more UTF-16 units are refused with a message. A handler that cannot be started or
// that reports a failure is logged as "OpenURL failed with error <n>". Returns at once: a handler may run as long as
// the browser it starts, so its end is collected (and a failure logged) by a later call. Main thread.

#include "Runtime/Utilities/EngineString.h"

void OpenURL(const EngineString& url);
