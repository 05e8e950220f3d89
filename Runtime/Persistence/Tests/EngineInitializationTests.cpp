#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Persistence/EngineInitialization.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/CreateGameObject.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/GlobalManagers.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Persistence/ResourceManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Testing/LogCapture.h"
#include "Testing/StandInClasses.h"
#include "Testing/TemporaryFolder.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/ForgeMainData.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// Kept outside CountedStandIn because a static member of the template would exist once per Base,
// splitting the count between the managers and the assets.
int s_Alive = 0;
}

// Stand-ins for the managers and assets of higher libraries, under the names and IDs the engine looks for. Each
// stores one value after its base's fields and counts its live instances, so shutdown can be shown to leave none.
template <class Base> class CountedStandIn : public Base
{
public:
    CountedStandIn(MemLabel label, SInt32 mode) : Base(label, mode) { ++s_Alive; }
    // -1 differs from the initial 0 and from the values the tests write, so finding it shows that
    // the object was reset to its defaults and not read from a file or merely constructed.
    void Reset() override { m_Value = -1; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The same template serves writing and reading, so the order of these two lines is the
        // stored layout.
        Base::Transfer(transfer);
        TRANSFER(m_Value);
    }
    SInt32 m_Value = 0;

protected:
    ~CountedStandIn() override { --s_Alive; }
};

using PlayerSettings = StoredStandIn<CountedStandIn<GlobalGameManager>, kClassIDPlayerSettings, "PlayerSettings">;
using InputManager = StoredStandIn<CountedStandIn<GlobalGameManager>, kClassIDInputManager, "InputManager">;
using AudioManager = StoredStandIn<CountedStandIn<GlobalGameManager>, kClassIDAudioManager, "AudioManager">;
using RenderManager = StoredStandIn<CountedStandIn<GlobalGameManager>, kClassIDRenderManager, "RenderManager">;
using TimeManager = StoredStandIn<CountedStandIn<GlobalGameManager>, kClassIDTimeManager, "TimeManager">;
using BuildSettings = StoredStandIn<CountedStandIn<GlobalGameManager>, kClassIDBuildSettings, "BuildSettings">;
using QualitySettings = StoredStandIn<CountedStandIn<GlobalGameManager>, kClassIDQualitySettings, "QualitySettings">;
using Font = StoredStandIn<CountedStandIn<Object>, kClassIDFont, "Font">;
using Texture2D = StoredStandIn<CountedStandIn<Object>, kClassIDTexture2D, "Texture2D">;
using Mesh = StoredStandIn<CountedStandIn<Object>, kClassIDMesh, "Mesh">;

// A scene component that counts the destruction notices it receives.
class Doomed : public StandIn<Component, 1101, "Doomed", kConcreteClass, Doomed>
{
public:
    using StandIn::StandIn;
    // Static, so the count can still be read after shutdown has destroyed the component that
    // raised it.
    static inline int s_Notices = 0;
    void WillBeDestroyed() override { ++s_Notices; }
};

