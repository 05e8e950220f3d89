#pragma once
// Downloads handed to scripts: a managed WWW holds one reference to its download (WWW.h) in its first field from
// InitWWW or its cached constructor until DestroyWWW clears it. A finalizer's release waits for the main thread, where
// downloads are made and deleted.
//
// Also the process-wide screen-read permission: once a script has used a downloaded texture whose policy did not
// allow access, reading the screen back (Texture2D.ReadPixels) is refused for the rest of the run.

#include "Runtime/Mono/MonoTypes.h"

class WWW;

// The download of a script WWW; null once disposed.
WWW* ScriptDownload(MonoObject* self);
// The same, required: NullReferenceException "WWW class has already been disposed." once disposed.
WWW& ScriptDownloadRequired(MonoObject* self);
// Stores the download in the script object with one reference of its own.
void AttachScriptDownload(MonoObject* self, WWW* download);
// Clears the script object's download and gives its reference back (cancelling it first when asked); nothing once
// disposed. Off the main thread the release waits for it.
void DestroyScriptDownload(MonoObject* self, bool cancel);

bool IsScreenReadAllowed();
// Switches screen reads off for good.
void ForbidScreenRead();
// Test support: switches screen reads on again.
void AllowScreenReadForTests();

// Lets coroutines that yield a script WWW wait for its download.
void InstallDownloadScriptHooks();
