/*
 * Ties one observed component to the network: it keeps the view's ID, owner and group, and sends
 * and applies the component's state. SendState sorts the players into those due an update and
 * those due a full initial state, and PackState builds each packet by running SerializeObserved
 * over a writing packer. ReceiveState runs the same function over a reading one. In delta mode the
 * last sent and last received records are the references for the next packet, so an initial state
 * must come before updates. Two list nodes link the view into the manager's lists, and two arrays
 * indexed by a player's initIndex hold scope and initial-state flags.
 */
#include "Runtime/Network/NetworkView.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkStateSerializers.h"
#include "Runtime/Network/NetworkValuePacker.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(NetworkView, kConcreteClass)

template <class TransferFunction> void NetworkView::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.TransferAsInt(m_StateSynchronization, "m_StateSynchronization", kNoTransferFlags);
    TRANSFER(m_Observed);
    transfer.Transfer(m_ViewID, "m_ViewID", TransferMetaFlags(16));
}

TAVIX_IMPLEMENT_TRANSFER(NetworkView)

namespace
{
SystemAddress NoOwner()
{
    SystemAddress none;
    none.binaryAddress = 0;
    none.port = 0;
    return none;
}
} // namespace

NetworkView::NetworkView(MemLabel label, SInt32 creationMode)
    : Behaviour(label, creationMode), m_LastSentState(kMemNetwork), m_LastReceivedState(kMemNetwork),
      m_InitialStateSent(kMemNetwork), m_Scope(kMemNetwork)
{
    m_OwnerAddress = kUnassignedSystemAddress;
}

// The manager's lists link to nodes inside this object, so both must be unlinked before its memory
// goes.
NetworkView::~NetworkView()
{
    m_Node.Unlink();
    m_AllNode.Unlink();
}

void NetworkView::AwakeObject(AwakeMode awakeMode)
{
    if (m_Manager == nullptr)
        m_Manager = NetworkManager::Instance();
    // The attachment test keeps a repeated awake from appending the node twice. It also means the
    // level prefix is set just on the awake that registers the view.
    if (m_Manager != nullptr && !m_AllNode.is_attached())
    {
        m_Manager->GetAllViews().Append(m_AllNode);
        // A scene ID read from a file takes the manager's current level prefix in place of the one
        // it was loaded with.
        if ((awakeMode & kAwakeReadFromFileBit) != 0 && m_ViewID.IsSceneID())
            m_ViewID.m_LevelPrefix = UInt32(m_Manager->GetLevelPrefix());
    }
    Behaviour::AwakeObject(awakeMode);
}

// Falls back to the object's own transform when nothing is observed; a component already chosen is
// kept.
void NetworkView::Reset()
{
    Behaviour::Reset();
    if (GetObserved() == nullptr)
        if (GameObject* gameObject = ResolveGameObject())
            for (int i = 0; i < gameObject->GetComponentCount(); ++i)
                if (gameObject->GetComponentClassIDAtIndex(i) == kClassIDTransform)
                    SetObserved(gameObject->GetComponentAtIndex(i));
}

// The synchronisation mode at the time of the call picks the list, and m_Node serves for both.
// SendViewStates walks just the synchronised one.
void NetworkView::JoinUpdateLists()
{
    if (m_Manager == nullptr)
        return;
    if (m_StateSynchronization != kNoStateSynch)
        m_Manager->GetSynchronisedViews().Append(m_Node);
    else
        m_Manager->GetUnsynchronisedViews().Append(m_Node);
}

void NetworkView::LeaveUpdateLists()
{
    m_Node.Unlink();
}

// Clearing the manager pointer matters as much as the unlinking: SendState and JoinUpdateLists
// test it and do nothing once it is null.
void NetworkView::DetachFromManager()
{
    m_Node.Unlink();
    m_AllNode.Unlink();
    m_Manager = nullptr;
}

Component* NetworkView::GetObserved() const
{
    return m_Observed;
}

