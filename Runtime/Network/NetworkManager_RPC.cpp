// Remote calls of the manager: the buffer replayed to players who join later, its removal, view-ID allocation and
// the internal calls that grant view-ID batches.

#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkManager_Internal.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// The handlers are free functions and reach the manager through userData, so this cast holds as
// long as that pointer is the NetworkManager.
NetworkManager& ManagerOf(RPCParameters* call)
{
    return *static_cast<NetworkManager*>(call->userData);
}

// Server side of a client's request for view IDs. Each call grants one batch, and a client that
// needs three sends three calls. The request has no payload: the player is found from the sender's
// address.
void RPCRequestViewIDBatch(RPCParameters* call)
{
    NetworkManager& manager = ManagerOf(call);
    const int player = manager.GetPlayerID(call->sender);
    if (!manager.IsServer() || player == -1)
    {
        manager.NetworkError("Failed to send RPC batch to because he is not in the player list!");
        return;
    }
    NetworkViewIDAllocator& allocator = manager.GetViewIDAllocator();
    // A client that keeps asking would otherwise take every ID there is.
    if (allocator.CountBatchesOwnedBy(player) >= NetworkManager::kMaxBatchesPerPlayer)
    {
        manager.NetworkError("Refused a view ID batch to player %d, who already holds %u batches", player,
                             NetworkManager::kMaxBatchesPerPlayer);
        return;
    }
    // The cap was tested before this grant, so a player holding 63 batches still gets its 64th,
    // and the request after that is refused.
    const UInt32 batch = allocator.AllocateBatch(player);
    BitStream stream;
    stream.WriteUInt32(batch);
    if (manager.GetPeer().RPC("__RPCReceiveViewIDBatch", stream, kHighPriority, kReliableOrdered, 0, call->sender,
                              false, nullptr))
        manager.NetworkLog("Sent batch %d of size %d to %d\n", int(batch), allocator.GetBatchSize(), player);
    else
        manager.NetworkError("Failed to send RPC batch to client!");
}

// Client side of the grant. The batch is taken if the payload holds a full 32-bit index, this peer
// is a client and the call came from its server.
void RPCReceiveViewIDBatch(RPCParameters* call)
{
    NetworkManager& manager = ManagerOf(call);
    BitStream stream = BitStream::Borrow(call->input, (call->numberOfBitsOfData + 7) / 8);
    UInt32 batch = 0;
    if (call->numberOfBitsOfData >= 32 && stream.ReadUInt32(batch) && manager.IsClient() &&
        call->sender == manager.GetServerAddress())
    {
        manager.GetViewIDAllocator().FeedAvailableBatchOnClient(batch);
        // Takes off one of the requests that AllocateViewID counted with AddBatchesRequested, so
        // each grant settles one request.
        manager.GetViewIDAllocator().RemoveBatchRequested();
    }
    else
        manager.NetworkError("Failed receiving RPC batch index");
}
} // namespace

// The names are the link between peers: the string registered here must equal the one the other
// side passes to RPC.
void RegisterInternalRPCs(NetworkManager& manager)
{
    manager.RegisterRPC("__RPCRequestViewIDBatch", &RPCRequestViewIDBatch);
    manager.RegisterRPC("__RPCReceiveViewIDBatch", &RPCReceiveViewIDBatch);
    RegisterNetworkDestroyRPC(manager);
}

// Tops up the supply first and then takes an ID. The server feeds itself at once and can use the
// new batches in this same call. A client's batches arrive with later packets, so its ID has to
// come from batches it already holds.
NetworkViewID NetworkManager::AllocateViewID()
{
    const int needed = m_NetworkViewIDAllocator.ShouldRequestMoreBatches();
    if (needed > 0)
    {
        if (IsServer())
        {
            for (int i = 0; i < needed; ++i)
                m_NetworkViewIDAllocator.FeedAvailableBatchOnServer(m_NetworkViewIDAllocator.AllocateBatch(m_PlayerID));
        }
        else if (IsClient())
        {
            // Counted before the calls go out. With needed at 2, two calls are sent, and their two
            // replies each take one off again.
            m_NetworkViewIDAllocator.AddBatchesRequested(needed);
            BitStream empty;
            for (int i = 0; i < needed; ++i)
                if (!m_Peer->RPC("__RPCRequestViewIDBatch", empty, kHighPriority, kReliableOrdered, 0, m_ServerAddress,
                                 false, nullptr))
                    ErrorString("Failed to request view id batch");
        }
    }
    const NetworkViewID viewID = m_NetworkViewIDAllocator.AllocateViewID();
    if (viewID.IsNull())
        ErrorString("Failed to allocate view id because no NetworkView's were available to allocate from. You should "
                    "increase the minimum client NetworkViewID count.");
    NetworkLog("Allocating view ID %s.\n", viewID.ToString().c_str());
    // May be the null ID when the supply has run out. That is logged above, but the caller still
    // has to check for it.
    return viewID;
}

