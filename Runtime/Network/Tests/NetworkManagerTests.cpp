/*
 * Drives a server manager and a client manager in one process over real loopback sockets and
 * checks what scripts, the log and both managers' state show afterwards. Most of the tests connect
 * the two, act on one side, then pump both with UpdateUntil until the other side has caught up.
 * Others hand-build packets and pass them to DispatchPacket, which bypasses the network and allows
 * senders and contents a real peer would not produce. Connection messages from both managers land
 * in one shared list, so tests clear it between phases and compare its exact order.
 */
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetClock.h"
#include "Runtime/Network/StringCompressor.h"
#include "Runtime/Network/Tests/NetworkTestSupport.h"
#include "Testing/LogCapture.h"

namespace
{
using namespace networktest;

// Wraps raw bytes as if a peer had received them from the given sender. The bytes are copied, and
// bitSize is kept at eight times length; an empty vector gives a packet of length 0, which the
// dispatch table uses as a case of its own.
NetPacket Packet(std::vector<UInt8> bytes, const SystemAddress& sender)
{
    NetPacket packet;
    packet.data.assign(bytes.data(), bytes.data() + bytes.size());
    packet.length = UInt32(bytes.size());
    packet.bitSize = packet.length * 8;
    packet.systemAddress = sender;
    return packet;
}

// An address that belongs to neither manager. The expected log texts of the dispatch table spell
// out this address and port, so they must change together.
SystemAddress Somewhere()
{
    SystemAddress address;
    address.SetBinaryAddress("10.0.0.9");
    address.port = 4000;
    return address;
}

// Walks through one whole connection: server start, handshake, what each side knows of the other,
// and the first view IDs each side allocates.
TEST_F(NetworkManagerTest, ServerStartsAtOnceAndAClientBecomesPlayerOne)
{
    const int port = StartServer(32);
    EXPECT_TRUE(server->IsServer());
    // The peer is given two slots more than the connections asked for: 32 + 2 = 34.
    EXPECT_EQ(server->GetPeer().GetMaximumNumberOfPeers(), 34u);
    EXPECT_EQ(server->GetPlayerIDOfThisPeer(), 0);
    // No update has run yet, so this message must come from within InitializeServer itself.
    EXPECT_EQ(HeardMessages(), (std::vector<Heard>{{"OnServerInitialized", 0}}));
    HeardMessages().clear();

    ASSERT_EQ(client->ConnectToIP("127.0.0.1", port, 0, ""), kNoError);
    // Neither server nor client until the server's answer.
    EXPECT_EQ(client->GetPeerType(), kDisconnected);
    // Waits for both messages as well as the client state, because the server's and the client's
    // message are recorded in different managers' updates.
    ASSERT_TRUE(UpdateUntil([&] { return client->IsClient() && HeardMessages().size() == 2; }));
    EXPECT_EQ(ToText(HeardMessages()), "OnPlayerConnected(1) OnConnectedToServer(0) ");
    EXPECT_EQ(client->GetPlayerIDOfThisPeer(), 1);
    ASSERT_EQ(server->ConnectionCount(), 1);
    EXPECT_EQ(server->GetPlayers()[0].playerID, 1);
    EXPECT_EQ(server->GetPlayerIP(1), "127.0.0.1");
    // Both ends share the loopback interface, so the port the server sees is the very port the
    // client bound.
    EXPECT_EQ(server->GetPlayerPort(1), client->GetPlayerLocalPort());
    EXPECT_EQ(server->GetPlayerGUID(1), client->GetLocalGUID());
    // No player 7 exists; the lookup answers with the text "0" instead of failing.
    EXPECT_EQ(server->GetPlayerGUID(7), "0");
    EXPECT_EQ(client->GetPlayers()[0].playerID, 0);

    // The client holds two batches of 50 (ids 50..149); the server's own batch starts at 1.
    const NetworkViewID mine = client->AllocateViewID();
    EXPECT_EQ(mine.ToString(), "AllocatedID: 50");
    EXPECT_TRUE(client->IsViewIDMine(mine));
    // ID 50 lies in batch 50 / 50 = 1, which was granted to player 1, so the server can name the
    // owner of an ID that it did not allocate itself.
    EXPECT_EQ(server->GetViewIDOwner(mine), 1);
    EXPECT_EQ(server->AllocateViewID().ToString(), "AllocatedID: 1");
}

// A wrong password is refused with code 23 and leaves no connection behind; the same client can
// then retry with the right one without any reset.
TEST_F(NetworkManagerTest, PasswordsAreCheckedWithoutTravellingInClear)
{
    server->AssignIncomingPassword("open sesame");
    const int port = StartServer();
    EXPECT_TRUE(server->HasIncomingPassword());
    HeardMessages().clear();
    // Captures across both attempts, so the search at the end also covers the successful one.
    LogCapture log;
    ASSERT_EQ(client->ConnectToIP("127.0.0.1", port, 0, "guess"), kNoError);
    ASSERT_TRUE(UpdateUntil([&] { return !HeardMessages().empty(); }));
    EXPECT_EQ(ToText(HeardMessages()), "OnFailedToConnect(23) ");
    EXPECT_TRUE(log.Holds("The remote system is using a password and has refused our connection because we did not "
                          "set the correct password.",
                          "Runtime/Network/NetworkManager_Dispatch"));
    EXPECT_EQ(server->ConnectionCount(), 0);

    HeardMessages().clear();
    ASSERT_EQ(client->ConnectToIP("127.0.0.1", port, 0, "open sesame"), kNoError);
    ASSERT_TRUE(UpdateUntil([&] { return client->IsClient(); }));
    EXPECT_EQ(log.Text().find("open sesame"), std::string::npos);
}

// Security has to be requested before the server starts. Once it is running, the same call just
// logs an error, and the security already set stays usable for a client to connect.
TEST_F(NetworkManagerTest, SecurityIsSetBeforeTheServerStartsAndOnlyThen)
{
    server->InitializeSecurity();
    const int port = StartServer();
    EXPECT_TRUE(server->GetPeer().IsSecure());
    LogCapture log;
    server->InitializeSecurity();
    EXPECT_TRUE(
        log.Holds("You may not be connected when initializing security layer.", "Runtime/Network/NetworkManager"));
    ASSERT_EQ(client->ConnectToIP("127.0.0.1", port, 0, ""), kNoError);
    ASSERT_TRUE(UpdateUntil([&] { return client->IsClient() && server->ConnectionCount() == 1; }));
    // A full reset turns it off again.
    server->Disconnect(0, true);
    EXPECT_FALSE(server->GetPeer().IsSecure());
}

// Covers a disconnect with no connection, one begun by the client and one begun by the server. The
// number in the messages is 19 for the two manager-side notices, while OnPlayerDisconnected
// carries the player ID.
TEST_F(NetworkManagerTest, DisconnectNotifiesBothSidesOnlyWhenConnected)
{
    client->Disconnect(0);
    EXPECT_TRUE(HeardMessages().empty());
    Connect();
    client->Disconnect(200);
    // The client's own notice is recorded before any update runs; the server's
    // OnPlayerDisconnected needs the updates that follow.
    EXPECT_EQ(ToText(HeardMessages()), "OnDisconnectedFromServer(19) ");
    EXPECT_EQ(client->GetPeerType(), kDisconnected);
    EXPECT_EQ(client->GetPlayerIDOfThisPeer(), -1);
    EXPECT_EQ(client->ConnectionCount(), 0);
    ASSERT_TRUE(UpdateUntil([&] { return server->ConnectionCount() == 0; }));
    EXPECT_EQ(ToText(HeardMessages()), "OnDisconnectedFromServer(19) OnPlayerDisconnected(1) ");

    // The server going away reaches a connected client as the same message.
    HeardMessages().clear();
    // The server kept running after its player left, so the same port accepts the client again.
    ASSERT_EQ(client->ConnectToIP("127.0.0.1", server->GetPlayerLocalPort(), 0, ""), kNoError);
    ASSERT_TRUE(UpdateUntil([&] { return client->IsClient(); }));
    HeardMessages().clear();
    server->Disconnect(200);
    ASSERT_TRUE(UpdateUntil([&] { return HeardMessages().size() == 2; }));
    // The list does not say who heard a message: the two equal entries are one from each manager.
    EXPECT_EQ(ToText(HeardMessages()), "OnDisconnectedFromServer(19) OnDisconnectedFromServer(19) ");
    EXPECT_EQ(client->GetPeerType(), kDisconnected);
}

// Calls that name a player who is not connected log an error and change nothing else, while
// settings for player 1 act on single bits of a 32-bit group mask.
TEST_F(NetworkManagerTest, PlayerSettingsAndUnknownPlayers)
{
    Connect();
    LogCapture log;
    server->SetSendingEnabled(9, 2, false);
    EXPECT_TRUE(
        log.Holds("SetSendingEnabled failed because the player is not connected.", "Runtime/Network/NetworkManager"));
    server->SetReceivingEnabled(9, 2, false);
    EXPECT_TRUE(
        log.Holds("SetReceivingEnabled failed because the player is not connected.", "Runtime/Network/NetworkManager"));
    server->CloseConnection(9, true);
    EXPECT_TRUE(
        log.Holds("Couldn't close connection because the player is not connected.", "Runtime/Network/NetworkManager"));

    server->SetSendingEnabled(1, 34, false); // group 34 is bit 2
    // All groups start enabled, so clearing bit 2 leaves 0xFFFFFFFB. Bit 3 of the same mask must
    // still read as enabled.
    EXPECT_EQ(server->GetPlayers()[0].sendPermission, ~(1u << 2));
    const SystemAddress clientAddress = server->GetPlayerAddress(1);
    EXPECT_FALSE(server->IsSendingEnabledForPlayer(clientAddress, 2));
    EXPECT_TRUE(server->IsSendingEnabledForPlayer(clientAddress, 3));
    // The switch for all players is asked through its own query; group 4 next to it must stay on.
    server->SetGroupSendingForAll(5, false);
    EXPECT_FALSE(server->IsGroupSendingEnabled(5));
    EXPECT_TRUE(server->IsGroupSendingEnabled(4));

    server->AssignMaxConnections(-1);
    // One client is connected at this point, and -1 results in a maximum of 1.
    EXPECT_EQ(server->GetMaxConnections(), 1);
    // A loopback round trip can measure as zero, so zero is accepted; -1 is the answer for an
    // unknown player.
    EXPECT_GE(server->GetLastPing(1), 0);
    EXPECT_EQ(server->GetLastPing(9), -1);
}

// Feeds packets from an unrelated address straight into a manager. Each must end in its expected
// log text, and none may disturb the live connection between the two managers.
TEST_F(NetworkManagerTest, DispatchOfMalformedAndUnexpectedMessages)
{
    Connect();
    const SystemAddress stranger = Somewhere();
    struct Case
    {
        const char* what;
        // The same message can be valid for one role and not for the other, so each case names the
        // manager that gets it.
        NetworkManager* receiver;
        std::vector<UInt8> bytes;
        // Searched for as a substring, so surrounding log text does not matter.
        std::string expected;
    } cases[] = {
        {"timestamp, then a state update",
         server,
         {27, 0, 0, 0, 0, 0, 0, 0, 1, 127, 0x41, 0x40},
         "Received state update for view id' AllocatedID: 5' but the NetworkView doesn't exist"},
        {"a bare 9-byte timestamp", server, {27, 0, 0, 0, 0, 0, 0, 0, 1}, "Unhandled message 27 from 10.0.0.9:4000"},
        {"132 is the proxy's", server, {132}, "Unhandled message 132 from 10.0.0.9:4000"},
        {"133 is the proxy's", server, {133, 1}, "Unhandled message 133 from 10.0.0.9:4000"},
        {"134 is the proxy's", server, {134}, "Unhandled message 134 from 10.0.0.9:4000"},
        {"an empty packet", server, {}, "Unhandled message 0 from 10.0.0.9:4000"},
        {"129 from someone other than the server",
         client,
         {129, 0, 0, 0, 1},
         "Unhandled message 129 from 10.0.0.9:4000"},
        {"131 at a client", client, {131, 0, 0, 0, 1}, "Unhandled message 131 from 10.0.0.9:4000"},
        {"130 from a stranger",
         server,
         {130, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         "Unhandled message 130 from 10.0.0.9:4000"},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case keeps a text logged by an earlier one from satisfying a
        // later one.
        LogCapture log;
        NetPacket packet = Packet(c.bytes, stranger);
        c.receiver->DispatchPacket(packet);
        EXPECT_NE(log.Text().find(c.expected), std::string::npos) << c.what << ": " << log.Text();
    }
    EXPECT_TRUE(client->IsClient());
    EXPECT_EQ(server->ConnectionCount(), 1);
}

// Plays the server by hand: a malformed answer is rejected, a good one is accepted, and a second
// good one is ignored.
TEST_F(NetworkManagerTest, AClientTakesTheServersAnswerOnlyOnceAndWithinItsBounds)
{
    const int port = StartServer();
    ASSERT_EQ(client->ConnectToIP("127.0.0.1", port, 0, ""), kNoError);
    // The server's peer does its network work but its manager never sees the request: the answers come from here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends as soon as the client's peer has reached the server and knows its address, which the
    // forged answers need as their sender. The deadline keeps a failed connection from hanging the
    // test; the assertion after the loop reports it.
    while (client->GetServerAddress().IsUnassigned() && std::chrono::steady_clock::now() < deadline)
    {
        // Draining the peer directly takes the client's request away before the server's manager
        // could answer it. A received packet belongs to the caller and has to be given back.
        while (NetPacket* dropped = server->GetPeer().Receive())
            server->GetPeer().DeallocatePacket(dropped);
        client->NetworkUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const SystemAddress serverAddress = client->GetServerAddress();
    ASSERT_FALSE(serverAddress.IsUnassigned());
    LogCapture log;
    // Version, server 0, player 1, batch size 50, a batch count far beyond the bytes that follow.
    NetPacket huge = Packet({129, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1},
                            serverAddress);
    client->DispatchPacket(huge);
    EXPECT_NE(log.Text().find("Received a malformed initialization message from"), std::string::npos);
    EXPECT_EQ(client->GetPeerType(), kDisconnected);

    // One batch with index 3: its first ID is 3 * 50 = 150, which the allocation below confirms.
    // That this answer works also shows that the malformed one left the client still waiting.
    NetPacket answer =
        Packet({129, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 50, 0, 0, 0, 1, 0, 0, 0, 3}, serverAddress);
    client->DispatchPacket(answer);
    EXPECT_TRUE(client->IsClient());
    EXPECT_EQ(client->AllocateViewID().ToString(), "AllocatedID: 150");
    // Well formed, but it names player 9 and no batches. Had it been applied, the player ID would
    // change from 1.
    NetPacket again = Packet({129, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 50, 0, 0, 0, 0}, serverAddress);
    client->DispatchPacket(again);
    EXPECT_EQ(client->GetPlayerIDOfThisPeer(), 1);
    EXPECT_EQ(client->ConnectionCount(), 1);
}

// Checks how player, view and group mask combine when calls are removed: an entry goes only if all
// three match. Player -1 and a default view ID match everything.
TEST_F(NetworkManagerTest, RemovingBufferedCalls)
{
    StartServer();
    auto fill = [&]
    {
        // Empties the buffer first, so each case starts from the same five entries whatever the
        // previous one left.
        server->RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu);
        BitStream stream;
        NetworkViewID view;
        view.SetAllocatedID(60);
        const struct
        {
            int player, group;
        } entries[] = {{3, 2}, {3, 1}, {4, 2}, {0, 2}};
        for (const auto& e : entries)
            server->AddRPCToBuffer("F", e.player, view, e.group, stream);
        // Differs from the first F entry by having no view, which separates filtering by view from
        // filtering by player.
        server->AddRPCToBuffer("G", 3, NetworkViewID(), 2, stream);
    };
    // Renders each entry as name, sender, slash, group, in buffer order; "F3/1" is call F from
    // player 3 in group 1. Comparing the text also checks that removal keeps the order.
    auto left = [&]
    {
        std::string text;
        for (const BufferedRPC& entry : server->GetRPCBuffer())
            text += std::string(entry.name.c_str()) + std::to_string(entry.actualSender) + "/" +
                    std::to_string(entry.group) + " ";
        return text;
    };
    NetworkViewID view60, view61;
    view60.SetAllocatedID(60);
    view61.SetAllocatedID(61);
    struct Case
    {
        int player;
        NetworkViewID view;
        UInt32 mask;
        // For player 3 and mask 1 << 2, F3/2 and G3/2 go while F3/1 stays because its group is bit
        // 1. View 61 and player 4 in group 1 match no entry, so all five remain.
        std::string expected;
    } cases[] = {
        {-1, NetworkViewID(), 0xFFFFFFFFu, ""},
        {3, NetworkViewID(), 1u << 2, "F3/1 F4/2 F0/2 "},
        {-1, view60, 1u << 2, "F3/1 G3/2 "},
        {-1, view61, 0xFFFFFFFFu, "F3/2 F3/1 F4/2 F0/2 G3/2 "},
        {4, NetworkViewID(), 1u << 1, "F3/2 F3/1 F4/2 F0/2 G3/2 "},
    };
    for (const Case& c : cases)
    {
        fill();
        server->RemoveRPCs(c.player, c.view, c.mask);
        EXPECT_EQ(left(), c.expected) << c.player << " " << c.view.ToString() << " " << c.mask;
    }
}

// The server narrows a client's removal request to the calls that client sent, even when the
// request names all players.
TEST_F(NetworkManagerTest, AClientRemovesOnlyItsOwnBufferedCalls)
{
    Connect();
    BitStream stream;
    // Sender 1 is the connected client and sender 0 the server, so exactly one of the two entries
    // may go.
    server->AddRPCToBuffer("Mine", 1, NetworkViewID(), 0, stream);
    server->AddRPCToBuffer("Servers", 0, NetworkViewID(), 0, stream);
    // Asks for every player's calls; the local buffer of a client stays as it is.
    client->RemoveRPCs(-1, NetworkViewID(), 0xFFFFFFFFu);
    ASSERT_TRUE(UpdateUntil([&] { return server->GetRPCBuffer().size() == 1; }));
    EXPECT_EQ(server->GetRPCBuffer().front().name, "Servers");
}

// Calls buffered before anyone connects are replayed to a client when it joins.
TEST_F(NetworkManagerTest, BufferedCallsReachALateJoinerInOrder)
{
    const int port = StartServer();
    struct Recorded
    {
        std::vector<std::string> names;
    } recorded;
    // The handlers are registered before connecting, since the replay comes with the join. The
    // lambda captures nothing and gets the recorder through userData, so the recorder must outlive
    // the updates below.
    client->GetPeer().RegisterRPC(
        "First", [](RPCParameters* p) { static_cast<Recorded*>(p->userData)->names.push_back(p->functionName); },
        &recorded);
    client->GetPeer().RegisterRPC(
        "Second", [](RPCParameters* p) { static_cast<Recorded*>(p->userData)->names.push_back(p->functionName); },
        &recorded);
    BitStream stream;
    stream.WriteUInt32(7);
    // The first call has the higher group number, so a replay sorted by group would arrive the
    // other way round.
    server->AddRPCToBuffer("First", 0, NetworkViewID(), 3, stream);
    server->AddRPCToBuffer("Second", 0, NetworkViewID(), 0, stream);
    ASSERT_EQ(client->ConnectToIP("127.0.0.1", port, 0, ""), kNoError);
    ASSERT_TRUE(UpdateUntil([&] { return recorded.names.size() == 2; }));
    EXPECT_EQ(recorded.names, (std::vector<std::string>{"First", "Second"}));
}

// A client may ask for more view ID batches but the server stops at kMaxBatchesPerPlayer, and a
// client accepts batches from its server alone.
TEST_F(NetworkManagerTest, BatchGrantsArePerPlayerAndCapped)
{
    Connect();
    NetworkViewIDAllocator& allocator = server->GetViewIDAllocator();
    ASSERT_EQ(allocator.CountBatchesOwnedBy(1), 2u);
    BitStream empty;
    const SystemAddress serverAddress = client->GetServerAddress();
    // Two batches are already held, so only kMaxBatchesPerPlayer - 2 of these requests can be
    // granted and seven exceed the cap; the wait below settles for five refusals.
    for (UInt32 i = 0; i < NetworkManager::kMaxBatchesPerPlayer + 5; ++i)
        ASSERT_TRUE(client->GetPeer().RPC("__RPCRequestViewIDBatch", empty, kHighPriority, kReliableOrdered, 0,
                                          serverAddress, false, nullptr));
    LogCapture log;
    // Counts how often the refusal text occurs in the log so far by searching on from just past
    // each hit.
    auto refusals = [&]
    {
        const std::string text = log.Text();
        int count = 0;
        for (size_t at = text.find("Refused a view ID batch to player 1"); at != std::string::npos;
             at = text.find("Refused a view ID batch to player 1", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(UpdateUntil([&] { return refusals() >= 5; }));
    EXPECT_EQ(allocator.CountBatchesOwnedBy(1), NetworkManager::kMaxBatchesPerPlayer);

    // A batch offered by anyone but the server is refused.
    BitStream call;
    // Builds the call by hand: message ID, compressed function name (23 is its length), then the
    // payload that offers batch 900.
    call.WriteUInt8(kIDRPC);
    EncodeString("__RPCReceiveViewIDBatch", 23, kStringCompressorLimit, call);
    call.WriteUInt32(32);
    call.WriteUInt32(900);
    NetPacket offer =
        Packet(std::vector<UInt8>(call.GetData(), call.GetData() + call.GetNumberOfBytesUsed()), Somewhere());
    client->DispatchPacket(offer);
    EXPECT_NE(log.Text().find("Failed receiving RPC batch index"), std::string::npos);
    NetworkViewID offered;
    // The first ID batch 900 would cover, 900 * 50 = 45000, must not have become the client's.
    offered.SetAllocatedID(900 * 50);
    EXPECT_FALSE(client->IsViewIDMine(offered));
}

// Tries several addresses at once: an empty list fails immediately, silence ends in a failure
// message, and a server that answers gets the connection.
TEST_F(NetworkManagerTest, ConnectingToSeveralAddressesFollowsTheFirstPongOrGivesUp)
{
    EngineVector<EngineString> none;
    EXPECT_EQ(client->ConnectToIPs(none, 1, 0, ""), kEmptyConnectTarget);

    // The override reads this variable, so the test moves the network clock by changing it.
    // UpdateUntil measures with steady_clock and keeps its own limit regardless.
    UInt64 now = 1000;
    ScopedNetClockOverride clock(&now);
    UInt16 closedPort = 0;
    {
        // Binds to a free port and releases it at the end of the scope, which yields a port where
        // nothing should answer.
        NetPeer closed;
        ASSERT_TRUE(closed.Startup(1, 0, 1));
        closedPort = closed.GetBoundPort();
    }
    EngineVector<EngineString> two;
    two.push_back(EngineString("127.0.0.1"));
    two.push_back(EngineString("127.0.0.3"));
    EXPECT_EQ(client->ConnectToIPs(two, closedPort, 0, ""), kNoError);
    client->NetworkUpdate();
    // At exactly 5000 past the start the client still waits; one more unit, at 6001, makes it give
    // up with -5. The limit is therefore exclusive.
    now += 5000;
    client->NetworkUpdate();
    EXPECT_TRUE(HeardMessages().empty());
    now += 1;
    client->NetworkUpdate();
    EXPECT_EQ(ToText(HeardMessages()), "OnFailedToConnect(-5) ");

    HeardMessages().clear();
    const int port = StartServer();
    HeardMessages().clear();
    client->Disconnect(0);
    EXPECT_EQ(client->ConnectToIPs(two, port, 0, ""), kNoError);
    ASSERT_TRUE(UpdateUntil([&] { return client->IsClient(); }));
}
} // namespace
