/*
 * Tests how a message finds its handler by the class of the receiving object. SetUp builds a small
 * class tree and empty handler tables; a test then registers handlers and calls
 * FinishRegistration, which checks them and fills in what derived classes inherit. Send delivers
 * one message to a temporary Receiver, Record notes the call in gCalls, and Send checks that note
 * and returns the handler's name. The class registry, the message handler and gCalls are shared by
 * the whole process, so they are reset around each test.
 */
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// An object that answers whatever class ID a test gives it.
class Receiver : public Object
{
public:
    explicit Receiver(SInt32 classID) : Object(kMemBaseObject, kCreateObjectDefault), m_ClassID(classID) {}
    ~Receiver() override = default;
    // Dispatch goes by this value, so one C++ type can play any class, even an ID that no class
    // has, such as -4.
    SInt32 GetClassID() const override { return m_ClassID; }

private:
    SInt32 m_ClassID;
};

// One recorded delivery. The receiver pointer serves for comparison only, since the object is a
// local of Send and is gone once Send returns.
struct Call
{
    std::string handler;
    Object* receiver;
    int messageID;
    SInt32 argumentType;
};
std::vector<Call> gCalls;

// The name is a template argument, so each instantiation is a separate plain function that fits
// the handler signature and still tells which one ran. The argument pointer is read without a test
// and must not be null.
template <const char* Name> void Record(Object* receiver, int messageID, MessageArgument* argument)
{
    gCalls.push_back({Name, receiver, messageID, argument->m_Type});
}
// Named arrays are needed here because a string literal cannot be a template argument.
constexpr char kComponentHandler[] = "Component";
constexpr char kColliderHandler[] = "Collider";
constexpr char kSphereHandler[] = "Sphere";
constexpr char kLayersHandler[] = "Layers";
constexpr char kScriptHandler[] = "Script";
constexpr char kFirst[] = "First";
constexpr char kSecond[] = "Second";

// The script stand-in has a method for "OnTriggerEnter" and "OnPreCull" only.
bool ScriptHasMethod(Object*, int messageID, MessageArgument* argument)
{
    EXPECT_EQ(argument->m_Type, 0); // asked with an empty argument
    // Going through the name keeps the answer independent of how the messages are numbered.
    const char* name = GetGlobalMessageHandler().GetMessageName(messageID);
    return std::string(name) == "OnTriggerEnter" || std::string(name) == "OnPreCull";
}

// A small class tree: Object <- EditorExtension <- GameObject, Component <- Transform, Behaviour* <- MonoBehaviour,
// Collider* <- BoxCollider, SphereCollider. Messages are numbered; registrations are the test's.
class MessageHandlerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetObjectRegistryForTests();
        ResetClassRegistry();
        struct Row
        {
            SInt32 classID, base;
            const char* name;
            bool isAbstract;
        };
        // The base of -1 marks Object as the root of the tree.
        const Row rows[] = {{0, -1, "Object", true},
                            {kClassIDEditorExtension, 0, "EditorExtension", false},
                            {kClassIDGameObject, kClassIDEditorExtension, "GameObject", false},
                            {kClassIDComponent, kClassIDEditorExtension, "Component", false},
                            {kClassIDTransform, kClassIDComponent, "Transform", false},
                            {kClassIDBehaviour, kClassIDComponent, "Behaviour", true},
                            {kClassIDMonoBehaviour, kClassIDBehaviour, "MonoBehaviour", false},
                            {kClassIDCollider, kClassIDComponent, "Collider", true},
                            {kClassIDBoxCollider, kClassIDCollider, "BoxCollider", false},
                            {kClassIDSphereCollider, kClassIDCollider, "SphereCollider", false}};
        for (const Row& row : rows)
            Object::AddClassRecord(row.classID, row.base, row.name, sizeof(Object), nullptr, row.isAbstract);
        InitializeAllClassRecords();
        // Must follow the class records: the registered classes decide how many handler tables
        // there are, and registering a handler for an ID beyond them is refused.
        InitializeMessageHandler();
        gCalls.clear();
    }
    void TearDown() override { ResetClassRegistry(); }

    static MessageHandler& Handler() { return GetGlobalMessageHandler(); }
    static bool Handles(SInt32 classID, const MessageIdentifier& message)
    {
        return Handler().HasMessageCallback(classID, message.m_MessageID);
    }
    // Sends the message to an object of the class and names the handler that ran ("" for none).
    static std::string Send(SInt32 classID, const MessageIdentifier& message,
                            MessageArgument argument = MessageArgument::Int(3))
    {
        // With old entries gone, an empty list after the send can only mean that no handler ran.
        gCalls.clear();
        Receiver receiver(classID);
        // The argument's type does not stop delivery: a later test sends the default Int(3) with
        // kOnTriggerEnter, whose type is 56, and still expects the handler to run.
        HandleMessageIfSupported(receiver, message, argument);
        if (gCalls.empty())
            return "";
        // Exactly one handler runs. A derived class's handler replaces that of its base and is not
        // called in addition to it.
        EXPECT_EQ(gCalls.size(), 1u);
        EXPECT_EQ(gCalls[0].receiver, &receiver);
        EXPECT_EQ(gCalls[0].messageID, message.m_MessageID);
        EXPECT_EQ(gCalls[0].argumentType, argument.m_Type);
        return gCalls[0].handler;
    }
};
} // namespace

