// Scripts that destroy what they run on from inside an engine call: their own behaviour, the behaviour after them on
// the same game object, or the game object itself. The engine must neither touch what is gone nor skip what is left.

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Misc/BroadcastMessage.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ScriptInvoke.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Testing/LogCapture.h"

using namespace behaviourtest;

namespace
{
// Tests that let a script destroy objects in the middle of the engine call that is running it,
// then check the exact order of script calls, who is still alive and what later frames do. Make or
// MakeInHierarchy builds the game objects, DestroyOn arms a one-shot hook for a named script
// method, and the test then starts the engine call that leads to that method. The results are read
// from the trace, which TakeTrace returns and empties, and by instance ID, because pointers may
// dangle by then. Each case must remove its leftovers and reset the hook before the next one
// starts.
enum Victim
{
    kItself,
    kNeighbour, // the other component of the game object
    kItsGameObject,
    kItsParent, // the game object of its Transform's parent
    kItsChild,  // the game object of its Transform's first child
};

const char* VictimName(Victim victim)
{
    // Indexed by the enum value, so the order must match Victim: kItsParent is 3 and gives
    // "parent". A new victim needs its name at the same position.
    const char* names[] = {"itself", "neighbour", "game object", "parent", "child"};
    return names[victim];
}

// Keeps the game object of the current case, its two scripts and their instance IDs. The raw
// pointers are good only until the hook has fired; after that a test asks Alive() or looks an ID
// up.
class DestroyDuringScriptCallsTest : public BehaviourTest
{
protected:
    void RegisterMoreClasses() override { RegisterClass_Transform(); }
    void TearDown() override
    {
        BehaviourTest::TearDown();
        // The hooks are set through a free function and not held by the fixture, so they have to
        // be cleared here. This comes after the base teardown, which still runs with them in
        // place.
        SetTransformHierarchyHooks(nullptr);
    }

    // A game object holding the script, then a second one after it; both awoken and enabled.
    void Make(const char* script, const char* neighbour)
    {
        m_GameObject = NewGameObject("A");
        // The order of the two AddScript calls matters: the hook finds the neighbour as the
        // component one index after the script.
        m_Script = AddScript(*m_GameObject, NewScript(script));
        m_Neighbour = AddScript(*m_GameObject, NewScript(neighbour));
        // The IDs are read while all three objects exist; later they are the only way to ask about
        // an object that may be gone.
        m_IDs[0] = m_Script->GetInstanceID();
        m_IDs[1] = m_Neighbour->GetInstanceID();
        m_IDs[2] = m_GameObject->GetInstanceID();
    }

    // The first time the script hands itself to the hook under that name, it destroys the victim at once.
    void DestroyOn(const std::string& trigger, Victim victim)
    {
        // The closure owns copies of the trigger and the victim, since it outlives this call and
        // the trigger is often a temporary string. The fired flag lives inside the closure too, so
        // every DestroyOn starts with a fresh one.
        Hook() = [trigger, victim, fired = false](const std::string& what, MonoBehaviour& self) mutable
        {
            if (what != trigger || fired)
                return;
            // Set before anything is destroyed: the destruction itself runs further script
            // methods, which can enter the hook again while this call is still in progress.
            fired = true;
            // Both lookups come before the destruction, while self can still be used.
            GameObject* gameObject = self.ResolveGameObject();
            // Needed only for the parent and child victims. Game objects from Make carry no
            // Transform, so those two victims require MakeInHierarchy.
            Transform* transform = gameObject->FindComponent<Transform>();
            if (victim == kItself)
                DestroyObjectImmediately(&self);
            else if (victim == kItsGameObject)
                DestroyObjectImmediately(gameObject);
            else if (victim == kNeighbour)
                DestroyObjectImmediately(gameObject->GetComponentAtIndex(gameObject->IndexOfComponent(&self) + 1));
            else if (victim == kItsParent)
                DestroyObjectImmediately(transform->GetParent()->ResolveGameObject());
            else
                DestroyObjectImmediately(transform->GetChild(0)->ResolveGameObject());
        };
    }

