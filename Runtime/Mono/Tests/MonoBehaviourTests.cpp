// Behaviours on game objects: when Awake, OnEnable, Start and the per-frame calls run over several frames, what
// disabling, deactivation, script changes and destruction call, and the warnings of unusable scripts.

#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Testing/TemporaryFolder.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeScripts.h"

#include <memory>

using namespace behaviourtest;

namespace
{
using MonoBehaviourTest = BehaviourTest;
} // namespace

// The load leaves the script's Awake and Start queued. The delayed calls at the head of the first
// frame, before "fixed", run Awake, Main and Start in that order, and the second frame repeats
// none of them. The words "fixed", "update", "late" and "end" mark the stages of a frame; each
// TakeTrace returns what was traced since the one before.
TEST_F(MonoBehaviourTest, LoadedScriptWithoutOnEnableAwakesAtTheFirstPassAndStartsBeforeItsFirstUpdate)
{
    GameObject* go = NewGameObject("A");
    LoadScript(*go, NewScript("StartOnly"));
    EXPECT_EQ(TakeTrace(), "");
    RunFrames(2);
    EXPECT_EQ(TakeTrace(), "StartOnly.Awake StartOnly.Main StartOnly.Start fixed update StartOnly.Update late end "
                           "fixed update StartOnly.Update late end");
}

// An OnEnable method changes the timing: Awake and OnEnable run inside the load itself. Start
// still waits for the head of the next frame.
TEST_F(MonoBehaviourTest, LoadedScriptWithOnEnableAwakesAndEnablesAtOnce)
{
    GameObject* go = NewGameObject("A");
    LoadScript(*go, NewScript("Lifecycle"));
    EXPECT_EQ(TakeTrace(), "Lifecycle.ctor Lifecycle.Awake Lifecycle.OnEnable");
    RunFrame();
    EXPECT_EQ(TakeTrace(), "Lifecycle.Start fixed Lifecycle.FixedUpdate update Lifecycle.Update late "
                           "Lifecycle.LateUpdate end");
}

// The same class as in the load test above, but added by code: Awake no longer waits for a frame,
// while Main and Start still do.
TEST_F(MonoBehaviourTest, ScriptAddedByCodeAwakesDuringTheAddAndStartsAtTheNextPass)
{
    GameObject* go = NewGameObject("A");
    AddScript(*go, NewScript("StartOnly"));
    EXPECT_EQ(TakeTrace(), "StartOnly.Awake");
    RunFrame();
    EXPECT_EQ(TakeTrace(), "StartOnly.Main StartOnly.Start fixed update StartOnly.Update late end");
}

// The managed instance is built even on an inactive object, so the constructor runs, but Awake
// waits until the object is activated.
TEST_F(MonoBehaviourTest, InactiveObjectWaitsForActivationAndIsDestroyedWithoutOnDestroyWhenNeverAwoken)
{
    GameObject* sleeper = NewGameObject("Sleeper", false);
    AddScript(*sleeper, NewScript("Lifecycle"));
    RunFrame();
    EXPECT_EQ(TakeTrace(), "Lifecycle.ctor fixed update late end");
    DestroyGameObject(sleeper);
    // Not even OnDestroy is called: a script that has not had its Awake gets no closing calls
    // either.
    EXPECT_EQ(TakeTrace(), "");

    GameObject* woken = NewGameObject("Woken", false);
    AddScript(*woken, NewScript("Lifecycle"));
    woken->MakeActive();
    EXPECT_EQ(TakeTrace(), "Lifecycle.ctor Lifecycle.Awake Lifecycle.OnEnable");
    // No frame has run since the activation, so Start is missing here. The closing calls do not
    // depend on it: OnDisable, OnDisableINTERNAL, then OnDestroy.
    DestroyGameObject(woken);
    EXPECT_EQ(TakeTrace(), "Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL Lifecycle.OnDestroy");
}

TEST_F(MonoBehaviourTest, DisablingAndEnablingNeverRepeatsAwakeOrStart)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = LoadScript(*go, NewScript("Lifecycle"));
    RunFrame();
    TakeTrace();

    behaviour->SetEnabled(false);
    EXPECT_EQ(TakeTrace(), "Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL");
    RunFrame();
    // Only the stage marks are left, since disabling took the behaviour out of the per-frame
    // lists.
    EXPECT_EQ(TakeTrace(), "fixed update late end");
    behaviour->SetEnabled(true);
    RunFrame();
    // OnEnable stands before "fixed" because SetEnabled calls it at once. Neither Awake nor Start
    // follows it, as both ran in the first frame.
    EXPECT_EQ(TakeTrace(), "Lifecycle.OnEnable fixed Lifecycle.FixedUpdate update Lifecycle.Update late "
                           "Lifecycle.LateUpdate end");

    // Deactivating the game object leaves the lists the same way.
    go->MakeInactive(kDeactivateByCode);
    EXPECT_EQ(TakeTrace(), "Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL");
}

