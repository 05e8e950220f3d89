/*
 * Turns a label number into printable text by table lookup alone, without allocating. Plain labels
 * index an array of literals, and temporary ones index a table that a constexpr constructor fills,
 * so both are ready before any static constructor runs.
 */
#include "Runtime/Allocator/MemoryLabels.h"

namespace
{
// The plain names; each temporary twin's name is derived from its plain name at compile time.
constexpr const char* kPlainNames[kMemPlainLabelCount] = {
    "Default", "Permanent", "NewDelete", "MallocFree", "PVS", "DynamicGeometry", "VertexData", "ImmediateGeometry",
    "Geometry", "BatchedGeometry", "Particles", "Texture", "TextureCache", "Animation", "Audio", "AudioData",
    "AudioProcessing", "Font", "Physics", "Serialization", "IO", "IO2", "ThreadStack", "TextAsset",
    "GarbageCollector", "GLib", "GLibImage", "Mono", "MonoCode", "BaseObject", "Resource", "Renderer", "Transform",
    "File", "TempOverflow", "Network", "WebCam", "Profiler", "MemoryProfiler", "MemoryProfilerString", "Skinning",
    "Terrain", "Shadow", "STL", "DynamicArray", "UTF16String", "Utility", "PoolAlloc", "Navigation",
    "AssetServerCache", "TypeTree", "ScriptManager", "EditorGui", "EditorUtility", "VersionControl", "UndoBuffer",
    "AssetDatabase", "WiiDefault1", "WiiDefault2", "WiiRVLAux1", "WiiRVLAux2", "WiiRenderTexture",
    "WiiStrapReminder", "WiiHBM", "WiiMovie", "WiiInput", "WiiNand", "WiiVI", "WiiSkinning", "WiiPThreads",
    "PS3VideoMemory", "PS3RingBuffers", "PS3RSXBuffers"};

// Built as a constant, so mistakes stop the compile: a missing plain name would be a null pointer
// read here, and a name over 27 characters would overrun its row.
struct TempNames
{
    char names[kMemPlainLabelCount][32];
    constexpr TempNames() : names()
    {
        // Row i holds plain name i, "Temp" and a zero: "MemoryProfilerString" needs 20 + 4 + 1 =
        // 25 of the 32 bytes.
        for (unsigned i = 0; i < kMemPlainLabelCount; ++i)
        {
            unsigned n = 0;
            for (const char* c = kPlainNames[i]; *c; ++c)
                names[i][n++] = *c;
            for (const char* c = "Temp"; *c; ++c)
                names[i][n++] = *c;
            names[i][n] = 0;
        }
    }
};
constexpr TempNames kTempNames;
} // namespace

const char* GetMemLabelName(MemLabel label)
{
    if (label < kMemLabelSeparator)
        return kPlainNames[label];
    if (label == kMemLabelSeparator)
        return "MemLabelSeperator";
    // The tests run in ascending order, so the index cannot go below 0: label 74 reads row 0 and
    // label 146 reads row 72.
    if (label < kMemLabelCount)
        return kTempNames.names[label - kMemFirstTempLabel];
    return "Custom";
}

void InitMemoryLabelIds()
{
}