void NetworkView::SetGroup(int group)
{
    // The group is used as a shift count on 32-bit permission masks in SendState and
    // MsgStateUpdate, where a shift by 32 or more is undefined. A rejected value leaves the old
    // group in place.
    if (group < 0 || group >= 32)
    {
        ErrorStringObject("Groups must be between 0 and 31.", this);
        return;
    }
    m_Group = group;
}

// Without a manager just the ID is stored; the owner and the scope flags stay as they were.
void NetworkView::AssignViewID(const NetworkViewID& viewID)
{
    if (m_Manager != nullptr)
    {
        m_Manager->NetworkLog("Assigning a view ID: old view ID '%s', new view ID '%s'\n", m_ViewID.ToString().c_str(),
                              viewID.ToString().c_str());
        // SendViewStates relies on this address: a client sends a view when it equals its own, and
        // the server leaves that address out. A client stores an empty address for IDs that aren't
        // its own.
        if (m_Manager->IsViewIDMine(viewID))
            m_OwnerAddress = m_Manager->GetOwnAddress();
        else if (m_Manager->IsServer())
            m_OwnerAddress = m_Manager->GetPlayerAddress(m_Manager->GetViewIDOwner(viewID));
        else
            m_OwnerAddress = NoOwner();
        // Fills up the missing entries as in scope and leaves existing ones alone. With 2 entries
        // and an init index count of 5, three ones are added.
        while (m_Scope.size() < UInt32(m_Manager->GetInitIndexCount()))
            m_Scope.push_back(1);
    }
    m_ViewID = viewID;
}

void NetworkView::SetInitialStateSent(int initIndex, bool sent)
{
    if (initIndex < 0)
        return;
    if (UInt32(initIndex) < m_InitialStateSent.size())
    {
        m_InitialStateSent[UInt32(initIndex)] = sent ? 1 : 0;
        if (m_Manager != nullptr)
            m_Manager->NetworkInfo("Initial state being sent to index %d", initIndex);
        return;
    }
    // An index beyond the array already counts as not sent in SendState, so clearing it needs no
    // growth.
    if (!sent)
        return;
    m_InitialStateSent.resize_zeroed(UInt32(initIndex) + 1);
    m_InitialStateSent[UInt32(initIndex)] = 1;
}

// Negative indices are ignored, since the cast to unsigned below would turn -1 into a huge index.
void NetworkView::SetScope(int initIndex, bool relevant)
{
    if (initIndex < 0)
        return;
    const char* word = relevant ? "in" : "out of";
    if (UInt32(initIndex) >= m_Scope.size())
    {
        m_Scope.resize_zeroed(UInt32(initIndex) + 1);
        if (m_Manager != nullptr)
            m_Manager->NetworkInfo("New scope index %d is now %s scope for %s", initIndex, word,
                                   m_ViewID.ToString().c_str());
    }
    else if (m_Manager != nullptr)
        m_Manager->NetworkInfo("Scope index %d is now %s scope for %s", initIndex, word, m_ViewID.ToString().c_str());
    m_Scope[UInt32(initIndex)] = relevant ? 1 : 0;
}

// An index that is negative or beyond the array counts as out of scope. SendState therefore adds a
// missing entry before it asks.
bool NetworkView::GetScope(int initIndex) const
{
    return initIndex >= 0 && UInt32(initIndex) < m_Scope.size() && m_Scope[UInt32(initIndex)] != 0;
}

bool NetworkView::SetScopeForPlayer(int playerID, bool relevant)
{
    PlayerTable* player = m_Manager != nullptr ? m_Manager->GetPlayer(playerID) : nullptr;
    // An initIndex of -1 means the player has no slot in the scope array, so the request is
    // refused like one for an unknown player.
    if (player == nullptr || player->initIndex == -1)
    {
        ErrorStringObject(FormatString("Player index %d not found when setting scope in network view %s", playerID,
                                       m_ViewID.ToString().c_str()),
                          this);
        return false;
    }
    SetScope(player->initIndex, relevant);
    return true;
}

