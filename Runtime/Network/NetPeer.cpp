// The peer layer over ENet. ENet gives reliable and sequenced channels and connection lifetime; this file adds the
// handshake (challenge, HMAC answer, accept or reject), the event packets, GUIDs, clock offsets for timestamps,
// named remote calls and unconnected pings.
//
// ENet channel 0 carries the handshake; ordering channel c travels on ENet channel c + 1.

#include "Runtime/Network/NetPeer.h"

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetClock.h"
#include "Runtime/Network/StringCompressor.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/Guid.h"

#include <enet/enet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace
{
// First byte of each channel 0 packet. The sizes listed are byte counts and the fields follow in
// that order without padding; HandleSystem checks the total length before it reads them, so both
// ends must agree on the layout.
enum SystemMessage : UInt8
{
    kSysChallenge = 1, // nonce[16], accepting GUID[8], secure flag[1], with security the accepting key[32]
    kSysResponse = 2,  // connecting GUID[8], HMAC[32], connecting time[8], with security the connecting key[32]
    kSysAccept = 3,    // echoed connecting time[8], accepting time[8], connecting address as seen[6]
    kSysReject = 4,    // reason (an event ID)
};

// Used both for the host and for each outgoing connection, so that the handshake channel and all
// ordering channels exist on either end.
constexpr size_t kChannelCount = 1 + kNetOrderingChannels;
// Sent as ENet's disconnect data, so that Handle can tell a deliberate close from a lost
// connection, whose data is 0.
constexpr enet_uint32 kDisconnectNotified = 1;
constexpr UInt32 kNonceSize = 16;
constexpr UInt32 kMacSize = 32;
constexpr UInt32 kKeySize = 32;
constexpr UInt32 kCounterSize = 8;
constexpr UInt32 kTagSize = 16;
// Unconnected datagrams start with 0xFFFF, which no ENet packet of ours does (peer ID 0xFFF with the compressed
// flag, and our hosts never compress), then a four-byte tag.
constexpr UInt8 kPingTag[6] = {0xFF, 0xFF, 'T', 'V', 'P', 'I'};
// Must stay as long as kPingTag: Intercept does one length check for both and then tells them
// apart by content.
constexpr UInt8 kPongTag[6] = {0xFF, 0xFF, 'T', 'V', 'P', 'O'};

// One remote host, from the ENet connect until the disconnect or close. It starts neither ready
// nor rejected; HandleSystem sets one of the two, and application packets pass in either direction
// only once it is ready. The ENet peer's data pointer leads back to this object.
struct Connection
{
    // Belongs to the ENet host, not to this object; it is valid only while the host exists.
    ENetPeer* peer = nullptr;
    SystemAddress address;
    NetGUID guid;
    // True on the accepting side. It decides which handshake messages are obeyed, and the order of
    // the public keys and the direction of the session keys.
    bool incoming = false;
    bool ready = false;
    // The failure has been sent or reported already, so the disconnect that follows must not queue
    // a second event.
    bool rejected = false;
    // Drawn by the accepting side and copied from the challenge by the connecting side; it enters
    // both the password answer and the session keys.
    UInt8 nonce[kNonceSize] = {};
    EngineString password;  // the connecting side's, to answer the challenge with
    SInt64 clockOffset = 0; // remote clock minus ours
    // Our address as the accepting side saw it. It is filled in from the accept message, so it
    // stays unset on incoming connections.
    SystemAddress externalID;
    // With security: this side's X25519 key pair for this connection, the other side's public key, and the
    // AES-256-GCM keys of each direction derived from the shared secret.
    bool secure = false;
    EVP_PKEY* ownKey = nullptr;
    UInt8 ownPublic[kKeySize] = {};
    UInt8 theirPublic[kKeySize] = {};
    UInt8 sendKey[kKeySize] = {};
    UInt8 receiveKey[kKeySize] = {};
    // Goes into the IV of each packet sent. GCM must not use an IV twice under one key; both sides
    // count from 0, which works because each direction has its own key.
    UInt64 sendCounter = 0;

    Connection() = default;
    // Copying would make two objects free the same ownKey.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { EVP_PKEY_free(ownKey); }
};

// A fresh X25519 key pair; false when the crypto library cannot make one.
bool MakeKeyPair(Connection& connection)
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
    bool made =
        context != nullptr && EVP_PKEY_keygen_init(context) == 1 && EVP_PKEY_keygen(context, &connection.ownKey) == 1;
    // OpenSSL's free functions accept null, so the failure paths need no checks of their own.
    EVP_PKEY_CTX_free(context);
    // Passed in as the size of the buffer and returned as the number of bytes written, hence the
    // comparison afterwards.
    size_t length = kKeySize;
    return made && EVP_PKEY_get_raw_public_key(connection.ownKey, connection.ownPublic, &length) == 1 &&
           length == kKeySize;
}

