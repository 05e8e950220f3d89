/*
 * Keeps the batches of view IDs a peer may hand out and answers who owns an ID. On the server
 * AllocateBatch numbers a batch by its place in the owner table, and feeding that number makes its
 * IDs available; a client feeds the numbers it was given. AllocateViewID then uses up the ranges,
 * while FindOwner gets back to the batch by dividing by the batch size, so peers have to agree on
 * that size.
 */
#include "Runtime/Network/NetworkViewIDAllocator.h"

#include "Runtime/Allocator/MemoryLabels.h"

NetworkViewIDAllocator::NetworkViewIDAllocator()
    : m_BatchOwners(kMemNetwork), m_ReceivedBatches(kMemNetwork), m_Available(kMemNetwork)
{
}

void NetworkViewIDAllocator::Clear(int batchSize, int minimumAvailable, int serverPlayer, int ownPlayer)
{
    m_BatchSize = batchSize > 0 ? batchSize : 1;
    m_MinimumAvailable = minimumAvailable > 0 ? minimumAvailable : 1;
    m_ServerPlayer = serverPlayer;
    m_OwnPlayer = ownPlayer;
    m_BatchOwners.clear();
    m_ReceivedBatches.clear();
    m_Available.clear();
    m_BatchesRequested = 0;
}

UInt32 NetworkViewIDAllocator::AllocateBatch(int player)
{
    m_BatchOwners.push_back(player);
    return m_BatchOwners.size() - 1;
}

void NetworkViewIDAllocator::FeedAvailableBatchOnServer(UInt32 batch)
{
    const UInt32 size = UInt32(m_BatchSize);
    // Batch 0 gives up id 0: with a batch size of 50 it covers 1 to 49.
    if (batch == 0)
        m_Available.push_back({1, size - 1});
    else
        m_Available.push_back({batch * size, size});
    // With a batch size of 1, batch 0 holds no ID at all. AllocateViewID lowers the count without
    // testing it, so an empty range must not stay in the list.
    if (m_Available.back().count == 0)
        m_Available.pop_back();
}

void NetworkViewIDAllocator::FeedAvailableBatchOnClient(UInt32 batch)
{
    m_ReceivedBatches.push_back(batch);
    m_Available.push_back({batch * UInt32(m_BatchSize), UInt32(m_BatchSize)});
}

int NetworkViewIDAllocator::ShouldRequestMoreBatches() const
{
    // Batches already asked for count as full ones, so calling again before they arrive does not
    // ask for them twice.
    SInt64 available = SInt64(m_BatchSize) * m_BatchesRequested;
    for (const Range& range : m_Available)
        available += range.count;
    if (available >= m_MinimumAvailable)
        return 0;
    // Rounds up: with a minimum of 100, 30 available and batches of 50, 69 / 50 + 1 asks for 2.
    return int((m_MinimumAvailable - available - 1) / m_BatchSize + 1);
}

NetworkViewID NetworkViewIDAllocator::AllocateViewID()
{
    NetworkViewID id;
    if (m_Available.empty())
        return id;
    Range& front = m_Available[0];
    id.SetAllocatedID(front.next);
    ++front.next;
    if (--front.count == 0)
        m_Available.erase(m_Available.begin());
    return id;
}

int NetworkViewIDAllocator::FindOwner(const NetworkViewID& viewID) const
{
    if (viewID.IsSceneID())
        return m_ServerPlayer;
    const UInt32 batch = viewID.m_ID / UInt32(m_BatchSize);
    // A peer that has received no batch looks in the owner table, which AllocateBatch fills.
    if (m_ReceivedBatches.empty())
        return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : -1;
    for (UInt32 received : m_ReceivedBatches)
        if (received == batch)
            return m_OwnPlayer;
    // A client knows just its own batches, so an ID from another one is put down to the server.
    return m_ServerPlayer;
}

UInt32 NetworkViewIDAllocator::CountBatchesOwnedBy(int player) const
{
    UInt32 count = 0;
    for (SInt32 owner : m_BatchOwners)
        count += owner == player ? 1 : 0;
    return count;
}
