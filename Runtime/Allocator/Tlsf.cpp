/*
 * Serves allocations from one contiguous pool by keeping free blocks in lists by size, with two
 * levels of bitmaps telling which lists are filled. Allocate rounds the request, finds a list
 * through the bitmaps, unlinks its first block and splits off the surplus. Free flags the block,
 * merges it with free neighbours and files the result. Flags, back links, lists and bitmaps have
 * to change together, so that no two free blocks are adjacent once a call returns. Worked numbers
 * in the comments below assume 8-byte pointers.
 */
#include "Runtime/Allocator/Tlsf.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tlsf
{
namespace
{
// The lists of one class have to fit one bitmap word: 2^5 = 32 lists, one bit each in an unsigned.
constexpr int kSecondLevelLog2 = 5;
constexpr int kSecondLevelCount = 1 << kSecondLevelLog2;
// Blocks are aligned to the pointer size; every block size is a multiple of it.
constexpr int kAlignLog2 = sizeof(void*) == 8 ? 3 : 2;
// Sizes in multiples of 8 (or 4) leave the two lowest bits of a size word clear, which is where
// the flags live.
constexpr std::size_t kAlignSize = std::size_t(1) << kAlignLog2;
constexpr int kFirstLevelMax = 30; // largest block 2^30 bytes
// 5 + 3 = 8, so sizes below 256 share class 0, and the 30 - 8 + 1 = 23 classes end with the one
// for 2^29 up to 2^30 - 1.
constexpr int kFirstLevelShift = kSecondLevelLog2 + kAlignLog2;
constexpr int kFirstLevelCount = kFirstLevelMax - kFirstLevelShift + 1;
constexpr std::size_t kSmallBlockSize = std::size_t(1) << kFirstLevelShift;

// A block's header. prevPhysical is only valid while the previous block is free, so it overlaps that block's
// last word; nextFree and prevFree exist only while this block is free and overlap the user's memory.
struct BlockHeader
{
    BlockHeader* prevPhysical;
    std::size_t size; // bit 0: this block is free; bit 1: the previous block is free
    BlockHeader* nextFree;
    BlockHeader* prevFree;
};

constexpr std::size_t kFreeBit = 1;
constexpr std::size_t kPrevFreeBit = 2;
constexpr std::size_t kBlockOverhead = sizeof(std::size_t); // the size word of a used block
// User memory starts 16 bytes into the header, where nextFree begins.
constexpr std::size_t kBlockStartOffset = offsetof(BlockHeader, size) + sizeof(std::size_t);
// 32 - 8 = 24 bytes: once freed, a block has to hold its two list links and the prevPhysical word
// of its successor.
constexpr std::size_t kBlockSizeMin = sizeof(BlockHeader) - sizeof(BlockHeader*);
constexpr std::size_t kBlockSizeMax = std::size_t(1) << kFirstLevelMax;
constexpr std::size_t kPoolOverhead = 2 * kBlockOverhead; // first block's size word and the sentinel's
} // namespace

struct Control
{
    BlockHeader nullBlock; // every empty list points here
    unsigned firstLevelBitmap;
    unsigned secondLevelBitmap[kFirstLevelCount];
    BlockHeader* blocks[kFirstLevelCount][kSecondLevelCount];
};

namespace
{
int FindFirstSet(unsigned word)
{
    return std::countr_zero(word);
}

int FindLastSet(std::size_t word)
{
    return int(std::bit_width(word)) - 1;
}

std::size_t BlockSizeOf(const BlockHeader* block)
{
    return block->size & ~(kFreeBit | kPrevFreeBit);
}

void SetBlockSize(BlockHeader* block, std::size_t size)
{
    // Keeps the flags already in the word, so a new header needs its size word zeroed beforehand.
    block->size = size | (block->size & (kFreeBit | kPrevFreeBit));
}

bool IsLast(const BlockHeader* block)
{
    return BlockSizeOf(block) == 0;
}
bool IsFree(const BlockHeader* block)
{
    return (block->size & kFreeBit) != 0;
}
void SetFree(BlockHeader* block)
{
    block->size |= kFreeBit;
}
void SetUsed(BlockHeader* block)
{
    block->size &= ~kFreeBit;
}
bool IsPrevFree(const BlockHeader* block)
{
    return (block->size & kPrevFreeBit) != 0;
}
void SetPrevFree(BlockHeader* block)
{
    block->size |= kPrevFreeBit;
}
void SetPrevUsed(BlockHeader* block)
{
    block->size &= ~kPrevFreeBit;
}

BlockHeader* BlockFromPointer(const void* pointer)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(pointer)) - kBlockStartOffset);
}