    // A game object with a Transform under the parent (none: a root) and the script; the script's game object is
    // the one of the case.
    GameObject* MakeInHierarchy(const char* name, GameObject* parent, const char* script)
    {
        // Created inactive, so that the Transform is attached before the game object is activated.
        // The script comes last and therefore awakes with its place in the hierarchy already
        // settled.
        GameObject* gameObject = NewGameObject(name, false);
        Transform* transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        gameObject->MakeActive();
        // The parent must have a Transform of its own, which holds for game objects made by this
        // method.
        if (parent != nullptr)
            transform->SetParent(parent->FindComponent<Transform>(), kKeepLocalValues);
        AddScript(*gameObject, NewScript(script));
        return gameObject;
    }

    // Which of script, neighbour and game object are still alive, as "110".
    std::string Alive() const
    {
        std::string alive;
        // One digit per ID in the order script, neighbour, game object: "011" means that only the
        // script is gone, "101" only the neighbour.
        for (SInt32 id : m_IDs)
            alive += Object::FindByInstanceID(id) != nullptr ? '1' : '0';
        return alive;
    }

    // Destroys whatever the case left, for the next one.
    void Clear()
    {
        // The hook goes first, so that a trigger that has not fired yet cannot do so during the
        // cleanup.
        Hook() = nullptr;
        // Looked up by ID because the case may have destroyed the game object already. Destroying
        // it takes the remaining components along.
        if (Object* gameObject = Object::FindByInstanceID(m_IDs[2]))
            DestroyObjectImmediately(gameObject);
        // Drops the OnDisable and OnDestroy entries of the cleanup, which would otherwise open the
        // trace of the next case.
        TakeTrace();
    }

    // May dangle once the hook has fired, as may the two script pointers below.
    GameObject* m_GameObject = nullptr;
    MonoBehaviour* m_Script = nullptr;
    MonoBehaviour* m_Neighbour = nullptr;
    // In the order that Alive() prints; the last one is also what Clear() destroys.
    SInt32 m_IDs[3] = {};
};
} // namespace

