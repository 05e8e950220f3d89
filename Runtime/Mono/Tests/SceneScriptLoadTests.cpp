// Scenes that carry their own script assets: whatever order the file stores a behaviour and its script in, and
// whichever thread reads the file, the script is read once, and the behaviour is bound to it and runs.

#include "Runtime/Mono/ManagedThreadAttach.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/LogCapture.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeScripts.h"

#include <memory>
#include <thread>

using namespace behaviourtest;

namespace
{
using SceneScriptLoadTest = BehaviourTest;

// Reads the whole file as a scene load does, on the main thread or on a worker attached to the runtime; the IDs of
// its objects in local-ID order, or none when the load failed.
dynamic_array<SInt32> LoadScene(PlayerPersistentManager& manager, const EngineString& path, bool onWorker)
{
    dynamic_array<SInt32> localIDs;
    dynamic_array<SInt32> ids;
    LoadProgress progress;
    int result = -1;
    auto load = [&] { result = manager.LoadFileCompletelyThreaded(path, localIDs, ids, -1, true, progress); };
    if (onWorker)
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
    EXPECT_EQ(result, 0);
    return result == 0 ? ids : dynamic_array<SInt32>();
}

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
        const dynamic_array<SInt32> ids = LoadScene(*manager, path, c.onWorker);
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

// A behaviour whose script class cannot be made into an object stays without an instance and says why, naming the
// class or the assembly file, whichever thread reads it; the file's other objects load and nothing is called.
TEST_F(SceneScriptLoadTest, ABehaviourWithoutAUsableScriptClassLoadsWithoutInstanceAndSaysWhy)
{
    // The game lists an assembly file that is missing and one that is no assembly; neither was loaded.
    EngineVector<EngineString> names = m_Manager->GetAssemblyNames();
    names.push_back("Missing.dll");
    names.push_back("NotAnAssembly.dll");
    m_Manager->SetAssemblyNames(names);
    const std::string mismatch = " does not match the file name!";
    struct Case
    {
        const char* className;
        const char* nameSpace;
        const char* assembly;
        std::string reason;
        bool classMissing;
    };
    const Case cases[] = {
        {"UnusableLayout", "Unusable", "Unusable.dll",
         "The class 'Unusable.UnusableLayout' in script file named 'UnusableLayout' could not be instantiated: the "
         "runtime cannot load or lay out the class!",
         false},
        {"NoSuchClass", "Behaviours", "Behaviours.dll",
         "The assembly \"Managed/Behaviours.dll\" has no class 'Behaviours.NoSuchClass' for the script file named "
         "'NoSuchClass'.",
         true},
        {"Orbit", "Demo", "Missing.dll",
         "The script file named 'Orbit' needs the assembly \"Managed/Missing.dll\", which is missing.", true},
        {"Orbit", "Demo", "NotAnAssembly.dll",
         "The script file named 'Orbit' needs the assembly \"Managed/NotAnAssembly.dll\", which could not be loaded.",
         true},
        {"Orbit", "Demo", "Unlisted.dll",
         "The script file named 'Orbit' needs the assembly 'Unlisted.dll', which is not one of the game's assemblies.",
         true},
    };
    for (const Case& c : cases)
    {
        for (bool onWorker : {false, true})
        {
            SCOPED_TRACE(std::string(c.assembly) + " " + c.className + (onWorker ? ", on a worker" : ""));
            TemporaryFolder folder;
            const EngineString path = folder.Path("scene").c_str();
            {
                GameObject* go = NewGameObject("Loaded");
                MonoScript* script = ForgeScriptAsset(c.className, c.nameSpace, c.assembly);
                DataForge forge;
                forge.AddObject(1, *script);
                forge.AddObject(2, *go);
                forge.AddObject(3, *ForgeScriptBehaviour(*go, *script));
                ASSERT_TRUE(forge.WriteToFile(path, DataForgeOptions()));
                DestroyGameObject(go);
                DestroyObjectInstance(script);
            }

            LogCapture log;
            auto manager = std::make_unique<PlayerPersistentManager>(2);
            manager->ReserveLowInstanceIDs();
            const dynamic_array<SInt32> ids = LoadScene(*manager, path, onWorker);
            ASSERT_EQ(ids.size(), 3u);
            manager->IntegrateAllThreadLoadedObjects();
            auto* behaviour = dynamic_cast<MonoBehaviour*>(Object::FindByInstanceID(ids[2]));
            ASSERT_NE(behaviour, nullptr);
            EXPECT_NE(PPtr<GameObject>(ids[1]).Get(), nullptr);
            EXPECT_EQ(behaviour->GetInstance(), nullptr);
            EXPECT_FALSE(behaviour->IsInstanceBound());
            const std::string text = log.Text();
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
            // The fixed text of a class that is not found comes first, and only then.
            EXPECT_EQ(text.find(std::string("script file named '") + c.className + "'" + mismatch) != std::string::npos,
                      c.classMissing)
                << text;
            // The player loop passes it by.
            RunFrames(2);
            TakeTrace();

            if (GameObject* loaded = PPtr<GameObject>(ids[1]).Get())
                DestroyGameObject(loaded);
            for (SInt32 id : ids)
                DestroyObjectByInstanceID(id);
        }
    }
}
} // namespace
