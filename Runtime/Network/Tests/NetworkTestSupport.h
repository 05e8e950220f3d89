/*
 * Gives network tests a fixture with two live managers and a way to see the messages scripts would
 * get. SetUp registers the classes, then the message handlers, then creates a listener object and
 * both managers. Connection messages reach the listener's static handlers, which append them to
 * one list shared by the whole process. Tests advance both managers through UpdateUntil and read
 * or clear that list between steps.
 */
#pragma once
// Network managers on 127.0.0.1 in one process: a fresh class registry with the game-object classes, the network
// manager and a listener component that records the connection messages scripts receive, in order.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Network/NetPeer.h"
#include "Runtime/Network/NetworkManager.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/StandInClasses.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace networktest
{
// One recorded message. The defaulted comparison lets tests compare whole vectors of them.
struct Heard
{
    std::string message;
    int argument;
    bool operator==(const Heard& other) const = default;
};

// The one list for all listeners and both managers. Being static, it outlives each test, so the
// fixture clears it in SetUp and in TearDown.
inline std::vector<Heard>& HeardMessages()
{
    static std::vector<Heard> heard;
    return heard;
}

class NetworkListener : public StandIn<Component, 213, "NetworkListener", kConcreteClass, NetworkListener>
{
public:
    using StandIn::StandIn;
    static void Register() { RegisterClassCallbacks(kClassID, &DeclareClass, nullptr, nullptr); }
    static void HearInt(Object*, int messageID, MessageArgument* argument)
    {
        // A missing argument is recorded as 0 and so looks the same as a real 0.
        HeardMessages().push_back({NameOf(messageID), argument != nullptr ? argument->GetInt() : 0});
    }
    static void HearNone(Object*, int messageID, MessageArgument*)
    {
        HeardMessages().push_back({NameOf(messageID), 0});
    }
    // Handlers receive just the numeric ID, so the name is found by searching the registered
    // identifiers; an unknown ID becomes "?" and shows up in the comparison.
    static std::string NameOf(int messageID)
    {
        for (MessageIdentifier* identifier : GetMessageIdentifierList())
            if (identifier->m_MessageID == messageID)
                return identifier->m_MessageName;
        return "?";
    }
};

// Puts a space after every entry, the last one included, so expected texts must end with a space.
inline std::string ToText(const std::vector<Heard>& heard)
{
    std::string text;
    for (const Heard& h : heard)
        text += h.message + "(" + std::to_string(h.argument) + ") ";
    return text;
}

// Builds a fresh class registry and both managers for each test. The managers are engine objects
// that the general object cleanup destroys, so tests must not delete them.
class NetworkManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_Transform, &RegisterClass_GameManager, &RegisterClass_GlobalGameManager,
                                &RegisterClass_NetworkManager, &NetworkListener::Register},
                               [this] { RegisterMoreClasses(); });
        StartTestMessageHandling(
            []
            {
                for (MessageIdentifier* message : {&kOnServerInitialized, &kOnPlayerConnected, &kOnPlayerDisconnected,
                                                   &kOnDisconnectedFromServer, &kOnFailedToConnect})
                    AddClassMessageHandler(NetworkListener::kClassID, *message, &NetworkListener::HearInt,
                                           MessageIdentifier::kIntParameter);
                // This message carries no parameter, so it needs its own handler and is recorded
                // with 0.
                AddClassMessageHandler(NetworkListener::kClassID, kOnConnectedToServer, &NetworkListener::HearNone,
                                       MessageIdentifier::kNoParameter);
            });
        // The component is attached before the object is made active.
        GameObject* listener = NewTestGameObject("Listener", false);
        listener->AttachComponent(*static_cast<Component*>(
            Object::CreateObjectOfClass(NetworkListener::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
        listener->MakeActive();
        server = NewManager();
        client = NewManager();
        HeardMessages().clear();
    }
    void TearDown() override
    {
        // Objects go before the class records that describe them. The list is cleared last, so
        // anything recorded during destruction is dropped too.
        DestroyLeftoverObjectsForTests();
        CleanupAllClassRecords();
        HeardMessages().clear();
    }
    // Hook for derived fixtures. It is reached from SetUp and not from a constructor, so an
    // override takes effect.
    virtual void RegisterMoreClasses() {}

    static NetworkManager* NewManager()
    {
        return static_cast<NetworkManager*>(
            Object::CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }

    // Runs both managers' network updates until the condition holds; false after ten seconds of wall time.
    bool UpdateUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            // The server goes first in each round. The condition is checked after both updates and
            // before the deadline, so at least one round runs and a success in the last round
            // still counts.
            server->NetworkUpdate();
            client->NetworkUpdate();
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Port 0 lets the system pick a free port, and the returned one is what clients must use. The
    // check is an EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    int StartServer(int connections = 32)
    {
        EXPECT_EQ(server->InitializeServer(connections, 0, false), kNoError);
        return server->GetPlayerLocalPort();
    }

    // A server, and the client connected to it as player 1.
    void Connect(const char* password = "")
    {
        const int port = StartServer();
        ASSERT_EQ(client->ConnectToIP("127.0.0.1", port, 0, password), kNoError);
        // The two sides learn of the connection at different moments, so both are awaited. A
        // failed ASSERT here leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(UpdateUntil([&] { return client->IsClient() && server->ConnectionCount() == 1; }));
        HeardMessages().clear();
    }

    NetworkManager* server = nullptr;
    NetworkManager* client = nullptr;
};
} // namespace networktest