TEST_F(DestroyDuringScriptCallsTest, OnDisableAndOnDestroyMayDestroyTheirBehaviourANeighbourOrTheGameObject)
{
    // The engine call under test; the victim is destroyed from a script method that runs inside
    // it.
    enum Action
    {
        kDeactivate,
        kDeactivateRecursively,
        kDisable,
        kChangeScript,
        kDestroyBehaviour,
        kDestroyGameObject,
    };
    struct Case
    {
        Action action;
        const char* trigger;
        Victim victim;
        const char* trace;
        const char* alive;           // script, neighbour, game object
        const char* nextFrame;       // what runs in the following frame
        bool refusedAsTwice = false; // the destruction is refused: its game object is being destroyed already
    };
    // The neighbour hears OnDestroy without OnDisable here: the game object was already being
    // deactivated when it was destroyed. In allStopped below it was still enabled, so its
    // OnDisable comes first.
    const char* bothGone = "Destroyer.OnDisable Destroyer.OnDestroy Lifecycle.OnDestroy";
    // Only the marks of the frame's phases, with no script called between them.
    const char* quiet = "fixed update late end";
    const char* neighbourRuns = "fixed Lifecycle.FixedUpdate update Lifecycle.Update late Lifecycle.LateUpdate end";
    const char* allStopped = "Destroyer.OnDisable Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL Destroyer.OnDestroy "
                             "Lifecycle.OnDestroy";
    // Read a row as action, trigger, victim and results. For example, disabling the script whose
    // OnDisable destroys itself leaves "011", and the neighbour, still enabled, runs in the next
    // frame. Deactivation with the same victim also leaves "011", but the next frame is quiet
    // because the surviving neighbour is on an inactive game object.
    const Case cases[] = {
        // Deactivation: a behaviour that leaves takes the one after it along no longer; it still hears OnDisable.
        {kDeactivate, "OnDisable", kItself,
         "Destroyer.OnDisable Destroyer.OnDestroy Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL", "011", quiet},
        {kDeactivate, "OnDisable", kNeighbour, "Destroyer.OnDisable Lifecycle.OnDestroy", "101", quiet},
        {kDeactivate, "OnDisable", kItsGameObject, bothGone, "000", quiet},
        {kDeactivateRecursively, "OnDisable", kItself,
         "Destroyer.OnDisable Destroyer.OnDestroy Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL", "011", quiet},
        {kDeactivateRecursively, "OnDisable", kNeighbour, "Destroyer.OnDisable Lifecycle.OnDestroy", "101", quiet},
        {kDeactivateRecursively, "OnDisable", kItsGameObject, bothGone, "000", quiet},
        // Disabling the behaviour alone.
        {kDisable, "OnDisable", kItself, "Destroyer.OnDisable Destroyer.OnDestroy", "011", neighbourRuns},
        {kDisable, "OnDisable", kNeighbour,
         "Destroyer.OnDisable Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL Lifecycle.OnDestroy", "101", quiet},
        {kDisable, "OnDisable", kItsGameObject, allStopped, "000", quiet},
        // Changing the script: the old one is disabled first.
        {kChangeScript, "OnDisable", kItself, "Destroyer.OnDisable Destroyer.OnDestroy", "011", neighbourRuns},
        {kChangeScript, "OnDisable", kItsGameObject, allStopped, "000", quiet},
        // Destroying the behaviour: OnDisable first, then OnDestroy.
        {kDestroyBehaviour, "OnDisable", kItself, "Destroyer.OnDisable Destroyer.OnDestroy", "011", neighbourRuns},
        {kDestroyBehaviour, "OnDisable", kNeighbour,
         "Destroyer.OnDisable Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL Lifecycle.OnDestroy "
         "Destroyer.OnDestroy",
         "001", quiet},
        {kDestroyBehaviour, "OnDisable", kItsGameObject, allStopped, "000", quiet},
        {kDestroyBehaviour, "OnDestroy", kNeighbour,
         "Destroyer.OnDisable Destroyer.OnDestroy Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL Lifecycle.OnDestroy",
         "001", quiet},
        {kDestroyBehaviour, "OnDestroy", kItsGameObject,
         "Destroyer.OnDisable Destroyer.OnDestroy Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL Lifecycle.OnDestroy",
         "000", quiet},
        // Destroying the game object: every other destruction of it or its components is refused meanwhile.
        {kDestroyGameObject, "OnDisable", kItself, allStopped, "000", quiet, true},
        {kDestroyGameObject, "OnDisable", kNeighbour, allStopped, "000", quiet, true},
        {kDestroyGameObject, "OnDisable", kItsGameObject, allStopped, "000", quiet, true},
        {kDestroyGameObject, "OnDestroy", kNeighbour, allStopped, "000", quiet, true},
        {kDestroyGameObject, "OnDestroy", kItsGameObject, allStopped, "000", quiet, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "action " << c.action << ", " << c.trigger << " destroys "
                                        << VictimName(c.victim));
        Make("Destroyer", "Lifecycle");
        // A full frame first, so that the calls of start-up are over and dropped from the trace
        // before the hook is armed.
        RunFrame();
        TakeTrace();
        DestroyOn(c.trigger, c.victim);
        // Must exist before the action, since it is the action that may log the refused
        // destruction.
        LogCapture log;
        switch (c.action)
        {
        case kDeactivate:
            m_GameObject->MakeInactive(kDeactivateByCode);
            break;
        case kDeactivateRecursively:
            m_GameObject->SetActiveRecursively(false);
            break;
        case kDisable:
            m_Script->SetEnabled(false);
            break;
        case kChangeScript:
            // The script may be destroyed while SetScript is still running on it. No row expects
            // an entry from Replacement, so the new script must not come to life on a behaviour
            // that is gone.
            m_Script->SetScript(PPtr<MonoScript>(NewScript("Replacement")));
            break;
        case kDestroyBehaviour:
            // With OnDisable as the trigger and itself as the victim, this destruction is entered
            // a second time from within. The trace still holds a single OnDisable and a single
            // OnDestroy.
            DestroyObjectImmediately(m_Script);
            break;
        case kDestroyGameObject:
            DestroyObjectImmediately(m_GameObject);
            break;
        }
        EXPECT_EQ(TakeTrace(), c.trace);
        EXPECT_EQ(Alive(), c.alive);
        // Checked both ways: the message must appear in the rows that destroy the game object and
        // must be absent from all the others.
        EXPECT_EQ(log.Text().find("Destroying object multiple times") != std::string::npos, c.refusedAsTwice);
        // The following frame shows whether an update list still holds something that was
        // destroyed or stopped.
        RunFrame();
        EXPECT_EQ(TakeTrace(), c.nextFrame);
        Clear();
    }
}

