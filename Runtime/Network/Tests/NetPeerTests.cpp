/*
 * Runs real peers against each other over the loopback address and checks connecting, refusals,
 * ordering, timestamps, remote calls, pings and closing. The fixture starts a server and a client,
 * and its Connect helper brings them together and takes the event each side gets, so that the next
 * packet a test reads belongs to its own traffic. LoopbackPeers hands packets out in the order
 * they came in, so an event left unread would turn up in place of the packet a later step expects.
 */
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetClock.h"
#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/Tests/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct ServerAndClient : ::testing::Test
{
    // The pump keeps plain pointers to these two, so it is declared after them and destroyed
    // before them.
    NetPeer server, client;
    LoopbackPeers peers;

    void SetUp() override
    {
        ASSERT_TRUE(server.Startup(4, 0, 1));
        server.SetMaximumIncomingConnections(2);
        ASSERT_TRUE(client.Startup(2, 0, 1));
        peers.Add(server);
        peers.Add(client);
    }
    // No test fixes the server's port; the bound one is read back, which works only after Startup.
    SystemAddress ServerAddress() const { return LoopbackAddress(server.GetBoundPort()); }

    // Takes exactly one event from each side. A failed ASSERT leaves this helper but not the test
    // that called it.
    void Connect(const char* password = "")
    {
        // True means that the attempt has started; whether it succeeded arrives later as a packet.
        ASSERT_TRUE(
            client.Connect("127.0.0.1", server.GetBoundPort(), password, UInt32(std::strlen(password)), 12, 500));
        auto accepted = peers.Next(client);
        ASSERT_TRUE(accepted);
        ASSERT_EQ(accepted->id, kIDConnectionRequestAccepted);
        auto incoming = peers.Next(server);
        ASSERT_TRUE(incoming);
        ASSERT_EQ(incoming->id, kIDNewIncomingConnection);
    }
};

TEST_F(ServerAndClient, ConnectReportsBothSidesWithAddressesAndGuids)
{
    // The length leaves out the terminating zero; "secret" has 6 bytes.
    server.SetIncomingPassword("secret", 6);
    ASSERT_TRUE(client.Connect("127.0.0.1", server.GetBoundPort(), "secret", 6, 12, 500));
    auto accepted = peers.Next(client);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->id, kIDConnectionRequestAccepted);
    EXPECT_EQ(accepted->sender, ServerAddress());
    // The GUID delivered with the event has to be the one the other peer reports for itself, here
    // and in the lookup by address below.
    EXPECT_EQ(accepted->guid, server.GetMyGUID());
    auto incoming = peers.Next(server);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->id, kIDNewIncomingConnection);
    EXPECT_EQ(incoming->sender, LoopbackAddress(client.GetBoundPort()));
    EXPECT_EQ(server.GetGuidFromSystemAddress(incoming->sender), client.GetMyGUID());
    // The external ID is the client's own address as the server sees it, so it must match the
    // sender of the server's event.
    EXPECT_EQ(client.GetExternalID(ServerAddress()), incoming->sender);
    EXPECT_EQ(server.GetConnectionCount(), 1u);
    EXPECT_GE(client.GetLastPing(ServerAddress()), 0);
    // Nobody is connected at port 1, and an address without a connection answers -1 rather than a
    // time.
    EXPECT_EQ(client.GetLastPing(LoopbackAddress(1)), -1);
    EXPECT_NE(server.GetMyGUID().ToString(), client.GetMyGUID().ToString());
}

TEST_F(ServerAndClient, RefusalsArriveAsTheirEvents)
{
    struct Case
    {
        const char* what;
        const char* serverPassword;
        const char* clientPassword;
        UInt32 maxIncoming;
        UInt8 expected;
    } cases[] = {
        {"wrong password", "secret", "guess", 2, kIDInvalidPassword},
        {"password where none is set", "", "secret", 2, kIDInvalidPassword},
        {"missing password", "secret", "", 2, kIDInvalidPassword},
        {"no free incoming connection", "", "", 0, kIDNoFreeIncomingConnections},
    };
    for (const Case& c : cases)
    {
        // One server lives through all the cases, so both its settings are made anew in each turn.
        server.SetIncomingPassword(c.serverPassword, UInt32(std::strlen(c.serverPassword)));
        server.SetMaximumIncomingConnections(c.maxIncoming);
        ASSERT_TRUE(client.Connect("127.0.0.1", server.GetBoundPort(), c.clientPassword,
                                   UInt32(std::strlen(c.clientPassword)), 12, 500))
            << c.what;
        // The refusal is no failure of Connect, which answered true; it comes as the client's next
        // packet.
        auto refused = peers.Next(client);
        ASSERT_TRUE(refused) << c.what;
        EXPECT_EQ(refused->id, c.expected) << c.what;
        // The server never reports the refused system, and the connection goes away on both sides.
        EXPECT_TRUE(
            peers.PumpUntil([&] { return client.GetConnectionCount() == 0 && server.GetConnectionCount() == 0; }));
        client.CloseConnection(ServerAddress(), false, 0, kLowPriority);
    }
}

