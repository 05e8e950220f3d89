#pragma once
// Script audio filters: a script behaviour whose script has "OnAudioFilterRead(float[], int)" gets a custom audio
// filter whose blocks that method processes on the mixer thread. The bindings see both the scripting library and the
// audio library, so they keep the filters and register the hooks each of those libraries calls. Registered by the
// player at start-up (and by the tests that filter through scripts). Main thread only.

struct AudioKitDSP;
class MonoBehaviour;

void InstallScriptAudioFilterHooks();
// Removes the hooks again; the filters still kept are released.
void UninstallScriptAudioFilterHooks();

// The unit of the behaviour's filter, made first when its script reads audio and its game object is active; null
// otherwise.
AudioKitDSP* GetScriptAudioFilterDSP(MonoBehaviour& behaviour);
// The unit of the behaviour's filter when the filter exists; null otherwise.
AudioKitDSP* GetExistingScriptAudioFilterDSP(MonoBehaviour& behaviour);