TEST_F(MonoBehaviourTest, DisabledBeforeItsFirstPassItAwakesButNeverStarts)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = LoadScript(*go, NewScript("StartOnly"));
    // Disabling comes between the load and the first pass, while Awake and Start are both still
    // queued. It cancels Start and leaves Awake, and the second frame shows that Start was dropped
    // rather than put off.
    behaviour->SetEnabled(false);
    RunFrames(2);
    // No "OnDisable" before "Awake"; the queued start call was cancelled with the lists.
    EXPECT_EQ(TakeTrace(), "StartOnly.Awake fixed update late end fixed update late end");
}

TEST_F(MonoBehaviourTest, AwakeThatDisablesItsBehaviourGetsNoOnEnable)
{
    // Test scripts call the hook with a word and themselves, which lets a test act on the
    // behaviour from inside a managed call. Here that happens in the middle of Awake.
    Hook() = [](const std::string& what, MonoBehaviour& self)
    {
        if (what == "disable")
            self.SetEnabled(false);
    };
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = LoadScript(*go, NewScript("DisablesInAwake"));
    EXPECT_EQ(TakeTrace(), "DisablesInAwake.Awake DisablesInAwake.OnDisable");
    // The load must look at the enabled state again after Awake returns. If it went on to add the
    // behaviour to the lists, a disabled script would get per-frame calls.
    EXPECT_FALSE(behaviour->IsInUpdateLists());
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update late end");
}

// A scene of two scripts on one game object is written to a file and loaded again, and the first
// script destroys itself or the whole object in its Awake. The load still has the second script to
// awake, so it must notice what has gone in the meantime.
TEST_F(MonoBehaviourTest, SceneLoadGoesOnWhenAnAwakeDestroysItsBehaviourOrGameObject)
{
    for (bool wholeGameObject : {false, true})
    {
        SCOPED_TRACE(wholeGameObject ? "game object destroyed" : "behaviour destroyed");
        Hook() = [this, wholeGameObject](const std::string& what, MonoBehaviour& self)
        {
            GameObject* gameObject = self.ResolveGameObject();
            if (what != "destroy" || gameObject == nullptr)
                return;
            if (wholeGameObject)
            {
                DestroyGameObject(gameObject);
            }
            else
            {
                // The component is taken off its game object first, so that the object's component
                // list does not name a behaviour that no longer exists.
                gameObject->RemoveComponentAt(gameObject->IndexOfComponent(&self));
                DestroyObjectInstance(&self);
            }
        };
        TemporaryFolder folder;
        const EngineString path = folder.Path("scene").c_str();
        {
            GameObject* go = NewGameObject("Loaded");
            MonoScript* destroyer = ForgeScriptAsset("DestroyedInAwake", "Behaviours", "Behaviours.dll");
            MonoScript* lifecycle = ForgeScriptAsset("Lifecycle", "Behaviours", "Behaviours.dll");
            // Read and awoken in local ID order, the destroyer first.
            DataForge forge;
            forge.AddObject(1, *destroyer);
            forge.AddObject(2, *lifecycle);
            forge.AddObject(3, *go);
            forge.AddObject(4, *ForgeScriptBehaviour(*go, *destroyer));
            forge.AddObject(5, *ForgeScriptBehaviour(*go, *lifecycle));
            ASSERT_TRUE(forge.WriteToFile(path, DataForgeOptions()));
            // The originals go once the file is written, so whatever the checks find later was
            // read from the file.
            DestroyGameObject(go);
            DestroyObjectInstance(destroyer);
            DestroyObjectInstance(lifecycle);
        }

        auto manager = std::make_unique<PlayerPersistentManager>(2);
        // Scene objects take IDs from the file's reserved range, as after the global managers' start-up.
        manager->ReserveLowInstanceIDs();
        dynamic_array<SInt32> localIDs;
        dynamic_array<SInt32> ids;
        LoadProgress progress;
        ASSERT_EQ(manager->LoadFileCompletelyThreaded(path, localIDs, ids, -1, true, progress), 0);
        manager->IntegrateAllThreadLoadedObjects();
        // The IDs come in local ID order: ids[2] is the game object, ids[3] the destroyer's
        // behaviour and ids[4] the Lifecycle behaviour. The checks below depend on this.
        ASSERT_EQ(ids.size(), 5u);
        if (wholeGameObject)
        {
            // The constructor comes before the first Awake, so both instances exist by then. The
            // Lifecycle script goes with its game object and, not having been awoken, gets neither
            // Awake nor OnDestroy.
            EXPECT_EQ(TakeTrace(), "Lifecycle.ctor DestroyedInAwake.Awake");
            EXPECT_EQ(Object::FindByInstanceID(ids[2]), nullptr);
            EXPECT_EQ(Object::FindByInstanceID(ids[4]), nullptr);
        }
        else
        {
            // The rest of the scene awakes as usual.
            EXPECT_EQ(TakeTrace(), "Lifecycle.ctor DestroyedInAwake.Awake Lifecycle.Awake Lifecycle.OnEnable");
            GameObject* loaded = PPtr<GameObject>(ids[2]).Get();
            ASSERT_NE(loaded, nullptr);
            // The Lifecycle behaviour is the one left; the destroyer has removed itself.
            EXPECT_EQ(loaded->GetComponentCount(), 1);
        }
        EXPECT_EQ(Object::FindByInstanceID(ids[3]), nullptr);
        if (GameObject* loaded = PPtr<GameObject>(ids[2]).Get())
            DestroyGameObject(loaded);
        // Some of these are gone already. The loop also removes the two script assets, which do
        // not belong to the game object, and the trace is then emptied for the next round.
        for (SInt32 id : ids)
            DestroyObjectByInstanceID(id);
        TakeTrace();
    }
}