// Both directions' keys from the X25519 secret: SHA-256 of secret, nonce and a direction byte.
bool DeriveKeys(Connection& connection)
{
    // Needs ownKey, theirPublic, nonce and incoming to be set already. The raw bytes are wrapped
    // in a key object just for this exchange.
    EVP_PKEY* theirs = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, connection.theirPublic, kKeySize);
    EVP_PKEY_CTX* context = theirs != nullptr ? EVP_PKEY_CTX_new(connection.ownKey, nullptr) : nullptr;
    UInt8 secret[kKeySize];
    size_t secretLength = sizeof(secret);
    const bool derived = context != nullptr && EVP_PKEY_derive_init(context) == 1 &&
                         EVP_PKEY_derive_set_peer(context, theirs) == 1 &&
                         EVP_PKEY_derive(context, secret, &secretLength) == 1 && secretLength == kKeySize;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(theirs);
    if (!derived)
        return false;
    // Both sides hash the same two inputs and swap the roles. With direction 1 the accepting side
    // has (true == true), so it fills sendKey, while the connecting side has (true == false) and
    // fills receiveKey; direction 2 gives the opposite.
    for (UInt8 direction : {UInt8(1), UInt8(2)})
    {
        UInt8 material[kKeySize + kNonceSize + 1];
        std::memcpy(material, secret, kKeySize);
        std::memcpy(material + kKeySize, connection.nonce, kNonceSize);
        material[kKeySize + kNonceSize] = direction;
        // Direction 1 runs from the accepting side to the connecting side.
        const bool sending = (direction == 1) == connection.incoming;
        // A SHA-256 digest is 32 bytes, exactly one AES-256 key, so it is written straight into
        // the key field.
        unsigned int length = kKeySize;
        EVP_Digest(material, sizeof(material), sending ? connection.sendKey : connection.receiveKey, &length,
                   EVP_sha256(), nullptr);
    }
    // A plain memset of a dying local could be optimized away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(secret, sizeof(secret));
    return true;
}

// AES-256-GCM of one packet: counter[8], ciphertext, tag[16]; the counter is the IV's low eight bytes.
bool Seal(Connection& connection, const UInt8* data, UInt32 length, dynamic_array<UInt8>& out)
{
    // A 5-byte packet becomes 8 + 5 + 16 = 29 bytes; GCM does not pad the ciphertext.
    out.resize_raw(kCounterSize + length + kTagSize);
    // Advances even when sealing fails below, so a value is not taken a second time.
    const UInt64 counter = connection.sendCounter++;
    UInt8 iv[12] = {};
    // Writes the counter most significant byte first into both the IV and the packet header.
    // Counter 258 gives 1 in iv[10] and 2 in iv[11], with the same bytes in out[6] and out[7]; the
    // first four IV bytes stay 0.
    for (int i = 0; i < 8; ++i)
        iv[4 + i] = out[UInt32(i)] = UInt8(counter >> (56 - 8 * i));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, final = 0;
    const bool sealed =
        context != nullptr && EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, connection.sendKey, iv) == 1 &&
        EVP_EncryptUpdate(context, out.data() + kCounterSize, &written, data, int(length)) == 1 &&
        EVP_EncryptFinal_ex(context, out.data() + kCounterSize + written, &final) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kTagSize, out.data() + kCounterSize + length) == 1;
    EVP_CIPHER_CTX_free(context);
    return sealed;
}

// The reverse of Seal, with the IV rebuilt from the counter in the packet. When it returns false,
// out may hold decrypted but unverified bytes, which the caller must not use.
bool Open(Connection& connection, const UInt8* data, UInt32 length, dynamic_array<UInt8>& out)
{
    // Also keeps the subtraction below from wrapping around. Exactly 24 bytes is an empty packet
    // and is allowed.
    if (length < kCounterSize + kTagSize)
        return false;
    const UInt32 plainLength = length - kCounterSize - kTagSize;
    // Keeps at least one byte so that the decryption has a real output buffer even for an empty
    // packet; the size is corrected at the end.
    out.resize_raw(plainLength > 0 ? plainLength : 1);
    UInt8 iv[12] = {};
    std::memcpy(iv + 4, data, kCounterSize);
    UInt8 tag[kTagSize];
    std::memcpy(tag, data + kCounterSize + plainLength, kTagSize);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0, final = 0;
    // The tag has to be set before the final step, because that is where GCM compares it and
    // reports altered data.
    const bool opened = context != nullptr &&
                        EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, connection.receiveKey, iv) == 1 &&
                        EVP_DecryptUpdate(context, out.data(), &written, data + kCounterSize, int(plainLength)) == 1 &&
                        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                        EVP_DecryptFinal_ex(context, out.data() + written, &final) == 1;
    EVP_CIPHER_CTX_free(context);
    out.resize_raw(plainLength);
    return opened;
}

// ENet keeps the host in network byte order but the port in host order, so only the address is
// swapped. SystemAddress holds both in host order.
SystemAddress FromENet(const ENetAddress& address)
{
    SystemAddress result;
    result.binaryAddress = ENET_NET_TO_HOST_32(address.host);
    result.port = address.port;
    return result;
}

ENetAddress ToENet(const SystemAddress& address)
{
    ENetAddress result;
    result.host = ENET_HOST_TO_NET_32(address.binaryAddress);
    result.port = address.port;
    return result;
}

// Most significant byte first whatever the machine's byte order, as BitStream writes its integers,
// so timestamps written by RPC can be read and patched with this pair.
void PutUInt64(UInt8* out, UInt64 value)
{
    for (int i = 7; i >= 0; --i, value >>= 8)
        out[i] = static_cast<UInt8>(value);
}

UInt64 GetUInt64(const UInt8* in)
{
    UInt64 value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | in[i];
    return value;
}

