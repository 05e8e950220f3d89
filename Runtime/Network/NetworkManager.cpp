/*
 * Runs a multiplayer session on top of one NetPeer, as a listening server or as a client.
 * InitializeServer and ConnectToIP begin with Disconnect, which doubles as the common state reset,
 * and then start the peer. From there NetworkUpdate drives everything: it pulls packets, passes
 * each through DispatchPacket to ProcessPacket, watches the internal connect timeout and sends
 * view states at the send rate. The player list m_Players is shared by the lookups, the permission
 * masks and the disconnect handling. Messages sent to objects can call back into this class, so
 * state is set before them or looked up again after them.
 */
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BroadcastMessage.h"
#include "Runtime/Network/NetClock.h"
#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager_Internal.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstdarg>
#include <cstring>

TAVIX_IMPLEMENT_OBJECT_CLASS(NetworkManager, kConcreteClass)

template <class TransferFunction> void NetworkManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TRANSFER_AS_INT(m_DebugLevel);
    TRANSFER(m_Sendrate);
}

TAVIX_IMPLEMENT_TRANSFER(NetworkManager)

namespace
{
// Together with the interval below, a connect gives up after 12 x 500 ms, which is 6 seconds.
constexpr int kConnectAttempts = 12;
constexpr int kConnectIntervalMS = 500;
constexpr UInt64 kInternalConnectTimeoutMS = 5000;

void LogFormatted(int mode, const char* format, va_list arguments)
{
    const EngineString text = FormatStringV(format, arguments);
    TAVIX_LOG_AT(text, mode, 0);
}
} // namespace

NetworkManager::NetworkManager(MemLabel label, SInt32 creationMode)
    : GlobalGameManager(label, creationMode), m_Peer(std::make_unique<NetPeer>()), m_UsedInitIndices(kMemNetwork)
{
    RegisterInternalRPCs(*this);
    m_Peer->SetOccasionalPing(true);
    // The full reset also supplies the starting values, such as player ID -1 and an unassigned
    // server address.
    Disconnect(0, true);
}

NetworkManager::~NetworkManager()
{
    // A zero timeout does not wait for the notices to leave, and unlike Disconnect this sends no
    // message to objects.
    m_Peer->Shutdown(0);
    DetachViews(*this);
}

NetworkManager* NetworkManager::Instance()
{
    GameManager* manager = GetManagerSlot(kNetworkManagerSlot);
    // The slot is typed only as GameManager, so the class is checked before the cast; callers must
    // be ready for null.
    return Object::ClassDerivesFrom(manager, kClassID) ? static_cast<NetworkManager*>(manager) : nullptr;
}

void NetworkManager::NetworkError(const char* format, ...) const
{
    // Errors appear from debug level 0, NetworkInfo from 1 and NetworkLog from 2, so a negative
    // level silences all three.
    if (m_DebugLevel < 0)
        return;
    va_list arguments;
    va_start(arguments, format);
    LogFormatted(kError, format, arguments);
    va_end(arguments);
}

void NetworkManager::NetworkInfo(const char* format, ...) const
{
    if (m_DebugLevel < 1)
        return;
    va_list arguments;
    va_start(arguments, format);
    LogFormatted(kLog, format, arguments);
    va_end(arguments);
}

void NetworkManager::NetworkLog(const char* format, ...) const
{
    if (m_DebugLevel < 2)
        return;
    va_list arguments;
    va_start(arguments, format);
    LogFormatted(kLog, format, arguments);
    va_end(arguments);
}

void NetworkManager::SendToAll(const MessageIdentifier& message, int argument)
{
    MessageArgument value = MessageArgument::Int(argument);
    SendMessageToAllObjects(message, value);
}

void NetworkManager::SendToAll(const MessageIdentifier& message)
{
    MessageArgument none;
    SendMessageToAllObjects(message, none);
}