// With the flags emptied, each player is due a full state again at the next send. The scope flags
// are left untouched.
void NetworkView::ClearOwnership()
{
    m_InitialStateSent.clear();
    m_OwnerAddress = NoOwner();
}

// Handles both directions; the packer knows which one. False means that the component is missing,
// its class is unsupported or its animation states don't match. A missing component is logged when
// reading but passes silently when writing.
bool NetworkView::SerializeObserved(NetworkValuePacker& packer)
{
    Component* observed = GetObserved();
    if (observed == nullptr)
    {
        if (packer.IsReading())
            LogString("Receiving state for an object whose network view exists but the observed object no longer "
                      "exists");
        return false;
    }
    if (Object::ClassDerivesFrom(observed, kClassIDRigidbody))
        SerializeRigidbodyState(*static_cast<Rigidbody*>(observed), packer);
    else if (Object::ClassDerivesFrom(observed, kClassIDTransform))
        SerializeTransformState(*static_cast<Transform*>(observed), packer);
    else if (Object::ClassDerivesFrom(observed, kClassIDAnimation))
    {
        if (!SerializeAnimationState(*static_cast<Animation*>(observed), packer))
        {
            ErrorStringObject("Network View synchronization error. The animation states of the received packet do "
                              "not match the observed animation",
                              this);
            return false;
        }
    }
    else
    {
        if (packer.IsReading())
            ErrorStringObject("Network View synchronization error. Received packet but the observed class is not "
                              "supported as a synchronization type",
                              this);
        else
            ErrorStringObject(FormatString("Network View synchronization of  %s is not supported. Pack the state "
                                           "manually from a script.",
                                           m_ViewID.ToString().c_str()),
                              this);
        return false;
    }
    return true;
}

// Builds a whole packet: timestamp marker, time, message ID, view ID, then the values. False
// covers both a failure and a delta in which nothing changed; without a record buffer, each value
// written counts as a change.
bool NetworkView::PackState(BitStream& stream, dynamic_array<UInt8>* record, const dynamic_array<UInt8>* reference,
                            UInt8 messageID)
{
    // SendState uses one stream for the update and the initial packet, so whatever the first left
    // behind must go.
    stream.Reset();
    stream.WriteUInt8(kIDTimestamp);
    stream.WriteUInt64(NetPeer::GetTime());
    stream.WriteUInt8(messageID);
    if (!m_ViewID.Write(stream))
    {
        ErrorStringObject(
            FormatString("View ID %s has no network form and cannot be sent", m_ViewID.ToString().c_str()), this);
        return false;
    }
    NetworkValuePacker packer(stream, record, reference != nullptr ? reference->data() : nullptr,
                              reference != nullptr ? reference->size() : 0, false);
    if (!SerializeObserved(packer))
        return false;
    return packer.HasChanged();
}

