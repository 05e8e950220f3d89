// A native render plug-in for the player's tests: it reports every call of its entry points to the recorder the
// test hands it, under the tag the test chose (each copy of the library is a plug-in of its own). Built without
// TAVIX_RENDER_TEST_PLUGIN_ENTRY_POINTS it has neither entry point.

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

typedef void (*TestPluginRecorder)(const char* tag, const char* call, void* device, int first, int second);

namespace
{
TestPluginRecorder s_Recorder = nullptr;
const char* s_Tag = "";
} // namespace

PLUGIN_EXPORT void TavixTestPluginSetRecorder(TestPluginRecorder recorder, const char* tag)
{
    s_Recorder = recorder;
    s_Tag = tag;
}

#ifdef TAVIX_RENDER_TEST_PLUGIN_ENTRY_POINTS
PLUGIN_EXPORT void TavixSetGraphicsDevice(void* device, int deviceKind, int eventType)
{
    if (s_Recorder != nullptr)
        s_Recorder(s_Tag, "SetGraphicsDevice", device, deviceKind, eventType);
}

PLUGIN_EXPORT void TavixRenderEvent(int eventId)
{
    if (s_Recorder != nullptr)
        s_Recorder(s_Tag, "RenderEvent", nullptr, eventId, 0);
}
#endif