int NetworkManager::InitializeServer(int connections, int listenPort, bool useNat)
{
    // Passing false keeps the incoming password and the security setting, which are configured
    // before the server starts. Shutting the old session down first also leaves the peer inactive
    // for Startup.
    Disconnect(200, false);
    m_MaxConnections = connections;
    m_UseNat = useNat;
    // Two slots are added beyond the requested count: 4 connections give 6 slots, while the
    // incoming limit set below stays 4. Zero or a negative count gives 2 slots and a limit of 0.
    const UInt32 peers = connections > 0 ? UInt32(connections) + 2 : 2;
    // The range is tested before the cast, because 70000 would otherwise wrap to port 4464.
    if (listenPort < 0 || listenPort > 65535 || !m_Peer->Startup(peers, UInt16(listenPort), 1))
    {
        ErrorString("Failed to initialize network interface. Is the listen port already in use?");
        return kCreateSocketOrThreadFailure;
    }
    m_Peer->SetMaximumIncomingConnections(connections > 0 ? UInt32(connections) : 0);
    m_PlayerID = 0;
    m_HighestPlayerID = 0;
    // Turns on all 32 groups; Disconnect left the mask at 0.
    m_SendingEnabled = 0xFFFFFFFFu;
    m_NetworkViewIDAllocator.Clear(50, m_MinimumAllocatableViewIDs, 0, -1);
    m_NetworkViewIDAllocator.FeedAvailableBatchOnServer(m_NetworkViewIDAllocator.AllocateBatch(0));
    NetworkInfo("Running as server. Player ID is 0.");
    // The type is set before the message, so handlers already see a running server, and a
    // Disconnect made from one of them counts as leaving a session.
    m_PeerType = kServer;
    SendToAll(kOnServerInitialized, 0);
    return kNoError;
}

int NetworkManager::ConnectToIP(const char* ip, int remotePort, int localPort, const char* password)
{
    // Unlike the server start, this is a full reset: it switches security off and clears the
    // incoming password. It also wipes m_ServerPassword, so ClientConnect can only store the new
    // one afterwards.
    Disconnect(200, true);
    if (localPort < 0 || localPort > 65535 || !m_Peer->Startup(2, UInt16(localPort), 1))
    {
        ErrorString("Failed to initialize network connection before connecting.");
        return kCreateSocketOrThreadFailure;
    }
    return ClientConnect(ip, remotePort, password);
}

// Needs a started peer. kNoError means only that the attempt has begun; the outcome arrives later
// as a packet and is handled from NetworkUpdate.
int NetworkManager::ClientConnect(const char* host, int port, const char* password)
{
    m_ConnectRequested = true;
    m_UseNat = false;
    // A null password is treated as an empty one, which keeps strlen valid.
    const char* secret = password != nullptr ? password : "";
    if (port < 0 || port > 65535 ||
        !m_Peer->Connect(host, UInt16(port), secret, UInt32(std::strlen(secret)), kConnectAttempts, kConnectIntervalMS))
    {
        ErrorString("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing "
                    "connections.");
        return kIncorrectParameters;
    }
    // The password is what a later connect to the same server (after a pong) proves again.
    if (password != nullptr && password[0] != '\0')
        m_ServerPassword = password;
    NetworkInfo("Running as client. No player ID set yet.");
    return kNoError;
}

// With several addresses it does not connect yet: it pings each one, remembers the candidates and
// starts a wait that NetworkUpdate ends after 5 seconds. A single address skips all this and
// connects directly.
int NetworkManager::ConnectToIPs(const EngineVector<EngineString>& ips, int remotePort, int localPort,
                                 const char* password)
{
    if (ips.size() == 1)
        return ConnectToIP(ips[0].c_str(), remotePort, localPort, password);
    if (ips.empty())
    {
        ErrorString("Empty host IP list given in Connect\n");
        return kEmptyConnectTarget;
    }
    // No connect is made here that could take the password, so it is kept for the one that follows
    // a pong.
    if (password != nullptr && password[0] != '\0')
        m_ServerPassword = password;
    m_InternalConnectTargets.clear();
    for (const EngineString& ip : ips)
    {
        if (ip.empty())
            continue;
        // The first usable address starts the peer; later passes find it active and skip the
        // startup.
        if (!m_Peer->IsActive() && (localPort < 0 || localPort > 65535 || !m_Peer->Startup(2, UInt16(localPort), 1)))
        {
            ErrorString("Failed to initialize network connection before connecting.");
            return kCreateSocketOrThreadFailure;
        }
        SystemAddress target;
        // Text that is not dotted IPv4 is still pinged below but is not recorded as a target.
        if (target.SetBinaryAddress(ip.c_str()))
        {
            target.port = UInt16(remotePort);
            m_InternalConnectTargets.push_back(target);
        }
        m_Peer->Ping(ip.c_str(), UInt16(remotePort));
        m_WaitingForInternalConnect = true;
        // Set again for each address, so the timeout counts from the last ping.
        m_InternalConnectStartMS = GetNetTimeMS();
    }
    return kNoError;
}