void* BlockToPointer(const BlockHeader* block)
{
    return const_cast<char*>(reinterpret_cast<const char*>(block)) + kBlockStartOffset;
}

BlockHeader* OffsetToBlock(const void* pointer, std::ptrdiff_t offset)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(pointer)) + offset);
}

BlockHeader* NextBlock(const BlockHeader* block)
{
    // The next header begins 8 bytes before this block's memory ends, which puts its size word
    // directly after that memory. Not for the sentinel, whose size of 0 would lead back into its
    // own header.
    return OffsetToBlock(BlockToPointer(block), std::ptrdiff_t(BlockSizeOf(block) - kBlockOverhead));
}

BlockHeader* LinkNext(BlockHeader* block)
{
    BlockHeader* next = NextBlock(block);
    next->prevPhysical = block;
    return next;
}

// The free state is recorded twice, in the block and in its successor, so that either neighbour
// can find it when merging. The back link overwrites the last word of the freed memory.
void MarkAsFree(BlockHeader* block)
{
    BlockHeader* next = LinkNext(block);
    SetPrevFree(next);
    SetFree(block);
}

// The successor's back link is left stale; clearing its flag is what keeps MergePrev from reading
// it.
void MarkAsUsed(BlockHeader* block)
{
    SetPrevUsed(NextBlock(block));
    SetUsed(block);
}