// The answer to a challenge: HMAC-SHA-256 keyed by the password over nonce, connecting GUID, accepting GUID and,
// with security, both public keys (so that nobody between the two can swap in keys of his own).
void ChallengeAnswer(const EngineString& password, const Connection& connection, const UInt8* nonce, UInt64 connecting,
                     UInt64 accepting, UInt8* mac)
{
    // Always 16 + 16 + 64 = 96 bytes. Without security the key part stays zero and is hashed all
    // the same, so both sides still get equal results.
    UInt8 message[kNonceSize + 16 + 2 * kKeySize] = {};
    std::memcpy(message, nonce, kNonceSize);
    PutUInt64(message + kNonceSize, connecting);
    PutUInt64(message + kNonceSize + 8, accepting);
    if (connection.secure)
    {
        // Arranged by role and not by own or other, so that both sides hash the two keys in the
        // same order.
        const UInt8* acceptingKey = connection.incoming ? connection.ownPublic : connection.theirPublic;
        const UInt8* connectingKey = connection.incoming ? connection.theirPublic : connection.ownPublic;
        std::memcpy(message + kNonceSize + 16, acceptingKey, kKeySize);
        std::memcpy(message + kNonceSize + 16 + kKeySize, connectingKey, kKeySize);
    }
    unsigned int macLength = kMacSize;
    // Gives an empty password a non-null key pointer with length 0, whatever data() returns for an
    // empty string.
    static const UInt8 kEmptyKey = 0;
    HMAC(EVP_sha256(), password.empty() ? &kEmptyKey : reinterpret_cast<const UInt8*>(password.data()),
         static_cast<int>(password.size()), message, sizeof(message), mac, &macLength);
}

void InitializeENetOnce()
{
    // ENet's setup is global to the process, while several peers may be constructed, even on
    // different threads.
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

// Joins two words of a fresh GUID into 64 bits and turns 0 into 1, so the result is nonzero.
UInt64 RandomGuid()
{
    const TavixGUID guid = MakeGuid();
    UInt64 value = (UInt64(guid.data[0]) << 32) | guid.data[1];
    return value != 0 ? value : 1;
}

// ENet's intercept callback gets no user pointer, so Service leaves the running Impl here. Being
// per thread, it lets peers serviced on different threads keep apart.
thread_local NetPeer::Impl* gServicing = nullptr;
} // namespace

struct NetPeer::Impl
{
    NetPeer* owner = nullptr;
    ENetHost* host = nullptr;
    // Held by pointer because ENet peers keep raw pointers to the connections; growing the vector
    // moves the owners and not the objects.
    EngineVector<std::unique_ptr<Connection>> connections;
    // Owns its packets until Receive hands them out; Shutdown deletes the rest.
    std::deque<NetPacket*> queue;
    struct Registered
    {
        EngineString name;
        RPCFunction function;
        void* userData;
    };
    EngineVector<Registered> functions;

    // Also finds connections still in the handshake or already rejected. Use FindReady for
    // anything that sends or reports application state.
    Connection* Find(const SystemAddress& address) const
    {
        for (const auto& connection : connections)
            if (connection->address == address)
                return connection.get();
        return nullptr;
    }
    Connection* FindReady(const SystemAddress& address) const
    {
        Connection* connection = Find(address);
        return connection != nullptr && connection->ready ? connection : nullptr;
    }
    // Destroys the connection, so the caller's pointer is dangling afterwards. The ENet peer
    // itself is left for the caller or ENet to end.
    void Remove(Connection* connection)
    {
        // Otherwise a later event on this ENet peer would lead Handle to the destroyed object.
        if (connection->peer != nullptr)
            connection->peer->data = nullptr;
        for (auto it = connections.begin(); it != connections.end(); ++it)
            if (it->get() == connection)
            {
                connections.erase(it);
                return;
            }
    }

    // Copies the bytes, so the source may be an ENet packet or a local buffer that is about to go
    // away.
    void Queue(const UInt8* data, UInt32 length, const SystemAddress& sender, NetGUID guid)
    {
        NetPacket* packet = new NetPacket();
        packet->data = dynamic_array<UInt8>(kMemNetwork);
        packet->data.assign(data, data + length);
        packet->length = length;
        packet->bitSize = length * 8;
        packet->systemAddress = sender;
        packet->guid = guid;
        queue.push_back(packet);
    }
    void QueueEvent(UInt8 id, const SystemAddress& sender, NetGUID guid) { Queue(&id, 1, sender, guid); }

    // Handshake messages go out in the clear even with security on, because the session keys are
    // not agreed until the response.
    void SendSystem(Connection& connection, const UInt8* data, size_t length)
    {
        ENetPacket* packet = enet_packet_create(data, length, ENET_PACKET_FLAG_RELIABLE);
        // ENet takes over the packet only when the send succeeds; after a failure it is still ours
        // to destroy.
        if (enet_peer_send(connection.peer, 0, packet) != 0)
            enet_packet_destroy(packet);
    }

    // Seals for this one connection, as keys and counter differ between connections; a broadcast
    // therefore encrypts the data once per receiver. ENet copies the bytes when the packet is
    // created, so the sealed buffer may be local.
    bool SendTo(Connection& connection, const UInt8* data, UInt32 length, enet_uint32 flags, enet_uint8 channel)
    {
        ENetPacket* packet = nullptr;
        if (connection.secure)
        {
            dynamic_array<UInt8> sealed(kMemNetwork);
            if (!Seal(connection, data, length, sealed))
                return false;
            packet = enet_packet_create(sealed.data(), sealed.size(), flags);
        }
        else
            packet = enet_packet_create(data, length, flags);
        if (packet == nullptr)
            return false;
        if (enet_peer_send(connection.peer, channel, packet) != 0)
        {
            enet_packet_destroy(packet);
            return false;
        }
        return true;
    }

