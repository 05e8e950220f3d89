// 10,000 remote calls (an int, a float and a 32-character string) from a client peer to a server peer on loopback,
// named, timestamped and unpacked on arrival, against the same payload bytes sent as plain ENet packets between two
// ENet hosts of this program. Counters: calls per second of each, and "rpc_vs_enet", the calls' share of plain
// ENet's speed (1 would be ENet's speed; the aim is 0.5 or better).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkValuePacker.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <chrono>
#include <cstring>

namespace
{
constexpr int kCalls = 10000;

// Hit fills this through the userData pointer given to RegisterRPC. Over one run the sum is
// 49,995,000 from the numbers plus 32 for each of 10,000 texts, 50,315,000 in all, which fits
// SInt32.
struct Received
{
    int calls = 0;
    SInt32 sum = 0;
};

void Hit(RPCParameters* call)
{
    Received& received = *static_cast<Received*>(call->userData);
    // The size arrives in bits and is rounded up to whole bytes: 65 bits need (65 + 7) / 8 = 9
    // bytes.
    BitStream stream = BitStream::Borrow(call->input, (call->numberOfBitsOfData + 7) / 8);
    NetworkValuePacker packer(stream, true);
    SInt32 number = 0;
    float value = 0;
    EngineString text;
    // The values carry no names here, so they must be read in the order and with the types that
    // Payload writes.
    packer.Serialize(number);
    packer.Serialize(value, 0.0f);
    packer.Serialize(text);
    received.sum += number + SInt32(text.size());
    ++received.calls;
}

// The packer flag is false for writing and true for reading in Hit. A change to the fields here
// needs the same change there.
BitStream Payload(SInt32 number)
{
    BitStream stream;
    NetworkValuePacker packer(stream, false);
    float value = 1.5f;
    EngineString text("0123456789abcdef0123456789abcdef");
    packer.Serialize(number);
    packer.Serialize(value, 0.0f);
    packer.Serialize(text);
    return stream;
}

// Lets both peers work until the condition holds.
template <class Condition> void PumpPeers(NetPeer& server, NetPeer& client, Received& received, Condition done)
{
    // The condition is tested between rounds, not after each packet, so a round first empties both
    // queues.
    while (!done())
    {
        while (NetPacket* packet = server.Receive())
        {
            // The length test protects the look at the first byte. Both identifiers are accepted
            // because the calls are sent with a time.
            if (packet->length > 0 && (packet->data[0] == kIDRPC || packet->data[0] == kIDTimestamp))
                server.HandleRPCPacket(packet->data.data(), packet->length, packet->systemAddress);
            // Every packet goes back to the peer that delivered it, whether or not it was a call.
            server.DeallocatePacket(packet);
        }
        while (NetPacket* packet = client.Receive())
            client.DeallocatePacket(packet);
        (void)received;
    }
}

// Startup and connecting happen before the clock starts. The time runs from the first send until
// Hit has counted the last call.
double TimePeerCalls()
{
    NetPeer server, client;
    server.Startup(4, 0, 1);
    server.SetMaximumIncomingConnections(2);
    client.Startup(1, 0, 1);
    Received received;
    server.RegisterRPC("Hit", &Hit, &received);
    client.Connect("127.0.0.1", server.GetBoundPort(), "", 0, 12, 500);
    PumpPeers(server, client, received,
              [&] { return server.GetConnectionCount() == 1 && client.GetConnectionCount() == 1; });
    SystemAddress target;
    target.SetBinaryAddress("127.0.0.1");
    target.port = server.GetBoundPort();

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
    {
        // Packing is part of the timed work, and each call carries its own number.
        const BitStream payload = Payload(i);
        const UInt64 now = NetPeer::GetTime();
        client.RPC("Hit", payload, kHighPriority, kReliableOrdered, 0, target, false, &now);
        if (i % 64 == 0)
            PumpPeers(server, client, received, [] { return true; }), client.Receive();
    }
    PumpPeers(server, client, received, [&] { return received.calls == kCalls; });
    return SecondsSince(start);
}

double TimeRawENet()
{
    enet_initialize();
    // Port 0 lets the system choose a free port, which is read back from the socket below for the
    // client to connect to.
    ENetAddress any{ENET_HOST_ANY, 0};
    ENetHost* server = enet_host_create(&any, 4, 2, 0, 0);
    ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress bound;
    enet_socket_get_address(server->socket, &bound);
    ENetAddress target;
    enet_address_set_host_ip(&target, "127.0.0.1");
    target.port = bound.port;
    ENetPeer* peer = enet_host_connect(client, &target, 2, 0);
    int received = 0;
    bool connected = false;
    auto pump = [&]
    {
        // A timeout of 0 makes enet_host_service return at once, so each loop handles what is
        // ready and never waits.
        ENetEvent event;
        while (enet_host_service(server, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                // A received packet belongs to the receiver, which has to destroy it.
                ++received;
                enet_packet_destroy(event.packet);
            }
        while (enet_host_service(client, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_CONNECT)
                connected = true;
    };
    // enet_host_connect only starts the handshake. Both hosts need servicing from this thread to
    // complete it.
    while (!connected)
        pump();
    const BitStream payload = Payload(1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
    {
        // enet_packet_create copies the bytes, so one payload serves all sends. Channel 1 is valid
        // because two channels were requested.
        enet_peer_send(
            peer, 1, enet_packet_create(payload.GetData(), payload.GetNumberOfBytesUsed(), ENET_PACKET_FLAG_RELIABLE));
        // Sends are queued until the host is serviced, which happens here at i = 0, 64, 128 and so
        // on.
        if (i % 64 == 0)
            pump();
    }
    while (received < kCalls)
        pump();
    // The time is taken before the hosts are destroyed, so their teardown does not count.
    const double seconds = SecondsSince(start);
    enet_host_destroy(client);
    enet_host_destroy(server);
    return seconds;
}

void BM_NetworkRPCs(benchmark::State& state)
{
    double rpcSeconds = 0, enetSeconds = 0;
    for (auto _ : state)
    {
        rpcSeconds += TimePeerCalls();
        enetSeconds += TimeRawENet();
    }
    const double calls = double(kCalls) * double(state.iterations());
    state.counters["rpc_per_s"] = calls / rpcSeconds;
    state.counters["enet_per_s"] = calls / enetSeconds;
    // A ratio of speeds is the inverse ratio of times: 0.2 s for the calls against 0.1 s for ENet
    // gives 0.5.
    state.counters["rpc_vs_enet"] = enetSeconds / rpcSeconds;
}
// The count is fixed at three, so each side's totals cover 30,000 messages.
BENCHMARK(BM_NetworkRPCs)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