namespace
{
// PrepareWriting zeroes this after its own registration, so what a test reads afterwards counts
// only the registrations made by engine starts.
int s_RegisterCalls = 0;

void RegisterEngineTestClasses()
{
    ++s_RegisterCalls;
    RegisterClass_GameManager();
    RegisterClass_GlobalGameManager();
    RegisterClass_LevelGameManager();
    RegisterClass_TagManager();
    RegisterClass_ResourceManager();
    PlayerSettings::Register();
    InputManager::Register();
    AudioManager::Register();
    RenderManager::Register();
    TimeManager::Register();
    BuildSettings::Register();
    QualitySettings::Register();
    Font::Register();
    Texture2D::Register();
    Mesh::Register();
    RegisterClass_EditorExtension();
    RegisterClass_GameObject();
    RegisterClass_Component();
    Doomed::Register();
}

// Has static storage because the engine is handed its address, which must stay valid until
// TearDown takes the hooks away again.
const EngineStartupHooks kTestHooks = []
{
    EngineStartupHooks hooks{};
    hooks.RegisterAllClasses = &RegisterEngineTestClasses;
    hooks.DestroyObjectImmediately = [](Object* gameObject) { DestroyObjectImmediately(gameObject); };
    return hooks;
}();

// The assigned value replaces whatever construction left, so an object made here without an
// argument holds 0 and is not mistaken for one reset to -1. Objects given to WriteMainData are
// destroyed there; those made while the engine runs are left to its shutdown.
template <typename T> T* Make(SInt32 value = 0)
{
    T* object = NewObject<T>();
    object->m_Value = value;
    return object;
}

// Writes a data folder: "mainData" with the managers given (by slot) and one scene object, and the built-in
// resources file. Classes are registered for the writing and forgotten afterwards, as before a real start.
class EngineStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PrepareWriting();
        // Lets the starts find the bare name "mainData" in this test's own folder.
        SetBaseFolder(m_Folder.Path("").c_str());
    }
    // A registry for making the objects to write, between engine runs.
    void PrepareWriting()
    {
        // The engine goes down while its persistent manager still exists, and only then is the
        // manager released. TearDown keeps the same order.
        if (IsEngineInitialized())
            ShutdownEngine();
        m_Manager.reset();
        StartTestClassRegistry({&RegisterEngineTestClasses});
        // Needs the classes registered by the line before.
        ResolveManagerClassIDs();
        s_RegisterCalls = 0;
    }
    void TearDown() override
    {
        if (IsEngineInitialized())
            ShutdownEngine();
        m_Manager.reset();
        // Hooks and base folder are global state, so they are cleared here to keep them from
        // reaching the next test.
        SetEngineStartupHooks(nullptr);
        SetBaseFolder("");
    }

    // The usual global settings: every preloaded manager, a time manager, a resource manager naming the scene's
    // first object; audio and tags missing. Extra objects go under local ID slot + 1; `more` adds to the file last.
    void WriteMainData(const std::vector<std::pair<int, Object*>>& extra = {}, bool standard = true,
                       const std::function<void(MainDataForge&)>& more = {},
                       const DataForgeOptions& options = DataForgeOptions())
    {
        MainDataForge forge;
        // Collects the objects the file is made from. They must stay alive until WriteToFile has
        // run and are destroyed after it, so a caller must not use an object passed in `extra`
        // again.
        std::vector<Object*> objects;
        // A slot given in extra replaces the standard manager of that slot.
        auto add = [&](int slot, Object* object)
        {
            for (const auto& given : extra)
            {
                if (given.first == slot)
                {
                    // The replaced object is destroyed at once and never enters `objects`;
                    // otherwise the loop at the end would destroy it a second time.
                    DestroyObjectInstance(object);
                    return;
                }
            }
            ASSERT_TRUE(forge.SetGlobalManager(slot, *object));
            objects.push_back(object);
        };
        if (standard)
        {
            add(kPlayerSettingsSlot, Make<PlayerSettings>(100));
            add(kInputManagerSlot, Make<InputManager>(101));
            add(kBuildSettingsSlot, Make<BuildSettings>(111));
            add(kRenderManagerSlot, Make<RenderManager>(106));
            add(kQualitySettingsSlot, Make<QualitySettings>(113));
            add(kTimeManagerSlot, Make<TimeManager>(7));
            Mesh* sceneObject = Make<Mesh>(55);
            EXPECT_EQ(forge.AddSceneObject(*sceneObject), MainDataForge::kFirstSceneLocalID);
            objects.push_back(sceneObject);
            auto* resources = static_cast<ResourceManager*>(
                Object::CreateObjectOfClass(ResourceManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
            // The scene object is already in the forge, so this reference points at an object of
            // the same file. The first test follows it back to the mesh with value 55.
            resources->AddResource("textures/stone", PPtr<Object>(sceneObject->GetInstanceID()));
            add(kResourceManagerSlot, resources);
        }
        for (const auto& [slot, object] : extra)
        {
            // AddObjectAt takes a local ID, which is the slot plus one: an object given for slot 1
            // is stored under local ID 2, where the start looks for the input manager. This is how
            // a test puts an object of the wrong class in a manager's place.
            ASSERT_TRUE(forge.AddObjectAt(slot + 1, *object));
            objects.push_back(object);
        }
        if (more)
            more(forge);
        ASSERT_TRUE(forge.WriteToFile(m_Folder.Path("mainData"), options));
        // The file now holds their stored form. Left alive, they would keep s_Alive above zero.
        for (Object* object : objects)
            DestroyObjectInstance(object);
    }

    void WriteBuiltins()
    {
        std::filesystem::create_directories((m_Folder.Path("") + "/Resources").c_str());
        Font* font = Make<Font>(1);
        Texture2D* fontTexture = Make<Texture2D>(2);
        Mesh* cube = Make<Mesh>(3);
        Font* notAMesh = Make<Font>(4);
        dynamic_array<BuiltinResourceObject> objects(kMemTempAlloc);
        objects.push_back({"Font", "Arial.ttf", font});
        objects.push_back({"Texture2D", "Arial.ttf", fontTexture});
        objects.push_back({"Mesh", "Cube.fbx", cube});
        // Stored under a mesh's local ID, as a font: a damaged built-in file.
        objects.push_back({"Mesh", "New-Plane.fbx", notAMesh});
        ASSERT_TRUE(
            WriteBuiltinResources(m_Folder.Path("Resources/tavix default resources"), objects, DataForgeOptions()));
        dynamic_array<BuiltinResourceObject> unknown(kMemTempAlloc);
        // This is the same mesh that was just written under Cube.fbx, so the refusal comes down to
        // the name.
        unknown.push_back({"Mesh", "Teapot.fbx", cube});
        EXPECT_FALSE(WriteBuiltinResources(m_Folder.Path("unused"), unknown, DataForgeOptions()));
        // The list type is spelled out because the pointers have different classes, from which a
        // braced list cannot deduce a common element type.
        for (Object* object : std::initializer_list<Object*>{font, fontTexture, cube, notAMesh})
            DestroyObjectInstance(object);
    }

    // The shell's order up to the preload, on a fresh registry.
    EngineString StartNoGraphics()
    {
        // Drops the classes registered for writing, so that InitializeEngine has to register them
        // itself through the hook.
        ResetClassRegistry();
        ResetObjectRegistryForTests();
        // Released first because the assignment below would otherwise construct the new manager
        // while the old one still exists.
        m_Manager.reset();
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
        // Must be in place before a built-in resource is asked for, since it leads the built-in
        // path to the file WriteBuiltins makes.
        m_Manager->SetPathRemap(kBuiltinResourcesPath,
                                JoinPath(m_Folder.Path(""), "Resources/tavix default resources"));
        SetEngineStartupHooks(&kTestHooks);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function returns the loader's text, which is empty on success.
        EXPECT_TRUE(InitializeEngine());
        return PreloadGlobalManagers("mainData");
    }
    EngineString StartGraphics()
    {
        EXPECT_TRUE(InitializeEngineGraphics());
        return PlayerLoadGlobalManagers("mainData");
    }

    // Declared before the manager and therefore destroyed after it, so the files outlast whatever
    // could still have them open.
    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};

TEST_F(EngineStartupTest, StartsOnMainDataWithBuiltinsAndShutsDownWithNothingAlive)
{
    WriteMainData();
    WriteBuiltins();
    // A baseline: objects left over from the writing would make the zero checked after shutdown
    // meaningless.
    ASSERT_EQ(s_Alive, 0);

    ASSERT_EQ(StartNoGraphics(), "");
    auto* playerSettings = static_cast<PlayerSettings*>(GetManagerSlot(kPlayerSettingsSlot));
    ASSERT_NE(playerSettings, nullptr);
    EXPECT_EQ(playerSettings->m_Value, 100);
    EXPECT_LT(playerSettings->GetInstanceID(), 10000);
    EXPECT_NE(GetManagerSlot(kQualitySettingsSlot), nullptr);
    // The time manager is in the file but not among the preloaded ones; it appears only after
    // StartGraphics.
    EXPECT_EQ(GetManagerSlot(kTimeManagerSlot), nullptr);

    ASSERT_EQ(StartGraphics(), "");
    EXPECT_EQ(static_cast<TimeManager*>(GetManagerSlot(kTimeManagerSlot))->m_Value, 7);
    // The second stage must keep the manager that was preloaded, not load another copy, so the
    // pointer is the same.
    EXPECT_EQ(GetManagerSlot(kPlayerSettingsSlot), playerSettings);
    // Missing managers are made with their defaults and named after their class.
    auto* audio = static_cast<AudioManager*>(GetManagerSlot(kAudioManagerSlot));
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->m_Value, -1);
    EXPECT_STREQ(audio->GetName(), "AudioManager");
    EXPECT_NE(GetManagerSlot(kTagManagerSlot), nullptr);
    // Classes this player does not register leave their slots empty.
    EXPECT_EQ(GetManagerSlot(kMonoManagerSlot), nullptr);

    // The resource manager's path leads to the scene's object, loaded when asked for.
    ResourceManager* resources = GetResourceManager();
    ASSERT_NE(resources, nullptr);
    // The path was stored as "textures/stone"; finding it under another spelling shows that the
    // lookup ignores case.
    ResourceManager::Range range = resources->GetPathRange("Textures/Stone");
    ASSERT_NE(range.first, range.second);
    auto* sceneObject = dynamic_cast<Mesh*>(DereferencePPtr(range.first->second.GetInstanceID()));
    ASSERT_NE(sceneObject, nullptr);
    EXPECT_EQ(sceneObject->m_Value, 55);

    // After the managers, file objects count on above 10000 and run-time objects below -10000.
    EXPECT_GT(m_Manager->GetInstanceIDFromPathAndLocalID("mainData", 400), 10000);
    Mesh* runTime = Make<Mesh>();
    EXPECT_LT(runTime->GetInstanceID(), -10000);

    // Built-in resources: exact name and exact class, loaded on first request.
    const DefaultResources& builtins = DefaultResources::Instance();
    Object* font = builtins.GetResource(Font::kClassID, "Arial.ttf");
    Object* fontTexture = builtins.GetResource(Texture2D::kClassID, "Arial.ttf");
    ASSERT_NE(font, nullptr);
    ASSERT_NE(fontTexture, nullptr);
    // Both are stored as Arial.ttf, so only the class tells them apart.
    EXPECT_NE(font, fontTexture);
    EXPECT_EQ(static_cast<Font*>(font)->m_Value, 1);
    // A repeated request gives back the loaded object instead of making a second one.
    EXPECT_EQ(builtins.GetResource(Font::kClassID, "Arial.ttf"), font);
    auto* cube = static_cast<Mesh*>(GetDefaultResourceMesh("Cube.fbx"));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->m_Value, 3);
    {
        LogCapture log;
        // GetResource answers null without logging for a name in the wrong case and for a base
        // class of the stored one. GetDefaultResourceMesh, called further down, does log when it
        // finds no mesh. The entry count is therefore checked between the two groups.
        EXPECT_EQ(builtins.GetResource(Texture2D::kClassID, "arial.ttf"), nullptr);
        EXPECT_EQ(builtins.GetResource(Object::kClassID, "Arial.ttf"), nullptr);
        EXPECT_EQ(log.Entries(), 0u);
        EXPECT_EQ(GetDefaultResourceMesh("New-Plane.fbx"), nullptr);
        // Sphere.fbx was never written to the file, while New-Plane.fbx is there but holds a font.
        // Both end in the same message.
        EXPECT_EQ(GetDefaultResourceMesh("Sphere.fbx"), nullptr);
        const std::string text = log.Text();
        EXPECT_NE(text.find("The resource New-Plane.fbx could not be loaded from the resource file!"),
                  std::string::npos);
        EXPECT_NE(text.find("The resource Sphere.fbx could not be loaded from the resource file!"), std::string::npos);
    }

    // A second start-up call does nothing.
    EXPECT_TRUE(InitializeEngine());
    EXPECT_TRUE(InitializeEngineGraphics());
    // The one call comes from StartNoGraphics; a repeated initialization that registered again
    // would make it 2.
    EXPECT_EQ(s_RegisterCalls, 1);

    ShutdownEngine();
    for (int slot = 0; slot < kManagerCount; ++slot)
        EXPECT_EQ(GetManagerSlot(slot), nullptr) << slot;
    // Covers the managers, the built-in assets and the mesh made at run time, none of which the
    // test destroys itself.
    EXPECT_EQ(s_Alive, 0);
    EXPECT_EQ(GetInstanceIDMap(), nullptr);
    EXPECT_FALSE(DefaultResources::Instance().IsBuilt());
    m_Manager.reset();
}

