// libFuzzer target: arbitrary packets from one sender into a server's and a client's dispatcher. The input is a
// sequence of packets, each a length byte and that many bytes. Before them the sender registers with the server
// (131) and is taken by the client as its server (the connection-accepted event), so the packets reach the handlers
// of a known player and of a connecting client: state updates, the server's answer, removal requests, remote calls
// (internal and unknown) and the connection events. Each packet is also read as the state of a view observing a
// Transform, and as packed values. Built with TAVIX_FUZZ=ON (clang).

#include "Fuzz/StartClassesForFuzzing.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkValuePacker.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LogFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace
{
NetworkView* StartOnce()
{
    static NetworkView* view = []
    {
        StartClassesForFuzzing({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform, &RegisterClass_Behaviour, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_NetworkManager,
                                &RegisterClass_NetworkView});
        static std::FILE* sink = std::fopen("/dev/null", "w");
        SetLogOutputOverride(sink);
        GameObject* gameObject =
            static_cast<GameObject*>(Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, 0));
        Transform* transform =
            static_cast<Transform*>(Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, 0));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        NetworkView* observer =
            static_cast<NetworkView*>(Object::CreateObjectOfClass(NetworkView::kClassID, 0, kMemBaseObject, 0));
        gameObject->AttachComponent(*observer);
        observer->Reset();
        return observer;
    }();
    return view;
}

NetPacket MakePacket(const UInt8* data, UInt32 length, const SystemAddress& sender)
{
    NetPacket packet;
    packet.data.assign(data, data + length);
    packet.length = length;
    packet.bitSize = length * 8;
    packet.systemAddress = sender;
    packet.guid.g = 7;
    return packet;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size)
{
    NetworkView* view = StartOnce();
    NetworkManager* server =
        static_cast<NetworkManager*>(Object::CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, 0));
    NetworkManager* client =
        static_cast<NetworkManager*>(Object::CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, 0));
    server->InitializeServer(4, 0, false);
    SystemAddress sender;
    sender.SetBinaryAddress("10.0.0.9");
    sender.port = 4000;
    const UInt8 hello[] = {131, 0, 0, 0, 1};
    NetPacket registration = MakePacket(hello, sizeof(hello), sender);
    server->DispatchPacket(registration);
    const UInt8 accepted[] = {14};
    NetPacket connection = MakePacket(accepted, sizeof(accepted), sender);
    client->DispatchPacket(connection);

    std::size_t at = 0;
    while (at < size)
    {
        const UInt32 length = input[at++];
        const UInt32 available = UInt32(size - at < length ? size - at : length);
        const UInt8* bytes = input + at;
        at += available;
        NetPacket toServer = MakePacket(bytes, available, sender);
        server->DispatchPacket(toServer);
        NetPacket toClient = MakePacket(bytes, available, sender);
        client->DispatchPacket(toClient);
        for (UInt8 messageID : {UInt8(127), UInt8(128)})
        {
            BitStream state(bytes, available);
            view->ReceiveState(state, messageID);
        }
        BitStream values(bytes, available);
        NetworkValuePacker plain(values, true);
        EngineString text;
        NetworkViewID id;
        SInt32 count = 0;
        plain.Serialize(text);
        plain.Serialize(id);
        plain.Serialize(count);
    }
    DestroyObjectInstance(server);
    DestroyObjectInstance(client);
    return 0;
}