std::size_t AlignUpSize(std::size_t value, std::size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// 0 when the request cannot be served.
std::size_t AdjustRequestSize(std::size_t size)
{
    if (size == 0 || size >= kBlockSizeMax)
        return 0;
    // 100 becomes 104; 13 becomes 16 and is then raised to 24. Rounding can itself reach 2^30,
    // hence the second test.
    std::size_t aligned = AlignUpSize(size, kAlignSize);
    if (aligned >= kBlockSizeMax)
        return 0;
    return aligned < kBlockSizeMin ? kBlockSizeMin : aligned;
}

// Gives the list a block of exactly this size belongs to. Below 256 the lists are 8 bytes apart:
// 200 goes to class 0, list 25. For 1000 the highest bit is 9, 1000 >> 4 = 62, and dropping the
// leading bit leaves list 30 of class 9 - 7 = 2.
void MappingInsert(std::size_t size, int& firstLevel, int& secondLevel)
{
    if (size < kSmallBlockSize)
    {
        firstLevel = 0;
        secondLevel = int(size / (kSmallBlockSize / kSecondLevelCount));
    }
    else
    {
        int highest = FindLastSet(size);
        secondLevel = int(size >> (highest - kSecondLevelLog2)) ^ (1 << kSecondLevelLog2);
        firstLevel = highest - (kFirstLevelShift - 1);
    }
}

// Rounds the request up to the next list boundary so that any block of the list found fits.
void MappingSearch(std::size_t size, int& firstLevel, int& secondLevel)
{
    // A list spans a range, so its first block could be too small for the request. 1000 lies in
    // the list for 992 to 1007; adding 15 gives 1015, which maps to the list for 1008 to 1023.
    // Small sizes stay in their own list, as each of those holds a single size.
    if (size >= std::size_t(kSecondLevelCount))
        size += (std::size_t(1) << (FindLastSet(size) - kSecondLevelLog2)) - 1;
    MappingInsert(size, firstLevel, secondLevel);
}

BlockHeader* SearchSuitableBlock(Control* control, int& firstLevel, int& secondLevel)
{
    // Looks for a filled list at or above the wanted one in the same class, then takes the lowest
    // filled list of the next filled class, where every block is larger. The two references are
    // updated to the list found, which the caller needs for unlinking.
    unsigned secondMap = control->secondLevelBitmap[firstLevel] & (~0u << secondLevel);
    if (secondMap == 0)
    {
        if (firstLevel + 1 >= kFirstLevelCount)
            return nullptr;
        unsigned firstMap = control->firstLevelBitmap & (~0u << (firstLevel + 1));
        if (firstMap == 0)
            return nullptr;
        firstLevel = FindFirstSet(firstMap);
        secondMap = control->secondLevelBitmap[firstLevel];
    }
    secondLevel = FindFirstSet(secondMap);
    return control->blocks[firstLevel][secondLevel];
}

void RemoveFreeBlock(Control* control, BlockHeader* block, int firstLevel, int secondLevel)
{
    BlockHeader* prev = block->prevFree;
    BlockHeader* next = block->nextFree;
    // The null block takes these writes at either end of a list, so the ends need no branches.
    next->prevFree = prev;
    prev->nextFree = next;
    if (control->blocks[firstLevel][secondLevel] == block)
    {
        control->blocks[firstLevel][secondLevel] = next;
        // A set bit promises a non-empty list, and a set class bit promises at least one set list
        // bit; the search relies on both without checking further.
        if (next == &control->nullBlock)
        {
            control->secondLevelBitmap[firstLevel] &= ~(1u << secondLevel);
            if (control->secondLevelBitmap[firstLevel] == 0)
                control->firstLevelBitmap &= ~(1u << firstLevel);
        }
    }
}

void InsertFreeBlock(Control* control, BlockHeader* block, int firstLevel, int secondLevel)
{
    BlockHeader* current = control->blocks[firstLevel][secondLevel];
    block->nextFree = current;
    block->prevFree = &control->nullBlock;
    current->prevFree = block;
    control->blocks[firstLevel][secondLevel] = block;
    control->firstLevelBitmap |= 1u << firstLevel;
    control->secondLevelBitmap[firstLevel] |= 1u << secondLevel;
}

void RemoveBlock(Control* control, BlockHeader* block)
{
    int firstLevel, secondLevel;
    // The list is derived from the current size, so the block has to be unlinked before its size
    // changes.
    MappingInsert(BlockSizeOf(block), firstLevel, secondLevel);
    RemoveFreeBlock(control, block, firstLevel, secondLevel);
}

void InsertBlock(Control* control, BlockHeader* block)
{
    int firstLevel, secondLevel;
    MappingInsert(BlockSizeOf(block), firstLevel, secondLevel);
    InsertFreeBlock(control, block, firstLevel, secondLevel);
}

// A block is split only when the rest can hold a whole header.
bool CanSplit(const BlockHeader* block, std::size_t size)
{
    return BlockSizeOf(block) >= sizeof(BlockHeader) + size;
}

BlockHeader* Split(BlockHeader* block, std::size_t size)
{
    // Cutting 64 from a block of 128 leaves 128 - (64 + 8) = 56, the 8 being the new size word.
    // CanSplit guarantees a rest of at least 24. The rest comes back flagged free but not yet in a
    // list.
    BlockHeader* remaining = OffsetToBlock(BlockToPointer(block), std::ptrdiff_t(size - kBlockOverhead));
    std::size_t remainingSize = BlockSizeOf(block) - (size + kBlockOverhead);
    remaining->size = 0;
    SetBlockSize(remaining, remainingSize);
    SetBlockSize(block, size);
    MarkAsFree(remaining);
    return remaining;
}

BlockHeader* Absorb(BlockHeader* prev, BlockHeader* block)
{
    // Sizes are multiples of 8, so the sum leaves the flags of prev as they were. The absorbed
    // size word becomes usable memory: 64 + 56 + 8 = 128.
    prev->size += BlockSizeOf(block) + kBlockOverhead;
    LinkNext(prev);
    return prev;
}

BlockHeader* MergePrev(Control* control, BlockHeader* block)
{
    // Without this flag the prevPhysical word is the neighbour's user data and must not be
    // followed.
    if (IsPrevFree(block))
    {
        BlockHeader* prev = block->prevPhysical;
        RemoveBlock(control, prev);
        block = Absorb(prev, block);
    }
    return block;
}

BlockHeader* MergeNext(Control* control, BlockHeader* block)
{
    BlockHeader* next = NextBlock(block);
    // The sentinel is marked used, so merging stops at the end of the pool.
    if (IsFree(next))
    {
        RemoveBlock(control, next);
        block = Absorb(block, next);
    }
    return block;
}

// The block is still free here, so the rest gets a back link and the flag for a free predecessor;
// MarkAsUsed clears that flag afterwards. No merge is needed, because the successor of a free
// block is in use.
void TrimFree(Control* control, BlockHeader* block, std::size_t size)
{
    if (CanSplit(block, size))
    {
        BlockHeader* remaining = Split(block, size);
        LinkNext(block);
        SetPrevFree(remaining);
        InsertBlock(control, remaining);
    }
}

// Unlike in TrimFree, the block after the rest may be free, so the two are merged before the rest
// is filed.
void TrimUsed(Control* control, BlockHeader* block, std::size_t size)
{
    if (CanSplit(block, size))
    {
        BlockHeader* remaining = Split(block, size);
        SetPrevUsed(remaining);
        remaining = MergeNext(control, remaining);
        InsertBlock(control, remaining);
    }
}

BlockHeader* LocateFree(Control* control, std::size_t size)
{
    int firstLevel = 0, secondLevel = 0;
    MappingSearch(size, firstLevel, secondLevel);
    // Rounding up can pass the last class: a request of 2^30 - 8 maps to class 23, while the
    // arrays end at 22.
    if (firstLevel >= kFirstLevelCount)
        return nullptr;
    BlockHeader* block = SearchSuitableBlock(control, firstLevel, secondLevel);
    if (block == nullptr || block == &control->nullBlock)
        return nullptr;
    RemoveFreeBlock(control, block, firstLevel, secondLevel);
    return block;
}

void* PrepareUsed(Control* control, BlockHeader* block, std::size_t size)
{
    TrimFree(control, block, size);
    MarkAsUsed(block);
    return BlockToPointer(block);
}

void* PoolStart(Control* control)
{
    return reinterpret_cast<char*>(control) + sizeof(Control);
}
} // namespace

