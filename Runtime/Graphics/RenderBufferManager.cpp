/*
 * Lends render textures from a free list and makes a new one when no free texture fits.
 * GetTempBuffer first settles the real format, sRGB flag and size of a request, then searches for
 * a match and records what it hands out in m_Taken. ReleaseTempBuffer moves the ID from there to
 * the tail of the list, stamped with the frame counter that GarbageCollect advances. Textures are
 * held by ID, so one destroyed elsewhere is simply not found.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Entries are handed out from chunks of this size.
constexpr int kEntryChunkBytes = 32768;
// Pooled textures are not saved and not shown.
constexpr SInt32 kPooledHideFlags = 4;

RenderBufferManager* s_Instance = nullptr;

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. The first
// test keeps out 0, which would pass the second.
bool IsPowerOfTwo(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// The class is compared before the cast, so an ID that leads to another kind of object counts as
// no texture.
RenderTexture* FindRenderTexture(SInt32 instanceID)
{
    Object* object = Object::FindByInstanceID(instanceID);
    return object != nullptr && object->GetClassID() == kClassIDRenderTexture ? static_cast<RenderTexture*>(object)
                                                                              : nullptr;
}

void DestroyPooledTexture(SInt32 instanceID)
{
    if (Object* object = Object::FindByInstanceID(instanceID))
        DestroyObjectInstance(object);
}
} // namespace

RenderBufferManager::RenderBufferManager() : m_EntryPool(sizeof(FreeEntry), kEntryChunkBytes, kMemPoolAlloc) {}

RenderBufferManager::~RenderBufferManager() = default;

RenderBufferManager* RenderBufferManager::Instance()
{
    return s_Instance;
}

void RenderBufferManager::InitRenderBufferManager()
{
    if (s_Instance == nullptr)
        s_Instance = TAVIX_NEW(RenderBufferManager, kMemRenderer)();
}

void RenderBufferManager::CleanupRenderBufferManager()
{
    TAVIX_DELETE(s_Instance, kMemRenderer);
    s_Instance = nullptr;
}

void RenderBufferManager::CleanupInstance()
{
    if (s_Instance != nullptr)
        s_Instance->Cleanup();
}

RenderTexture* RenderBufferManager::GetTempBuffer(int width, int height, int depthFormat,
                                                  RenderTextureFormat colorFormat, bool cubemap, bool surfaceHint,
                                                  int readWrite)
{
    const RenderTextureFormat defaultHDR =
        HasGfxDevice() ? CurrentGfxDevice().DefaultHDRRenderTextureFormat() : kRTFormatARGBHalf;
    // Default codes become real formats before the search, because free textures are compared by
    // the format they hold.
    if (colorFormat == kRTFormatDefault && HasGfxDevice())
        colorFormat = CurrentGfxDevice().DefaultRenderTextureFormat();
    else if (colorFormat == kRTFormatDefaultHDR)
        colorFormat = defaultHDR;

    const bool linear = CurrentColorSpace() == kLinearColorSpace;
    // The default setting gives true in linear space and false in gamma space. The default HDR
    // format turns the flag off whatever readWrite asks.
    const bool sRGB =
        (readWrite == kRTReadWriteSRGB || (readWrite == kRTReadWriteDefault && linear)) && colorFormat != defaultHDR;
    // A texture keeps sRGB only in linear space; matching on the flag asked for would never find a free texture for
    // an sRGB request in gamma space, and such a request would make a new one every frame.
    const bool storedSRGB = sRGB && linear;

    if (width < 1 || height < 1)
    {
        if (cubemap)
            return nullptr;
        const RenderTextureHooks* hooks = GetRenderTextureHooks();
        float cameraWidth = 0.0f, cameraHeight = 0.0f;
        if (hooks == nullptr || hooks->GetCurrentCameraPixelSize == nullptr ||
            !hooks->GetCurrentCameraPixelSize(cameraWidth, cameraHeight))
            return nullptr;
        // Adding 0.5 rounds to the nearest pixel: 1279.6 becomes 1280. Each side is replaced on
        // its own, so -1 by 64 gives the camera's width and a height of 64.
        if (width == -1)
            width = int(cameraWidth + 0.5f);
        if (height == -1)
            height = int(cameraHeight + 0.5f);
    }
    if (cubemap && (!IsPowerOfTwo(width) || width != height))
        return nullptr;

    // The oldest free texture of exactly this description; mip-mapping is not part of it.
    for (FreeEntry *previous = nullptr, *entry = m_FreeHead; entry != nullptr; previous = entry, entry = entry->next)
    {
        RenderTexture* texture = FindRenderTexture(entry->instanceID);
        if (texture == nullptr || texture->GetDepthFormat() != depthFormat ||
            texture->GetColorFormat() != colorFormat || texture->IsCubemap() != cubemap ||
            texture->GetSRGBReadWrite() != storedSRGB || texture->GetWidth() != width || texture->GetHeight() != height)
            continue;
        // The ID is copied first because RemoveFreeEntry gives the entry's block back to the pool.
        const SInt32 instanceID = entry->instanceID;
        RemoveFreeEntry(previous, entry);
        m_Taken.insert(instanceID);
        texture->GetSettings() = GLTextureSettings();
        texture->GetSettings().m_WrapMode = kTexWrapClamp;
        // The device still samples with what the last borrower set; it must see the reset settings too.
        if (texture->IsCreated())
            texture->ApplySettings();
        texture->SetSurfaceHint(surfaceHint);
        return texture;
    }

    ++m_NameCounter;
    Object* object = Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemTexture, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    // The description must be complete before AwakeObject makes it consistent. The setters accept
    // it because a fresh texture has no surfaces yet.
    RenderTexture* texture = static_cast<RenderTexture*>(object);
    texture->Reset();
    texture->SetHideFlags(kPooledHideFlags);
    texture->SetName(FormatString("TempBuffer %d", m_NameCounter).c_str());
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(colorFormat);
    texture->SetDepthFormat(depthFormat);
    texture->SetIsCubemap(cubemap);
    texture->SetSRGBReadWrite(sRGB);
    texture->AwakeObject(kAwakeFromCode);
    m_Taken.insert(texture->GetInstanceID());
    return texture;
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    const SInt32 instanceID = texture->GetInstanceID();
    // Erasing doubles as the ownership test: a second release of the same texture finds no ID and
    // never reaches the free list, where a duplicate entry could be lent to two borrowers.
    if (m_Taken.erase(instanceID) == 0)
    {
        ErrorString("Attempting to release RenderTexture that were not gotten as a temp buffer");
        return;
    }
    FreeEntry* entry = static_cast<FreeEntry*>(m_EntryPool.Allocate());
    entry->next = nullptr;
    entry->releaseFrame = m_FrameCounter;
    entry->instanceID = instanceID;
    if (m_FreeTail != nullptr)
        m_FreeTail->next = entry;
    else
        m_FreeHead = entry;
    m_FreeTail = entry;
    ++m_FreeCount;
}

RenderBufferManager::FreeEntry* RenderBufferManager::RemoveFreeEntry(FreeEntry* previous, FreeEntry* entry)
{
    FreeEntry* next = entry->next;
    if (previous != nullptr)
        previous->next = next;
    else
        m_FreeHead = next;
    // When the last entry goes, the tail steps back to previous, which is null if the list is now
    // empty. A stale tail would make the next release write into a freed block.
    if (m_FreeTail == entry)
        m_FreeTail = previous;
    m_EntryPool.Deallocate(entry);
    --m_FreeCount;
    return next;
}

void RenderBufferManager::GarbageCollect()
{
    ++m_FrameCounter;
    FreeEntry* previous = nullptr;
    for (FreeEntry* entry = m_FreeHead; entry != nullptr;)
    {
        // A texture released at frame 10 has age 15 at frame 25 and stays, then goes at frame 26.
        // A release stamped later than the counter gives a negative age and counts as expired too.
        const int age = m_FrameCounter - entry->releaseFrame;
        if (age > kMaxUnusedFrames || age < 0)
        {
            DestroyPooledTexture(entry->instanceID);
            entry = RemoveFreeEntry(previous, entry);
        }
        else
        {
            previous = entry;
            entry = entry->next;
        }
    }
}

void RenderBufferManager::Cleanup()
{
    // Swapping empties m_Taken first, so the loop walks a private set that nothing run by a
    // texture's destruction can change.
    EngineSet<SInt32> taken;
    taken.swap(m_Taken);
    for (SInt32 instanceID : taken)
        DestroyPooledTexture(instanceID);
    while (m_FreeHead != nullptr)
    {
        DestroyPooledTexture(m_FreeHead->instanceID);
        RemoveFreeEntry(nullptr, m_FreeHead);
    }
}