TEST_F(EngineStartupTest, ShutdownDestroysSceneGameObjectsWithTheirDestructionNotices)
{
    WriteMainData();
    ASSERT_EQ(StartNoGraphics(), "");
    GameObject* gameObject = CreateGameObjectWithComponents("Doomed", {"Doomed"});
    ASSERT_NE(gameObject, nullptr);
    // The count is static and may hold notices from earlier tests in the same process.
    Doomed::s_Notices = 0;
    ShutdownEngine();
    // Exactly one: 0 would mean the component went without its notice, 2 that it was told twice.
    EXPECT_EQ(Doomed::s_Notices, 1);
}

// The message identifiers are statics that register once per program: a second start after a shutdown must number
// them again, or every message sent afterwards would carry an ID the handler no longer knows.
TEST_F(EngineStartupTest, AStartAfterAShutdownNumbersTheSameMessages)
{
    WriteMainData();
    ASSERT_EQ(StartNoGraphics(), "");
    const int firstID = GetGlobalMessageHandler().GetMessageIDFromName("OnPreRender");
    ASSERT_GE(firstID, 0);
    ShutdownEngine();

    // Starts again from the mainData written above; StartNoGraphics resets the registries, so the
    // message numbers have to be built anew.
    ASSERT_EQ(StartNoGraphics(), "");
    EXPECT_EQ(GetGlobalMessageHandler().GetMessageIDFromName("OnPreRender"), firstID);
    // Checks the static identifier itself as well as the handler's lookup by name, since the two
    // must agree.
    EXPECT_EQ(kOnPreRender.m_MessageID, firstID);
    ShutdownEngine();
}

