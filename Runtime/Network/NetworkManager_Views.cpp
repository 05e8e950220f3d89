// The manager's side of state synchronisation: the walks over network views and the handling of received state.

#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkManager_Internal.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

// Besides the owner address, ClearOwnership drops each view's record of who got an initial state,
// so the next SendState treats its receivers as new and sends them a full state.
void ForgetViewOwnership(NetworkManager& manager)
{
    for (NetworkView& view : manager.GetAllViews())
        view.ClearOwnership();
}

void ReuseInitIndexInViews(NetworkManager& manager, int initIndex, bool reused)
{
    for (NetworkView& view : manager.GetAllViews())
    {
        // The slot's flag may still be set from an earlier player. Left that way, SendState would
        // pick an update instead of a full state for a receiver that has no reference to apply a
        // delta to.
        if (reused)
            view.SetInitialStateSent(initIndex, false);
        view.SetScope(initIndex, true);
    }
}

void SendViewStates(NetworkManager& manager)
{
    const SystemAddress own = manager.GetOwnAddress();
    // A view may leave the list while it sends (a script destroying it): the walk tolerates the current node going.
    for (NetworkView& view : manager.GetSynchronisedViews())
    {
        if (!manager.IsGroupSendingEnabled(view.GetGroup()))
            continue;
        // With broadcast set, the target is the one address SendState leaves out, so the server
        // sends to everyone but the owner. A client sends just the views it owns.
        if (manager.IsServer())
            view.SendState(view.GetOwnerAddress(), true);
        else if (manager.IsClient() && view.GetOwnerAddress() == own)
            view.SendState(manager.GetServerAddress(), false);
    }
}

// Each DetachFromManager call unlinks both nodes of a view, which shortens the lists and lets the
// loops end. The second and third loops catch views that sit in an update list but not in the list
// of all views.
void DetachViews(NetworkManager& manager)
{
    while (!manager.GetAllViews().empty())
        manager.GetAllViews().begin()->DetachFromManager();
    while (!manager.GetSynchronisedViews().empty())
        manager.GetSynchronisedViews().begin()->DetachFromManager();
    while (!manager.GetUnsynchronisedViews().empty())
        manager.GetUnsynchronisedViews().begin()->DetachFromManager();
}

// The first match wins. A miss logs an error and returns null, so callers must test the result.
NetworkView* NetworkManager::FindNetworkView(const NetworkViewID& viewID)
{
    for (NetworkView& view : m_Sources)
        if (view.GetViewID() == viewID)
            return &view;
    for (NetworkView& view : m_NonSyncSources)
        if (view.GetViewID() == viewID)
            return &view;
    ErrorString(
        FormatString("View ID %s not found during lookup. Strange behaviour may occur", viewID.ToString().c_str()));
    return nullptr;
}

// Reads the header in the order PackState writes it, which leaves the stream at the first packed
// value, where ReceiveState goes on. Each refusal returns before that call, so the view keeps its
// state.
void NetworkManager::MsgStateUpdate(const SystemAddress& sender)
{
    UInt8 id = 0;
    m_Stream.ReadUInt8(id);
    // Behind the timestamp marker come 64 bits of time, skipped here, and then the message ID
    // proper, which ReceiveState needs to tell an update from an initial state.
    if (id == kIDTimestamp)
    {
        m_Stream.IgnoreBits(64);
        m_Stream.ReadUInt8(id);
    }
    NetworkViewID viewID;
    viewID.Read(m_Stream);
    NetworkView* view = FindNetworkView(viewID);
    if (view == nullptr)
    {
        NetworkError("Received state update for view id' %s' but the NetworkView doesn't exist",
                     viewID.ToString().c_str());
        return;
    }
    PlayerTable* player = GetPlayer(sender);
    // The group selects one bit of the mask: group 5 tests 1 << 5 = 32. The null test comes first
    // and also protects the use of player->playerID in the ownership check below.
    if (player == nullptr || (player->receivePermission & (1u << UInt32(view->GetGroup()))) == 0)
    {
        NetworkInfo("Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
                    viewID.ToString().c_str(), view->GetGroup());
        return;
    }
    if (IsClient())
    {
        // For a view it owns, the client is the source of the state; applying a received one would
        // overwrite the values it sends out.
        if (view->GetOwnerAddress() == GetOwnAddress())
        {
            NetworkError("State update for an object this players owns has been received. Packet was ignored.");
            return;
        }
        if (sender != m_ServerAddress)
        {
            NetworkError("State update was received from someone else than the server. Packet was ignored. Sender "
                         "was %s",
                         sender.ToString().c_str());
            return;
        }
    }
    // The server takes a view's state only from the player who owns it.
    else if (IsServer() && GetViewIDOwner(viewID) != player->playerID)
    {
        NetworkError("State update for view '%s' from player %d, who does not own it. Packet was ignored.",
                     viewID.ToString().c_str(), player->playerID);
        return;
    }
    view->ReceiveState(m_Stream, id);
}