// Entries are appended without looking for duplicates, so a call buffered twice is replayed twice,
// in the order it was added.
void NetworkManager::AddRPCToBuffer(const char* name, int player, const NetworkViewID& viewID, int group,
                                    const BitStream& stream)
{
    BufferedRPC& entry = m_RPCBuffer.emplace_back();
    entry.name = name;
    entry.viewID = viewID;
    entry.actualSender = player;
    entry.group = group;
    entry.stream = stream;
    NetworkInfo("Added RPC '%s' to buffer.", name);
}

void NetworkManager::SendRPCBuffer(const PlayerTable& player)
{
    // One timestamp, taken now, serves the whole replay. A late joiner therefore sees the time of
    // the replay and not the time at which each call was first made.
    const UInt64 timestamp = GetTimeMS();
    for (const BufferedRPC& entry : m_RPCBuffer)
        if (!m_Peer->RPC(entry.name.c_str(), entry.stream, kHighPriority, kReliableOrdered, 0, player.address, false,
                         &timestamp))
            ErrorString("Couldn't send buffered RPCs to client");
}

// On a client this just sends a 130 request and leaves the local buffer alone; the server does the
// removal in MsgRemoveRPCs. Otherwise the buffer is filtered here, and an entry goes when group,
// view and player all match.
void NetworkManager::RemoveRPCs(int playerID, const NetworkViewID& viewID, UInt32 groupMask)
{
    if (IsClient())
    {
        BitStream request;
        request.WriteUInt8(130);
        request.WriteSInt32(playerID);
        viewID.Write(request);
        request.WriteUInt32(groupMask);
        if (m_Peer->Send(request, kHighPriority, kReliableOrdered, 0, m_ServerAddress, false))
            NetworkInfo("Sent remove RPCs player command to server");
        else
            NetworkError("Failed to send remove RPCs command to network");
        return;
    }
    int removed = 0;
    for (auto it = m_RPCBuffer.begin(); it != m_RPCBuffer.end();)
    {
        // A null view ID and a player ID of -1 each match anything, but the group mask has no such
        // special value: a mask of 0 removes nothing. Groups wrap at 32, so group 33 tests bit 1,
        // the same as group 1.
        const bool matches = (groupMask & (1u << (UInt32(it->group) % 32))) != 0 &&
                             (viewID.IsNull() || viewID == it->viewID) &&
                             (playerID == -1 || playerID == it->actualSender);
        if (!matches)
        {
            ++it;
            continue;
        }
        NetworkInfo("RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", it->name.c_str(),
                    it->viewID.ToString().c_str(), it->actualSender, it->group);
        // Erasing returns the following entry, so the iterator is advanced by hand just in the
        // branch that keeps one. The log line above has to come first, as it reads the entry.
        it = m_RPCBuffer.erase(it);
        ++removed;
    }
    NetworkInfo("%d RPC function were removed with RemoveRPC", removed);
}

