// Every kind of call the engine makes into a script, with the script destroying itself, disabling itself or loading
// a level from inside the call. The call must finish (the script runs on after its hook), the engine must not touch
// what is gone, and the frames after it must run what is left.

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptInvoke.h"
#include "Runtime/Mono/ScriptMessages.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Testing/LogCapture.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/TestGameObject.h"

using namespace behaviourtest;

namespace
{
enum Action
{
    kDestroyItself,
    kDisableItself,
    kLoadLevel,
};

int s_LevelsLoaded = 0;

// The new level holds one game object with a script that traces its life.
void LoadTestLevelContents(int, const char*, PendingAwakeList*)
{
    ++s_LevelsLoaded;
    AttachTestScript(*NewTestGameObject("Loaded", true), NewTestScript("Behaviours.dll", "Behaviours", "Lifecycle"));
}

class ManagedCallReentrancyTest : public BehaviourTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BehaviourTest::SetUp());
        static const LevelLoadHooks kHooks = []
        {
            LevelLoadHooks hooks{};
            hooks.UnloadCurrentLevel = &DestroySceneObjects;
            hooks.LoadLevelContents = &LoadTestLevelContents;
            return hooks;
        }();
        SetLevelLoadHooks(&kHooks);
    }
    void TearDown() override
    {
        SetLevelLoadHooks(nullptr);
        BehaviourTest::TearDown();
    }

    // The first time the script hands itself to the hook under that name, it does the action.
    void ActOn(const std::string& trigger, Action action)
    {
        Hook() = [trigger, action, fired = false](const std::string& what, MonoBehaviour& self) mutable
        {
            if (what != trigger || fired)
                return;
            fired = true;
            if (action == kDestroyItself)
                DestroyObjectImmediately(&self);
            else if (action == kDisableItself)
                self.SetEnabled(false);
            else
                PlayerLoadLevel(1, "level1", nullptr);
        };
    }

    MonoObject* NewEvent(int type)
    {
        MonoClass* eventClass = m_Manager->GetCommonClasses().event;
        MonoObject* event = gMono.mono_object_new(gMono.mono_domain_get(), eventClass);
        gMono.mono_field_set_value(event, gMono.mono_class_get_field_from_name(eventClass, "m_Type"), &type);
        return event;
    }
};

int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}
} // namespace

TEST_F(ManagedCallReentrancyTest, EveryKindOfCallSurvivesItsScriptDestroyingDisablingOrReplacingItsScene)
{
    struct Kind
    {
        const char* name; // what the script hands its hook
        bool afterStart;  // the call comes once Start has run
        std::function<void(MonoBehaviour&)> call;
    };
    const auto frame = [this](MonoBehaviour&) { RunFrame(); };
    const Kind kinds[] = {
        {"Start", false, frame},
        {"FixedUpdate", true, frame},
        {"Update", true, frame},
        {"LateUpdate", true, frame},
        {"Routine", true,
         [this](MonoBehaviour& script)
         {
             script.StartCoroutineNamed("Routine", nullptr);
             RunFrame();
         }},
        {"Invoked", true,
         [this](MonoBehaviour& script)
         {
             ScheduleInvoke(script, "Invoked", 0.0f, 0.0f);
             RunFrame();
         }},
        {"OnTriggerEnter", true,
         [](MonoBehaviour& script)
         {
             MessageArgument argument = MessageArgument::Reference(Collider::kClassID, nullptr);
             script.ResolveGameObject()->SendMessageToComponents(kOnTriggerEnter, argument);
         }},
        {"Received", true,
         [this](MonoBehaviour& script) { SendMessageToScripts(*script.ResolveGameObject(), "Received", BoxInt(1)); }},
        {"OnGUI", true, [this](MonoBehaviour& script) { script.DoGUI(NewEvent(7), 1, 0, 0, 0); }},
        {"OnRenderImage", true, [](MonoBehaviour& script) { RenderImageFilter(script, nullptr, nullptr); }},
    };
    for (const Kind& kind : kinds)
    {
        for (Action action : {kDestroyItself, kDisableItself, kLoadLevel})
        {
            SCOPED_TRACE(testing::Message() << kind.name << ", action " << action);
            // A witness in the same scene, which keeps running unless the level goes.
            AddScript(*NewGameObject("Witness"), NewScript("Lifecycle"));
            MonoBehaviour* script = AddScript(*NewGameObject("Reentrant"), NewScript("Reentrant"));
            const SInt32 scriptID = script->GetInstanceID();
            if (kind.afterStart)
                RunFrame();
            TakeTrace();
            const int levelsBefore = s_LevelsLoaded;

            LogCapture log;
            ActOn(kind.name, action);
            kind.call(*script);
            const std::string during = TakeTrace();
            RunFrames(2);
            const std::string after = TakeTrace();

            // The call ran to its end, and nothing of the script ran after it.
            const std::string call = std::string("Reentrant.") + kind.name;
            const std::string all = during + " " + after;
            ASSERT_EQ(Count(during, call), 1) << during;
            EXPECT_EQ(Count(all.substr(all.find(call) + call.size()), "Reentrant."), 0) << all;
            // What is left keeps running: the witness, or the new level's script once it has started.
            EXPECT_NE(after.find("Lifecycle.Update"), std::string::npos) << after;
            MonoBehaviour* left = static_cast<MonoBehaviour*>(Object::FindByInstanceID(scriptID));
            EXPECT_EQ(left != nullptr, action == kDisableItself);
            if (left != nullptr)
            {
                EXPECT_FALSE(left->GetEnabled());
            }
            EXPECT_EQ(s_LevelsLoaded - levelsBefore, action == kLoadLevel ? 1 : 0);
            if (action == kLoadLevel)
            {
                EXPECT_NE(during.find("Lifecycle.OnDestroy Lifecycle.ctor Lifecycle.Awake"), std::string::npos)
                    << during;
            }
            EXPECT_EQ(log.Text(), "");

            Hook() = nullptr;
            DestroySceneObjects();
            TakeTrace();
        }
    }
}