void NetworkManager::Disconnect(int timeoutMS, bool fullReset)
{
    // Read before the type is reset below. A client that was still connecting does not count, so
    // it causes no disconnect message.
    const bool wasConnected = m_PeerType == kServer || m_PeerType == kClient;
    m_Peer->Shutdown(timeoutMS > 0 ? UInt32(timeoutMS) : 0);
    // Sent before the fields are cleared, so handlers can still read the player list and the
    // player ID of the ending session.
    if (wasConnected)
        SendToAll(kOnDisconnectedFromServer, kIDDisconnectionNotification);
    if (fullReset)
    {
        // Has to follow Shutdown, because the peer refuses to change security while it is active.
        m_Peer->InitializeSecurity(false);
        m_Peer->SetIncomingPassword("", 0);
    }
    m_Players.clear();
    m_PeerType = kDisconnected;
    // A session that ended while its queue was paused must not leave the next one unable to
    // receive.
    m_MessageQueueRunning = true;
    m_SendingEnabled = 0;
    m_LevelPrefix = 0;
    m_RPCBuffer.clear();
    m_ServerAddress = kUnassignedSystemAddress;
    m_ServerPassword.clear();
    // Lies far enough back that the first update with a player normally sends at once: at 10 sends
    // per second, -1.0 + 0.1 is already below any clock time.
    m_LastSendTime = -1.0;
    m_HighestPlayerID = 0;
    m_PlayerID = -1;
    m_WaitingForInternalConnect = false;
    m_InternalConnectTargets.clear();
    m_UsedInitIndices.clear();
    ForgetViewOwnership(*this);
}

// Only asks the peer to close the connection. Nothing is removed from m_Players here, so lookups
// still find the player right after the call.
void NetworkManager::CloseConnection(int playerID, bool sendNotification)
{
    const SystemAddress address = GetPlayerAddress(playerID);
    if (address.IsUnassigned())
    {
        ErrorString("Couldn't close connection because the player is not connected.");
        return;
    }
    m_Peer->CloseConnection(address, sendNotification, 0, kLowPriority);
}

// Call it before InitializeServer, whose partial reset keeps the setting; a full Disconnect, as in
// ConnectToIP, turns it off again.
void NetworkManager::InitializeSecurity()
{
    if (m_Peer->IsActive())
    {
        ErrorString("You may not be connected when initializing security layer.");
        return;
    }
    m_Peer->InitializeSecurity(true);
}

bool NetworkManager::IsPeerActive() const
{
    return m_Peer->IsActive();
}

void NetworkManager::AssignMaxConnections(int count)
{
    // -1 stands for the current number of players: with 3 connected, the limit becomes 3.
    if (count == -1)
        count = int(m_Players.size());
    m_Peer->SetMaximumIncomingConnections(count > 0 ? UInt32(count) : 0);
    m_MaxConnections = count;
}

EngineString NetworkManager::GetIncomingPassword() const
{
    return m_Peer->GetIncomingPassword();
}

void NetworkManager::AssignIncomingPassword(const EngineString& password)
{
    m_Peer->SetIncomingPassword(password.data(), UInt32(password.size()));
}

// The pointer refers into m_Players, so do not hold it across a message to objects or any other
// call that may change the list.
PlayerTable* NetworkManager::GetPlayer(int playerID)
{
    for (PlayerTable& player : m_Players)
        if (player.playerID == playerID)
            return &player;
    return nullptr;
}

PlayerTable* NetworkManager::GetPlayer(const SystemAddress& address)
{
    for (PlayerTable& player : m_Players)
        if (player.address == address)
            return &player;
    return nullptr;
}

// Returns -1 for an unknown address, the same value m_PlayerID has while no ID is assigned.
int NetworkManager::GetPlayerID(const SystemAddress& address) const
{
    for (const PlayerTable& player : m_Players)
        if (player.address == address)
            return player.playerID;
    return -1;
}

// An unknown ID yields the unassigned address, which the callers test for or pass on to the peer.
SystemAddress NetworkManager::GetPlayerAddress(int playerID) const
{
    for (const PlayerTable& player : m_Players)
        if (player.playerID == playerID)
            return player.address;
    return kUnassignedSystemAddress;
}

EngineString NetworkManager::GetPlayerIP(int playerID) const
{
    const SystemAddress address = GetPlayerAddress(playerID);
    return address.IsUnassigned() ? EngineString() : address.ToString(false);
}

int NetworkManager::GetPlayerPort(int playerID) const
{
    const SystemAddress address = GetPlayerAddress(playerID);
    return address.IsUnassigned() ? 0 : address.port;
}

EngineString NetworkManager::GetPlayerGUID(int playerID) const
{
    for (const PlayerTable& player : m_Players)
        if (player.playerID == playerID)
            return player.guid;
    return EngineString("0");
}