// Swapping the script of a running behaviour disables the old instance without an OnDestroy. The
// new instance gets OnEnable, and neither Awake nor Start, because the behaviour itself has been
// through both.
TEST_F(MonoBehaviourTest, ChangingTheScriptGivesTheNewInstanceOnlyOnEnable)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = LoadScript(*go, NewScript("Lifecycle"));
    RunFrame();
    TakeTrace();
    MonoObject* old = behaviour->GetInstance();

    behaviour->SetScript(PPtr<MonoScript>(NewScript("Replacement")));
    EXPECT_EQ(TakeTrace(), "Lifecycle.OnDisable Lifecycle.OnDisableINTERNAL Replacement.OnEnable");
    EXPECT_NE(behaviour->GetInstance(), old);
    // The old managed object can outlive the swap in a script's hands, so it is cut off from the
    // engine object: its pointer is null and its ID 0.
    EXPECT_EQ(ManagedWrapperCachedPtr(old), nullptr);
    EXPECT_EQ(ManagedWrapperInstanceID(old), 0);
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update Replacement.Update late end");
}

TEST_F(MonoBehaviourTest, ListsRunInAscendingExecutionOrder)
{
    // Added as A, B, C but run as B (-5), C (0), A (10), so the order value decides and not the
    // order of adding. LateUpdate follows the same order as Update.
    const struct
    {
        const char* className;
        SInt32 order;
    } scripts[] = {{"OrderA", 10}, {"OrderB", -5}, {"OrderC", 0}};
    for (const auto& script : scripts)
        AddScript(*NewGameObject(script.className), NewScript(script.className, script.order));
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update B.Update C.Update A.Update late B.LateUpdate C.LateUpdate A.LateUpdate end");
}