TEST_F(EngineStartupTest, FailedStartsReturnTheLoadersTexts)
{
    // A tag manager where the input manager belongs.
    WriteMainData({{kPlayerSettingsSlot, Make<PlayerSettings>()},
                   {kInputManagerSlot,
                    Object::CreateObjectOfClass(TagManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault)}},
                  false);
    // With the standard managers left out, the file holds only slots 0 and 1. Slot 0 has the right
    // class, so the text names #1.
    EXPECT_EQ(StartNoGraphics(), "Could not preload global game manager #1");
    EXPECT_EQ(GetManagerSlot(kInputManagerSlot), nullptr);

    // Another manager class where the time manager belongs.
    PrepareWriting();
    WriteMainData({{kTimeManagerSlot, Make<AudioManager>()}});
    // The time manager is not preloaded, so the wrong class in its slot stays unnoticed until the
    // graphics stage.
    EXPECT_EQ(StartNoGraphics(), "");
    EXPECT_EQ(StartGraphics(), "Could not load global game manager #7\n");

    // A second time manager alive when the managers are collected.
    PrepareWriting();
    WriteMainData();
    EXPECT_EQ(StartNoGraphics(), "");
    // The file supplies a time manager too, so two are alive when the managers are collected. The
    // pointer is dropped on purpose: shutdown must destroy this one as well, as the count below
    // shows.
    Make<TimeManager>();
    EXPECT_EQ(StartGraphics(), "PlayerLoadGlobalManagers:  Too many instances of TimeManager\n");
    ShutdownEngine();
    EXPECT_EQ(s_Alive, 0);
}