EngineString NetworkManager::GetPlayerExternalIP() const
{
    const SystemAddress address = m_Peer->GetExternalID(kUnassignedSystemAddress);
    return address.IsUnassigned() ? EngineString("UNASSIGNED_SYSTEM_ADDRESS") : address.ToString(false);
}

int NetworkManager::GetPlayerExternalPort() const
{
    const SystemAddress address = m_Peer->GetExternalID(kUnassignedSystemAddress);
    // 65535 is also the port of an unassigned SystemAddress.
    return address.IsUnassigned() ? 65535 : address.port;
}

int NetworkManager::GetPlayerLocalPort() const
{
    return m_Peer->IsActive() ? m_Peer->GetBoundPort() : 0;
}

EngineString NetworkManager::GetLocalGUID() const
{
    return m_Peer->GetMyGUID().ToString();
}

int NetworkManager::GetLastPing(int playerID) const
{
    // An unknown player becomes the unassigned address, for which the peer reports -1 as not
    // connected.
    return m_Peer->GetLastPing(GetPlayerAddress(playerID));
}

void NetworkManager::SetReceivingEnabled(int playerID, int group, bool enabled)
{
    PlayerTable* player = GetPlayer(playerID);
    if (player == nullptr)
    {
        ErrorString("SetReceivingEnabled failed because the player is not connected.");
        return;
    }
    // Groups wrap at 32, so group 33 shares bit 1 with group 1. The unsigned cast keeps the shift
    // in range for negative groups too: -1 selects bit 31.
    const UInt32 bit = 1u << (UInt32(group) % 32);
    player->receivePermission = enabled ? (player->receivePermission | bit) : (player->receivePermission & ~bit);
}

void NetworkManager::SetSendingEnabled(int playerID, int group, bool enabled)
{
    PlayerTable* player = GetPlayer(playerID);
    if (player == nullptr)
    {
        ErrorString("SetSendingEnabled failed because the player is not connected.");
        return;
    }
    const UInt32 bit = 1u << (UInt32(group) % 32);
    if (enabled)
        NetworkInfo("Enabling sending group %d for player %d", group, playerID);
    else
        NetworkInfo("Disabling sending group %d for player %d", group, playerID);
    player->sendPermission = enabled ? (player->sendPermission | bit) : (player->sendPermission & ~bit);
}

// Changes the mask of the whole manager and leaves each player's own sendPermission untouched.
void NetworkManager::SetGroupSendingForAll(int group, bool enabled)
{
    const UInt32 bit = 1u << (UInt32(group) % 32);
    m_SendingEnabled = enabled ? (m_SendingEnabled | bit) : (m_SendingEnabled & ~bit);
}

// An unknown address counts as disabled. This is logged at info level, whereas the receiving
// counterpart just returns false.
bool NetworkManager::IsSendingEnabledForPlayer(const SystemAddress& address, int group)
{
    PlayerTable* player = GetPlayer(address);
    if (player == nullptr)
    {
        NetworkInfo("NetworkPlayer instance not found for address %s, probably not connected",
                    address.ToString().c_str());
        return false;
    }
    return (player->sendPermission & (1u << (UInt32(group) % 32))) != 0;
}

bool NetworkManager::IsReceivingEnabledForPlayer(const SystemAddress& address, int group)
{
    PlayerTable* player = GetPlayer(address);
    return player != nullptr && (player->receivePermission & (1u << (UInt32(group) % 32))) != 0;
}

// Hands out the lowest free index and grows the table only when none is free: flags 1,0,1 give
// index 1, flags 1,1 give index 2. ClientDisconnected frees an index by zeroing its flag. The
// views are told whether the index was used before, since they may still hold state from its
// previous owner.
int NetworkManager::AllocateInitIndex()
{
    for (UInt32 i = 0; i < m_UsedInitIndices.size(); ++i)
        if (m_UsedInitIndices[i] == 0)
        {
            m_UsedInitIndices[i] = 1;
            ReuseInitIndexInViews(*this, int(i), true);
            return int(i);
        }
    m_UsedInitIndices.push_back(1);
    const int index = int(m_UsedInitIndices.size() - 1);
    ReuseInitIndexInViews(*this, index, false);
    return index;
}

double NetworkManager::GetTime() const
{
    return double(GetTimeMS()) / 1000.0;
}

UInt64 NetworkManager::GetTimeMS() const
{
    return NetPeer::GetTime();
}

SystemAddress NetworkManager::GetOwnAddress() const
{
    return m_Peer->GetInternalID();
}

bool NetworkManager::IsViewIDMine(const NetworkViewID& viewID) const
{
    // Compares against the current m_PlayerID, so the answer can change once a client receives its
    // ID.
    return m_NetworkViewIDAllocator.FindOwner(viewID) == m_PlayerID;
}

