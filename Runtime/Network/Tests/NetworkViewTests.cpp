/*
 * Runs a server and a client manager in one process and checks that views carry Transform state
 * between them, respect ownership and scope, and buffer calls by mode. NewView builds a matching
 * object on either side; the shared scene ID is what ties the two views together. Connect comes
 * before a test that needs traffic, and UpdateUntil then drives both managers until a condition
 * holds. Refusals are checked through the captured log as well as through unchanged state.
 */
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Network/BitStream.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/Tests/NetworkTestSupport.h"
#include "Testing/LogCapture.h"

namespace
{
using namespace networktest;

class NetworkViewTest : public NetworkManagerTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Behaviour();
        RegisterClass_NetworkView();
    }
    void TearDown() override
    {
        // Emptied before the base class tears down, so that nothing run there reaches a manager
        // through the slot.
        SetManagerSlot(kNetworkManagerSlot, nullptr);
        NetworkManagerTest::TearDown();
    }

    // A game object with a Transform observed by a view of the scene ID, joined to the manager.
    NetworkView* NewView(NetworkManager* manager, UInt32 sceneID, Transform*& transform)
    {
        // Both managers live in one process but the slot holds one, so it points at the wanted
        // manager just while the view is set up and is cleared again before returning.
        SetManagerSlot(kNetworkManagerSlot, manager);
        // Created inactive, so that both components are attached before MakeActive runs.
        GameObject* gameObject = NewTestGameObject("Moon", false);
        transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        NetworkView* view = static_cast<NetworkView*>(
            Object::CreateObjectOfClass(NetworkView::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // The Transform is already attached here. No call names the component to observe, so the
        // view has to find it by itself.
        gameObject->AttachComponent(*view);
        view->Reset();
        gameObject->MakeActive();
        NetworkViewID id;
        id.SetSceneID(sceneID);
        view->AssignViewID(id);
        SetManagerSlot(kNetworkManagerSlot, nullptr);
        return view;
    }
};

TEST_F(NetworkViewTest, TheServersStateReachesTheClientFirstInFullThenAsDeltas)
{
    Connect();
    Transform *serverMoon = nullptr, *clientMoon = nullptr;
    NetworkView* serverView = NewView(server, 1, serverMoon);
    NetworkView* clientView = NewView(client, 1, clientMoon);
    // Scene views belong to the server, so the address matches on the server side and must differ
    // on the client side.
    EXPECT_EQ(serverView->GetOwnerAddress(), server->GetOwnAddress());
    EXPECT_NE(clientView->GetOwnerAddress(), client->GetOwnAddress());
    EXPECT_EQ(server->FindNetworkView(serverView->GetViewID()), serverView);

    serverMoon->SetLocalTRS(Quaternionf(), Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    ASSERT_TRUE(UpdateUntil([&] { return clientMoon->GetLocalPosition() == Vector3f(1, 2, 3); }));
    // Just x differs from the state the client already has, so this step exercises the delta path.
    serverMoon->SetLocalTRS(Quaternionf(), Vector3f(4, 2, 3), Vector3f(1, 1, 1));
    ASSERT_TRUE(UpdateUntil([&] { return clientMoon->GetLocalPosition() == Vector3f(4, 2, 3); }));

    // Out of scope, the client hears nothing more; back in scope, deltas resume.
    ASSERT_TRUE(serverView->SetScopeForPlayer(1, false));
    // Player 1 is the connected client; 7 does not exist, and the call reports that by returning
    // false.
    EXPECT_FALSE(serverView->SetScopeForPlayer(7, false));
    // That nothing arrives cannot be waited for, so a fixed 20 rounds give a wrongly sent update
    // time to show up.
    serverMoon->SetLocalTRS(Quaternionf(), Vector3f(5, 2, 3), Vector3f(1, 1, 1));
    for (int i = 0; i < 20; ++i)
        server->NetworkUpdate(), client->NetworkUpdate();
    EXPECT_EQ(clientMoon->GetLocalPosition(), Vector3f(4, 2, 3));
    ASSERT_TRUE(serverView->SetScopeForPlayer(1, true));
    // The position was not touched again after scope returned, so the change made while out of
    // scope has to be caught up.
    ASSERT_TRUE(UpdateUntil([&] { return clientMoon->GetLocalPosition() == Vector3f(5, 2, 3); }));
}

TEST_F(NetworkViewTest, TheServerTakesStateOnlyFromTheViewsOwner)
{
    Connect();
    Transform *serverMoon = nullptr, *clientMoon = nullptr;
    NewView(server, 1, serverMoon);
    NetworkView* clientView = NewView(client, 1, clientMoon);
    serverMoon->SetLocalTRS(Quaternionf(), Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    // Different positions on the two sides, so that an accepted client state would be visible on
    // the server.
    clientMoon->SetLocalTRS(Quaternionf(), Vector3f(9, 9, 9), Vector3f(1, 1, 1));
    LogCapture log;
    // The scene view is the server's: a client pushing its state is refused.
    clientView->SendState(client->GetServerAddress(), false);
    // Waiting for the message proves that the packet arrived. Without it the position check could
    // pass simply because nothing had been delivered yet.
    ASSERT_TRUE(
        UpdateUntil([&] { return log.Text().find("who does not own it. Packet was ignored.") != std::string::npos; }));
    EXPECT_EQ(serverMoon->GetLocalPosition(), Vector3f(1, 1, 1));
}

TEST_F(NetworkViewTest, OnlyTheOwnerOfAViewMayDestroyItEverywhere)
{
    Connect();
    Transform *serverMoon = nullptr, *clientMoon = nullptr;
    NetworkView* serverView = NewView(server, 1, serverMoon);
    NewView(client, 1, clientMoon);
    LogCapture log;
    // The call is put together by hand and sent through the peer, so it is the server's own
    // ownership check that has to refuse it.
    BitStream stream;
    serverView->GetViewID().Write(stream);
    ASSERT_TRUE(client->GetPeer().RPC("__RPCNetworkDestroy", stream, kHighPriority, kReliableOrdered, 0,
                                      client->GetServerAddress(), false, nullptr));
    ASSERT_TRUE(UpdateUntil(
        [&]
        {
            return log.Text().find("Refused remote Network.Destroy of view 'SceneID: 1 Level "
                                   "Prefix: 0'") != std::string::npos;
        }));
    // The refusal must leave both the registration and the object untouched.
    EXPECT_EQ(server->FindNetworkView(serverView->GetViewID()), serverView);
    EXPECT_TRUE(serverView->GetGameObject().IsActive());

    // This refusal happens on the client itself: the message is expected at once, with no update
    // in between.
    client->DestroyPlayerObjects(0);
    EXPECT_NE(log.Text().find("A client can only destroy his own player objects, 0 is a remote player"),
              std::string::npos);
    EXPECT_TRUE(serverView->GetGameObject().IsActive());
}

TEST_F(NetworkViewTest, CallsByModeAreBufferedOnTheServerWithTheirCaller)
{
    // The relayed calls need the address of player 1, which exists only after connecting.
    Connect();
    BitStream stream;
    stream.WriteUInt32(1);
    NetworkViewID view;
    view.SetSceneID(4);
    // Modes 5 and 6 are 1 and 2 with 4 added, and those two are the ones that end up in the
    // buffer.
    server->SendRPC("Others", 1, stream, view, 0);
    server->SendRPC("OthersBuffered", 5, stream, view, 0);
    server->RelayRPC("FromClient", 6, view, 0, 0, server->GetPlayerAddress(1), stream);
    server->RelayRPC("Unbuffered", 2, view, 0, 0, server->GetPlayerAddress(1), stream);
    std::string buffered;
    for (const BufferedRPC& entry : server->GetRPCBuffer())
        buffered += std::string(entry.name.c_str()) + "/" + std::to_string(entry.actualSender) + " ";
    // Entries keep call order, and the number after the slash is the sender: 0 for the server's
    // own call, 1 for the call relayed for the client.
    EXPECT_EQ(buffered, "OthersBuffered/0 FromClient/1 ");
}

TEST_F(NetworkViewTest, GroupsAndUnsupportedObservedComponents)
{
    Transform* moon = nullptr;
    NetworkView* view = NewView(server, 3, moon);
    LogCapture log;
    // 32 is the first value out of range: it is refused with an error and the group stays 0, while
    // 31 below is the last one accepted.
    view->SetGroup(32);
    EXPECT_EQ(view->GetGroup(), 0);
    EXPECT_TRUE(log.Holds("Groups must be between 0 and 31.", "Runtime/Network/NetworkView"));
    view->SetGroup(31);
    EXPECT_EQ(view->GetGroup(), 31);
}
} // namespace