TEST_F(EngineStartupTest, GameTagsAndLayersComeFromMainDataWithTheGlobalManagers)
{
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        // The previous pass ended with the engine shut down, so each pass needs a registry for
        // writing again.
        PrepareWriting();
        TagManager* tags = static_cast<TagManager*>(
            Object::CreateObjectOfClass(TagManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        WriteMainData(
            {}, true,
            [&](MainDataForge& forge)
            {
                // Built-in layers and tags without a number are refused and leave the slot free.
                EXPECT_FALSE(forge.SetTagsAndLayers(*tags, {}, {{3, "Builtin"}}));
                // Together with the accepted layer 31 below, this marks the upper bound: 31 is the
                // last usable layer and 32 is refused.
                EXPECT_FALSE(forge.SetTagsAndLayers(*tags, {}, {{32, "Beyond"}}));
                EXPECT_FALSE(forge.SetTagsAndLayers(
                    *tags, EngineVector<EngineString>(std::size_t(kMaxUserTagCount) + 1, EngineString("T")), {}));
                EXPECT_TRUE(forge.SetTagsAndLayers(*tags, {"Enemy", "Pickup"}, {{8, "Enemies"}, {31, "Far"}}));
            },
            options);
        // The tag manager went in through `more`, so WriteMainData does not know of it and does
        // not destroy it.
        DestroyObjectInstance(tags);

        // Start-up installs the built-ins, whatever the writing left in the tables; the tag manager is not
        // preloaded.
        ASSERT_EQ(StartNoGraphics(), "");
        // -1 is the answer for an unknown tag. Before the graphics stage, neither the file's tags
        // nor those left by the writing may be visible.
        EXPECT_EQ(FindTagByName("Enemy"), -1);
        EXPECT_EQ(GetLayerName(8), "");
        ASSERT_EQ(StartGraphics(), "");
        GameManager* manager = GetManagerSlot(kTagManagerSlot);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetClassID(), TagManager::kClassID);
        // User tags are numbered from 20000 in the order of the stored list, so Enemy gets 20000
        // and Pickup 20001, while the built-in MainCamera keeps 5.
        EXPECT_EQ(FindTagByName("Enemy"), 20000);
        EXPECT_EQ(FindTagByName("Pickup"), 20001);
        EXPECT_EQ(GetTagName(20001), "Pickup");
        EXPECT_EQ(FindTagByName("MainCamera"), 5);
        EXPECT_EQ(GetLayerName(8), "Enemies");
        EXPECT_EQ(GetLayerName(9), "");
        EXPECT_EQ(GetLayerName(31), "Far");
        EXPECT_EQ(FindLayerByName("Far"), 31);
        EXPECT_EQ(GetLayerName(4), "Water");
        ShutdownEngine();
    }
}