TEST_F(DestroyDuringScriptCallsTest, ActivationAwakesTheComponentAfterOneWhoseAwakeDestroyedItself)
{
    for (bool recursively : {false, true})
    {
        SCOPED_TRACE(recursively ? "recursively" : "alone");
        // Inactive, so that neither script awakes when it is added; both awake in the activation
        // below.
        GameObject* gameObject = NewGameObject("A", false);
        AddScript(*gameObject, NewScript("DestroyedInAwake"));
        MonoBehaviour* next = AddScript(*gameObject, NewScript("Lifecycle"));
        TakeTrace();
        // This script hands itself to the hook as "destroy", not under the name of the method that
        // is running.
        DestroyOn("destroy", kItself);
        if (recursively)
            gameObject->SetActiveRecursively(true);
        else
            gameObject->MakeActive();
        // Lifecycle moves from index 1 to index 0 when the first component goes, and it must still
        // be awoken and enabled. The destroyed script gets no OnEnable.
        EXPECT_EQ(TakeTrace(), "DestroyedInAwake.Awake Lifecycle.Awake Lifecycle.OnEnable");
        EXPECT_EQ(gameObject->GetComponentCount(), 1);
        EXPECT_TRUE(next->IsInUpdateLists());
        Hook() = nullptr;
        DestroyObjectImmediately(gameObject);
        TakeTrace();
    }
}

TEST_F(DestroyDuringScriptCallsTest, AttachingAScriptWhoseAwakeDestroysItOrItsGameObject)
{
    for (Victim victim : {kItself, kItsGameObject})
    {
        SCOPED_TRACE(VictimName(victim));
        GameObject* gameObject = NewGameObject("A");
        // Taken before the script is added, as the game object may not survive that call.
        const SInt32 id = gameObject->GetInstanceID();
        // Armed before AddScript, because on an active game object Awake runs inside that call.
        // The returned behaviour is ignored, as it may be dead already.
        DestroyOn("destroy", victim);
        AddScript(*gameObject, NewScript("DestroyedInAwake"));
        EXPECT_EQ(TakeTrace(), "DestroyedInAwake.Awake");
        GameObject* left = static_cast<GameObject*>(Object::FindByInstanceID(id));
        // Only the variant that destroys just the behaviour leaves the game object, and then
        // without any component.
        EXPECT_EQ(left != nullptr, victim == kItself);
        if (left != nullptr)
        {
            EXPECT_EQ(left->GetComponentCount(), 0);
            DestroyObjectImmediately(left);
        }
        Hook() = nullptr;
    }
}