    // Counts accepted connections that finished the handshake. Outgoing ones and those still being
    // challenged do not use up a place.
    UInt32 ReadyIncoming() const
    {
        UInt32 count = 0;
        for (const auto& connection : connections)
            count += connection->incoming && connection->ready ? 1 : 0;
        return count;
    }

    void Service()
    {
        if (host == nullptr)
            return;
        gServicing = this;
        ENetEvent event;
        // A timeout of 0 makes this a poll: it handles what has arrived, sends what is due and
        // returns without waiting.
        while (host != nullptr && enet_host_service(host, &event, 0) > 0)
            Handle(event);
        gServicing = nullptr;
    }

    void Handle(ENetEvent& event)
    {
        // Null for a peer we did not connect to ourselves and have not accepted yet, and for one
        // whose connection was removed.
        Connection* connection = static_cast<Connection*>(event.peer != nullptr ? event.peer->data : nullptr);
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            // Connect stores its connection in the peer beforehand, so an empty pointer means the
            // other side called. An outgoing connection does nothing here and waits for the
            // challenge.
            if (connection == nullptr)
                Accept(event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (connection != nullptr)
            {
                // Channel 0 is kept for the handshake even after it is done; data on the other
                // channels is dropped until the connection is ready.
                if (event.channelID == 0)
                    HandleSystem(*connection, event.packet->data, event.packet->dataLength);
                else if (connection->ready)
                    Deliver(*connection, event.packet->data, static_cast<UInt32>(event.packet->dataLength));
            }
            // A received packet belongs to us, whichever branch was taken; Queue has copied what
            // is kept.
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (connection != nullptr)
            {
                // A ready connection reports how it ended. One that was still in the handshake
                // reports a failed attempt, but only on the connecting side and only if no
                // rejection was reported before.
                if (connection->ready)
                    QueueEvent(event.data == kDisconnectNotified ? kIDDisconnectionNotification : kIDConnectionLost,
                               connection->address, connection->guid);
                else if (!connection->incoming && !connection->rejected)
                    QueueEvent(kIDConnectionAttemptFailed, connection->address, connection->guid);
                Remove(connection);
            }
            break;
        default:
            break;
        }
    }

    // Opens the accepting side of the handshake: sends the challenge and keeps the connection
    // unready. No event is queued until a correct response arrives.
    void Accept(ENetPeer* peer)
    {
        auto connection = std::make_unique<Connection>();
        connection->peer = peer;
        connection->address = FromENet(peer->address);
        connection->incoming = true;
        peer->data = connection.get();
        connection->secure = owner->m_Secure;
        // Without a random nonce or a key pair there is nothing to challenge with, so the peer is
        // dropped without a message.
        if (RAND_bytes(connection->nonce, kNonceSize) != 1 || (connection->secure && !MakeKeyPair(*connection)))
        {
            // The connection is destroyed on return, so the peer must not keep pointing to it.
            peer->data = nullptr;
            enet_peer_reset(peer);
            return;
        }
        UInt8 message[1 + kNonceSize + 8 + 1 + kKeySize];
        message[0] = kSysChallenge;
        std::memcpy(message + 1, connection->nonce, kNonceSize);
        PutUInt64(message + 1 + kNonceSize, owner->m_GUID.g);
        message[1 + kNonceSize + 8] = connection->secure ? 1 : 0;
        std::memcpy(message + 1 + kNonceSize + 9, connection->ownPublic, kKeySize);
        // The key sits last in the message so it can be cut off: 58 bytes with security, 26
        // without.
        SendSystem(*connection, message, connection->secure ? sizeof(message) : sizeof(message) - kKeySize);
        connections.push_back(std::move(connection));
    }

    void Reject(Connection& connection, UInt8 reason)
    {
        const UInt8 message[2] = {kSysReject, reason};
        SendSystem(connection, message, sizeof(message));
        connection.rejected = true;
        // Waits until queued packets are delivered before disconnecting; an immediate disconnect
        // could overtake the reason. The connection stays in the list until ENet reports the
        // disconnect.
        enet_peer_disconnect_later(connection.peer, 0);
    }

