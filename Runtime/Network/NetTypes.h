#pragma once
// The value types the peer layer and the multiplayer code share: system addresses, peer GUIDs, the event IDs the
// peer produces, and delivery options. No socket library is visible here.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class BitStream;

// An IPv4 address and port. Two addresses are equal when address and port are; the system index is only a hint.
struct SystemAddress
{
    UInt32 binaryAddress = 0xFFFFFFFFu; // dotted form's first byte in the high bits
    UInt16 port = 0xFFFF;
    UInt16 systemIndex = 0xFFFF;

    bool operator==(const SystemAddress& other) const
    {
        return binaryAddress == other.binaryAddress && port == other.port;
    }
    bool operator!=(const SystemAddress& other) const { return !(*this == other); }
    bool IsUnassigned() const { return binaryAddress == 0xFFFFFFFFu && port == 0xFFFF; }

    // "a.b.c.d:port", or "a.b.c.d" without the port.
    EngineString ToString(bool withPort = true) const;
    // Parses a dotted IPv4 text; false (and no change) for anything else.
    bool SetBinaryAddress(const char* dotted);

    // The 48-bit wire form: the four address bytes in dotted order, each complemented, then the port MSB first.
    void Write(BitStream& stream) const;
    bool Read(BitStream& stream);
};

inline constexpr SystemAddress kUnassignedSystemAddress = {};

// A peer's 64-bit identity, random per peer; its text is the decimal number.
struct NetGUID
{
    UInt64 g = 0;
    bool operator==(const NetGUID& other) const { return g == other.g; }
    EngineString ToString() const;
};

// Event and message IDs that the peer layer delivers as the first byte of a packet.
enum NetMessageID : UInt8
{
    kIDInternalPing = 1,
    kIDRPC = 11,
    kIDConnectionRequestAccepted = 14,
    kIDConnectionAttemptFailed = 15,
    kIDAlreadyConnected = 16,
    kIDNewIncomingConnection = 17,
    kIDNoFreeIncomingConnections = 18,
    kIDDisconnectionNotification = 19,
    kIDConnectionLost = 20,
    kIDRSAPublicKeyMismatch = 21,
    kIDConnectionBanned = 22,
    kIDInvalidPassword = 23,
    kIDModifiedPacket = 26,
    kIDTimestamp = 27,
    kIDPong = 28,
};

enum PacketPriority
{
    kSystemPriority,
    kHighPriority,
    kMediumPriority,
    kLowPriority,
};

enum PacketReliability
{
    kUnreliable,
    kUnreliableSequenced,
    kReliable,
    kReliableOrdered,
    kReliableSequenced,
};

// Ordering channels a caller may name (0..31).
inline constexpr int kNetOrderingChannels = 32;
