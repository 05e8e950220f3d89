/*
 * Checks how a game object passes messages, activation and deactivation on to its components, and
 * through the transform hooks to its children. Recording components append an event for each thing
 * they are told, under their label or, without one, their object's name. A test sets up the
 * objects, clears the events, makes its call and compares the list. Messages go through the global
 * handler table that the fixture fills, while parent and child links come from s_Children. The
 * number at the end of an event is the value passed along, such as a mask or a message argument.
 */
#include "Runtime/GameCode/Tests/GameObjectTestSupport.h"
#include "Testing/LogCapture.h"

#include <map>

using namespace gameobjecttest;

namespace
{
void RecordTrigger(Object* receiver, int, MessageArgument* argument)
{
    // The cast holds because this handler serves only the class Recorder. The value ends up in the
    // event, so 5 is logged as trigger5.
    static_cast<RecordingComponent*>(receiver)->Record("trigger" + std::to_string(argument->GetInt()));
}
void RecordScriptMessage(Object* receiver, int messageID, MessageArgument*)
{
    // One general handler serves all script messages, so the name is looked up from the ID to tell
    // them apart.
    static_cast<RecordingComponent*>(receiver)->Record(std::string("script") +
                                                       GetGlobalMessageHandler().GetMessageName(messageID));
}
// The script stand-in has methods for "OnTriggerEnter" and "OnPreCull" only.
bool ScriptHasMethod(Object*, int messageID, MessageArgument*)
{
    std::string name = GetGlobalMessageHandler().GetMessageName(messageID);
    return name == "OnTriggerEnter" || name == "OnPreCull";
}

// The children of each game object, as the transform layer would report them.
std::map<GameObject*, std::vector<GameObject*>> s_Children;
void FakeChildren(GameObject& gameObject, dynamic_array<GameObject*>& children)
{
    // The [] lookup adds an empty list for an object not in the map, so unlisted objects have no
    // children.
    for (GameObject* child : s_Children[&gameObject])
        children.push_back(child);
}

class GameObjectActivationTest : public GameObjectTest
{
protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        s_Children.clear();
        // Static so that the address given to the hooks stays valid after SetUp returns.
        static const TransformHierarchyHooks kHooks = {&FakeChildren};
        SetTransformHierarchyHooks(&kHooks);
    }
    void TearDown() override
    {
        // The map holds raw pointers, which must not outlast the objects of the test.
        s_Children.clear();
        GameObjectTest::TearDown();
    }
    void RegisterHandlers() override
    {
        // Recorder handles "OnTriggerEnter"; the renderer class handles nothing; the script class takes every
        // message sent to scripts through its general handler.
        AddClassMessageHandler(Recorder::kClassID, kOnTriggerEnter, &RecordTrigger, MessageIdentifier::kNoParameter);
        ClassMessageTable::SetGeneralHandler(FakeScript::kClassID, &RecordScriptMessage, &ScriptHasMethod);
    }
    static void SendTrigger(GameObject& go, SInt32 value)
    {
        MessageArgument argument = MessageArgument::Int(value);
        go.SendMessageToComponents(kOnTriggerEnter, argument);
    }
};

TEST_F(GameObjectActivationTest, MessagesReachSupportingComponentsInListOrder)
{
    GameObject* go = NewGameObject("A");
    // The renderer sits between the two recorders to show that a component without a handler is
    // passed over and does not stop the walk.
    Add<Recorder>(*go)->m_Label = "first";
    Add<FakeRenderer>(*go)->m_Label = "renderer";
    Add<Recorder>(*go)->m_Label = "second";
    Events().clear();

    SendTrigger(*go, 5);
    EXPECT_EQ(Events(), (std::vector<std::string>{"first:trigger5", "second:trigger5"}));

    Events().clear();
    MessageArgument none;
    go->SendMessageToComponents(kOnPreCull, none); // nobody handles it
    EXPECT_TRUE(Events().empty());
    EXPECT_FALSE(go->SupportsMessage(kOnPreCull));
    EXPECT_TRUE(go->SupportsMessage(kOnTriggerEnter));
    EXPECT_FALSE(NewGameObject("empty")->SupportsMessage(kOnTriggerEnter));

    Recorder* loose = NewObject<Recorder>();
    loose->SendMessageToSiblings(kOnTriggerEnter, none); // no game object: nobody
    EXPECT_TRUE(Events().empty());
}