    // Runs the handshake as challenge, response, then accept or reject. Each branch tests the
    // role, the state and the length, and a message that fits none of them is ignored without an
    // event.
    void HandleSystem(Connection& connection, const UInt8* data, size_t length)
    {
        if (length == 0)
            return;
        const UInt64 now = GetNetTimeMS();
        if (data[0] == kSysChallenge && !connection.incoming && !connection.ready && length >= 1 + kNonceSize + 9)
        {
            const bool secure = data[1 + kNonceSize + 8] != 0;
            // The connecting side follows the accepting side's choice, which a script makes on the server.
            if (length != 1 + kNonceSize + 9 + (secure ? kKeySize : 0))
                return;
            connection.secure = secure;
            std::memcpy(connection.nonce, data + 1, kNonceSize);
            if (secure)
            {
                std::memcpy(connection.theirPublic, data + 1 + kNonceSize + 9, kKeySize);
                // Must follow the copies of nonce and theirPublic, since both go into the keys,
                // and must come before the answer, which covers our public key.
                if (!MakeKeyPair(connection) || !DeriveKeys(connection))
                {
                    connection.rejected = true;
                    QueueEvent(kIDConnectionAttemptFailed, connection.address, connection.guid);
                    enet_peer_disconnect_later(connection.peer, 0);
                    return;
                }
            }
            const UInt64 accepting = GetUInt64(data + 1 + kNonceSize);
            UInt8 answer[1 + 8 + kMacSize + 8 + kKeySize];
            answer[0] = kSysResponse;
            PutUInt64(answer + 1, owner->m_GUID.g);
            ChallengeAnswer(connection.password, connection, connection.nonce, owner->m_GUID.g, accepting, answer + 9);
            PutUInt64(answer + 9 + kMacSize, now);
            std::memcpy(answer + 17 + kMacSize, connection.ownPublic, kKeySize);
            // Known from here on, so failures reported later in the handshake carry the other
            // side's GUID too.
            connection.guid.g = accepting;
            SendSystem(connection, answer, secure ? sizeof(answer) : sizeof(answer) - kKeySize);
        }
        else if (data[0] == kSysResponse && connection.incoming && !connection.ready && !connection.rejected &&
                 length >= 1 + 8 + kMacSize + 8)
        {
            // Both this and a failed key derivation reach the connecting side as a plain failed
            // attempt, because it passes on only three of the reasons.
            if (length != 1 + 8 + kMacSize + 8 + (connection.secure ? kKeySize : 0))
                return Reject(connection, kIDRSAPublicKeyMismatch);
            if (connection.secure)
            {
                std::memcpy(connection.theirPublic, data + 17 + kMacSize, kKeySize);
                if (!DeriveKeys(connection))
                    return Reject(connection, kIDRSAPublicKeyMismatch);
            }
            const UInt64 connecting = GetUInt64(data + 1);
            UInt8 expected[kMacSize];
            // Computes what the right password would have produced, from our own nonce and GUID
            // and the GUID the other side claims.
            ChallengeAnswer(owner->m_IncomingPassword, connection, connection.nonce, connecting, owner->m_GUID.g,
                            expected);
            // Compares in constant time, so the duration does not tell how many bytes matched.
            if (CRYPTO_memcmp(expected, data + 9, kMacSize) != 0)
                return Reject(connection, kIDInvalidPassword);
            // Comes after the password, so a wrong password is reported as such even when the
            // server is full. This connection is not ready yet and is not counted: with a limit of
            // 2 and two ready, the third is refused.
            if (ReadyIncoming() >= owner->m_MaxIncoming)
                return Reject(connection, kIDNoFreeIncomingConnections);
            const UInt64 theirTime = GetUInt64(data + 9 + kMacSize);
            connection.guid.g = connecting;
            // Has no round trip to go by, so the travel time of the response is included. With
            // their time 1000 and ours 5000 the offset is -4000; the unsigned difference wraps and
            // the cast gives it its sign.
            connection.clockOffset = static_cast<SInt64>(theirTime - now);
            connection.ready = true;
            UInt8 accept[1 + 8 + 8 + 6];
            accept[0] = kSysAccept;
            // Their own time goes back unchanged, so the connecting side can measure the round
            // trip without remembering when it sent the response.
            PutUInt64(accept + 1, theirTime);
            PutUInt64(accept + 9, now);
            const UInt32 ip = connection.address.binaryAddress;
            accept[17] = UInt8(ip >> 24), accept[18] = UInt8(ip >> 16), accept[19] = UInt8(ip >> 8);
            accept[20] = UInt8(ip), accept[21] = UInt8(connection.address.port >> 8);
            accept[22] = UInt8(connection.address.port);
            SendSystem(connection, accept, sizeof(accept));
            QueueEvent(kIDNewIncomingConnection, connection.address, connection.guid);
        }
        else if (data[0] == kSysAccept && !connection.incoming && length == 1 + 8 + 8 + 6 && !connection.ready)
        {
            const UInt64 sent = GetUInt64(data + 1);
            const UInt64 theirs = GetUInt64(data + 9);
            // The echoed time is from our own clock; a value later than now counts as no delay
            // instead of wrapping to a huge one.
            const UInt64 roundTrip = now >= sent ? now - sent : 0;
            // Assumes the reply took half the round trip. Sent at 1000, received at 1040 and
            // stamped 5000 gives 5000 + 20 - 1040 = 3980.
            connection.clockOffset = static_cast<SInt64>(theirs + roundTrip / 2 - now);
            connection.externalID.binaryAddress =
                (UInt32(data[17]) << 24) | (UInt32(data[18]) << 16) | (UInt32(data[19]) << 8) | data[20];
            connection.externalID.port = static_cast<UInt16>((data[21] << 8) | data[22]);
            connection.ready = true;
            // Back to ENet's own timeouts for a connection in use.
            enet_peer_timeout(connection.peer, 0, 0, 0);
            QueueEvent(kIDConnectionRequestAccepted, connection.address, connection.guid);
        }
        else if (data[0] == kSysReject && !connection.incoming && length == 2 && !connection.ready)
        {
            const UInt8 reason = data[1];
            connection.rejected = true;
            // These reasons are event IDs that the application sees as they are; any other byte is
            // turned into a general failure, so the other side cannot choose the event freely.
            if (reason == kIDInvalidPassword || reason == kIDNoFreeIncomingConnections || reason == kIDConnectionBanned)
                QueueEvent(reason, connection.address, connection.guid);
            else
                QueueEvent(kIDConnectionAttemptFailed, connection.address, connection.guid);
        }
    }

