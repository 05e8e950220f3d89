// Destroying networked objects on every peer: "__RPCNetworkDestroy", and a player's objects at once.

#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/ScriptDestruction.h"
#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// The view's ID and group are read before its object goes: the view may go with it.
void DestroyViewObject(NetworkView& view)
{
    // With delay 0.0 the object's destruction is handed to ScheduleObjectDestruction. A view that
    // resolves to no object is passed over in silence, and both callers still tell the other
    // peers.
    if (GameObject* gameObject = view.ResolveGameObject())
        ScheduleObjectDestruction(gameObject->GetInstanceID(), 0.0f);
}

// Runs on the receiving peer in a fixed order: decode the ID, check the right to destroy, find the
// view, destroy it, relay it. A client's own destroy reaches the other clients through the relay
// step, since DestroyNetworkObject on a client sends to the server alone.
void RPCNetworkDestroy(RPCParameters* call)
{
    NetworkManager& manager = *static_cast<NetworkManager*>(call->userData);
    // The payload length comes in bits and is rounded up to whole bytes: 33 bits give (33 + 7) / 8
    // = 5 bytes.
    BitStream stream = BitStream::Borrow(call->input, (call->numberOfBitsOfData + 7) / 8);
    NetworkViewID viewID;
    if (!viewID.Read(stream))
    {
        manager.NetworkError("Received a malformed remote Network.Destroy");
        return;
    }
    manager.NetworkLog("Network destroying view ID '%s'", viewID.ToString().c_str());
    // A negative result is refused on the server before the owner is compared, so an address
    // outside the player list is turned away whatever owner the ID has.
    const int sender = manager.GetPlayerID(call->sender);
    // A client destroys only what the server says; the server only what the sender owns.
    if (manager.IsClient() ? call->sender != manager.GetServerAddress()
                           : !manager.IsServer() || sender < 0 || manager.GetViewIDOwner(viewID) != sender)
    {
        manager.NetworkError("Refused remote Network.Destroy of view '%s' from %s, who does not own it",
                             viewID.ToString().c_str(), call->sender.ToString().c_str());
        return;
    }
    NetworkView* view = manager.FindNetworkView(viewID);
    if (view == nullptr)
    {
        manager.NetworkError("Couldn't perform remote Network.Destroy because the network view '%s' could not be "
                             "located.",
                             viewID.ToString().c_str());
        return;
    }
    const int group = view->GetGroup();
    DestroyViewObject(*view);
    if (manager.IsServer())
    {
        BitStream relay;
        viewID.Write(relay);
        // The sender is excluded because it destroyed its own copy before sending. Players whose
        // send permission for this group is off are not told either.
        manager.BroadcastRPC("__RPCNetworkDestroy", relay, call->sender, nullptr, group);
    }
}
} // namespace

void RegisterNetworkDestroyRPC(NetworkManager& manager)
{
    manager.RegisterRPC("__RPCNetworkDestroy", &RPCNetworkDestroy);
}

// The local object goes first, then the peers hear of it. A peer that is neither server nor client
// destroys locally and sends nothing.
void NetworkManager::DestroyNetworkObject(const NetworkViewID& viewID)
{
    NetworkInfo("Destroying object with view ID '%s'", viewID.ToString().c_str());
    NetworkView* view = FindNetworkView(viewID);
    if (view == nullptr)
    {
        ErrorString("Couldn't destroy object because the associate network view was not found");
        return;
    }
    const int group = view->GetGroup();
    DestroyViewObject(*view);
    BitStream stream;
    if (!viewID.Write(stream))
        return;
    if (IsServer())
        BroadcastRPC("__RPCNetworkDestroy", stream, kUnassignedSystemAddress, nullptr, group);
    else if (IsClient())
        if (PlayerTable* server = GetPlayer(0))
            SendRPCToPlayer("__RPCNetworkDestroy", *server, stream, group);
}

void NetworkManager::DestroyPlayerObjects(int playerID)
{
    if (IsClient() && playerID != m_PlayerID)
    {
        NetworkError("A client can only destroy his own player objects, %d is a remote player", playerID);
        return;
    }
    NetworkInfo("Destroying objects belonging to player %d", playerID);
    // IDs first: destruction unlinks views from the lists being walked.
    EngineVector<NetworkViewID> owned;
    for (ViewList* list : {&m_Sources, &m_NonSyncSources})
        for (NetworkView& view : *list)
            if (GetViewIDOwner(view.GetViewID()) == playerID)
                owned.push_back(view.GetViewID());
    // Each ID is looked up again inside DestroyNetworkObject, so a view that went away with an
    // earlier object ends in a logged error and not in a stale reference.
    for (const NetworkViewID& viewID : owned)
        DestroyNetworkObject(viewID);
    if (owned.empty())
        LogString(FormatString("No objects for the given player ID were deleted %d", playerID));
}
