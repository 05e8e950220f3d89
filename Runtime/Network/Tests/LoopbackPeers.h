#pragma once
// Peers on 127.0.0.1 in one process, pumped together: each pump lets every peer do its network work and keeps what
// each one received, so waiting on one peer never swallows another's packets. A wait gives up after ten seconds of
// wall time, long enough for a loaded machine; it ends as soon as the packet is there.

#include "Runtime/Network/NetPeer.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

struct ReceivedPacket
{
    UInt8 id = 0;
    std::vector<UInt8> data;
    SystemAddress sender;
    NetGUID guid;
};

class LoopbackPeers
{
public:
    void Add(NetPeer& peer) { m_Peers.push_back(&peer); }

    void PumpOnce()
    {
        for (NetPeer* peer : m_Peers)
            while (NetPacket* packet = peer->Receive())
            {
                ReceivedPacket received;
                received.data.assign(packet->data.begin(), packet->data.end());
                received.id = received.data.empty() ? 0 : received.data[0];
                received.sender = packet->systemAddress;
                received.guid = packet->guid;
                m_Received[peer].push_back(std::move(received));
                peer->DeallocatePacket(packet);
            }
    }

    // Pumps until the condition holds; false when it still does not after the deadline.
    bool PumpUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            PumpOnce();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The next packet the peer received, waiting for one.
    std::optional<ReceivedPacket> Next(NetPeer& peer)
    {
        if (!PumpUntil([&] { return !m_Received[&peer].empty(); }))
            return std::nullopt;
        ReceivedPacket packet = std::move(m_Received[&peer].front());
        m_Received[&peer].pop_front();
        return packet;
    }

private:
    std::vector<NetPeer*> m_Peers;
    std::map<NetPeer*, std::deque<ReceivedPacket>> m_Received;
};

inline SystemAddress LoopbackAddress(UInt16 port)
{
    SystemAddress address;
    address.binaryAddress = 0x7F000001u;
    address.port = port;
    return address;
}