TEST_F(ServerAndClient, ConnectingTwiceReportsAlreadyConnected)
{
    Connect();
    // The second attempt is accepted by the call as well, and the answer comes as an event.
    ASSERT_TRUE(client.Connect("127.0.0.1", server.GetBoundPort(), "", 0, 12, 500));
    auto again = peers.Next(client);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, kIDAlreadyConnected);
}

TEST_F(ServerAndClient, ReliableOrderedPacketsArriveInOrderAndBroadcastSkipsTheTarget)
{
    Connect();
    for (UInt8 i = 0; i < 50; ++i)
    {
        // The first byte is the packet's ID and the second its number, so a lost, repeated or
        // swapped packet shows up in the comparison below.
        const UInt8 data[2] = {200, i};
        ASSERT_TRUE(client.Send(data, 2, kHighPriority, kReliableOrdered, 3, ServerAddress(), false));
    }
    for (UInt8 i = 0; i < 50; ++i)
    {
        auto packet = peers.Next(server);
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->data, (std::vector<UInt8>{200, i}));
    }
    const UInt8 one = 201;
    const SystemAddress clientAddress = LoopbackAddress(client.GetBoundPort());
    // Broadcast to all but the client reaches nobody; to all but nobody reaches the client.
    EXPECT_TRUE(server.Send(&one, 1, kHighPriority, kReliableOrdered, 0, clientAddress, true));
    EXPECT_TRUE(server.Send(&one, 1, kHighPriority, kReliableOrdered, 0, kUnassignedSystemAddress, true));
    auto broadcast = peers.Next(client);
    ASSERT_TRUE(broadcast);
    EXPECT_EQ(broadcast->id, 201);
    // A send to a single address fails when no connection has that address.
    EXPECT_FALSE(server.Send(&one, 1, kHighPriority, kReliableOrdered, 0, LoopbackAddress(1), false));
    // Channels count from 0, so kNetOrderingChannels is the first number out of range.
    EXPECT_FALSE(server.Send(&one, 1, kHighPriority, kReliableOrdered, kNetOrderingChannels, clientAddress, false));
}

TEST_F(ServerAndClient, TimestampsArriveInTheReceiversClock)
{
    // The clock reads this variable through the pointer and stands still at 100000. The override
    // comes before Connect, so the handshake already runs on it.
    UInt64 now = 100000;
    ScopedNetClockOverride clock(&now);
    Connect();
    BitStream stream;
    stream.WriteUInt8(kIDTimestamp);
    // Marks a moment 250 before the send, 99750, so the check cannot pass by finding the time of
    // sending or of arrival.
    stream.WriteUInt64(now - 250);
    // A message that carries a time has its own ID behind the timestamp: byte 0 is kIDTimestamp,
    // bytes 1 to 8 are the time and byte 9 is the real ID.
    stream.WriteUInt8(127);
    ASSERT_TRUE(client.Send(stream, kHighPriority, kReliableOrdered, 0, ServerAddress(), false));
    auto packet = peers.Next(server);
    ASSERT_TRUE(packet);
    BitStream read(packet->data.data(), UInt32(packet->data.size()));
    UInt8 id = 0;
    UInt64 time = 0;
    ASSERT_TRUE(read.ReadUInt8(id) && read.ReadUInt64(time));
    // One clock in the process: no offset between the two peers.
    EXPECT_EQ(time, now - 250);
}

// Holds copies of what the callback was given, so that the test can compare them after the call
// has returned.
struct RecordedCall
{
    std::string name;
    std::vector<UInt8> input;
    UInt32 bits = 0;
    UInt64 timestamp = 0;
    SystemAddress sender;
    int calls = 0;
};

void RecordCall(RPCParameters* parameters)
{
    // The user data is the pointer handed to RegisterRPC, which has to outlive the calls made
    // through it.
    RecordedCall& call = *static_cast<RecordedCall*>(parameters->userData);
    call.name = parameters->functionName;
    call.bits = parameters->numberOfBitsOfData;
    // Rounds the bits up to whole bytes: 33 bits give (33 + 7) / 8 = 5.
    call.input.assign(parameters->input, parameters->input + (call.bits + 7) / 8);
    call.timestamp = parameters->remoteTimestamp;
    call.sender = parameters->sender;
    ++call.calls;
}