TEST_F(MessageHandlerTest, OwnHandlersWinAndNearerBasesBeatFartherOnes)
{
    AddClassMessageHandler(kClassIDComponent, kOnTransformChanged, &Record<kComponentHandler>, 100000);
    AddClassMessageHandler(kClassIDComponent, kOnLayersChanged, &Record<kLayersHandler>, 0);
    AddClassMessageHandler(kClassIDCollider, kOnTransformChanged, &Record<kColliderHandler>, 100000);
    AddClassMessageHandler(kClassIDSphereCollider, kOnTransformChanged, &Record<kSphereHandler>, 100000);
    // Inheritance is resolved in this step, so it comes after the last registration and before the
    // first send.
    Handler().FinishRegistration();

    struct Case
    {
        SInt32 classID;
        const MessageIdentifier& message;
        std::string handler;
    } cases[] = {
        {kClassIDSphereCollider, kOnTransformChanged, kSphereHandler}, // its own
        {kClassIDBoxCollider, kOnTransformChanged, kColliderHandler},  // the nearer base
        {kClassIDBoxCollider, kOnLayersChanged, kLayersHandler},       // a gap filled from the farther base
        {kClassIDTransform, kOnTransformChanged, kComponentHandler},
        {kClassIDMonoBehaviour, kOnTransformChanged, kComponentHandler},
        {kClassIDTransform, kOnTriggerEnter, ""},      // nobody registered it
        {kClassIDGameObject, kOnTransformChanged, ""}, // not a component
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.classID) + " " + c.message.m_MessageName);
        EXPECT_EQ(Send(c.classID, c.message), c.handler);
        // The query has to agree with real delivery, inherited handlers included.
        EXPECT_EQ(Handles(c.classID, c.message), !c.handler.empty());
    }
    // Of the 40 identifiers, kOnDestroyedComponent is a notification and gets no number here,
    // which leaves 39.
    EXPECT_EQ(Handler().GetMessageCount(), 39);
    // Class IDs start at 0, so the count is the highest registered ID plus one, gaps included.
    EXPECT_EQ(Handler().GetClassCount(), kClassIDSphereCollider + 1);
}

TEST_F(MessageHandlerTest, ALaterRegistrationReplacesTheEarlier)
{
    AddClassMessageHandler(kClassIDBoxCollider, kOnTriggerEnter, &Record<kFirst>, kClassIDCollider);
    // Same class and same message share one slot, so this overwrites the first handler; Send would
    // fail if both ran.
    AddClassMessageHandler(kClassIDBoxCollider, kOnTriggerEnter, &Record<kSecond>, kClassIDCollider);
    Handler().FinishRegistration();
    EXPECT_EQ(Send(kClassIDBoxCollider, kOnTriggerEnter, MessageArgument::Reference(kClassIDCollider, nullptr)),
              kSecond);
}

TEST_F(MessageHandlerTest, ParameterTypeMismatchIsLoggedAndTheClassNeverReceivesTheMessage)
{
    // 0 accepts any type; another type than the message's is refused.
    AddClassMessageHandler(kClassIDTransform, kOnTransformChanged, &Record<kFirst>, 0);
    AddClassMessageHandler(kClassIDCollider, kOnTriggerEnter, &Record<kColliderHandler>, kClassIDCollider);
    AddClassMessageHandler(kClassIDBoxCollider, kOnTriggerEnter, &Record<kSecond>, 100000);
    // Capturing starts after the registrations, so the entry expected below must come from
    // FinishRegistration, where the types are compared.
    LogCapture log;
    Handler().FinishRegistration();

    EXPECT_TRUE(log.Holds("The message: OnTriggerEnter in the class with classID: 65 uses a parameter type that is "
                          "different from the message's parameter type: 100000 != 56.",
                          "Runtime/BaseClasses/MessageHandler"));
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_EQ(Send(kClassIDTransform, kOnTransformChanged), kFirst);
    // The refused handler does not fall back to the base: BoxCollider stays silent, while
    // SphereCollider still inherits the valid handler of Collider.
    EXPECT_EQ(Send(kClassIDBoxCollider, kOnTriggerEnter), "");
    EXPECT_EQ(Send(kClassIDSphereCollider, kOnTriggerEnter), kColliderHandler);
}