// Four scripts that cannot run: none at all, a class that is not there, one with the wrong base
// and an abstract one. Each must leave a warning and a behaviour without an instance that a frame
// can pass over.
TEST_F(MonoBehaviourTest, UnusableScriptsAreReportedAndRunNothing)
{
    struct Case
    {
        const char* className;
        const char* warning;
    };
    for (const Case& test :
         {Case{nullptr, "The referenced script on this Behaviour is missing!"},
          Case{"Missing", "The class defined in script file named 'Missing' does not match the file name!"},
          Case{"NotAScript",
               "The class defined in the script file named 'NotAScript' is not derived from MonoBehaviour or "
               "ScriptableObject!"},
          Case{"AbstractScript",
               "The class in script file named 'AbstractScript' is abstract. Change script to be not abstract!"}})
    {
        GameObject* go = NewGameObject("A");
        MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(
            Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // The behaviour is put together by hand so that the capture is open before the script is
        // set. The text is read after the attach, so a warning from either step counts.
        LogCapture log;
        behaviour->SetScript(PPtr<MonoScript>(test.className != nullptr ? NewScript(test.className) : nullptr));
        go->AttachComponent(*behaviour);
        const std::string text = log.Text();
        EXPECT_NE(text.find(test.warning), std::string::npos) << text;
        EXPECT_NE(text.find("(Filename: Runtime/Mono/MonoBehaviour"), std::string::npos) << text;
        EXPECT_EQ(behaviour->GetInstance(), nullptr);
        // Such a behaviour may be in the lists as long as it has no Update method; the two
        // together are what must not happen.
        EXPECT_FALSE(behaviour->IsInUpdateLists() && behaviour->GetMethod(kUpdateSlot) != nullptr);
    }
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update late end");
}

TEST_F(MonoBehaviourTest, ScriptExceptionsAreReportedAndTheFrameGoesOn)
{
    GameObject* go = NewGameObject("A");
    // Opened before the add, since the constructor already throws while the instance is being
    // built.
    LogCapture log;
    MonoBehaviour* behaviour = AddScript(*go, NewScript("Throws"));
    // The constructor threw; the instance stays.
    ASSERT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_NE(log.Text().find("InvalidOperationException: constructor failed"), std::string::npos) << log.Text();
    RunFrame();
    // Update throws after it has traced itself. The same behaviour still gets its LateUpdate, and
    // the frame reaches its end.
    EXPECT_EQ(TakeTrace(), "fixed update Throws.Update late Throws.LateUpdate end");
    EXPECT_NE(log.Text().find("InvalidOperationException: update failed"), std::string::npos) << log.Text();
}

TEST_F(MonoBehaviourTest, PerFrameMethodsRunWhateverTheyReturn)
{
    AddScript(*NewGameObject("A"), NewScript("Results"));
    LogCapture log;
    // Three frames with the same trace show that a method stays in the lists after it has returned
    // a value or thrown.
    for (int frame = 0; frame < 3; ++frame)
    {
        RunFrame();
        EXPECT_EQ(TakeTrace(), "fixed Results.FixedUpdate update Results.Update late Results.LateUpdate end");
    }
    EXPECT_NE(log.Text().find("InvalidOperationException: fixed update failed"), std::string::npos) << log.Text();
}

// A ScriptableObject is held by a MonoBehaviour that is attached to no game object, so no frame
// drives it. The test makes each call of its life by hand.
TEST_F(MonoBehaviourTest, ScriptableObjectEnablesAndAwakesInItsAwakeCall)
{
    MonoBehaviour* settings = static_cast<MonoBehaviour*>(
        Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    settings->SetScript(PPtr<MonoScript>(NewScript("Settings")));
    settings->SetName("Quality");
    EXPECT_STREQ(settings->GetName(), "Quality");
    settings->AwakeObject(kAwakeFromCode);
    // OnEnable comes before Awake here, the reverse of a behaviour on a game object.
    EXPECT_EQ(TakeTrace(), "Settings.OnEnable Settings.Awake");
    EXPECT_TRUE(settings->WillUnloadScriptableObject());
    EXPECT_EQ(TakeTrace(), "Settings.OnDisable");
    settings->WillBeDestroyed();
    // OnDisable runs a second time: the call made for the unload does not stop the one made on
    // destruction.
    EXPECT_EQ(TakeTrace(), "Settings.OnDisable Settings.OnDestroy");
}

TEST_F(MonoBehaviourTest, DestroyingTheScriptAssetReleasesItsBehaviours)
{
    GameObject* go = NewGameObject("A");
    MonoScript* script = NewScript("StartOnly");
    // No frame runs between the load and the destruction of the script, so its Awake and Start are
    // still queued when the asset goes. Left in the queue, they would call into an instance that
    // has been released.
    MonoBehaviour* behaviour = LoadScript(*go, script);
    MonoObject* instance = behaviour->GetInstance();
    DestroyObjectInstance(script);
    EXPECT_EQ(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(ManagedWrapperCachedPtr(instance), nullptr);
    EXPECT_EQ(m_Calls->GetCallCount(), 0u); // the queued awake and start calls went with it
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update late end");
}

TEST_F(MonoBehaviourTest, RebindingTheScriptKeepsItsBehavioursOnTheNewBinding)
{
    GameObject* go = NewGameObject("A");
    MonoScript* script = NewScript("Lifecycle");
    MonoBehaviour* behaviour = LoadScript(*go, script);
    RunFrame();
    TakeTrace();
    // A second awake of the script (a reload of its file) binds it again from scratch.
    script->AwakeObject(kAwakeLoadFinished);
    // The trace has no constructor, OnEnable or Start, so the behaviour carries on with its calls
    // through the new binding instead of beginning its life again.
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed Lifecycle.FixedUpdate update Lifecycle.Update late Lifecycle.LateUpdate end");
    // Bound to a class that is gone, the behaviour calls nothing and reads no stale method.
    script->SetClassName("Missing");
    script->Resolve();
    // The methods belong to the script's binding, so a failed lookup empties the slot for the
    // behaviour that still uses it. The next frame then finds nothing to call.
    EXPECT_EQ(behaviour->GetMethod(kUpdateSlot), nullptr);
    RunFrame();
    EXPECT_EQ(TakeTrace(), "fixed update late end");
}

TEST_F(MonoBehaviourTest, StoredFormHoldsTheScriptAndReadingItBuildsTheInstance)
{
    GameObject* go = NewGameObject("A");
    MonoBehaviour* behaviour = AddScript(*go, NewScript("StartOnly"));
    TypeTree tree;
    GenerateTypeTree(*behaviour, tree, 0);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(std::string(child.m_Type.c_str()) + " " + child.m_Name.c_str());
    // The order matters as much as the names, since the fields are stored in the order of the
    // tree.
    EXPECT_EQ(names, (std::vector<std::string>{"PPtr<GameObject> m_GameObject", "UInt8 m_Enabled",
                                               "PPtr<MonoScript> m_Script", "string m_Name"}));
    // True even for this script, which adds no fields of its own to the tree.
    EXPECT_TRUE(behaviour->HasPerInstanceTypeTree());

    dynamic_array<UInt8> bytes;
    WriteObjectToBuffer(*behaviour, bytes);
    MonoBehaviour* copy = static_cast<MonoBehaviour*>(
        Object::CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The blank behaviour learns its script from the bytes alone. Nobody awakes it afterwards, so
    // the read itself must build the instance.
    ReadObjectFromBuffer(*copy, bytes);
    EXPECT_EQ(copy->GetScript(), behaviour->GetScript());
    ASSERT_NE(copy->GetInstance(), nullptr);
    // The new wrapper has to point at the copy and carry the copy's ID, not those of the behaviour
    // that was written.
    EXPECT_EQ(ManagedWrapperCachedPtr(copy->GetInstance()), copy);
    EXPECT_EQ(ManagedWrapperInstanceID(copy->GetInstance()), copy->GetInstanceID());
}

// Loads one behaviour on demand instead of a whole scene. Its script has the higher local ID (3
// against 2), so file order alone would not have the script ready; following the reference has to
// bring it in and bind it first.
TEST_F(MonoBehaviourTest, BehaviourReadFromAFileFindsItsScriptBoundAndBuildsItsInstance)
{
    TemporaryFolder folder;
    const EngineString path = folder.Path("scene").c_str();
    {
        GameObject* go = NewGameObject("Loaded", false);
        MonoScript* script = ForgeScriptAsset("StartOnly", "Behaviours", "Behaviours.dll", 3);
        MonoBehaviour* behaviour = ForgeScriptBehaviour(*go, *script);
        EXPECT_EQ(behaviour->GetInstance(), nullptr); // written without an instance
        DataForge forge;
        forge.AddObject(1, *go);
        forge.AddObject(2, *behaviour);
        forge.AddObject(3, *script);
        ASSERT_TRUE(forge.WriteToFile(path, DataForgeOptions()));
        // With the originals gone, the lookup below has to read from the file.
        DestroyObjectInstance(behaviour);
        DestroyObjectInstance(go);
        DestroyObjectInstance(script);
    }

    auto manager = std::make_unique<PlayerPersistentManager>(2);
    // Get loads the object behind the ID when it is not in memory, so no separate load call is
    // needed.
    MonoBehaviour* loaded = PPtr<MonoBehaviour>(manager->GetInstanceIDFromPathAndLocalID(path, 2)).Get();
    ASSERT_NE(loaded, nullptr);
    MonoScript* script = loaded->GetScript();
    ASSERT_NE(script, nullptr);
    // The class status shows that the script was bound to its class during the load, and the order
    // of 3 that it came back from the file.
    EXPECT_EQ(script->GetClassStatus(), kBehaviourScript);
    EXPECT_EQ(script->GetExecutionOrder(), 3);
    ASSERT_NE(loaded->GetInstance(), nullptr);
    EXPECT_TRUE(loaded->IsInstanceBound());
    EXPECT_EQ(loaded->GetScriptFullClassName(), "Behaviours.StartOnly");

    // The IDs come from the manager's mapping of path and local ID, so this has to run while the
    // manager is still alive.
    for (SInt32 localID : {2, 1, 3})
        DestroyObjectByInstanceID(manager->GetInstanceIDFromPathAndLocalID(path, localID));
}
