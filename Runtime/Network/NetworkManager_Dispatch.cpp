// The dispatcher of received packets: connection events of the peer and the engine's messages 127..136.

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Written straight after the message ID in both 131 and 129, so the reader of 129 has to step over
// it to reach the player IDs.
constexpr UInt32 kProtocolVersion = 1;
}

// Needs m_Packet set, because the handlers called from here take the packet from that member. A
// connection is built over several passes: the client's accepted event sends 131, the server
// answers it in MsgNewConnection with 129, and MsgClientInit then turns the peer into a client.
void NetworkManager::ProcessPacket(UInt8 id)
{
    NetPacket& packet = *m_Packet;
    const EngineString sender = packet.systemAddress.ToString();
    switch (id)
    {
    case kIDInternalPing:
        break;
    case kIDRPC:
    {
        // The result is an error text, and an empty one means there is nothing to report.
        const EngineString error = m_Peer->HandleRPCPacket(packet.data.data(), packet.length, packet.systemAddress);
        if (!error.empty())
            NetworkError("%s", error.c_str());
        break;
    }
    case kIDConnectionRequestAccepted:
        ProcessConnectionAccepted();
        break;
    case kIDConnectionAttemptFailed:
        ErrorString(FormatString("The connection request to %s failed. Are you sure the server can be connected to?",
                                 sender.c_str()));
        // The message ID doubles as the argument of kOnFailedToConnect here and in the cases
        // below, so a receiver can tell the reasons for failure apart.
        SendToAll(kOnFailedToConnect, kIDConnectionAttemptFailed);
        break;
    case kIDAlreadyConnected:
        NetworkError("Failed to connect to %s because this system is already connected. This can occur when the "
                     "network connection is disconnected too quickly for the remote system to receive the disconnect "
                     "notification, for example when using Network.Disconnect(0).",
                     sender.c_str());
        SendToAll(kOnFailedToConnect, kIDAlreadyConnected);
        break;
    // On the server this is just logged. The player is entered in m_Players later, when its 131
    // arrives, so until then GetPlayer finds nothing for the address.
    case kIDNewIncomingConnection:
        if (IsServer())
            NetworkInfo("New connection established (%s)", sender.c_str());
        else
        {
            m_Peer->CloseConnection(packet.systemAddress, true, 0, kLowPriority);
            NetworkError("New incoming connection but not a server.");
        }
        break;
    case kIDNoFreeIncomingConnections:
        ErrorString("The system we attempted to connect to is not accepting new connections.");
        SendToAll(kOnFailedToConnect, kIDNoFreeIncomingConnections);
        break;
    case kIDDisconnectionNotification:
    case kIDConnectionLost:
        ProcessDisconnection(id);
        break;
    case kIDRSAPublicKeyMismatch:
        ErrorString("We preset an RSA public key which does not match what the system we connected to is using.");
        SendToAll(kOnFailedToConnect, kIDRSAPublicKeyMismatch);
        break;
    case kIDConnectionBanned:
        ErrorString("We are banned from the system we attempted to connect to.");
        SendToAll(kOnFailedToConnect, kIDConnectionBanned);
        break;
    case kIDInvalidPassword:
        ErrorString("The remote system is using a password and has refused our connection because we did not set the "
                    "correct password.");
        SendToAll(kOnFailedToConnect, kIDInvalidPassword);
        break;
    case kIDModifiedPacket:
        ErrorString("A packet has been tampered with in transit.");
        break;
    case kIDPong:
    {
        LogString(FormatString("Received pong from %s", sender.c_str()));
        if (!m_WaitingForInternalConnect)
            break;
        // Only a target we pinged is connected to, with the stored server password.
        bool pinged = false;
        for (const SystemAddress& target : m_InternalConnectTargets)
            pinged = pinged || target == packet.systemAddress;
        if (!pinged)
            break;
        // Cleared before connecting, so the first pong from a pinged target wins. Pongs from the
        // other targets are then logged and dropped at the check above.
        m_WaitingForInternalConnect = false;
        const EngineString ip = packet.systemAddress.ToString(false);
        ClientConnect(ip.c_str(), packet.systemAddress.port, m_ServerPassword.c_str());
        break;
    }
    case 127:
    case 128:
        // The ID byte stays in the stream here, unlike for 129, 130 and 131, so MsgStateUpdate
        // starts reading at the very first byte of the packet.
        m_Stream.SetData(packet.data.data(), packet.length);
        MsgStateUpdate(packet.systemAddress);
        break;
    case 129:
        MsgClientInit();
        break;
    case 130:
        MsgRemoveRPCs();
        break;
    case 131:
        // MsgNewConnection reads the version from m_Stream and does not load it itself, so the
        // stream must be filled and moved past the 8-bit message ID first.
        m_Stream.SetData(packet.data.data(), packet.length);
        m_Stream.IgnoreBits(8);
        // The unassigned address marks a direct connection: the player is then stored under the
        // packet's own address and not as relayed.
        MsgNewConnection(kUnassignedSystemAddress);
        break;
    default:
        // This prints the packet's first byte and not the id parameter. The two differ when a
        // timestamp leads the packet. An empty packet prints 0.
        NetworkError("Unhandled message %d from %s", packet.length > 0 ? int(packet.data[0]) : 0, sender.c_str());
        break;
    }
}

