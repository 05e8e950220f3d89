#pragma once
// NetworkManager: the global manager (slot 15) that runs one multiplayer game. It owns the peer, starts it as a
// server or connects it as a client, keeps the connected players with their group masks, the view-ID allocator and
// the buffered remote calls, takes the received packets each frame and dispatches them (NetworkManager_Dispatch.cpp).
//
// Peer type: none -> server (InitializeServer) -> none (Disconnect); none -> connect requested -> client (message
// 129 from the server) -> none (Disconnect or the server's loss). Main thread only.
//
// Trust: the server believes no client about anything a client cannot own. Batch grants are capped per player,
// buffered-call removals name only the requesting player, and a client takes 129 only from the server it asked for.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetTypes.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <memory>

class NetPeer;
class NetworkView;
struct NetPacket;
struct MessageIdentifier;
struct RPCParameters;

// One connected player as this peer sees it (a client sees only the server).
struct PlayerTable
{
    int playerID = -1;
    int initIndex = -1;
    SystemAddress address;
    UInt32 receivePermission = 0xFFFFFFFFu; // bit g: accept state and calls of group g from this player
    UInt32 sendPermission = 0xFFFFFFFFu;    // bit g: send group g to this player
    bool beingRemoved = false;
    bool relayed = false;
    EngineString guid;
};

// One remote call kept by the server for players who join later.
struct BufferedRPC
{
    EngineString name;
    NetworkViewID viewID;
    int actualSender = -1;
    int group = 0;
    BitStream stream;
};

enum NetworkPeerType
{
    kDisconnected = 0,
    kServer = 1,
    kClient = 2,
};

// Connection error codes answered to scripts.
enum NetworkConnectionError
{
    kNoError = 0,
    kCreateSocketOrThreadFailure = -2,
    kIncorrectParameters = -3,
    kEmptyConnectTarget = -4,
    kInternalDirectConnectFailed = -5,
};

class NetworkManager : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(NetworkManager, GlobalGameManager, kClassIDNetworkManager)
    TAVIX_DECLARE_TRANSFER(NetworkManager)
