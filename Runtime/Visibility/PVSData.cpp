/*
 * Turns stored bytes into an aligned private buffer that is read in place, and hands out entries
 * from its tables. Loading copies the source, validates the header, swapping the byte order if
 * needed, and then checks the structure; a legacy blob is converted into a second buffer that gets
 * the same structure check. Each buffer carries its distance from the raw allocation just in front
 * of it, which Free needs, so loading and freeing must use the same allocator. The table getters
 * check only the index and for absent tables, and rely on the structure check having passed.
 */
#include "Runtime/Visibility/PVSData.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Visibility/LegacyPVSReader.h"
#include "Runtime/Visibility/PVSRowStore.h"
#include "Runtime/Visibility/PVSTreeCodes.h"

#include <cstdint>

using namespace PVSLayout;

namespace
{
UInt32 SwapWord(UInt32 w)
{
    return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
}

// Room before the aligned buffer: 4 bytes for its distance from the raw block and up to 16 for the alignment.
constexpr std::size_t kLoadSlack = 20;

void* AllocateRaw(std::size_t size, const PVSAllocator* allocator)
{
    if (allocator != nullptr)
        return allocator->Allocate(size, allocator->user);
    return TAVIX_MALLOC(kMemPVS, size);
}

void FreeRaw(void* raw, const PVSAllocator* allocator)
{
    if (allocator != nullptr)
        allocator->Free(raw, allocator->user);
    else
        TAVIX_FREE(kMemPVS, raw);
}

UInt8* AllocateAligned(std::size_t size, const PVSAllocator* allocator)
{
    // Without this the added slack could wrap around to a tiny allocation.
    if (size > SIZE_MAX - kLoadSlack)
        return nullptr;
    UInt8* raw = static_cast<UInt8*>(AllocateRaw(size + kLoadSlack, allocator));
    if (raw == nullptr)
        return nullptr;
    // Rounding raw + 20 down to 16 leaves 5 to 20 bytes in front, so the 4-byte distance always
    // fits: raw at 0x1008 gives a buffer at 0x1010 and a distance of 8.
    UInt8* buffer =
        reinterpret_cast<UInt8*>((reinterpret_cast<std::uintptr_t>(raw) + kLoadSlack) & ~std::uintptr_t(15));
    const UInt32 distance = UInt32(buffer - raw);
    std::memcpy(buffer - 4, &distance, 4);
    return buffer;
}
} // namespace

int PVSData::CheckHeader(const void* buffer)
{
    if (buffer == nullptr)
        return kPVSNullBuffer;
    if ((reinterpret_cast<std::uintptr_t>(buffer) & 15) != 0)
        return kPVSMisaligned;
    const UInt32 word = PVSWord(static_cast<const UInt8*>(buffer), 0);
    if ((word >> 16) == (kMagic >> 16))
    {
        const UInt32 version = word & 0xFFFFu;
        // Versions 3 to 5 are accepted; 6 and up count as newer, below 3 as old.
        return version >= 6 ? kPVSNewerVersion : version < 3 ? kPVSLegacyOrOldVersion : kPVSValid;
    }
    // A big-endian version 5 header reads as 0x050000D6, so its low half is 0x00D6; the version is
    // not judged until after the swap.
    return (word & 0xFFFFu) == 0x00D6u ? kPVSByteSwapped : kPVSNotVisibilityData;
}

void PVSData::SwapWords(void* buffer, std::size_t byteCount)
{
    UInt8* bytes = static_cast<UInt8*>(buffer);
    for (std::size_t i = 0; i + 4 <= byteCount; i += 4)
    {
        const UInt32 w = SwapWord(PVSWord(bytes, i));
        std::memcpy(bytes + i, &w, 4);
    }
}

