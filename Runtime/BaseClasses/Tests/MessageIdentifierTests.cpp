/*
 * Pins down the built-in messages and the way they are numbered and merged. Constructing a
 * MessageIdentifier appends it to a process-wide list; NumberMessages then writes an ID into each
 * ordinary message by the order of the names, and BuildMessageNameMap collects either the ordinary
 * messages or the notifications by name. The expected table follows the order of that list, so a
 * new definition needs a row at the right place and shifts the IDs of all ordinary names that sort
 * after it. One test adds conflicting definitions, and its fixture takes them off the list again.
 */
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
struct ExpectedMessage
{
    const char* name;
    // Rank of the name among the ordinary messages, counted from 0: "ForceRecreateCollider" is 0
    // and "OnApplicationFocus" is 1. A notification has -1.
    int id;
    int options;
    // Type of the argument, 56 for a collider; 0 is also the type of MessageArgument::None.
    int parameter;
    const char* scriptParameterClass;
};

// Construction order, numbered IDs, options, parameter class ID, script parameter class.
const ExpectedMessage kExpectedMessages[] = {
    {"OnTriggerEnter", 33, 1, 56, nullptr},
    {"OnTriggerExit", 34, 1, 56, nullptr},
    {"OnTriggerStay", 35, 1, 56, nullptr},
    {"OnCollisionEnter", 6, 1, 100004, nullptr},
    {"OnCollisionExit", 7, 1, 100004, nullptr},
    {"OnCollisionStay", 8, 1, 100004, nullptr},
    {"OnJointBreak", 20, 1, 100002, nullptr},
    {"OnTransformChanged", 32, 0, 100000, nullptr},
    {"OnParticleCollision", 24, 1, 1, nullptr},
    {"OnDidModifyMeshValidity", 15, 0, 0, nullptr},
    {"OnDidModifyMeshDelete", 14, 0, 0, nullptr},
    {"OnDidModifyMeshBounds", 13, 0, 0, nullptr},
    {"OnDidModifyMesh", 12, 0, 0, nullptr},
    {"OnLayersChanged", 21, 0, 0, nullptr},
    {"OnDestroyedComponent", -1, 2, 0, nullptr},
    {"OnDidAddComponent", 11, 0, 2, nullptr},
    {"OnBecameVisible", 5, 1, 0, nullptr},
    {"OnBecameInvisible", 4, 1, 0, nullptr},
    {"OnWillRenderObject", 36, 5, 0, nullptr},
    {"OnPreCull", 28, 5, 0, nullptr},
    {"OnPostRender", 27, 5, 0, nullptr},
    {"OnPreRender", 29, 5, 0, nullptr},
    {"OnControllerColliderHit", 10, 1, 100003, nullptr},
    {"ForceRecreateCollider", 0, 0, 0, nullptr},
    {"ShiftLightmapIndex", 38, 1, 100000, nullptr},
    {"OnServerInitialized", 30, 1, 100000, "NetworkPlayer"},
    {"OnPlayerConnected", 25, 1, 100000, "NetworkPlayer"},
    {"OnConnectedToServer", 9, 1, 0, nullptr},
    {"OnPlayerDisconnected", 26, 1, 100000, "NetworkPlayer"},
    {"OnDisconnectedFromServer", 17, 1, 100000, "NetworkDisconnection"},
    {"OnFailedToConnect", 18, 1, 100000, "NetworkConnectionError"},
    {"OnFailedToConnectToMasterServer", 19, 1, 100000, "NetworkConnectionError"},
    {"OnDisconnectedFromMasterServer", 16, 1, 100000, "NetworkDisconnection"},
    {"OnMasterServerEvent", 23, 1, 100000, "MasterServerEvent"},
    {"OnLevelWasLoaded", 22, 1, 100000, nullptr},
    {"OnApplicationPause", 2, 1, 100001, nullptr},
    {"OnApplicationFocus", 1, 1, 100001, nullptr},
    {"OnApplicationQuit", 3, 1, 0, nullptr},
    {"OnTerrainChanged", 31, 1, 100000, "TerrainChangedFlags"},
    {"SetLightmapIndex", 37, 1, 100000, nullptr},
};

// Building a std::string from a null pointer is undefined, so null becomes a visible text. Two
// nulls then compare equal, and a null differs from a name.
std::string Text(const char* text)
{
    return text ? text : "(null)";
}

// Adds identifiers for one test and takes them out of the process-wide list afterwards.
class ExtraMessagesTest : public testing::Test
{
protected:
    // The list holds pointers, and the identifiers a test adds are locals that are gone by now.
    // Left in place, their entries would dangle for the next reader of the list.
    void TearDown() override
    {
        MessageIdentifierList& list = GetMessageIdentifierList();
        // New identifiers go to the end, so cutting the list to its old length removes just those.
        list.resize(m_OriginalCount);
    }
    // Taken when the fixture is constructed, before the test body adds anything.
    std::size_t m_OriginalCount = GetMessageIdentifierList().size();
};
} // namespace