public:
    NetworkManager(MemLabel label, SInt32 creationMode);

    // The manager in slot 15, or null.
    static NetworkManager* Instance();

    // --- Set-up and connection (results are NetworkConnectionError codes) ---
    int InitializeServer(int connections, int listenPort, bool useNat);
    int ConnectToIP(const char* ip, int remotePort, int localPort, const char* password);
    int ConnectToIPs(const EngineVector<EngineString>& ips, int remotePort, int localPort, const char* password);
    int ClientConnect(const char* host, int port, const char* password);
    void Disconnect(int timeoutMS, bool fullReset = true);
    void CloseConnection(int playerID, bool sendNotification);
    void InitializeSecurity();

    // --- Players and groups ---
    int ConnectionCount() const { return int(m_Players.size()); }
    const EngineVector<PlayerTable>& GetPlayers() const { return m_Players; }
    PlayerTable* GetPlayer(int playerID);
    PlayerTable* GetPlayer(const SystemAddress& address);
    int GetPlayerID(const SystemAddress& address) const;
    SystemAddress GetPlayerAddress(int playerID) const;
    EngineString GetPlayerIP(int playerID) const;
    int GetPlayerPort(int playerID) const;
    EngineString GetPlayerGUID(int playerID) const;
    EngineString GetPlayerExternalIP() const;
    int GetPlayerExternalPort() const;
    int GetPlayerLocalPort() const;
    EngineString GetLocalGUID() const;
    int GetLastPing(int playerID) const;
    int GetAveragePing(int playerID) const { return GetLastPing(playerID); }
    void SetReceivingEnabled(int playerID, int group, bool enabled);
    void SetSendingEnabled(int playerID, int group, bool enabled);
    void SetGroupSendingForAll(int group, bool enabled);
    bool IsGroupSendingEnabled(int group) const { return (m_SendingEnabled & (1u << (group % 32))) != 0; }
    bool IsSendingEnabledForPlayer(const SystemAddress& address, int group);
    bool IsReceivingEnabledForPlayer(const SystemAddress& address, int group);
    // The lowest free init index, marked used.
    int AllocateInitIndex();
    int GetInitIndexCount() const { return int(m_UsedInitIndices.size()); }

    // --- Settings and state ---
    bool IsServer() const { return m_PeerType == kServer; }
    bool IsClient() const { return m_PeerType == kClient; }
    int GetPeerType() const { return m_PeerType; }
    bool IsPeerActive() const;
    int GetMaxConnections() const { return m_MaxConnections; }
    void AssignMaxConnections(int count);
    EngineString GetIncomingPassword() const;
    void AssignIncomingPassword(const EngineString& password);
    bool HasIncomingPassword() const { return !GetIncomingPassword().empty(); }
    int GetDebugLevel() const { return m_DebugLevel; }
    void AssignDebugLevel(int level) { m_DebugLevel = level; }
    void SwitchMessageQueue(bool running) { m_MessageQueueRunning = running; }
    bool GetMessageQueueRunning() const { return m_MessageQueueRunning; }
    float GetSendRate() const { return m_Sendrate; }
    void SetSendRate(float rate) { m_Sendrate = rate; }
    int GetLevelPrefix() const { return m_LevelPrefix; }
    void SetLevelPrefix(int prefix) { m_LevelPrefix = prefix; }
    bool GetUseNat() const { return m_UseNat; }
    void AssignUseNat(bool use) { m_UseNat = use; }
    int GetMinimumAllocatableViewIDs() const { return m_MinimumAllocatableViewIDs; }
    void SetMinimumAllocatableViewIDs(int count) { m_MinimumAllocatableViewIDs = count; }
    int GetPlayerIDOfThisPeer() const { return m_PlayerID; }
    double GetTime() const;
    UInt64 GetTimeMS() const;
    SystemAddress GetOwnAddress() const;
    SystemAddress GetServerAddress() const { return m_ServerAddress; }
    NetPeer& GetPeer() { return *m_Peer; }
    BitStream& GetScratchStream() { return m_Stream; }

    // --- Network views ---
    using ViewList = List<NetworkView>;
    ViewList& GetSynchronisedViews() { return m_Sources; }
    ViewList& GetUnsynchronisedViews() { return m_NonSyncSources; }
    ViewList& GetAllViews() { return m_AllNetworkViews; }
    // The view with the ID, synchronised ones first; null with an error when there is none.
    NetworkView* FindNetworkView(const NetworkViewID& viewID);

    // --- View IDs ---
    NetworkViewIDAllocator& GetViewIDAllocator() { return m_NetworkViewIDAllocator; }
    int GetViewIDOwner(const NetworkViewID& viewID) const { return m_NetworkViewIDAllocator.FindOwner(viewID); }
    bool IsViewIDMine(const NetworkViewID& viewID) const;
    NetworkViewID AllocateViewID();

    // --- Remote calls and the buffer ---
    void RegisterRPC(const char* name, void (*function)(RPCParameters*));
    const EngineList<BufferedRPC>& GetRPCBuffer() const { return m_RPCBuffer; }
    void AddRPCToBuffer(const char* name, int player, const NetworkViewID& viewID, int group, const BitStream& stream);
    void SendRPCBuffer(const PlayerTable& player);
    void RemoveRPCs(int playerID, const NetworkViewID& viewID, UInt32 groupMask);
    // Routing: to every player but the excluded address; to one player; a client's call relayed by the server to
    // another player; a call by mode (low two bits: 0 server, 1 others, 2 all; bit 4 buffers on the server); the
    // server's relay of a client's call to the others.
    void BroadcastRPC(const char* name, const BitStream& stream, const SystemAddress& exclude, const UInt64* timestamp,
                      int group);
    bool SendRPCToPlayer(const char* name, const PlayerTable& player, const BitStream& stream, int group);
    void RelayRPCToPlayer(const char* name, const BitStream& stream, int playerID);
    void SendRPC(const char* name, int mode, const BitStream& stream, const NetworkViewID& viewID, int group);
    void RelayRPC(const char* name, int mode, const NetworkViewID& viewID, int group, UInt64 timestamp,
                  const SystemAddress& sender, const BitStream& stream);
    // Destroys the view's game object here and on every peer.
    void DestroyNetworkObject(const NetworkViewID& viewID);
    // Destroys every view's object that the player owns; a client may name only itself.
    void DestroyPlayerObjects(int playerID);

    // --- Per frame and lifetime ---
    // Receives and dispatches packets, ends a lapsed internal connect and sends views' state at the send rate.
    void NetworkUpdate() override;
    // Disconnects and returns every setting to its default once the application was asked to quit.
    void ApplicationQuit() override;
    // Dispatches one received packet: its ID is the first byte, or the byte after a leading timestamp.
    void DispatchPacket(NetPacket& packet);
    // The dispatcher: the current packet, read as the message ID given.
    void ProcessPacket(UInt8 id);

    // Server: the client at the address left; client: the server was lost (the event ID that said so).
    void ClientDisconnected(const SystemAddress& address);
    void ServerConnectionLost(int reason);

    // Log calls by debug level: errors at 0 and above, informational at 1, full at 2.
    void NetworkError(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void NetworkInfo(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void NetworkLog(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // Batches of view IDs one client may own at a time; further requests are refused.
    static constexpr UInt32 kMaxBatchesPerPlayer = 64;
    // Batches a 129 may carry; the server sends (minimum allocatable - 1) / batch size + 1.
    static constexpr UInt32 kMaxBatchesPerMessage = 1024;

protected:
    ~NetworkManager() override;

private:
    friend struct NetworkManagerRPC;
    void SendToAll(const MessageIdentifier& message, int argument);
    void SendToAll(const MessageIdentifier& message);
    void MsgNewConnection(const SystemAddress& relayedAddress);
    void MsgClientInit();
    void MsgRemoveRPCs();
    void MsgStateUpdate(const SystemAddress& sender);
    void ProcessConnectionAccepted();
    void ProcessDisconnection(UInt8 id);

    std::unique_ptr<NetPeer> m_Peer;
    NetPacket* m_Packet = nullptr;
    BitStream m_Stream;
    EngineVector<PlayerTable> m_Players;
    ViewList m_Sources;
    ViewList m_NonSyncSources;
    ViewList m_AllNetworkViews;
    EngineList<BufferedRPC> m_RPCBuffer;
    NetworkViewIDAllocator m_NetworkViewIDAllocator;
    dynamic_array<UInt8> m_UsedInitIndices; // 1 where the init index is in use
    SystemAddress m_ServerAddress;
    EngineString m_ServerPassword;
    double m_LastSendTime = -1.0;
    double m_ConnTesterStart = 0.0;
    float m_Sendrate = 15.0f;
    SInt32 m_DebugLevel = 0;
    int m_PeerType = kDisconnected;
    int m_PlayerID = -1;
    int m_HighestPlayerID = 0;
    int m_MinimumAllocatableViewIDs = 100;
    int m_LevelPrefix = 0;
    int m_MaxConnections = 0;
    UInt32 m_SendingEnabled = 0;
    UInt64 m_InternalConnectStartMS = 0;
    bool m_WaitingForInternalConnect = false;
    EngineVector<SystemAddress> m_InternalConnectTargets;
    bool m_MessageQueueRunning = true;
    bool m_UseNat = false;
    bool m_ConnectRequested = false;
};

void RegisterClass_NetworkManager();