TEST_F(DestroyDuringScriptCallsTest, PerFrameCallsMayDestroyTheirBehaviourTheNextOneOrTheGameObject)
{
    struct Case
    {
        Victim victim;
        const char* frame;
        const char* alive;
    };
    // All three rows destroy during Update, so both FixedUpdate calls have already run. A
    // neighbour that survives still gets its Update in the same frame; one that is destroyed gets
    // neither Update nor LateUpdate.
    const Case cases[] = {
        {kItself,
         "fixed FrameDestroyer.FixedUpdate Lifecycle.FixedUpdate update FrameDestroyer.Update "
         "FrameDestroyer.OnDestroy Lifecycle.Update late Lifecycle.LateUpdate end",
         "011"},
        {kNeighbour,
         "fixed FrameDestroyer.FixedUpdate Lifecycle.FixedUpdate update FrameDestroyer.Update Lifecycle.OnDisable "
         "Lifecycle.OnDisableINTERNAL Lifecycle.OnDestroy late FrameDestroyer.LateUpdate end",
         "101"},
        {kItsGameObject,
         "fixed FrameDestroyer.FixedUpdate Lifecycle.FixedUpdate update FrameDestroyer.Update Lifecycle.OnDisable "
         "Lifecycle.OnDisableINTERNAL FrameDestroyer.OnDestroy Lifecycle.OnDestroy late end",
         "000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(VictimName(c.victim));
        Make("FrameDestroyer", "Lifecycle");
        RunFrame();
        TakeTrace();
        DestroyOn("Update", c.victim);
        RunFrame();
        EXPECT_EQ(TakeTrace(), c.frame);
        EXPECT_EQ(Alive(), c.alive);
        Clear();
    }

    // The same in the fixed and late lists, down to the game object.
    for (const char* phase : {"FixedUpdate", "LateUpdate"})
    {
        SCOPED_TRACE(phase);
        Make("FrameDestroyer", "Lifecycle");
        RunFrame();
        TakeTrace();
        DestroyOn(phase, kItsGameObject);
        // The destruction falls in the first frame; the second has to pass without any script
        // call.
        RunFrames(2);
        EXPECT_EQ(Alive(), "000");
        const std::string trace = TakeTrace();
        EXPECT_NE(trace.find("FrameDestroyer.OnDestroy Lifecycle.OnDestroy"), std::string::npos) << trace;
        // Compares the last 21 characters, the length of the expected text, and so the whole
        // second frame. A shorter trace would make the subtraction wrap and substr throw.
        EXPECT_EQ(trace.substr(trace.size() - std::string("fixed update late end").size()), "fixed update late end");
        Clear();
    }
}

TEST_F(DestroyDuringScriptCallsTest, CoroutineMayDestroyItsBehaviourOrGameObjectAtItsFirstStepOrLater)
{
    for (const char* step : {"routine:0", "routine:1"})
    {
        for (Victim victim : {kItself, kItsGameObject})
        {
            SCOPED_TRACE(testing::Message() << step << " destroys " << VictimName(victim));
            Make("Destroyer", "Lifecycle");
            DestroyOn(step, victim);
            // The first step runs inside StartCoroutineNamed, so a behaviour destroyed at
            // "routine:0" yields no coroutine and the call returns null. At "routine:1" the call
            // has long returned a valid one.
            EXPECT_EQ(m_Script->StartCoroutineNamed("Routine", nullptr) == nullptr, step == std::string("routine:0"));
            RunFrames(3);
            EXPECT_EQ(Alive(), victim == kItself ? "011" : "000");
            const std::string trace = TakeTrace();
            // Whichever step destroyed the behaviour or its game object, the routine must not get
            // as far as step 2.
            EXPECT_EQ(trace.find("Destroyer.routine:2"), std::string::npos) << trace;
            EXPECT_EQ(RunningCoroutineCount(), 0u);
            Clear();
        }
    }
    // After all four combinations no delayed call may be left waiting for a coroutine that has
    // ended.
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);
}