std::size_t ControlBytes()
{
    return sizeof(Control);
}

std::size_t MinimumPoolBytes()
{
    return sizeof(Control) + kPoolOverhead + kBlockSizeMin;
}

std::size_t MaximumPoolBytes()
{
    return sizeof(Control) + kPoolOverhead + kBlockSizeMax;
}

Control* Create(void* memory, std::size_t bytes)
{
    if (bytes < MinimumPoolBytes() || bytes > MaximumPoolBytes())
    {
        std::printf("tlsf_create: Pool size must be between %u and %u bytes.\n", unsigned(MinimumPoolBytes()),
                    unsigned(MaximumPoolBytes()));
        return nullptr;
    }
    Control* control = static_cast<Control*>(memory);
    control->nullBlock.prevPhysical = nullptr;
    control->nullBlock.size = 0;
    // Linked to itself so that an empty list can be read and written like a filled one.
    control->nullBlock.nextFree = &control->nullBlock;
    control->nullBlock.prevFree = &control->nullBlock;
    control->firstLevelBitmap = 0;
    for (int i = 0; i < kFirstLevelCount; ++i)
    {
        control->secondLevelBitmap[i] = 0;
        for (int j = 0; j < kSecondLevelCount; ++j)
            control->blocks[i][j] = &control->nullBlock;
    }

    // One free block spans the pool; a zero-sized used sentinel ends it. The first block's prevPhysical word
    // overlaps the control structure's last word; it is never touched, as that block's predecessor counts as used.
    std::size_t poolBytes = (bytes - sizeof(Control) - kPoolOverhead) & ~(kAlignSize - 1);
    // A 65536-byte block leaves 65536 - 6016 - 16 = 59504 bytes for this first free block, 6016
    // being the control structure.
    BlockHeader* block = OffsetToBlock(PoolStart(control), -std::ptrdiff_t(kBlockOverhead));
    block->size = 0;
    SetBlockSize(block, poolBytes);
    SetFree(block);
    SetPrevUsed(block);
    InsertBlock(control, block);
    BlockHeader* sentinel = LinkNext(block);
    sentinel->size = 0;
    SetUsed(sentinel);
    SetPrevFree(sentinel);
    return control;
}