int PVSData::Validate(void* buffer, std::size_t givenSize)
{
    const int header = CheckHeader(buffer);
    if (header == kPVSNullBuffer || header == kPVSMisaligned)
        return header;
    // Asked before the size and total checks, which apply to the current header layout only.
    if (LegacyPVSReader::IsLegacyBlob(buffer, givenSize))
        return kPVSLegacyOrOldVersion;
    if (givenSize < kHeaderSize)
        return kPVSNotVisibilityData;
    UInt8* bytes = static_cast<UInt8*>(buffer);
    if (header == kPVSByteSwapped)
    {
        // The stored size is checked before anything is swapped, so a big-endian header claiming more bytes than were
        // given cannot make the swap run past the buffer.
        const UInt32 total = SwapWord(PVSWord(bytes, kTotalSize));
        if (total > givenSize)
            return kPVSNotVisibilityData;
        SwapWords(bytes, total);
    }
    if (PVSWord(bytes, kTotalSize) > givenSize)
        return kPVSNotVisibilityData;
    // Checked again because the first status was taken before the swap, which brings magic and
    // version into place.
    return CheckHeader(buffer);
}

PVSData* PVSData::Load(const void* source, std::size_t size, const PVSAllocator* allocator, int* status)
{
    int result = kPVSValid;
    UInt8* buffer = source != nullptr ? AllocateAligned(size, allocator) : nullptr;
    if (source == nullptr)
        result = kPVSNullBuffer;
    else if (buffer == nullptr)
        result = kPVSOutOfMemory;
    else
    {
        std::memcpy(buffer, source, size);
        result = Validate(buffer, size);
        // The structure is checked against the stored total, so bytes given beyond it are ignored.
        if (result == kPVSValid)
            result = CheckStructure(buffer, PVSWord(buffer, kTotalSize));
        else if (result == kPVSLegacyOrOldVersion)
        {
            // A legacy blob converts from the source; a current header of an old version converts to nothing.
            Free(reinterpret_cast<PVSData*>(buffer), allocator);
            // Cleared so that the cleanup at the end cannot free it a second time when nothing is
            // converted.
            buffer = nullptr;
            const std::size_t converted = ConvertedSize(source, size);
            // A size of 0 leaves the old-version status in place, and the caller gets null with
            // that reason.
            if (converted != 0)
            {
                buffer = AllocateAligned(converted, allocator);
                if (buffer == nullptr)
                    result = kPVSOutOfMemory;
                else if (!ConvertLegacy(buffer, converted, source, size))
                    result = kPVSDamaged;
                else
                    // Conversion copies the blob's indices and tables as they stand; the same check as stored data.
                    result = CheckStructure(buffer, converted);
            }
        }
    }
    if (status != nullptr)
        *status = result;
    if (result == kPVSValid)
        return reinterpret_cast<PVSData*>(buffer);
    if (buffer != nullptr)
        Free(reinterpret_cast<PVSData*>(buffer), allocator);
    return nullptr;
}

void PVSData::Free(PVSData* data, const PVSAllocator* allocator)
{
    if (data == nullptr)
        return;
    UInt8* buffer = reinterpret_cast<UInt8*>(data);
    UInt32 distance;
    // AllocateAligned left the distance in these 4 bytes, so a pointer from elsewhere would lead
    // to a wrong raw address.
    std::memcpy(&distance, buffer - 4, 4);
    FreeRaw(buffer - distance, allocator);
}

int PVSData::GetObjectEntry(int index) const
{
    const UInt32 table = PVSWord(Bytes(), kObjectTable);
    if (index < 0 || index >= GetStaticObjectCount() || table == 0)
        return -1;
    return PVSInt(Bytes(), table + std::size_t(index) * 4);
}

int PVSData::GetPortalEntry(int index) const
{
    const UInt32 table = PVSWord(Bytes(), kPortalTable);
    if (index < 0 || index >= GetPortalCount() || table == 0)
        return -1;
    return PVSInt(Bytes(), table + std::size_t(index) * 4);
}

const UInt8* PVSData::GetTileBlock(int index) const
{
    const UInt32 table = PVSWord(Bytes(), kTileTable);
    if (index < 0 || index >= GetTileCount() || table == 0)
        return nullptr;
    // Both the table and the offsets in it count from the top header; entry 3 is the word at table
    // + 12.
    const UInt32 offset = PVSWord(Bytes(), table + std::size_t(index) * 4);
    return offset != 0 ? Bytes() + offset : nullptr;
}