TEST_F(DestroyDuringScriptCallsTest, MessageReceiversMayDestroyThemselvesTheNextReceiverOrTheGameObject)
{
    struct Case
    {
        const MessageIdentifier* message;
        MessageArgument argument;
        Victim victim;
        const char* trace;
        const char* alive;
    };
    const MessageArgument none = MessageArgument::None();
    const MessageArgument trigger = MessageArgument::Reference(Collider::kClassID, nullptr);
    const MessageArgument collision = MessageArgument::Reference(MessageIdentifier::kCollisionParameter, nullptr);
    // The surviving neighbour reports this in tenths: 2.5 appears as "joint tenths 25".
    const MessageArgument force = MessageArgument::Float(2.5f);
    // The entries without a class name come from the neighbour, which traces the message but not
    // its own end. In the rows that destroy it or the game object it therefore leaves nothing at
    // all.
    const Case cases[] = {
        {&kOnTriggerEnter, trigger, kItself,
         "Destroyer.OnTriggerEnter Destroyer.OnDisable Destroyer.OnDestroy trigger null", "011"},
        {&kOnTriggerEnter, trigger, kNeighbour, "Destroyer.OnTriggerEnter", "101"},
        {&kOnTriggerEnter, trigger, kItsGameObject, "Destroyer.OnTriggerEnter Destroyer.OnDisable Destroyer.OnDestroy",
         "000"},
        // The method returns an enumerator after its behaviour is gone: nothing is started for it.
        {&kOnCollisionEnter, collision, kItself,
         "Destroyer.OnCollisionEnter Destroyer.OnDisable Destroyer.OnDestroy collision:0", "011"},
        {&kOnCollisionEnter, collision, kItsGameObject,
         "Destroyer.OnCollisionEnter Destroyer.OnDisable Destroyer.OnDestroy", "000"},
        // The method throws after its behaviour is gone: the exception is still reported.
        {&kOnJointBreak, force, kItself,
         "Destroyer.OnJointBreak Destroyer.OnDisable Destroyer.OnDestroy joint tenths 25", "011"},
        {&kOnJointBreak, force, kItsGameObject, "Destroyer.OnJointBreak Destroyer.OnDisable Destroyer.OnDestroy",
         "000"},
        {&kOnApplicationQuit, none, kItself, "Destroyer.OnApplicationQuit Destroyer.OnDisable Destroyer.OnDestroy quit",
         "011"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.message->m_MessageName << " destroys " << VictimName(c.victim));
        Make("Destroyer", "Messages");
        DestroyOn(c.message->m_MessageName, c.victim);
        LogCapture log;
        // A copy that can be modified, since the table entry is const.
        MessageArgument argument = c.argument;
        m_GameObject->SendMessageToComponents(*c.message, argument);
        EXPECT_EQ(TakeTrace(), c.trace);
        EXPECT_EQ(Alive(), c.alive);
        // The text belongs to the exception thrown by OnJointBreak once the hook has returned. It
        // must be logged for both victims of that message and for no other message.
        EXPECT_EQ(log.Text().find("after the hook") != std::string::npos, c.message == &kOnJointBreak);
        // One more frame, so that a coroutine the neighbour started can finish before the count is
        // taken.
        RunFrame();
        EXPECT_EQ(RunningCoroutineCount(), 0u);
        Clear();
    }
}

TEST_F(DestroyDuringScriptCallsTest, MessageToAllGameObjectsGoesOnPastAReceiverThatDestroyedItsGameObject)
{
    for (Victim victim : {kItself, kNeighbour, kItsGameObject})
    {
        SCOPED_TRACE(VictimName(victim));
        // Run-time IDs count down: the later game object hears first.
        GameObject* other = NewGameObject("Other");
        AddScript(*other, NewScript("Messages"));
        // Created after the other game object, so that the destroyer is the first to hear the
        // message and the other one still lies ahead when the destruction happens.
        Make("Destroyer", "Messages");
        DestroyOn("OnApplicationQuit", victim);
        MessageArgument none = MessageArgument::None();
        SendMessageToAllObjects(kOnApplicationQuit, none);
        const std::string trace = TakeTrace();
        // Each "quit" is one Messages script: the neighbour and then the other game object when
        // only the destroyer is gone, and just the other game object for the remaining two
        // victims.
        const std::string expected =
            victim == kItself      ? "Destroyer.OnApplicationQuit Destroyer.OnDisable Destroyer.OnDestroy quit quit"
            : victim == kNeighbour ? "Destroyer.OnApplicationQuit quit"
                                   : "Destroyer.OnApplicationQuit Destroyer.OnDisable Destroyer.OnDestroy quit";
        EXPECT_EQ(trace, expected);
        Clear();
        // Clear() knows only the objects from Make, so this one has to be removed separately.
        DestroyObjectImmediately(other);
    }
}