// Being accepted by the peer layer does not yet make this a client: m_PeerType stays as it is
// until the server's 129 has been checked.
void NetworkManager::ProcessConnectionAccepted()
{
    NetPacket& packet = *m_Packet;
    // Must be stored before 129 can arrive, because MsgClientInit accepts that message from this
    // address alone. ProcessDisconnection compares against it too.
    m_ServerAddress = packet.systemAddress;
    BitStream request;
    request.WriteUInt8(131);
    request.WriteUInt32(kProtocolVersion);
    if (!m_Peer->Send(request, kHighPriority, kReliableOrdered, 0, m_ServerAddress, false))
        ErrorString("Failed to send client init to server.");
    NetworkInfo("Connected to %s\n", packet.systemAddress.ToString().c_str());
}

void NetworkManager::ProcessDisconnection(UInt8 id)
{
    NetPacket& packet = *m_Packet;
    if (IsServer())
    {
        // The player ID is looked up for the log before ClientDisconnected handles the departure.
        NetworkInfo("A client has disconnected from this server. Player ID %d, IP %s",
                    GetPlayerID(packet.systemAddress), packet.systemAddress.ToString().c_str());
        ClientDisconnected(packet.systemAddress);
        return;
    }
    // A client hears only from its server; anything else is not the game's connection.
    if (packet.systemAddress != m_ServerAddress)
        return;
    LogString("The server has disconnected from the client. Most likely the server has shut down.");
    // The message ID travels on as the reason, so a notified shutdown and a lost connection remain
    // distinguishable.
    ServerConnectionLost(id);
}

// Registers the player, grants its first view-ID batches, sends 129, replays the buffered calls
// and then raises the event. The 129 and the replay use the same reliable ordered channel 0, so
// the client has its IDs and its role before the first buffered call reaches it.
void NetworkManager::MsgNewConnection(const SystemAddress& relayedAddress)
{
    NetPacket& packet = *m_Packet;
    if (!IsServer())
    {
        NetworkError("Unhandled message %d from %s", 131, packet.systemAddress.ToString().c_str());
        return;
    }
    // One registration per connection: a repeated 131 would hand out another player ID and more batches.
    if (GetPlayer(packet.systemAddress) != nullptr)
    {
        NetworkError("Ignored a repeated initialization request from %s", packet.systemAddress.ToString().c_str());
        return;
    }
    // Player IDs count upwards and are not handed out again here when a player leaves, unlike init
    // indices, where the lowest free one is taken.
    const int playerID = ++m_HighestPlayerID;
    SInt32 version = 0;
    m_Stream.ReadSInt32(version);
    NetworkLog("Network protocol version %d connected", version);
    // The same stream held the request and now becomes the reply, so the version has to be read
    // before this reset.
    m_Stream.Reset();

    PlayerTable player;
    player.playerID = playerID;
    player.initIndex = AllocateInitIndex();
    player.guid = packet.guid.ToString();
    player.address = relayedAddress.IsUnassigned() ? packet.systemAddress : relayedAddress;
    player.relayed = !relayedAddress.IsUnassigned();
    m_Players.push_back(player);

    const int batchSize = m_NetworkViewIDAllocator.GetBatchSize();
    // Rounds the minimum up to whole batches. With a minimum of 100 and a batch size of 50 this
    // gives 99 / 50 + 1 = 2, and with 101 it gives 100 / 50 + 1 = 3. A minimum of zero or less
    // counts as 1 and still yields one batch. The batch size must not be zero.
    const UInt32 batches =
        UInt32((m_MinimumAllocatableViewIDs > 0 ? m_MinimumAllocatableViewIDs : 1) - 1) / UInt32(batchSize) + 1;
    // The order and widths of these fields must match the reads in MsgClientInit: version,
    // server's player ID, client's player ID, batch size, batch count, then one 32-bit index per
    // batch.
    m_Stream.WriteUInt8(129);
    m_Stream.WriteUInt32(kProtocolVersion);
    m_Stream.WriteSInt32(m_PlayerID);
    m_Stream.WriteSInt32(playerID);
    m_Stream.WriteSInt32(batchSize);
    m_Stream.WriteUInt32(batches);
    for (UInt32 i = 0; i < batches; ++i)
        m_Stream.WriteUInt32(m_NetworkViewIDAllocator.AllocateBatch(playerID));
    NetworkLog("Allocated %d batches of size %d for player %d", int(batches), batchSize, playerID);

    if (!m_Peer->Send(m_Stream, kHighPriority, kReliableOrdered, 0, packet.systemAddress, false))
        ErrorString("Failed to send initialization message to new client");
    else
        NetworkInfo("Sent initalization to player %d", playerID);

    SendRPCBuffer(player);
    SendToAll(kOnPlayerConnected, playerID);
}