// May send two packets: an update for players who already have an initial state, and a full state
// for the rest. All of them share the single m_LastSentState.
void NetworkView::SendState(const SystemAddress& target, bool broadcast)
{
    if (m_Manager == nullptr)
        return;
    NetworkManager& manager = *m_Manager;
    const EngineVector<PlayerTable> players = manager.GetPlayers();
    EngineVector<PlayerTable> updates, initials;
    for (const PlayerTable& player : players)
    {
        // On a client every entry of the player table fits. On a server, broadcast means everyone
        // except the target, and otherwise the target alone.
        const bool addressFits =
            manager.IsClient() || (broadcast ? player.address != target : player.address == target);
        if (!addressFits || (player.sendPermission & (1u << UInt32(m_Group))) == 0)
            continue;
        // A player this view has no entry for yet starts in scope. A negative initIndex skips this
        // and then fails GetScope, so the unsigned casts further down see valid indices.
        if (player.initIndex >= 0 && UInt32(player.initIndex) >= m_Scope.size())
            SetScope(player.initIndex, true);
        if (!GetScope(player.initIndex))
            continue;
        if (UInt32(player.initIndex) < m_InitialStateSent.size() && m_InitialStateSent[UInt32(player.initIndex)] != 0)
            updates.push_back(player);
        else
        {
            // The flag is set before anything is sent and taken back below if the send fails, so
            // the player is then tried again with a full state.
            initials.push_back(player);
            SetInitialStateSent(player.initIndex, true);
        }
    }
    const bool delta = m_StateSynchronization == kReliableDeltaCompressed;
    BitStream stream;
    NetPeer& peer = manager.GetPeer();
    if (!updates.empty())
    {
        dynamic_array<UInt8> record(kMemNetwork);
        record.reserve(m_LastSentState.size());
        // When nothing moved past its threshold no packet goes out and the old record stays, so
        // slow changes are still measured from the values last sent.
        if (PackState(stream, delta ? &record : nullptr, delta ? &m_LastSentState : nullptr, 127))
        {
            // A delta builds on the ones before it, so none may be lost or reordered. A full state
            // stands alone, so a lost one is made good by the next.
            const PacketReliability reliability = delta ? kReliableOrdered : kUnreliableSequenced;
            for (const PlayerTable& player : updates)
                if (!peer.Send(stream, kHighPriority, reliability, 0, player.address, false))
                {
                    ErrorStringObject("Failed to send state update", this);
                    // The next delta would refer to values this player never got: it gets a full state instead.
                    SetInitialStateSent(player.initIndex, false);
                }
            manager.NetworkLog("Sending generic state update, broadcast %s, view ID '%s'\n", broadcast ? "on" : "off",
                               m_ViewID.ToString().c_str());
            m_LastSentState = std::move(record);
        }
    }
    if (!initials.empty())
    {
        dynamic_array<UInt8> record(kMemNetwork);
        record.reserve(m_LastSentState.size());
        // The null reference makes the packer compare with zeros. This matches the receiver, which
        // clears its record on message 128, so in delta mode a coordinate of 0 travels as a single
        // zero bit.
        PackState(stream, delta ? &record : nullptr, nullptr, 128);
        for (const PlayerTable& player : initials)
            if (!peer.Send(stream, kHighPriority, kReliableOrdered, 0, player.address, false))
            {
                ErrorStringObject("Failed to send initial update", this);
                SetInitialStateSent(player.initIndex, false);
            }
        manager.NetworkLog("Sending generic initial state update, broadcast %s, view ID '%s'\n",
                           broadcast ? "on" : "off", m_ViewID.ToString().c_str());
        m_LastSentState = std::move(record);
    }
}

// Expects the stream just behind the view ID, where MsgStateUpdate leaves it. Both ends must use
// the same synchronisation mode, because delta and plain values are laid out differently.
void NetworkView::ReceiveState(BitStream& stream, UInt8 messageID)
{
    const bool delta = m_StateSynchronization == kReliableDeltaCompressed;
    if (messageID == 128)
    {
        m_InitialStateReceived = true;
        // An initial state was packed against zeros, and an empty reference reads as zeros;
        // leftover values would fill in for the unchanged ones.
        m_LastReceivedState.clear();
    }
    else if (delta && !m_InitialStateReceived)
    {
        // Without the initial state there are no values for the zero bits of a delta to stand for,
        // so the update can't be rebuilt.
        ErrorStringObject(FormatString("Received state update for view ID %s but no initial state has ever been sent. "
                                       "Ignoring message.\n",
                                       m_ViewID.ToString().c_str()),
                          this);
        return;
    }
    // The new record needs its own buffer, because the packer still reads the old one as its
    // reference while this one grows.
    dynamic_array<UInt8> record(kMemNetwork);
    record.reserve(m_LastReceivedState.size());
    NetworkValuePacker packer(stream, delta ? &record : nullptr, delta ? m_LastReceivedState.data() : nullptr,
                              delta ? m_LastReceivedState.size() : 0, true);
    const bool applied = SerializeObserved(packer);
    if (m_Manager != nullptr)
        m_Manager->NetworkLog("Received state update for view ID %s\n", m_ViewID.ToString().c_str());
    // A refused state must not replace the reference, since its record may stop partway through
    // the values.
    if (delta && applied)
        m_LastReceivedState = std::move(record);
}