TEST_F(GameObjectActivationTest, AComponentAttachedByAHandlerIsReachedInTheSameSend)
{
    GameObject* go = NewGameObject("A");
    Add<Recorder>(*go)->m_Label = "first";
    // Static because a member function of a local struct cannot use the test's automatic
    // variables.
    static GameObject* s_Target;
    s_Target = go;
    // The first handler call attaches another recorder; the walk rereads the length and reaches it.
    struct Once
    {
        static void Handler(Object* receiver, int id, MessageArgument* argument)
        {
            RecordTrigger(receiver, id, argument);
            // The count is 1 only in the first call, so the late recorder does not attach another
            // and the send ends.
            if (s_Target->GetComponentCount() == 1)
                Add<Recorder>(*s_Target)->m_Label = "late";
        }
    };
    // Re-register with the attaching handler.
    InitializeMessageHandler();
    AddClassMessageHandler(Recorder::kClassID, kOnTriggerEnter, &Once::Handler, MessageIdentifier::kNoParameter);
    GetGlobalMessageHandler().FinishRegistration();
    Events().clear();

    SendTrigger(*go, 1);
    // The late recorder wakes inside Add, before its label is set, so that event still carries the
    // object's name A. The 0 goes with an object that is not active; an active one gives 8.
    EXPECT_EQ(Events(), (std::vector<std::string>{"first:trigger1", "A:awake0", "late:trigger1"}));
}

TEST_F(GameObjectActivationTest, ScriptsGetOnlyScriptMessagesTheirTestAccepts)
{
    GameObject* go = NewGameObject("A");
    Add<FakeScript>(*go);
    // "OnTriggerEnter" and "OnPreCull" go to scripts and the script has them; "OnLayersChanged" is not sent to
    // scripts at all.
    EXPECT_TRUE(go->SupportsMessage(kOnTriggerEnter));
    EXPECT_TRUE(go->SupportsMessage(kOnPreCull));
    EXPECT_FALSE(go->SupportsMessage(kOnLayersChanged));
    EXPECT_FALSE(go->SupportsMessage(kOnApplicationQuit)); // sent to scripts, but the script lacks the method

    Events().clear();
    SendTrigger(*go, 0);
    EXPECT_EQ(Events(), std::vector<std::string>{"A:scriptOnTriggerEnter"});
}

TEST_F(GameObjectActivationTest, AnEntryThatNamesNothingIsSkippedEverywhere)
{
    GameObject* go = NewGameObject("A");
    Add<Recorder>(*go)->m_Label = "first";
    // Has a real class ID but an instance ID that no object bears, so looking it up yields
    // nothing. It sits between two live entries to show that the walk goes on past it.
    ComponentEntry dead{Recorder::kClassID, {}};
    dead.component.SetInstanceID(-7000);
    go->GetComponentList().push_back(dead);
    Add<Recorder>(*go)->m_Label = "last";
    Events().clear();

    SendTrigger(*go, 2);
    go->MakeActive();
    go->SetHideFlags(1);
    // The mask goes from stale (-1) to 0, which counts as a change, so mask0 is told; SetHideFlags
    // above logs nothing.
    go->InvalidateMessageMask();
    go->MakeInactive(kDeactivateByCode);
    go->SetActiveRecursively(true);
    go->SetActiveRecursively(false);
    go->WillDestroy();
    EXPECT_EQ(Events(), (std::vector<std::string>{"first:trigger2", "last:trigger2", "first:awake8", "last:awake8",
                                                  "first:mask0", "last:mask0", "first:deactivate0", "last:deactivate0",
                                                  "first:awake8", "last:awake8", "first:deactivate0",
                                                  "last:deactivate0", "first:destroyed", "last:destroyed"}));
}

TEST_F(GameObjectActivationTest, MaskIsTheOrOfTheAnswersAndIsToldOnlyWhenItChanges)
{
    GameObject* go = NewGameObject("A");
    Recorder* a = Add<Recorder>(*go);
    Recorder* b = Add<Recorder>(*go);
    a->m_Mask = 8;
    b->m_Mask = 2;
    EXPECT_EQ(go->GetMessageMask(), -1); // inactive: stale
    go->MakeActive();
    Events().clear();

    // 8 | 2 is 10. Both components are told the combined mask, not their own share.
    go->InvalidateMessageMask();
    EXPECT_EQ(go->GetMessageMask(), 10);
    EXPECT_EQ(Events(), (std::vector<std::string>{"A:mask10", "A:mask10"}));

    Events().clear();
    go->InvalidateMessageMask(); // the same answer: nobody is told
    EXPECT_TRUE(Events().empty());

    go->MakeInactive(kDeactivateByCode);
    EXPECT_EQ(go->GetMessageMask(), -1);
    go->MakeActive();
    EXPECT_EQ(go->GetMessageMask(), -1); // reactivating does not recompute
    // Deactivating made the mask stale, and it stays so until this explicit recomputation.
    EXPECT_EQ(go->RecomputeMessageMask(), 10);
}