    // Application packets: a leading timestamp is turned from the sender's clock into ours.
    void Deliver(Connection& connection, const UInt8* data, UInt32 length)
    {
        dynamic_array<UInt8> opened(kMemNetwork);
        if (connection.secure)
        {
            // A packet that does not open under the connection's key was altered or forged on the way.
            if (!Open(connection, data, length, opened))
                return QueueEvent(kIDModifiedPacket, connection.address, connection.guid);
            data = opened.data();
            length = opened.size();
        }
        if (length == 0)
            return;
        // Queued first and patched afterwards, because the received bytes are const and the queued
        // copy is ours to change.
        Queue(data, length, connection.address, connection.guid);
        NetPacket* packet = queue.back();
        if (length >= 9 && data[0] == kIDTimestamp)
            PutUInt64(packet->data.data() + 1, GetUInt64(data + 1) - static_cast<UInt64>(connection.clockOffset));
    }

    // ENet calls this for each datagram before parsing it; 1 means it has been dealt with and 0
    // passes it on to ENet. Both ping and pong are 6 + 8 = 14 bytes, so other lengths are passed
    // on at once.
    static int Intercept(ENetHost* host, ENetEvent*)
    {
        Impl* self = gServicing;
        if (self == nullptr || self->host != host || host->receivedDataLength != sizeof(kPingTag) + 8)
            return 0;
        const UInt8* data = host->receivedData;
        if (std::memcmp(data, kPingTag, sizeof(kPingTag)) == 0)
        {
            UInt8 pong[sizeof(kPongTag) + 8];
            std::memcpy(pong, kPongTag, sizeof(kPongTag));
            // The time is echoed without being read, as it has meaning only on the clock of the
            // pinging side.
            std::memcpy(pong + sizeof(kPongTag), data + sizeof(kPingTag), 8);
            ENetBuffer buffer{pong, sizeof(pong)};
            enet_socket_send(host->socket, &host->receivedAddress, &buffer, 1);
            return 1;
        }
        if (std::memcmp(data, kPongTag, sizeof(kPongTag)) == 0)
        {
            UInt8 event[9];
            event[0] = kIDPong;
            std::memcpy(event + 1, data + sizeof(kPongTag), 8);
            // Skips Deliver because there is no connection behind it: the event carries our own
            // send time, unconverted, and an empty GUID.
            self->Queue(event, sizeof(event), FromENet(host->receivedAddress), NetGUID());
            return 1;
        }
        return 0;
    }
};

NetPeer::NetPeer() : m_Impl(std::make_unique<Impl>())
{
    InitializeENetOnce();
    m_Impl->owner = this;
    m_GUID.g = RandomGuid();
}

// Has no effect on the host after an explicit Shutdown, which returns early when there is none.
NetPeer::~NetPeer()
{
    Shutdown(0);
}

bool NetPeer::Startup(UInt32 maxPeers, UInt16 port, int)
{
    if (m_Impl->host != nullptr)
        return true;
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = port;
    // ENet's peer slots are shared by incoming and outgoing connections; m_MaxIncoming is the
    // separate limit for accepted ones.
    const size_t peers = maxPeers > 0 ? maxPeers : 1;
    // The two zeros leave the bandwidth in both directions unlimited.
    m_Impl->host = enet_host_create(&address, peers, kChannelCount, 0, 0);
    if (m_Impl->host == nullptr)
        return false;
    // Has to be set on each new host, since pings and pongs are handled only through this hook.
    m_Impl->host->intercept = &Impl::Intercept;
    return true;
}

void NetPeer::Shutdown(UInt32)
{
    if (m_Impl->host == nullptr)
        return;
    // disconnect_now sends the notice at once, so no wait is needed for it to leave.
    for (const auto& connection : m_Impl->connections)
        if (connection->peer != nullptr)
        {
            // The connections are cleared right after, so the peers must let go of them first.
            connection->peer->data = nullptr;
            enet_peer_disconnect_now(connection->peer, kDisconnectNotified);
        }
    m_Impl->connections.clear();
    // Comes after the notices, which still need the host's socket.
    enet_host_destroy(m_Impl->host);
    m_Impl->host = nullptr;
    // Events not yet received are lost here. Packets already handed out by Receive belong to the
    // caller and are untouched, and registered calls are kept for the next Startup.
    for (NetPacket* packet : m_Impl->queue)
        delete packet;
    m_Impl->queue.clear();
}

bool NetPeer::IsActive() const
{
    return m_Impl->host != nullptr;
}

UInt32 NetPeer::GetMaximumNumberOfPeers() const
{
    return m_Impl->host != nullptr ? UInt32(m_Impl->host->peerCount) : 0;
}

void NetPeer::SetIncomingPassword(const char* data, UInt32 length)
{
    // Taken by length, so the password may contain zero bytes. It is read when a response arrives,
    // so a change also applies to handshakes already under way.
    m_IncomingPassword.assign(data != nullptr ? data : "", data != nullptr ? length : 0);
}

bool NetPeer::InitializeSecurity(bool enabled)
{
    // Fixed while the host runs. It governs connections we accept; when connecting, the challenge
    // decides.
    if (m_Impl->host != nullptr)
        return false;
    m_Secure = enabled;
    return true;
}

