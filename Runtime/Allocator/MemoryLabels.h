#pragma once
// Memory labels: every allocation of the engine names one, so that each byte is accounted to its owner.
// Plain labels are 0..72; 73 separates them from their temporary twins (plain label n has twin n + 74), which are
// served by the calling thread's stack allocator. Numbers are program constants, never stored in files.

#include <cstdint>

enum MemLabelIdentifier : std::uint32_t
{
    kMemDefault = 0,
    kMemPermanent,
    kMemNewDelete,
    kMemMallocFree,
    kMemPVS,
    kMemDynamicGeometry,
    kMemVertexData,
    kMemImmediateGeometry,
    kMemGeometry,
    kMemBatchedGeometry,
    kMemParticles,
    kMemTexture,
    kMemTextureCache,
    kMemAnimation,
    kMemAudio,
    kMemAudioData,
    kMemAudioProcessing,
    kMemFont,
    kMemPhysics,
    kMemSerialization,
    kMemIO,
    kMemIO2,
    kMemThreadStack,
    kMemTextAsset,
    kMemGarbageCollector,
    kMemGLib,
    kMemGLibImage,
    kMemMono,
    kMemMonoCode,
    kMemBaseObject,
    kMemResource,
    kMemRenderer,
    kMemTransform,
    kMemFile,
    kMemTempOverflow,
    kMemNetwork,
    kMemWebCam,
    kMemProfiler,
    kMemMemoryProfiler,
    kMemMemoryProfilerString,
    kMemSkinning,
    kMemTerrain,
    kMemShadow,
    kMemSTL,
    kMemDynamicArray,
    kMemUTF16String,
    kMemUtility,
    kMemPoolAlloc,
    kMemNavigation,
    kMemAssetServerCache,
    kMemTypeTree,
    kMemScriptManager,
    kMemEditorGui,
    kMemEditorUtility,
    kMemVersionControl,
    kMemUndoBuffer,
    kMemAssetDatabase,
    kMemWiiDefault1,
    kMemWiiDefault2,
    kMemWiiRVLAux1,
    kMemWiiRVLAux2,
    kMemWiiRenderTexture,
    kMemWiiStrapReminder,
    kMemWiiHBM,
    kMemWiiMovie,
    kMemWiiInput,
    kMemWiiNand,
    kMemWiiVI,
    kMemWiiSkinning,
    kMemWiiPThreads,
    kMemPS3VideoMemory,
    kMemPS3RingBuffers,
    kMemPS3RSXBuffers,

    kMemLabelSeparator = 73,
    kMemFirstTempLabel = 74,
    kMemLabelCount = 147, // labels of 147 and above are "Custom" and have no allocator

    kMemDefaultTemp = kMemDefault + kMemFirstTempLabel,
    kMemTempAlloc = kMemDefaultTemp,
    kMemSTLTemp = kMemSTL + kMemFirstTempLabel,
    kMemMemoryProfilerStringTemp = kMemMemoryProfilerString + kMemFirstTempLabel,
};

using MemLabel = MemLabelIdentifier;

constexpr std::uint32_t kMemPlainLabelCount = kMemLabelSeparator;

// The temporary twin of a plain label.
constexpr MemLabel TempLabelOf(MemLabel plain)
{
    return MemLabel(plain + kMemFirstTempLabel);
}

// True for the separator and every temporary twin.
constexpr bool IsTempLabel(MemLabel label)
{
    return label >= kMemLabelSeparator && label < kMemLabelCount;
}

// The name the out-of-memory report prints: "DefaultTemp" for 74, "Custom" for 147 and above.
const char* GetMemLabelName(MemLabel label);

// Sets the label constants; they are compile-time constants here, so this only exists for the start-up order.
void InitMemoryLabelIds();