TEST_F(DestroyDuringScriptCallsTest, ScriptMessageReceiversMayDestroyThemselvesTheNextOneOrTheirGameObject)
{
    struct Case
    {
        Victim victim;
        const char* trace;
        const char* alive;
    };
    const Case cases[] = {
        {kItself, "Destroyer.Received Destroyer.OnDisable Destroyer.OnDestroy received 1", "011"},
        {kNeighbour, "Destroyer.Received", "101"},
        {kItsGameObject, "Destroyer.Received Destroyer.OnDisable Destroyer.OnDestroy", "000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(VictimName(c.victim));
        Make("Destroyer", "Messages");
        DestroyOn("Received", c.victim);
        // True even when the destroyer was the only receiver left: a message counts as received
        // although its receiver is gone when the call returns.
        EXPECT_TRUE(SendMessageToScripts(*m_GameObject, "Received", BoxInt(1)));
        EXPECT_EQ(TakeTrace(), c.trace);
        EXPECT_EQ(Alive(), c.alive);
        Clear();
    }
}

TEST_F(DestroyDuringScriptCallsTest, MessagesDownAndUpTheHierarchySkipWhatAReceiverDestroyed)
{
    struct Case
    {
        bool upwards;
        Victim victim;
        const char* trace;
    };
    // Destroying a game object takes its descendants along: without Child, Grandchild hears
    // nothing either, and destroying Root from Child also ends Child. Going up, Root is still
    // reached after Child has destroyed its own game object, so the way up must not depend on
    // Child surviving its call.
    const Case cases[] = {
        // Down from Root (the destroyer) to Child, then Grandchild.
        {false, kItsChild, "Destroyer.Received"},
        {false, kItsGameObject, "Destroyer.Received Destroyer.OnDisable Destroyer.OnDestroy"},
        {false, kItself, "Destroyer.Received Destroyer.OnDisable Destroyer.OnDestroy received 2 received 2"},
        // Up from Child (the destroyer) to Root.
        {true, kItsParent, "Destroyer.Received Destroyer.OnDisable Destroyer.OnDestroy"},
        {true, kItsGameObject, "Destroyer.Received Destroyer.OnDisable Destroyer.OnDestroy received 2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.upwards ? "upwards, " : "down, ") << VictimName(c.victim));
        // The destroyer stands where the message starts, at Root going down and at Child going up,
        // so there are always receivers still to come.
        GameObject* root = MakeInHierarchy("Root", nullptr, c.upwards ? "Messages" : "Destroyer");
        const SInt32 rootID = root->GetInstanceID();
        GameObject* child = MakeInHierarchy("Child", root, c.upwards ? "Destroyer" : "Messages");
        MakeInHierarchy("Grandchild", child, "Messages");
        TakeTrace();
        DestroyOn("Received", c.victim);
        const bool received = c.upwards ? SendMessageUpwardsManaged(*child, "Received", BoxInt(2))
                                        : BroadcastMessageManaged(*root, "Received", BoxInt(2));
        EXPECT_TRUE(received);
        EXPECT_EQ(TakeTrace(), c.trace);
        Hook() = nullptr;
        // Destroying Root removes whatever is left below it. Clear() would not help, because this
        // test never calls Make and so never fills the IDs.
        if (Object* left = Object::FindByInstanceID(rootID))
            DestroyObjectImmediately(left);
        TakeTrace();
    }
}

TEST_F(DestroyDuringScriptCallsTest, InvokedMethodMayDestroyItsBehaviourOrGameObjectOnceOrRepeating)
{
    // Zero schedules a single call, 0.02 a repeating one, which would come again if it outlived
    // its behaviour.
    for (float repeatRate : {0.0f, 0.02f})
    {
        for (Victim victim : {kItself, kItsGameObject})
        {
            SCOPED_TRACE(testing::Message() << "repeat " << repeatRate << ", " << VictimName(victim));
            Make("Destroyer", "Lifecycle");
            RunFrame();
            TakeTrace();
            DestroyOn("Invoked", victim);
            // Scheduled with no delay, so that the call falls within the three frames that follow.
            ASSERT_TRUE(ScheduleInvoke(*m_Script, "Invoked", 0.0f, repeatRate));
            RunFrames(3);
            EXPECT_EQ(Alive(), victim == kItself ? "011" : "000");
            const std::string trace = TakeTrace();
            // The first and the last occurrence are the same, so the method ran at most once. That
            // it did run follows from the check above, since only the hook in this method destroys
            // the victim.
            EXPECT_EQ(trace.find("Destroyer.Invoked"), trace.rfind("Destroyer.Invoked")) << trace;
            // The invocation ended with its behaviour.
            EXPECT_EQ(m_Calls->GetCallCount(), 0u);
            Clear();
        }
    }
}