TEST(MessageIdentifierTest, TheFortyMessagesAreListedAndNumberedByNameOrder)
{
    // A local handler is enough, because the numbers are written into the shared identifiers.
    MessageHandler handler;
    handler.NumberMessages();
    const MessageIdentifierList& list = GetMessageIdentifierList();
    // Stops the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(list.size(), std::size(kExpectedMessages));
    EXPECT_EQ(handler.GetMessageCount(), 39);
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        const ExpectedMessage& expected = kExpectedMessages[i];
        const MessageIdentifier& identifier = *list[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(std::string(identifier.m_MessageName), expected.name);
        EXPECT_EQ(identifier.m_MessageID, expected.id);
        EXPECT_EQ(identifier.m_Options, expected.options);
        EXPECT_EQ(identifier.m_ParameterClassID, expected.parameter);
        EXPECT_EQ(Text(identifier.m_ScriptParameterClass), Text(expected.scriptParameterClass));
        // The notification cannot be looked up by number, so only the other rows make the round
        // trip from ID to name and back.
        if (expected.id >= 0)
        {
            EXPECT_EQ(std::string(handler.GetMessageName(expected.id)), expected.name);
            EXPECT_EQ(handler.GetMessageParameterClassID(expected.id), expected.parameter);
            EXPECT_EQ(handler.GetMessageIDFromName(expected.name), expected.id);
        }
    }
    EXPECT_EQ(kOnDestroyedComponent.m_MessageID, -1);
    // The name is in the list, yet the lookup by name answers -1 because it is a notification.
    EXPECT_EQ(handler.GetMessageIDFromName("OnDestroyedComponent"), -1);
    // Lookups outside the numbered range answer nothing.
    EXPECT_EQ(handler.GetMessageIdentifier(-1), nullptr);
    EXPECT_EQ(handler.GetMessageIdentifier(39), nullptr);
    // The name of an unknown ID is an empty string, not null, so a std::string can be made from
    // it.
    EXPECT_EQ(std::string(handler.GetMessageName(39)), "");
}

TEST(MessageIdentifierTest, NotificationGroupHoldsOnlyTheNotifications)
{
    MessageNameMap notifications;
    // The flag picks the group: true gives the one notification, false the 39 ordinary messages.
    BuildMessageNameMap(notifications, true);
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications.begin()->first, "OnDestroyedComponent");
}

TEST(MessageIdentifierTest, ArgumentsCarryTheirTypeAndValue)
{
    EXPECT_EQ(MessageArgument::None().m_Type, 0);
    EXPECT_EQ(MessageArgument::None().m_Bits, 0u);
    MessageArgument integer = MessageArgument::Int(-7);
    EXPECT_EQ(integer.m_Type, 100000);
    // A negative value shows that the sign survives being stored as bits.
    EXPECT_EQ(integer.GetInt(), -7);
    MessageArgument flag = MessageArgument::Bool(true);
    EXPECT_EQ(flag.m_Type, 100001);
    EXPECT_EQ(flag.m_Bits, 1u); // the low byte only, the other bytes 0
    MessageArgument number = MessageArgument::Float(0.5f);
    EXPECT_EQ(number.m_Type, 100002);
    EXPECT_EQ(number.GetFloat(), 0.5f);
    int record = 0;
    MessageArgument reference = MessageArgument::Reference(56, &record);
    EXPECT_EQ(reference.m_Type, 56);
    EXPECT_EQ(reference.GetReference(), &record);
}

TEST_F(ExtraMessagesTest, ConflictingDefinitionsKeepTheFirstAndAreLogged)
{
    static const char kOtherClass[] = "NetworkPlayer"; // same text, another reference: a conflict
    // The built-in definition has options 1, parameter 56 and no script class. The first three
    // copies each differ from it in one of these.
    MessageIdentifier parameter("OnTriggerEnter", 1, 100000);
    MessageIdentifier scriptClass("OnTriggerEnter", 1, 56, kOtherClass);
    MessageIdentifier options("OnTriggerEnter", 5, 56);
    MessageIdentifier agreeing("OnTriggerEnter", 1, 56);

    // Conflicts are reported while the map is built, so capturing can start after the identifiers
    // exist.
    LogCapture capture;
    MessageNameMap map;
    BuildMessageNameMap(map, false);

    // Definitions with the same name share one entry, so four more of them still leave 39.
    EXPECT_EQ(map.size(), 39u);
    // The built-in definition comes first in the list and keeps its values; later ones are only
    // compared with it.
    EXPECT_EQ(map.at("OnTriggerEnter").m_ParameterClassID, 56);
    EXPECT_EQ(map.at("OnTriggerEnter").m_Options, 1);
    const char* const kSource = "Runtime/BaseClasses/MessageIdentifier";
    const std::string definitions = "There are conflicting definitions of the message: OnTriggerEnter. The parameter "
                                    "of one message has to be the same across all definitions of that message.";
    // A different parameter type and a different script class are reported with the same text,
    // hence two.
    EXPECT_EQ(capture.Count(definitions, kSource), 2u);
    EXPECT_TRUE(capture.Holds("There are conflicting options of the message: OnTriggerEnter", kSource));
    // One entry per disagreement: three conflicts, the agreeing copy adds nothing.
    EXPECT_EQ(capture.Entries(), 3u);
}
