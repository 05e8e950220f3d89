#pragma once
// NetPeer: the multiplayer code's reliable-UDP peer. It starts as a listening server or a connecting client, sends
// byte or bit streams to one system or to all but one, by reliability and ordering channel, and hands received
// packets over one at a time; connection events arrive as packets whose first byte is one of the NetMessageID
// events. It also carries named remote calls with a timestamp, unconnected pings and pongs, round-trip times and
// the process-wide clock.
//
// A connection becomes usable only after our handshake: the accepting side sends a random challenge and the
// connecting side answers with an HMAC of it keyed by the password, so the password itself never travels. Only then
// do both sides report it (14 on the connecting side, 17 on the accepting side) and deliver its packets. With
// security on, the handshake also agrees on keys and every packet after it is encrypted and authenticated.
//
// Main thread only: the peer does its network work inside Receive, Send and the connection calls.

#include "Runtime/Network/NetTypes.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <memory>

class BitStream;

// One received packet; it belongs to the peer and goes back through DeallocatePacket.
struct NetPacket
{
    SystemAddress systemAddress;
    NetGUID guid;
    dynamic_array<UInt8> data;
    UInt32 length = 0;  // bytes
    UInt32 bitSize = 0; // bits
};

// What a registered remote function receives.
struct RPCParameters
{
    const UInt8* input = nullptr; // the call's parameter bytes (null when empty)
    UInt32 numberOfBitsOfData = 0;
    SystemAddress sender;
    UInt64 remoteTimestamp = 0; // the caller's time in this peer's clock, 0 when the call had none
    const char* functionName = nullptr;
    void* userData = nullptr; // what the function was registered with
};
using RPCFunction = void (*)(RPCParameters* parameters);

class NetPeer
{
public:
    NetPeer();
    ~NetPeer();
    NetPeer(const NetPeer&) = delete;
    NetPeer& operator=(const NetPeer&) = delete;

    // Opens the socket on the port (0: any free port) for at most maxPeers connections. False when it cannot.
    bool Startup(UInt32 maxPeers, UInt16 port, int threadSleepMS);
    // Tells every connected system and closes the socket; waits at most timeoutMS for the notices to leave.
    void Shutdown(UInt32 timeoutMS);
    bool IsActive() const;
    // The connection slots the running peer was started with (0 when inactive).
    UInt32 GetMaximumNumberOfPeers() const;

    void SetMaximumIncomingConnections(UInt32 count) { m_MaxIncoming = count; }
    UInt32 GetMaximumIncomingConnections() const { return m_MaxIncoming; }
    // The password connecting systems must prove they know (empty: none).
    void SetIncomingPassword(const char* data, UInt32 length);
    // Encrypts every connection this peer accepts (X25519 agreement in the handshake, AES-256-GCM per packet); a
    // connecting peer follows what the accepting one chose. Refused (false) while the peer is active.
    bool InitializeSecurity(bool enabled);
    bool IsSecure() const { return m_Secure; }
    EngineString GetIncomingPassword() const { return m_IncomingPassword; }

    // Starts connecting to host:port (dotted IPv4 text); gives up after attempts x intervalMS. False when the call
    // itself is refused (inactive peer, bad address, no free slot). Success or failure arrive later as 14 or 15.
    bool Connect(const char* host, UInt16 port, const char* password, UInt32 passwordLength, UInt32 attempts,
                 UInt32 intervalMS);
    // Closes the connection; with notify the other side hears 19, without it later loses the connection (20).
    void CloseConnection(const SystemAddress& target, bool notify, int orderingChannel, PacketPriority priority);

    // Sends to the target, or with broadcast to every connected system but the target (unassigned: all).
    bool Send(const UInt8* data, UInt32 length, PacketPriority priority, PacketReliability reliability,
              int orderingChannel, const SystemAddress& target, bool broadcast);
    bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int orderingChannel,
              const SystemAddress& target, bool broadcast);

    // The next packet or event, or null. Packets of remote calls (first byte 11, after an optional timestamp) are
    // handed over like any other: the caller passes them to HandleRPCPacket.
    NetPacket* Receive();
    void DeallocatePacket(NetPacket* packet);

    // Remote calls by name.
    void RegisterRPC(const char* name, RPCFunction function, void* userData = nullptr);
    // Sends the call: [relay byte [target]] [27 time] 11 name bit-count bits. relayByte 133 writes nothing after it,
    // 134 the relay target's 48-bit address; 0 sends the call bare.
    bool RPC(const char* name, const BitStream& parameters, PacketPriority priority, PacketReliability reliability,
             int orderingChannel, const SystemAddress& target, bool broadcast, const UInt64* timestamp,
             UInt8 relayByte = 0, const SystemAddress& relayTarget = kUnassignedSystemAddress);
    // Runs the registered function of a received call packet (starting at its 27 or 11 byte). An error text, empty
    // when the call ran.
    EngineString HandleRPCPacket(const UInt8* data, UInt32 length, const SystemAddress& sender);

    // Sends an unconnected ping; a peer that is active answers with a pong (28) carrying the ping's time.
    bool Ping(const char* host, UInt16 port);
    // Round-trip time in ms to a connected system; -1 when not connected.
    int GetLastPing(const SystemAddress& target) const;
    // Pings connected systems now and then so that their round-trip times stay current.
    void SetOccasionalPing(bool enabled) { m_OccasionalPing = enabled; }

    NetGUID GetMyGUID() const { return m_GUID; }
    // The GUID a connected system announced; zero when not connected.
    NetGUID GetGuidFromSystemAddress(const SystemAddress& address) const;
    // This peer's address as reachable on loopback (127.0.0.1 and the bound port); unassigned when inactive.
    SystemAddress GetInternalID() const;
    // This peer's address as the connected target saw it (its own view of us); unassigned when unknown.
    SystemAddress GetExternalID(const SystemAddress& target) const;
    UInt16 GetBoundPort() const;
    // Number of connections that finished the handshake.
    UInt32 GetConnectionCount() const;
    // The clock: milliseconds, shared by every peer in the process (GetNetTimeMS).
    static UInt64 GetTime();

    struct Impl;

private:
    std::unique_ptr<Impl> m_Impl;
    NetGUID m_GUID;
    EngineString m_IncomingPassword;
    UInt32 m_MaxIncoming = 0;
    bool m_OccasionalPing = false;
    bool m_Secure = false;
};