void NetworkManager::RegisterRPC(const char* name, void (*function)(RPCParameters*))
{
    // Passing this as the user data lets the plain function reach the manager through
    // RPCParameters::userData.
    m_Peer->RegisterRPC(name, function, this);
}

// Marks the player, tells the objects and only then removes the record, so handlers can still look
// up the player who is leaving.
void NetworkManager::ClientDisconnected(const SystemAddress& address)
{
    PlayerTable* player = GetPlayer(address);
    if (player == nullptr)
    {
        ErrorString("A client which was not in the connected player list disconnected. ???");
        return;
    }
    player->beingRemoved = true;
    // Copied now because the pointer may dangle once the message has run.
    const int playerID = player->playerID;
    SendToAll(kOnPlayerDisconnected, playerID);
    // A script may have disconnected everything meanwhile: look the record up again.
    for (auto it = m_Players.begin(); it != m_Players.end(); ++it)
        if (it->playerID == playerID)
        {
            // A Disconnect made by a handler empties the index table, and players may have been
            // added since, so the index is checked against the present size.
            if (it->initIndex >= 0 && UInt32(it->initIndex) < m_UsedInitIndices.size())
                m_UsedInitIndices[UInt32(it->initIndex)] = 0;
            // Erasing invalidates the iterator, so the loop must stop right after it.
            m_Players.erase(it);
            break;
        }
}

// Handlers of the message still see the old type and player list. Setting the type afterwards
// keeps a later Disconnect from announcing the same loss again.
void NetworkManager::ServerConnectionLost(int reason)
{
    SendToAll(kOnDisconnectedFromServer, reason);
    m_PeerType = kDisconnected;
    m_Players.clear();
}

void NetworkManager::NetworkUpdate()
{
    // The receive loop; a handler may pause it, leaving the rest queued for later frames.
    while (m_MessageQueueRunning && m_Peer->IsActive())
    {
        // The loop condition is tested again before each packet, because handling the previous one
        // may have paused the queue or shut the peer down.
        NetPacket* packet = m_Peer->Receive();
        if (packet == nullptr)
            break;
        // The packet belongs to the peer, so it is handled completely before it is given back.
        DispatchPacket(*packet);
        m_Peer->DeallocatePacket(packet);
    }

    if (m_WaitingForInternalConnect && GetNetTimeMS() - m_InternalConnectStartMS > kInternalConnectTimeoutMS)
    {
        // Cleared before the message, so that a handler can start a new ConnectToIPs without its
        // wait being cancelled here.
        m_WaitingForInternalConnect = false;
        NetworkError("Unable to connect internally to NAT target(s), no response.");
        SendToAll(kOnFailedToConnect, kInternalDirectConnectFailed);
    }

    // The handlers above may have closed the peer, so its state is checked again before sending.
    if (!m_Peer->IsActive())
        return;
    TimeManager* timeManager = TimeManager::Instance();
    // Falls back to the network clock when there is no TimeManager; both are in seconds.
    const double now = timeManager != nullptr ? timeManager->RealtimeSinceStartup() : GetTime();
    // At 10 sends per second, a send at 2.0 allows the next one after 2.1. Without players the
    // time is not advanced, so the first player to join need not wait a full interval.
    if (m_LastSendTime + 1.0 / m_Sendrate < now && !m_Players.empty())
    {
        SendViewStates(*this);
        m_LastSendTime = now;
    }
}

// m_Packet is valid only while ProcessPacket runs, so nothing may rely on it afterwards.
void NetworkManager::DispatchPacket(NetPacket& packet)
{
    m_Packet = &packet;
    const UInt8* data = packet.data.data();
    UInt8 id = packet.length > 0 ? data[0] : 0;
    // A timestamp is byte 27 followed by 8 bytes of time, which puts the real ID at index 9 and
    // requires at least 10 bytes. A shorter packet keeps 27 as its ID, and an empty one gets 0.
    if (id == kIDTimestamp && packet.length > 9)
        id = data[9];
    ProcessPacket(id);
    m_Packet = nullptr;
}

void NetworkManager::ApplicationQuit()
{
    InputManager* input = InputManager::Instance();
    // Returns when the input manager exists but no quit was requested; without an input manager
    // the shutdown goes ahead.
    if (input != nullptr && !input->GetQuitRequested())
        return;
    Disconnect(100, true);
    // Disconnect does not touch these three fields, so they are reset here. InitializeServer
    // passes this minimum to the view ID allocator.
    m_MinimumAllocatableViewIDs = 100;
    m_UseNat = false;
    m_MaxConnections = 0;
}