TEST_F(ServerAndClient, RemoteCallsCarryNameBitsAndTimestamp)
{
    UInt64 now = 5000; // a still clock: the handshake measures no offset between the two peers
    ScopedNetClockOverride clock(&now);
    Connect();
    RecordedCall call;
    server.RegisterRPC("Greet", &RecordCall, &call);
    BitStream parameters;
    parameters.WriteUInt32(5);
    parameters.Write1(); // 33 bits: the call keeps the exact count
    // Passing a time puts the timestamp header in front of the call; the second call passes none
    // and starts with kIDRPC directly.
    const UInt64 time = NetPeer::GetTime();
    ASSERT_TRUE(client.RPC("Greet", parameters, kHighPriority, kReliableOrdered, 0, ServerAddress(), false, &time));
    ASSERT_TRUE(client.RPC("Unknown", parameters, kHighPriority, kReliableOrdered, 0, ServerAddress(), false, nullptr));

    auto packet = peers.Next(server);
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->id, kIDTimestamp);
    // The header takes 1 + 8 bytes, so the call's ID is at index 9 and the packet needs at least
    // 10.
    ASSERT_GT(packet->data.size(), 9u);
    EXPECT_EQ(packet->data[9], kIDRPC);
    // Receiving a call does not run it. It stays a plain packet until HandleRPCPacket gets it,
    // which is why the counter stands at 1 after this.
    EXPECT_EQ(server.HandleRPCPacket(packet->data.data(), UInt32(packet->data.size()), packet->sender), "");
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.name, "Greet");
    EXPECT_EQ(call.bits, 33u);
    // The number 5 in network order, then the single bit at the top of a fifth byte.
    EXPECT_EQ(call.input, (std::vector<UInt8>{0, 0, 0, 5, 0x80}));
    EXPECT_EQ(call.timestamp, time);
    EXPECT_EQ(call.sender, LoopbackAddress(client.GetBoundPort()));

    auto unknown = peers.Next(server);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->id, kIDRPC);
    // An unknown name is answered with an error text that contains it.
    EXPECT_EQ(server.HandleRPCPacket(unknown->data.data(), UInt32(unknown->data.size()), unknown->sender),
              "Remote call 'Unknown' is not registered");
    // Cut anywhere, a call packet is refused without running anything.
    for (size_t cut = 0; cut < packet->data.size(); ++cut)
        EXPECT_NE(server.HandleRPCPacket(packet->data.data(), UInt32(cut), packet->sender), "") << cut;
    // "Greet" is still registered, so a cut packet that got through would have raised the counter.
    EXPECT_EQ(call.calls, 1);
}

// A call can be sent under a relay ID, which then comes first in the packet. With 134 the address
// of the relay target follows it and then the call; with 133 the call follows at once.
TEST_F(ServerAndClient, RelayedCallsStartWithTheRelayHeader)
{
    Connect();
    BitStream parameters;
    SystemAddress relayTarget;
    relayTarget.SetBinaryAddress("10.1.2.3");
    relayTarget.port = 7;
    ASSERT_TRUE(client.RPC("F", parameters, kHighPriority, kReliableOrdered, 0, ServerAddress(), false, nullptr, 134,
                           relayTarget));
    ASSERT_TRUE(client.RPC("F", parameters, kHighPriority, kReliableOrdered, 0, ServerAddress(), false, nullptr, 133));
    // Both calls were sent reliably and in order on channel 0, so they arrive in the order they
    // were sent.
    auto to134 = peers.Next(server);
    auto to133 = peers.Next(server);
    ASSERT_TRUE(to134 && to133);
    // One byte of ID, six of address and the call's own ID at index 7 make at least 8.
    ASSERT_GE(to134->data.size(), 8u);
    EXPECT_EQ(to134->data[0], 134);
    // Skips the relay ID and covers just the address: four bytes of IP address and two of port.
    BitStream header(to134->data.data() + 1, 6);
    SystemAddress read;
    ASSERT_TRUE(read.Read(header));
    EXPECT_EQ(read, relayTarget);
    EXPECT_EQ(to134->data[7], kIDRPC);
    EXPECT_EQ(to133->data[0], 133);
    EXPECT_EQ(to133->data[1], kIDRPC);
}

TEST_F(ServerAndClient, UnconnectedPingIsAnsweredWithAPong)
{
    // Connect is not called here: a ping needs no connection, and the last check makes sure that
    // answering it opens none.
    ASSERT_TRUE(client.Ping("127.0.0.1", server.GetBoundPort()));
    auto pong = peers.Next(client);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->id, kIDPong);
    EXPECT_EQ(pong->sender, ServerAddress());
    EXPECT_EQ(pong->data.size(), 9u);
    EXPECT_EQ(server.GetConnectionCount(), 0u);
}