void* Allocate(Control* control, std::size_t size)
{
    std::size_t adjusted = AdjustRequestSize(size);
    if (adjusted == 0)
        return nullptr;
    BlockHeader* block = LocateFree(control, adjusted);
    return block ? PrepareUsed(control, block, adjusted) : nullptr;
}

void Free(Control* control, void* pointer)
{
    if (pointer == nullptr)
        return;
    BlockHeader* block = BlockFromPointer(pointer);
    // Flagging comes first, so the successor already knows of a free predecessor; the merges then
    // only redirect its back link. Filing comes last, once the size is final.
    MarkAsFree(block);
    block = MergePrev(control, block);
    block = MergeNext(control, block);
    InsertBlock(control, block);
}

void* Reallocate(Control* control, void* pointer, std::size_t size)
{
    if (pointer != nullptr && size == 0)
    {
        Free(control, pointer);
        return nullptr;
    }
    if (pointer == nullptr)
        return Allocate(control, size);

    BlockHeader* block = BlockFromPointer(pointer);
    BlockHeader* next = NextBlock(block);
    std::size_t currentSize = BlockSizeOf(block);
    // With a block of 64 and a free neighbour of 56, up to 64 + 56 + 8 = 128 bytes can be had
    // without moving.
    std::size_t combined = currentSize + BlockSizeOf(next) + kBlockOverhead;
    std::size_t adjusted = AdjustRequestSize(size);
    if (adjusted == 0)
        return nullptr;

    if (adjusted > currentSize && (!IsFree(next) || adjusted > combined))
    {
        void* moved = Allocate(control, size);
        // On failure the old block is neither freed nor changed, and still belongs to the caller.
        if (moved != nullptr)
        {
            std::memcpy(moved, pointer, currentSize < size ? currentSize : size);
            Free(control, pointer);
        }
        return moved;
    }
    if (adjusted > currentSize)
    {
        MergeNext(control, block);
        // The block after the absorbed neighbour still carries the flag for a free predecessor;
        // this clears it.
        MarkAsUsed(block);
    }
    // Serves shrinking as well as growth that took in more than was needed.
    TrimUsed(control, block, adjusted);
    return pointer;
}

void Walk(Control* control, Walker walker, void* user)
{
    BlockHeader* block = OffsetToBlock(PoolStart(control), -std::ptrdiff_t(kBlockOverhead));
    while (block != nullptr && !IsLast(block))
    {
        walker(BlockToPointer(block), BlockSizeOf(block), !IsFree(block), user);
        // The size is read after the callback, so the callback must not allocate, free or resize
        // in this pool.
        block = NextBlock(block);
    }
}

std::size_t UsableSize(const void* pointer)
{
    // Reads the header in front of the pointer without a null check.
    return BlockSizeOf(BlockFromPointer(pointer));
}
} // namespace tlsf
