#pragma once
// RenderBufferManager: the process-wide pool that lends render textures for one piece of rendering (image filters,
// shadow maps, depth textures, grab passes, scripts' temporaries). A returned texture keeps its device surfaces and
// goes to the next request with exactly the same description; one not asked for again within 15 collections (one
// a frame) is destroyed.
//
// The pool owns its textures and destroys them through the object system. It keeps the free ones in a list, oldest
// release first, whose entries come from a block pool so that lending and returning do not touch the general heap,
// and the lent ones as a set of instance IDs. Main thread only.

#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/MemoryPool.h"

// How a temporary's sRGB flag is chosen.
enum RenderTextureReadWrite
{
    kRTReadWriteDefault = 0, // follow the colour space in force
    kRTReadWriteLinear = 1,
    kRTReadWriteSRGB = 2,
};

class RenderBufferManager
{
public:
    // A free texture older than this many collections is destroyed.
    static constexpr int kMaxUnusedFrames = 15;

    RenderBufferManager();
    // Frees the entries only; the textures are the object system's until Cleanup destroys them.
    ~RenderBufferManager();
    RenderBufferManager(const RenderBufferManager&) = delete;
    RenderBufferManager& operator=(const RenderBufferManager&) = delete;

    // The global pool; null before start-up and after shutdown.
    static RenderBufferManager* Instance();
    // Engine start-up and shutdown make and delete the global pool.
    static void InitRenderBufferManager();
    static void CleanupRenderBufferManager();
    // Cleanup of the global pool when the engine clears its objects; nothing without one.
    static void CleanupInstance();

    // A texture of the description, free or new; null for a size it cannot have. A width or height of -1 is that
    // of the current camera's pixel rectangle; colour formats 7 and 9 are the device's defaults.
    RenderTexture* GetTempBuffer(int width, int height, int depthFormat, RenderTextureFormat colorFormat, bool cubemap,
                                 bool surfaceHint, int readWrite);
    // Gives a lent texture back; a texture the pool did not lend is reported and left alone. Null does nothing.
    void ReleaseTempBuffer(RenderTexture* texture);
    // The per-frame collection: advances the frame counter and destroys the textures free for too long.
    void GarbageCollect();
    // Destroys every texture of the pool, lent or free.
    void Cleanup();

    int GetFrameCounter() const { return m_FrameCounter; }
    // Entries of the free list and of the lent set (destroyed textures included until they are dropped).
    int GetFreeCount() const { return m_FreeCount; }
    int GetTakenCount() const { return int(m_Taken.size()); }

private:
    // One free texture: 16 bytes, so that its blocks share the pool of every such record.
    struct FreeEntry
    {
        FreeEntry* next;
        SInt32 releaseFrame;
        SInt32 instanceID;
    };

    // Unlinks the entry after `previous` (null: the first) and returns its block to the pool; answers the next.
    FreeEntry* RemoveFreeEntry(FreeEntry* previous, FreeEntry* entry);

    MemoryPool m_EntryPool;
    FreeEntry* m_FreeHead = nullptr;
    FreeEntry* m_FreeTail = nullptr;
    int m_FreeCount = 0;
    EngineSet<SInt32> m_Taken;
    int m_NameCounter = 0;
    int m_FrameCounter = 0;
};