TEST_F(MessageHandlerTest, GeneralHandlerCoversScriptVisibleMessagesOnly)
{
    // ScriptHasMethod only informs CanHandle. Delivery does not depend on it: kOnApplicationQuit
    // reaches the general handler below although ScriptHasMethod says no to that name.
    ClassMessageTable::SetGeneralHandler(kClassIDMonoBehaviour, &Record<kScriptHandler>, &ScriptHasMethod);
    AddClassMessageHandler(kClassIDComponent, kOnLayersChanged, &Record<kLayersHandler>, 0);
    Handler().FinishRegistration();

    for (const MessageIdentifier* message : GetMessageIdentifierList())
    {
        // Notifications have no number here and therefore no place in the tables.
        if (message->m_MessageID < 0)
            continue;
        SCOPED_TRACE(message->m_MessageName);
        bool scriptVisible = (message->m_Options & MessageIdentifier::kSendToScripts) != 0;
        // kOnLayersChanged is not script-visible; it is handled only because MonoBehaviour
        // inherits the handler of Component.
        EXPECT_EQ(Handles(kClassIDMonoBehaviour, *message), scriptVisible || message == &kOnLayersChanged);
    }
    EXPECT_FALSE(Handles(kClassIDMonoBehaviour, kOnTransformChanged));
    EXPECT_FALSE(Handles(kClassIDMonoBehaviour, kForceRecreateCollider));
    EXPECT_TRUE(Handles(kClassIDMonoBehaviour, kOnPreCull)); // options 5
    // An own (inherited) handler goes before the general one.
    EXPECT_EQ(Send(kClassIDMonoBehaviour, kOnLayersChanged), kLayersHandler);
    EXPECT_EQ(Send(kClassIDMonoBehaviour, kOnApplicationQuit, MessageArgument::None()), kScriptHandler);

    // The can-handle test decides whether the general handler really uses a message.
    const ClassMessageTable* table = Handler().GetClassTable(kClassIDMonoBehaviour);
    ASSERT_NE(table, nullptr);
    Receiver script(kClassIDMonoBehaviour);
    EXPECT_TRUE(table->CanHandle(&script, kOnTriggerEnter));
    EXPECT_TRUE(table->CanHandle(&script, kOnPreCull));
    // The general handler is entered for this message, but the script has no method of that name,
    // so the answer is no.
    EXPECT_FALSE(table->CanHandle(&script, kOnApplicationQuit));
    EXPECT_FALSE(table->CanHandle(&script, kOnTransformChanged));
    // A specific handler is enough by itself; ScriptHasMethod would refuse this name.
    EXPECT_TRUE(table->CanHandle(&script, kOnLayersChanged));
}

TEST_F(MessageHandlerTest, RegistrationTablesAreEmptiedWhenFinished)
{
    AddClassMessageHandler(kClassIDTransform, kOnTransformChanged, &Record<kFirst>, 100000);
    Handler().FinishRegistration();
    // The first call uses up the registrations, so the second rebuilds from nothing and the
    // handler is lost. Everything has to be registered before one single call.
    Handler().FinishRegistration();
    EXPECT_EQ(Send(kClassIDTransform, kOnTransformChanged), "");
}

TEST_F(MessageHandlerTest, IdentifiersAndClassIDsOutsideTheTablesAreRefused)
{
    LogCapture log;
    // Registering for a class that has no table, or a message without an ID, stores nothing.
    AddClassMessageHandler(5000, kOnTransformChanged, &Record<kFirst>, 0);
    AddClassMessageHandler(-2, kOnTransformChanged, &Record<kFirst>, 0);
    AddClassMessageHandler(kClassIDTransform, kOnDestroyedComponent, &Record<kFirst>, 0);
    // This is the first ID past the end of the tables.
    ClassMessageTable::SetGeneralHandler(kClassIDSphereCollider + 1, &Record<kScriptHandler>, nullptr);
    // Each of the four refused calls above logs one entry.
    EXPECT_EQ(log.Entries(), 4u);
    Handler().FinishRegistration();
    EXPECT_EQ(Handler().GetClassCount(), kClassIDSphereCollider + 1);

    // Sending a notification, or to a class outside the matrix, calls nothing.
    EXPECT_EQ(Send(kClassIDTransform, kOnDestroyedComponent), "");
    // Sending a message that has no number is logged too, as the fifth entry.
    EXPECT_EQ(log.Entries(), 5u);
    // Covers a negative ID, the first ID past the end and a very large one.
    for (SInt32 classID : {-4, kClassIDSphereCollider + 1, 1 << 30})
        EXPECT_EQ(Send(classID, kOnTransformChanged), "");
    EXPECT_FALSE(Handler().HasMessageCallback(kClassIDTransform, -1));
    // Message numbers run from 0 to 38, so 39 is the first invalid one.
    EXPECT_FALSE(Handler().HasMessageCallback(kClassIDTransform, 39));
    EXPECT_EQ(Handler().GetClassTable(-1), nullptr);
    EXPECT_EQ(Handler().GetClassTable(kClassIDSphereCollider + 1), nullptr);
}