TEST_F(ServerAndClient, ClosingWithNotificationReportsDisconnection)
{
    Connect();
    // The true asks for a notice to the other side, which is the event the server reads next.
    client.CloseConnection(ServerAddress(), true, 0, kLowPriority);
    auto gone = peers.Next(server);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->id, kIDDisconnectionNotification);
    EXPECT_EQ(gone->sender, LoopbackAddress(client.GetBoundPort()));
    EXPECT_EQ(server.GetConnectionCount(), 0u);

    // A shut-down server notifies its clients too.
    Connect();
    // Connecting the same pair again works because the close above removed the first connection on
    // the server. This time the notice goes the other way.
    server.Shutdown(0);
    auto shutDown = peers.Next(client);
    ASSERT_TRUE(shutDown);
    EXPECT_EQ(shutDown->id, kIDDisconnectionNotification);
    EXPECT_FALSE(server.IsActive());
}

TEST(NetPeer, TheAcceptingSideChoosesSecurityAndPacketsStillArrive)
{
    // The server's setting decides in each case, and the client has to be able to follow it
    // whatever its own says.
    struct Case
    {
        const char* what;
        bool serverSecure, clientSecure;
    } cases[] = {
        {"both secure", true, true},
        {"only the server secure: the client follows", true, false},
        {"only the client secure: the server's choice holds", false, true},
    };
    for (const Case& c : cases)
    {
        // Each case needs new peers, because InitializeSecurity is refused once a peer has
        // started.
        NetPeer server, client;
        EXPECT_TRUE(server.InitializeSecurity(c.serverSecure));
        EXPECT_TRUE(client.InitializeSecurity(c.clientSecure));
        ASSERT_TRUE(server.Startup(2, 0, 1));
        EXPECT_FALSE(server.InitializeSecurity(false)) << "refused while active";
        server.SetMaximumIncomingConnections(1);
        // A password is set as well, so the handshake also has to carry it correctly under each
        // setting.
        server.SetIncomingPassword("pw", 2);
        ASSERT_TRUE(client.Startup(1, 0, 1));
        LoopbackPeers peers;
        peers.Add(server);
        peers.Add(client);
        ASSERT_TRUE(client.Connect("127.0.0.1", server.GetBoundPort(), "pw", 2, 12, 500));
        auto heard = peers.Next(client);
        ASSERT_TRUE(heard) << c.what;
        ASSERT_EQ(heard->id, kIDConnectionRequestAccepted) << c.what;
        auto incoming = peers.Next(server);
        ASSERT_TRUE(incoming);
        EXPECT_EQ(incoming->id, kIDNewIncomingConnection);
        // Both directions, several packets: each has its own key and counter.
        for (UInt8 i = 0; i < 3; ++i)
        {
            const UInt8 data[4] = {200, i, 2, 3};
            // The addresses come from the two connection events, so the replies go to exactly the
            // systems that were reported.
            ASSERT_TRUE(client.Send(data, 4, kHighPriority, kReliableOrdered, 0, heard->sender, false));
            ASSERT_TRUE(server.Send(data, 4, kHighPriority, kReliableOrdered, 0, incoming->sender, false));
        }
        for (UInt8 i = 0; i < 3; ++i)
        {
            // Waiting on one peer also pumps the other, whose packets stay in a queue of their
            // own, so the order of these two reads does not matter.
            auto atServer = peers.Next(server);
            auto atClient = peers.Next(client);
            ASSERT_TRUE(atServer && atClient);
            EXPECT_EQ(atServer->data, (std::vector<UInt8>{200, i, 2, 3}));
            EXPECT_EQ(atClient->data, (std::vector<UInt8>{200, i, 2, 3}));
        }
    }
}

TEST(NetPeer, ConnectAttemptToNobodyFails)
{
    UInt16 port = 0;
    {
        // Leaving the block destroys this peer and releases its port, so nobody answers there when
        // the client tries it.
        NetPeer closed; // a port that was just free
        ASSERT_TRUE(closed.Startup(1, 0, 1));
        port = closed.GetBoundPort();
    }
    NetPeer client;
    LoopbackPeers peers;
    peers.Add(client);
    EXPECT_FALSE(client.Connect("127.0.0.1", port, "", 0, 1, 200)); // inactive
    ASSERT_TRUE(client.Startup(1, 0, 1));
    // Refused by the call itself. It leaves no event behind, so the failure read below belongs to
    // the attempt that follows.
    EXPECT_FALSE(client.Connect("not an address", port, "", 0, 1, 200));
    // The address is well formed, so the call succeeds, and the missing answer is reported later
    // as a packet.
    ASSERT_TRUE(client.Connect("127.0.0.1", port, "", 0, 2, 200));
    auto failed = peers.Next(client);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, kIDConnectionAttemptFailed);
}
} // namespace
