/*
 * Keeps one pending screenshot request in a function-local static and spreads captured pixel
 * blocks over a larger image. RequestScreenshot resolves the path, releases the previous one and
 * stores its own heap copy, so a path is held until the next request or release. The writer thread
 * is a second static, created on first use and joined by WaitForScreenshotThread.
 */
#include "Runtime/Persistence/ScreenshotRequest.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/File.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr SInt32 kMaximumSuperSize = 16;
} // namespace

ScreenshotRequest& GetScreenshotRequest()
{
    static ScreenshotRequest request;
    return request;
}

void ReleaseScreenshotRequestPath()
{
    ScreenshotRequest& request = GetScreenshotRequest();
    FreeMemory(request.path, kMemDefault);
    request.path = nullptr;
}

void RequestScreenshot(const EngineString& path, SInt32 superSize)
{
    const EngineString absolute = MakeAbsolutePath(path);
    ReleaseScreenshotRequestPath();
    ScreenshotRequest& request = GetScreenshotRequest();
    char* copy = static_cast<char*>(
        AllocateMemory(absolute.size() + 1, kDefaultMemoryAlignment, kMemDefault, 0, __FILE__, __LINE__));
    // A failed allocation leaves the path null, which reads as no pending request. The extra byte
    // carries the terminator.
    if (copy != nullptr)
        std::memcpy(copy, absolute.c_str(), absolute.size() + 1);
    request.path = copy;
    request.superSize = std::clamp(superSize, SInt32(0), kMaximumSuperSize);
}

void CopyIntBlockStrided(const UInt32* source, SInt32 width, SInt32 height, UInt32* destination, SInt32 columnOffset,
                         SInt32 rowOffset, SInt32 superSize)
{
    if (height <= 0 || width <= 0)
        return;
    // The 64-bit width keeps the index products from overflowing. With width 2, superSize 2 and
    // offsets (1, 0), source (1, 1) lands at (2 + 0) * 4 + 2 + 1 = 7.
    const std::int64_t destinationWidth = std::int64_t(width) * superSize;
    for (std::int64_t y = 0; y < height; ++y)
    {
        const UInt32* sourceRow = source + y * width;
        UInt32* destinationRow = destination + (y * superSize + rowOffset) * destinationWidth + columnOffset;
        for (std::int64_t x = 0; x < width; ++x)
            destinationRow[x * superSize] = sourceRow[x];
    }
}

Thread& GetScreenshotWriterThread()
{
    static Thread writer;
    return writer;
}

void WaitForScreenshotThread()
{
    GetScreenshotWriterThread().Join(true);
}
