// Scenes that carry their own script assets: whatever order the file stores a behaviour and its script in, and
// whichever thread reads the file, the script is read once, and the behaviour is bound to it and runs.

#include "Runtime/Mono/ManagedThreadAttach.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/Tests/FileCacheTestSupport.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeScripts.h"

#include <memory>
#include <thread>

using namespace behaviourtest;

namespace
{
using SceneScriptLoadTest = BehaviourTest;

TEST_F(SceneScriptLoadTest, ABehaviourBindsToItsSceneScriptInEitherStoredOrderOnEitherSideOfTheLoader)
{
    struct Case
    {
        bool scriptFirst;
        bool onWorker;
    };
    for (const Case& c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}})
    {
        SCOPED_TRACE(std::string(c.scriptFirst ? "script stored first" : "behaviour stored first") +
                     (c.onWorker ? ", read on a worker" : ", read on the main thread"));
        TemporaryFolder folder;
        const EngineString path = folder.Path("scene").c_str();
        const SInt32 scriptLocalID = c.scriptFirst ? 1 : 3;
        const SInt32 behaviourLocalID = c.scriptFirst ? 3 : 1;
        {
            GameObject* go = NewGameObject("Loaded");
            MonoScript* script = ForgeScriptAsset("Lifecycle", "Behaviours", "Behaviours.dll");
            DataForge forge;
            forge.AddObject(scriptLocalID, *script);
            forge.AddObject(2, *go);
            forge.AddObject(behaviourLocalID, *ForgeScriptBehaviour(*go, *script));
            ASSERT_TRUE(forge.WriteToFile(path, DataForgeOptions()));
            DestroyGameObject(go);
            DestroyObjectInstance(script);
        }

        auto manager = std::make_unique<PlayerPersistentManager>(2);
        manager->ReserveLowInstanceIDs();
        dynamic_array<SInt32> localIDs;
        dynamic_array<SInt32> ids;
        LoadProgress progress;
        int result = -1;
        auto load = [&] { result = manager->LoadFileCompletelyThreaded(path, localIDs, ids, -1, true, progress); };
        if (c.onWorker)
        {
            MonoDomain* domain = gMono.mono_domain_get();
            std::thread worker(
                [&]
                {
                    AttachThreadToManagedRuntime(domain);
                    load();
                    DetachThreadFromManagedRuntime();
                });
            worker.join();
        }
        else
        {
            load();
        }
        ASSERT_EQ(result, 0);
        ASSERT_EQ(ids.size(), 3u);
        const SInt32 scriptID = ids[scriptLocalID - 1];
        // An object of the file is either live already or waiting to be integrated, never both.
        for (SInt32 id : ids)
            EXPECT_FALSE(Object::FindByInstanceID(id) != nullptr && manager->FindThreadLoadedObject(id) != nullptr)
                << "object " << id << " was read twice";

        manager->IntegrateAllThreadLoadedObjects();
        auto* script = static_cast<MonoScript*>(Object::FindByInstanceID(scriptID));
        auto* behaviour = static_cast<MonoBehaviour*>(Object::FindByInstanceID(ids[behaviourLocalID - 1]));
        ASSERT_NE(script, nullptr);
        ASSERT_NE(behaviour, nullptr);
        EXPECT_EQ(behaviour->GetScript().GetInstanceID(), scriptID);
        // A scene's script is a scene object like the rest, whoever read it.
        EXPECT_FALSE(script->IsPersistent());
        EXPECT_TRUE(behaviour->IsInstanceBound());
        EXPECT_EQ(TakeTrace(), "Lifecycle.ctor Lifecycle.Awake Lifecycle.OnEnable");

        if (GameObject* loaded = PPtr<GameObject>(ids[1]).Get())
            DestroyGameObject(loaded);
        for (SInt32 id : ids)
            DestroyObjectByInstanceID(id);
        TakeTrace();
    }
}
} // namespace