void NetworkManager::BroadcastRPC(const char* name, const BitStream& stream, const SystemAddress& exclude,
                                  const UInt64* timestamp, int group)
{
    // Walks a copy, so a change to m_Players during the sends cannot upset the loop. Each address
    // is then looked up again in the live list, and a player who has gone meanwhile is skipped.
    const EngineVector<PlayerTable> players = m_Players;
    for (const PlayerTable& listed : players)
    {
        if (listed.address == exclude)
            continue;
        PlayerTable* player = GetPlayer(listed.address);
        if (player == nullptr)
        {
            NetworkInfo("NetworkPlayer instance not found for address %s, probably not connected",
                        listed.address.ToString().c_str());
            continue;
        }
        // Tests the live entry and not the copy, so a permission changed meanwhile counts. Group
        // 35 tests bit 35 % 32 = 3.
        if ((player->sendPermission & (1u << (UInt32(group) % 32))) == 0 || player->beingRemoved)
            continue;
        if (!m_Peer->RPC(name, stream, kHighPriority, kReliableOrdered, 0, player->address, false, timestamp))
            NetworkError("Couldn't send RPC function '%s'\n", name);
    }
}

// False covers three cases: the player is no longer listed, its send permission for the group is
// off, or the peer failed to send. Having the group switched off is not logged.
bool NetworkManager::SendRPCToPlayer(const char* name, const PlayerTable& target, const BitStream& stream, int group)
{
    const UInt64 timestamp = GetTimeMS();
    PlayerTable* player = GetPlayer(target.address);
    if (player == nullptr)
    {
        NetworkInfo("NetworkPlayer instance not found for address %s, probably not connected",
                    target.address.ToString().c_str());
        return false;
    }
    if ((player->sendPermission & (1u << (UInt32(group) % 32))) == 0)
        return false;
    if (!m_Peer->RPC(name, stream, kHighPriority, kReliableOrdered, 0, player->address, false, &timestamp))
    {
        NetworkError("Couldn't send RPC function '%s'\n", name);
        return false;
    }
    return true;
}

// Takes no group, so the target's send permission is not consulted. The call is stamped with the
// time of the relay, whereas RelayRPC passes on the timestamp it was given.
void NetworkManager::RelayRPCToPlayer(const char* name, const BitStream& stream, int playerID)
{
    const UInt64 timestamp = GetTimeMS();
    PlayerTable* player = GetPlayer(playerID);
    if (player == nullptr)
    {
        NetworkError("Couldn't relay RPC call '%s' because the player %d is not connected", name, playerID);
        return;
    }
    if (!m_Peer->RPC(name, stream, kHighPriority, kReliableOrdered, 0, player->address, false, &timestamp))
        NetworkError("Couldn't relay RPC call '%s'", name);
}

// A client hands the call to the server whatever the mode is. The server sends to all players
// whose permission for the group is on, and of the mode it tests bit 4 alone.
void NetworkManager::SendRPC(const char* name, int mode, const BitStream& stream, const NetworkViewID& viewID,
                             int group)
{
    const UInt64 timestamp = GetTimeMS();
    if (IsClient())
    {
        if (!m_Peer->RPC(name, stream, kHighPriority, kReliableOrdered, 0, m_ServerAddress, false, &timestamp))
            NetworkError("Couldn't send RPC function '%s' to server\n", name);
    }
    else if (IsServer())
    {
        BroadcastRPC(name, stream, kUnassignedSystemAddress, &timestamp, group);
        NetworkInfo("Sent RPC call '%s' to all connected clients\n", name);
        // Stored under the server's own player ID, so a client's removal request, which is limited
        // to its own calls, cannot take it out.
        if ((mode & 4) != 0)
            AddRPCToBuffer(name, m_PlayerID, viewID, group, stream);
    }
}

void NetworkManager::RelayRPC(const char* name, int mode, const NetworkViewID& viewID, int group, UInt64 timestamp,
                              const SystemAddress& sender, const BitStream& stream)
{
    NetworkLog("Relay RPC - name: %s - mode %d - sender %s", name, mode & 3, sender.ToString().c_str());
    if (!IsServer())
        return;
    // Others and all lead to the same broadcast, which leaves out the client that made the call.
    // Mode 5 is 4 + 1 and is both relayed and buffered, while mode 4 is buffered without being
    // relayed.
    if ((mode & 3) == 1 || (mode & 3) == 2)
        BroadcastRPC(name, stream, sender, &timestamp, group);
    // The calling client is recorded as the sender, which is what later lets that client remove
    // the entry with a 130 message.
    if ((mode & 4) != 0)
        AddRPCToBuffer(name, GetPlayerID(sender), viewID, group, stream);
}