void NetworkManager::MsgClientInit()
{
    NetPacket& packet = *m_Packet;
    // Only the server this client asked for may make it a client, and only once.
    if (m_PeerType != kDisconnected || packet.systemAddress != m_ServerAddress)
    {
        NetworkError("Unhandled message %d from %s", 129, packet.systemAddress.ToString().c_str());
        return;
    }
    m_Stream.SetData(packet.data.data(), packet.length);
    m_Stream.IgnoreBits(8);
    UInt32 version = 0, batchCount = 0;
    SInt32 serverPlayer = 0, ownPlayer = 0, batchSize = 0;
    m_Stream.ReadUInt32(version);
    m_Stream.ReadSInt32(serverPlayer);
    m_Stream.ReadSInt32(ownPlayer);
    m_Stream.ReadSInt32(batchSize);
    m_Stream.ReadUInt32(batchCount);
    // Counts are bounded by the bytes that follow them before anything is allocated for them.
    if (batchSize <= 0 || batchCount > kMaxBatchesPerMessage ||
        UInt64(batchCount) * 32 > m_Stream.GetNumberOfUnreadBits())
    {
        // Neither the player ID nor the allocator nor the player list has been touched yet, so a
        // refused message leaves the peer unconnected. Each index takes 32 bits: a count of 3
        // needs at least 96 unread bits to pass.
        NetworkError("Received a malformed initialization message from %s", packet.systemAddress.ToString().c_str());
        return;
    }
    m_PlayerID = ownPlayer;
    // The allocator is set up for this session before the loop feeds it, as clearing it afterwards
    // would throw the granted batches away.
    m_NetworkViewIDAllocator.Clear(batchSize, m_MinimumAllocatableViewIDs, serverPlayer, ownPlayer);
    for (UInt32 i = 0; i < batchCount; ++i)
    {
        UInt32 batch = 0;
        m_Stream.ReadUInt32(batch);
        m_NetworkViewIDAllocator.FeedAvailableBatchOnClient(batch);
    }

    PlayerTable server;
    server.playerID = serverPlayer;
    server.initIndex = 0;
    server.address = packet.systemAddress;
    m_Players.push_back(server);
    // Set once the IDs, batches and server entry are in place, and before the event, so a receiver
    // of kOnConnectedToServer already finds IsClient() true. It also makes a second 129 fail the
    // check at the top.
    m_PeerType = kClient;
    // Turns on sending for all 32 group bits.
    m_SendingEnabled = 0xFFFFFFFFu;
    SendToAll(kOnConnectedToServer);
    NetworkInfo("Set player ID to %d\n", m_PlayerID);
}

void NetworkManager::MsgRemoveRPCs()
{
    NetPacket& packet = *m_Packet;
    const int sender = GetPlayerID(packet.systemAddress);
    if (!IsServer() || sender < 0)
    {
        NetworkError("Unhandled message %d from %s", 130, packet.systemAddress.ToString().c_str());
        return;
    }
    m_Stream.SetData(packet.data.data(), packet.length);
    m_Stream.IgnoreBits(8);
    SInt32 playerID = 0;
    NetworkViewID viewID;
    UInt32 groupMask = 0;
    // Mirrors what RemoveRPCs writes on a client: player ID, view ID, group mask. All three must
    // be read before anything is removed.
    if (!m_Stream.ReadSInt32(playerID) || !viewID.Read(m_Stream) || !m_Stream.ReadUInt32(groupMask))
    {
        NetworkError("Received a malformed remove RPCs message from %s", packet.systemAddress.ToString().c_str());
        return;
    }
    // A client may remove only its own buffered calls, whatever player it names.
    if (playerID != sender)
        NetworkInfo("Remove RPCs request from player %d for player %d limited to its own calls", sender, playerID);
    // The sender's ID is known to be non-negative here, so a client cannot reach the -1 that
    // RemoveRPCs takes as any player. A null view ID still matches all of the sender's views.
    RemoveRPCs(sender, viewID, groupMask);
}
