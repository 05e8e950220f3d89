#pragma once
// NetworkView: makes its game object take part in a multiplayer game. It carries the object's NetworkViewID,
// observes one component whose state it replicates (a Transform, Rigidbody or Animation), and keeps per player (by
// init index) whether that player is in scope and has had the initial state.
//
// State packets: [27 time] 127 (update) or 128 (initial state), the packed view ID, then the observed component's
// layout. Synchronization 1 sends reliable deltas against the last state sent; any other value (2) sends every value
// unreliably; 0 sends nothing. A view joins the manager it finds in slot 15 when it awakes and remembers it.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Network/NetTypes.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class BitStream;
class NetworkManager;

enum NetworkStateSynchronization
{
    kNoStateSynch = 0,
    kReliableDeltaCompressed = 1,
    kUnreliableBruteForce = 2,
};

class NetworkView : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(NetworkView, Behaviour, kClassIDNetworkView)
    TAVIX_DECLARE_TRANSFER(NetworkView)
public:
    NetworkView(MemLabel label, SInt32 creationMode);

    void AwakeObject(AwakeMode awakeMode) override;
    // Observes the game object's Transform when nothing else is observed.
    void Reset() override;

    const NetworkViewID& GetViewID() const { return m_ViewID; }
    // Stores the ID and works out the owner: this peer when the ID is its own, on the server the owning player.
    void AssignViewID(const NetworkViewID& viewID);
    Component* GetObserved() const;
    void SetObserved(Component* component) { m_Observed = PPtr<Component>(component); }
    int GetStateSynchronization() const { return m_StateSynchronization; }
    void SetStateSynchronization(int mode) { m_StateSynchronization = mode; }
    int GetGroup() const { return m_Group; }
    // Groups 0..31; anything else is refused with an error.
    void SetGroup(int group);
    const SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }

    void SetInitialStateSent(int initIndex, bool sent);
    void SetScope(int initIndex, bool relevant);
    // By player ID; false (with an error) for a player this peer does not know.
    bool SetScopeForPlayer(int playerID, bool relevant);
    bool GetScope(int initIndex) const;
    void ClearOwnership();

    // Sends the state to the target, or with broadcast to every player but the target.
    void SendState(const SystemAddress& target, bool broadcast);
    // Applies a received state; the stream stands after the view ID.
    void ReceiveState(BitStream& stream, UInt8 messageID);

    NetworkManager* GetManager() const { return m_Manager; }
    // The manager went away: the view forgets it.
    void DetachFromManager();

    ListNode<NetworkView> m_Node{this};    // the manager's synchronised or unsynchronised list
    ListNode<NetworkView> m_AllNode{this}; // the manager's list of every view

protected:
    ~NetworkView() override;
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

private:
    bool PackState(BitStream& stream, dynamic_array<UInt8>* record, const dynamic_array<UInt8>* reference,
                   UInt8 messageID);
    bool SerializeObserved(class NetworkValuePacker& packer);

    NetworkViewID m_ViewID;
    PPtr<Component> m_Observed;
    SystemAddress m_OwnerAddress;
    SInt32 m_Group = 0;
    SInt32 m_StateSynchronization = kReliableDeltaCompressed;
    dynamic_array<UInt8> m_LastSentState;
    dynamic_array<UInt8> m_LastReceivedState;
    dynamic_array<UInt8> m_InitialStateSent; // 1 per init index
    dynamic_array<UInt8> m_Scope;            // 1 per init index: in scope
    NetworkManager* m_Manager = nullptr;
    bool m_InitialStateReceived = false;
};

void RegisterClass_NetworkView();
