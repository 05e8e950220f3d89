#pragma once
// NetworkViewIDAllocator: one peer's pool of allocated view IDs. The server numbers batches of `batch size` IDs
// (batch b covers b * size .. b * size + size - 1) and records who owns each; a client keeps the batches it was given.
// IDs are handed out from the front of the available ranges; id 0 never is.

#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Utilities/dynamic_array.h"

class NetworkViewIDAllocator
{
public:
    NetworkViewIDAllocator();

    // Sets the four values and forgets every batch and range. A minimum below 1 counts as 1: the batch arithmetic
    // needs at least one ID in reserve.
    void Clear(int batchSize, int minimumAvailable, int serverPlayer, int ownPlayer);
    // Records the player as owner of a new batch; its index.
    UInt32 AllocateBatch(int player);
    // The server's own batch; batch 0 starts at id 1.
    void FeedAvailableBatchOnServer(UInt32 batch);
    void FeedAvailableBatchOnClient(UInt32 batch);
    // How many batches to ask for so that at least the minimum is available or on its way.
    int ShouldRequestMoreBatches() const;
    // The next ID, or the null ID when the ranges are empty.
    NetworkViewID AllocateViewID();
    // The player owning the ID: the server for scene IDs; by batch otherwise (-1 beyond the server's table).
    int FindOwner(const NetworkViewID& viewID) const;

    // Batches one player may own; requests beyond it are refused (a client asking without end).
    UInt32 CountBatchesOwnedBy(int player) const;

    int GetBatchSize() const { return m_BatchSize; }
    int GetMinimumAvailable() const { return m_MinimumAvailable; }
    void AddBatchesRequested(int count) { m_BatchesRequested += count; }
    void RemoveBatchRequested() { m_BatchesRequested = m_BatchesRequested > 0 ? m_BatchesRequested - 1 : 0; }
    int GetBatchesRequested() const { return m_BatchesRequested; }
    int GetOwnPlayer() const { return m_OwnPlayer; }
    int GetServerPlayer() const { return m_ServerPlayer; }

private:
    struct Range
    {
        UInt32 next;
        UInt32 count;
    };
    dynamic_array<SInt32> m_BatchOwners;
    dynamic_array<UInt32> m_ReceivedBatches;
    dynamic_array<Range> m_Available;
    int m_BatchSize = 50;
    int m_MinimumAvailable = 100;
    int m_BatchesRequested = 0;
    int m_OwnPlayer = -1;
    int m_ServerPlayer = 0;
};