// Returning true means that the attempt has begun, or that an event was queued. The outcome
// arrives later through Receive, which also has to be called for the handshake to move on.
bool NetPeer::Connect(const char* host, UInt16 port, const char* password, UInt32 passwordLength, UInt32 attempts,
                      UInt32 intervalMS)
{
    if (m_Impl->host == nullptr || host == nullptr)
        return false;
    SystemAddress target;
    if (!target.SetBinaryAddress(host))
        return false;
    target.port = port;
    // A connection still in its handshake counts as well, so there is at most one connection per
    // address from this side.
    if (m_Impl->Find(target) != nullptr)
    {
        m_Impl->QueueEvent(kIDAlreadyConnected, target, NetGUID());
        return true;
    }
    const ENetAddress address = ToENet(target);
    ENetPeer* peer = enet_host_connect(m_Impl->host, &address, kChannelCount, 0);
    if (peer == nullptr)
        return false;
    auto connection = std::make_unique<Connection>();
    connection->peer = peer;
    connection->address = target;
    connection->password.assign(password != nullptr ? password : "", password != nullptr ? passwordLength : 0);
    // Must be set before the next service, or Handle would take the finished connect for an
    // incoming one.
    peer->data = connection.get();
    // The whole time allowed, in milliseconds: 12 attempts at 500 ms give 6000. It serves as both
    // minimum and maximum timeout until the accept message restores ENet's own values; 0 keeps
    // them from the start.
    const enet_uint32 limit = attempts * intervalMS;
    if (limit > 0)
        enet_peer_timeout(peer, 0, limit, limit);
    m_Impl->connections.push_back(std::move(connection));
    // Sends the connect request now instead of at the next Receive.
    enet_host_flush(m_Impl->host);
    return true;
}

void NetPeer::CloseConnection(const SystemAddress& target, bool notify, int, PacketPriority)
{
    Connection* connection = m_Impl->Find(target);
    if (connection == nullptr)
        return;
    // Saved first because Remove destroys the connection that holds it.
    ENetPeer* peer = connection->peer;
    m_Impl->Remove(connection);
    // Both calls end the peer without a local disconnect event, so the application gets none for
    // its own close. With a reset the other side is not told and has to time out.
    if (notify)
        enet_peer_disconnect_now(peer, kDisconnectNotified);
    else
        enet_peer_reset(peer);
}

bool NetPeer::Send(const UInt8* data, UInt32 length, PacketPriority, PacketReliability reliability, int orderingChannel,
                   const SystemAddress& target, bool broadcast)
{
    if (m_Impl->host == nullptr || data == nullptr || length == 0 || orderingChannel < 0 ||
        orderingChannel >= kNetOrderingChannels)
        return false;
    // ENet delivers reliable packets in order within a channel, so the three reliable kinds are
    // treated alike. Plain unreliable packets may arrive in any order; other kinds keep flags 0,
    // where ENet drops packets that arrive late.
    enet_uint32 flags = 0;
    if (reliability == kReliable || reliability == kReliableOrdered || reliability == kReliableSequenced)
        flags = ENET_PACKET_FLAG_RELIABLE;
    else if (reliability == kUnreliable)
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
    const enet_uint8 channel = static_cast<enet_uint8>(orderingChannel + 1);
    if (!broadcast)
    {
        Connection* connection = m_Impl->FindReady(target);
        return connection != nullptr && m_Impl->SendTo(*connection, data, length, flags, channel);
    }
    // In a broadcast the target is the one address left out, such as the sender of a relayed
    // message. Single failures are ignored and the result is true even with no receiver.
    for (const auto& connection : m_Impl->connections)
        if (connection->ready && connection->address != target)
            m_Impl->SendTo(*connection, data, length, flags, channel);
    return true;
}

bool NetPeer::Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability, int orderingChannel,
                   const SystemAddress& target, bool broadcast)
{
    // Rounds up to whole bytes, so the receiver may see up to seven padding bits; RPC sends its
    // exact bit count for that reason.
    return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, orderingChannel, target,
                broadcast);
}

// Services the network only once the queue is empty, so a caller that loops until null takes all
// waiting events and then polls again. The caller owns the packet and returns it through
// DeallocatePacket.
NetPacket* NetPeer::Receive()
{
    if (m_Impl->queue.empty())
        m_Impl->Service();
    if (m_Impl->queue.empty())
        return nullptr;
    NetPacket* packet = m_Impl->queue.front();
    m_Impl->queue.pop_front();
    return packet;
}

void NetPeer::DeallocatePacket(NetPacket* packet)
{
    delete packet;
}

void NetPeer::RegisterRPC(const char* name, RPCFunction function, void* userData)
{
    // Registering a name again replaces its function and user data, which keeps names unique for
    // the search in HandleRPCPacket.
    for (auto& registered : m_Impl->functions)
        if (registered.name == name)
        {
            registered.function = function;
            registered.userData = userData;
            return;
        }
    m_Impl->functions.push_back({EngineString(name), function, userData});
}

// Packs an optional relay header, an optional timestamp, the call ID, the name, the bit count and
// the parameter bits, in this order; HandleRPCPacket reads the part after the relay header.
bool NetPeer::RPC(const char* name, const BitStream& parameters, PacketPriority priority, PacketReliability reliability,
                  int orderingChannel, const SystemAddress& target, bool broadcast, const UInt64* timestamp,
                  UInt8 relayByte, const SystemAddress& relayTarget)
{
    BitStream packet;
    // Stands before the timestamp, so the timestamp is then no longer at the start of the packet,
    // where Deliver would convert it.
    if (relayByte != 0)
    {
        packet.WriteUInt8(relayByte);
        if (relayByte == 134)
            relayTarget.Write(packet);
    }
    if (timestamp != nullptr)
    {
        packet.WriteUInt8(kIDTimestamp);
        packet.WriteUInt64(*timestamp);
    }
    packet.WriteUInt8(kIDRPC);
    if (!EncodeString(name, static_cast<UInt32>(std::strlen(name)), 256, packet))
        return false;
    const UInt32 bits = parameters.GetNumberOfBitsUsed();
    packet.WriteUInt32(bits);
    // The parameters are already packed from the top bit down, so they are copied without right
    // alignment: of 11 bits, the last three come from the high bits of the second byte.
    if (bits > 0)
        packet.WriteBits(parameters.GetData(), bits, false);
    return Send(packet, priority, reliability, orderingChannel, target, broadcast);
}