TEST_F(GameObjectActivationTest, MakeActiveAwakesOnceAndLinksTheObject)
{
    GameObject* go = NewGameObject("A");
    Add<Recorder>(*go);
    Events().clear();

    go->MakeActive();
    go->MakeActive(); // already active: not told again
    EXPECT_EQ(Events(), std::vector<std::string>{"A:awake8"});
    EXPECT_TRUE(go->GetActiveListNode().is_attached());

    Events().clear();
    go->MakeInactive(kDeactivateByCode);
    go->MakeInactive(kDeactivateByCode);
    EXPECT_EQ(Events(), std::vector<std::string>{"A:deactivate0"});
    EXPECT_FALSE(go->GetActiveListNode().is_attached());
}

TEST_F(GameObjectActivationTest, AComponentThatDeactivatesItsObjectDuringAwakeKeepsItUnlinked)
{
    GameObject* go = NewGameObject("A");
    // The callback runs inside MakeActive, which must not link the object into the active list
    // afterwards.
    Add<Recorder>(*go)->m_OnAwake = [](RecordingComponent& self)
    { self.GetGameObject().MakeInactive(kDeactivateByCode); };
    go->MakeActive();
    EXPECT_FALSE(go->IsActive());
    EXPECT_FALSE(go->GetActiveListNode().is_attached());
}

TEST_F(GameObjectActivationTest, ObjectsOfAssetFilesAreNotMadeActive)
{
    GameObject* go = NewGameObject("Stored");
    Add<Recorder>(*go);
    // The flag marks the object as belonging to an asset file; MakeActive then refuses before it
    // tells a component anything.
    go->SetPersistentFlag(true);
    Events().clear();
    LogCapture log;
    go->MakeActive();
    EXPECT_FALSE(go->IsActive());
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(log.Holds("GameObjects stored in assets can not be made active! (Stored)",
                          "Runtime/GameCode/GameObject_Activation"));
    go->SetPersistentFlag(false);
}

TEST_F(GameObjectActivationTest, RecursiveActivationFlagsEverythingThenAwakesChildrenFirst)
{
    // A has children B and D; B has child C.
    GameObject* a = NewGameObject("A");
    GameObject* b = NewGameObject("B");
    GameObject* c = NewGameObject("C");
    GameObject* d = NewGameObject("D");
    s_Children[a] = {b, d};
    s_Children[b] = {c};
    for (GameObject* go : {a, b, c, d})
    {
        Add<Recorder>(*go)->m_OnAwake = [a, b, c, d](RecordingComponent& self)
        {
            // Every object of the hierarchy is flagged before the first component hears of it.
            bool all = a->IsActive() && b->IsActive() && c->IsActive() && d->IsActive();
            self.Record(all ? "all-active" : "not-all-active");
        };
    }
    c->MakeActive(); // already active: told again all the same
    Events().clear();

    // Works in two passes: the first sets the active flag on all four, the second wakes them from
    // the bottom up: C, B, D, A. With a single pass C would log not-all-active, as D would not be
    // flagged yet.
    a->SetActiveRecursively(true);
    EXPECT_EQ(Events(), (std::vector<std::string>{"C:awake8", "C:all-active", "B:awake8", "B:all-active", "D:awake8",
                                                  "D:all-active", "A:awake8", "A:all-active"}));
    for (GameObject* go : {a, b, c, d})
        EXPECT_TRUE(go->GetActiveListNode().is_attached());

    Events().clear();
    // Deactivation uses the same children-first order and also takes each object off the active
    // list.
    a->SetActiveRecursively(false);
    EXPECT_EQ(Events(), (std::vector<std::string>{"C:deactivate0", "B:deactivate0", "D:deactivate0", "A:deactivate0"}));
    for (GameObject* go : {a, b, c, d})
    {
        EXPECT_FALSE(go->IsActive());
        EXPECT_FALSE(go->GetActiveListNode().is_attached());
    }
}

TEST_F(GameObjectActivationTest, AHierarchyThatLoopsBackStillEnds)
{
    GameObject* a = NewGameObject("A");
    GameObject* b = NewGameObject("B");
    // B is listed twice under A and has A as its own child. Each object must be handled once, or
    // the walk would repeat B or never return; the order is still children first, B then A.
    s_Children[a] = {b, b};
    s_Children[b] = {a};
    Add<Recorder>(*a);
    Add<Recorder>(*b);
    Events().clear();
    a->SetActiveRecursively(true);
    EXPECT_EQ(Events(), (std::vector<std::string>{"B:awake8", "A:awake8"}));
}

TEST_F(GameObjectActivationTest, AwakeRefreshesMaskAndListMembership)
{
    GameObject* go = NewGameObject("A");
    Add<Recorder>(*go)->m_Mask = 8;
    go->MakeActive();
    // MakeActive leaves the mask at -1, so the 8 comes from this call; the object was linked
    // already and stays linked.
    go->AwakeObject(kAwakeLoadFinished);
    EXPECT_EQ(go->GetMessageMask(), 8);
    EXPECT_TRUE(go->GetActiveListNode().is_attached());
}
} // namespace
