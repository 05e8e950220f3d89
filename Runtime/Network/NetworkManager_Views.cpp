// The manager's side of state synchronisation: the walks over network views and the handling of received state.

#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkManager_Internal.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

void ForgetViewOwnership(NetworkManager&) {}

void ReuseInitIndexInViews(NetworkManager&, int, bool) {}

void SendViewStates(NetworkManager&) {}

void NetworkManager::MsgStateUpdate(const SystemAddress&)
{
    UInt8 id = 0;
    m_Stream.ReadUInt8(id);
    if (id == kIDTimestamp)
    {
        m_Stream.IgnoreBits(64);
        m_Stream.ReadUInt8(id);
    }
    NetworkViewID viewID;
    viewID.Read(m_Stream);
    NetworkError("Received state update for view id' %s' but the NetworkView doesn't exist", viewID.ToString().c_str());
}