TEST_F(EngineStartupTest, GlobalSettingsWithoutAnInputManagerGetADefaultOne)
{
    WriteMainData({{kPlayerSettingsSlot, Make<PlayerSettings>(100)},
                   {kBuildSettingsSlot, Make<BuildSettings>(111)},
                   {kRenderManagerSlot, Make<RenderManager>(106)},
                   {kQualitySettingsSlot, Make<QualitySettings>(113)},
                   {kTimeManagerSlot, Make<TimeManager>(7)}},
                  false);
    // An absent input manager passes the preload, whereas one of the wrong class fails it as "#1".
    EXPECT_EQ(StartNoGraphics(), "");
    EXPECT_EQ(GetManagerSlot(kInputManagerSlot), nullptr);
    EXPECT_EQ(StartGraphics(), "");
    auto* input = static_cast<InputManager*>(GetManagerSlot(kInputManagerSlot));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->m_Value, -1); // made by the class's factory and reset to its defaults
    EXPECT_EQ(static_cast<PlayerSettings*>(GetManagerSlot(kPlayerSettingsSlot))->m_Value, 100);
    ShutdownEngine();
}

TEST_F(EngineStartupTest, MissingOrDamagedMainDataFailsThePreload)
{
    // No mainData has been written yet. Engine initialization still succeeds, as StartNoGraphics
    // expects, and only the preload reports the failure.
    EXPECT_EQ(StartNoGraphics(), "Could not preload global game manager #0");
    ShutdownEngine();

    WriteMainData();
    // Cut inside the first object: the reader refuses the file, the preload finds nothing.
    std::filesystem::resize_file(m_Folder.Path("mainData").c_str(), 64);
    EXPECT_EQ(StartNoGraphics(), "Could not preload global game manager #0");
    // A refused file must not stay open in the persistent manager.
    EXPECT_FALSE(m_Manager->IsFileOpen("mainData"));
}

TEST_F(EngineStartupTest, CollectingReportsEachMissingGlobalManager)
{
    WriteMainData();
    ASSERT_EQ(StartNoGraphics(), "");
    ASSERT_EQ(StartGraphics(), "");
    DestroyObjectInstance(GetManagerSlot(kTimeManagerSlot));
    DestroyObjectInstance(GetManagerSlot(kAudioManagerSlot));
    // The time manager was destroyed first but is named second, so the text does not follow the
    // order of destruction.
    EXPECT_EQ(CollectGlobalManagers(), " Missing AudioManager Missing TimeManager");
    // The slot must be empty and not still point at the destroyed manager.
    EXPECT_EQ(GetManagerSlot(kTimeManagerSlot), nullptr);
    EXPECT_NE(GetManagerSlot(kPlayerSettingsSlot), nullptr);
}

TEST(DefaultResourcesTest, TableIsEmptyUntilBuiltAndListsEveryResourceOnce)
{
    // Uses no fixture and starts no engine, so the table must be unbuilt even when tests that did
    // start one ran earlier.
    EXPECT_FALSE(DefaultResources::Instance().IsBuilt());
    EXPECT_EQ(DefaultResources::Instance().GetResource(43, "Cube.fbx"), nullptr);
    std::size_t count = 0;
    const BuiltinResourceDescription* descriptions = GetBuiltinResourceDescriptions(count);
    EXPECT_EQ(count, 124u);
    // Compares each pair once; for 124 entries that is 124 * 123 / 2 = 7626 pairs.
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = i + 1; j < count; ++j)
        {
            // A name may occur under two classes, as Arial.ttf does for Font and Texture2D, so
            // only the pair of class and name must be unique. Local IDs must differ across all
            // classes, because they address objects within one file.
            EXPECT_FALSE(std::string(descriptions[i].className) == descriptions[j].className &&
                         std::string(descriptions[i].name) == descriptions[j].name);
            EXPECT_NE(descriptions[i].localID, descriptions[j].localID);
        }
}
} // namespace