// Runs the call on the spot and returns an empty string, or returns a message saying why it was
// not run.
EngineString NetPeer::HandleRPCPacket(const UInt8* data, UInt32 length, const SystemAddress& sender)
{
    BitStream stream = BitStream::Borrow(data, length);
    UInt8 id = 0;
    UInt64 timestamp = 0;
    // A timestamp is optional: when the first byte announces one, the time and then the real ID
    // are read. Deliver has already moved the time to our clock.
    if (stream.ReadUInt8(id) && id == kIDTimestamp && !(stream.ReadUInt64(timestamp) && stream.ReadUInt8(id)))
        return EngineString("Truncated remote call packet");
    if (id != kIDRPC)
        return EngineString("Not a remote call packet");
    EngineString name;
    UInt32 bits = 0;
    // Checking the count against the bits left keeps a false count from causing a large allocation
    // or an incomplete read.
    if (!DecodeString(stream, 256, name) || !stream.ReadUInt32(bits) || bits > stream.GetNumberOfUnreadBits())
        return EngineString("Truncated remote call packet");
    const Impl::Registered* found = nullptr;
    for (const auto& registered : m_Impl->functions)
        if (registered.name == name)
            found = &registered;
    if (found == nullptr)
    {
        char text[320];
        std::snprintf(text, sizeof(text), "Remote call '%s' is not registered", name.c_str());
        return EngineString(text);
    }
    dynamic_array<UInt8> input(kMemNetwork);
    // Zeroed so that the unused low bits of the last byte are defined: 11 bits take two bytes, of
    // which five bits stay 0.
    input.resize_zeroed((bits + 7) / 8);
    stream.ReadBits(input.data(), bits, false);
    RPCParameters parameters;
    // Points into a local buffer, as functionName does, so the called function must copy whatever
    // it wants to keep.
    parameters.input = input.empty() ? nullptr : input.data();
    parameters.numberOfBitsOfData = bits;
    parameters.sender = sender;
    parameters.remoteTimestamp = timestamp;
    parameters.functionName = name.c_str();
    parameters.userData = found->userData;
    found->function(&parameters);
    return EngineString();
}

// Needs a running host but no connection. The answer comes back as a kIDPong event holding the
// time written here, from which the caller can work out the delay.
bool NetPeer::Ping(const char* host, UInt16 port)
{
    SystemAddress target;
    if (m_Impl->host == nullptr || host == nullptr || !target.SetBinaryAddress(host))
        return false;
    target.port = port;
    UInt8 ping[sizeof(kPingTag) + 8];
    std::memcpy(ping, kPingTag, sizeof(kPingTag));
    PutUInt64(ping + sizeof(kPingTag), GetNetTimeMS());
    const ENetAddress address = ToENet(target);
    ENetBuffer buffer{ping, sizeof(ping)};
    return enet_socket_send(m_Impl->host->socket, &address, &buffer, 1) == static_cast<int>(sizeof(ping));
}

// The round trip last measured by ENet in milliseconds, or -1 when there is no ready connection to
// that address.
int NetPeer::GetLastPing(const SystemAddress& target) const
{
    Connection* connection = m_Impl->FindReady(target);
    return connection != nullptr ? static_cast<int>(connection->peer->lastRoundTripTime) : -1;
}

NetGUID NetPeer::GetGuidFromSystemAddress(const SystemAddress& address) const
{
    Connection* connection = m_Impl->FindReady(address);
    return connection != nullptr ? connection->guid : NetGUID();
}

SystemAddress NetPeer::GetInternalID() const
{
    if (m_Impl->host == nullptr)
        return kUnassignedSystemAddress;
    SystemAddress address;
    address.binaryAddress = 0x7F000001u;
    address.port = GetBoundPort();
    return address;
}

SystemAddress NetPeer::GetExternalID(const SystemAddress& target) const
{
    if (target.IsUnassigned())
    {
        // Without a target the first ready outgoing connection answers, which for a client is its
        // server.
        for (const auto& connection : m_Impl->connections)
            if (connection->ready && !connection->incoming)
                return connection->externalID;
        return kUnassignedSystemAddress;
    }
    Connection* connection = m_Impl->FindReady(target);
    return connection != nullptr && !connection->incoming ? connection->externalID : kUnassignedSystemAddress;
}

UInt16 NetPeer::GetBoundPort() const
{
    if (m_Impl->host == nullptr)
        return 0;
    ENetAddress bound;
    // Asks the socket because Startup may have been given port 0, which lets the system choose
    // one.
    if (enet_socket_get_address(m_Impl->host->socket, &bound) != 0)
        return 0;
    return bound.port;
}

// Counts ready connections in both directions, unlike ReadyIncoming.
UInt32 NetPeer::GetConnectionCount() const
{
    UInt32 count = 0;
    for (const auto& connection : m_Impl->connections)
        count += connection->ready ? 1 : 0;
    return count;
}

UInt64 NetPeer::GetTime()
{
    return GetNetTimeMS();
}
