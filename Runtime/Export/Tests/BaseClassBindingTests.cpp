// Layers, scriptable objects and resources driven from scripts, asset bundles no engine object stands behind, and
// the audio and profiling calls this player answers without those systems.

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/LogCapture.h"
#include "Testing/Scripting/ScriptObjects.h"

#include <cstring>
#include <string>
#include <vector>

namespace bindingtest
{
namespace
{

class BaseClassBindingTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterClass_TagManager();
        RegisterClass_QualitySettings();
        RegisterClass_AssetBundle();
    }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BehaviourBindingTest::SetUp());
        TagManager::AddBuiltinTagsAndLayers();
    }

    void TearDown() override
    {
        DestroyPreloadManager();
        BehaviourBindingTest::TearDown();
    }

    std::vector<std::string> Texts(const char* name, std::initializer_list<void*> arguments = {})
    {
        std::vector<std::string> texts;
        MonoArray* array = reinterpret_cast<MonoArray*>(Call(name, arguments));
        for (std::int32_t i = 0; array != nullptr && i < GetManagedArrayLength(array); ++i)
        {
            MonoString* text = *reinterpret_cast<MonoString**>(reinterpret_cast<char*>(array) +
                                                               MonoObjectLayout::kArrayDataOffset + i * sizeof(void*));
            texts.push_back(text != nullptr ? ManagedStringToUtf8(text).c_str() : "<null>");
        }
        return texts;
    }

    std::string Text(const char* name, std::initializer_list<void*> arguments = {})
    {
        MonoObject* result = Call(name, arguments);
        return result != nullptr ? ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str() : "<null>";
    }

    MonoArray* StringArray(const std::vector<const char*>& values)
    {
        MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), gMono.mono_get_string_class(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            SetManagedArrayElement(array, i, reinterpret_cast<MonoObject*>(CreateManagedString(values[i])));
        return array;
    }

    MonoArray* IntArray(const std::vector<int>& values)
    {
        MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), CorlibClass("System", "Int32"), values.size());
        if (!values.empty())
            std::memcpy(reinterpret_cast<char*>(array) + MonoObjectLayout::kArrayDataOffset, values.data(),
                        values.size() * sizeof(int));
        return array;
    }

    MonoReflectionType* TypeOf(const char* nameSpace, const char* className)
    {
        MonoClass* klass = nullptr;
        for (MonoImage* image : m_Manager->GetAssemblyImages())
            if (image != nullptr && klass == nullptr)
                klass = gMono.mono_class_from_name(image, nameSpace, className);
        EXPECT_NE(klass, nullptr) << className;
        return klass != nullptr ? gMono.mono_type_get_object(gMono.mono_domain_get(), gMono.mono_class_get_type(klass))
                                : nullptr;
    }

    // A script asset of the probe class that the MonoManager knows, as a game's script mapping names it.
    MonoScript* RegisteredScript(const char* className)
    {
        MonoScript* script = NewScript(className);
        m_Manager->RegisterScript(PPtr<MonoScript>(script));
        return script;
    }

    std::size_t BehaviourCount()
    {
        dynamic_array<Object*> behaviours;
        Object::FindObjectsOfClass(MonoBehaviour::kClassID, &behaviours, false);
        return behaviours.size();
    }
};
} // namespace

// Names and numbers of the tag manager's layers; a number outside 0..31 is logged and has no name.
TEST_F(BaseClassBindingTest, LayerNamesAndNumbers)
{
    LogCapture log;
    EXPECT_EQ(Texts("Layers", {StringArray({"Default", "Water", "water", "Nowhere"}), IntArray({0, 4, 3, 40, -1})}),
              (std::vector<std::string>{"0", "4", "-1", "-1", "Default", "Water", "", "", ""}));
    EXPECT_EQ(log.Count("Layer index out of bounds", "Runtime/GameCode/Tags"), 2u);

    int bits = 0x100;
    MonoObject* mask = Call("LayerMaskBits", {&bits});
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(mask)), 0x101);
}

// Without an audio manager, state readings are neutral and changes do nothing, without raising; the microphone lists
// no device and records nothing; the retired volume limits log their replacement and read 0 without looking at
// the source.
TEST_F(BaseClassBindingTest, AudioCallsWithoutAnAudioSystem)
{
    for (int which = 0; which <= 6; ++which)
    {
        Call("AudioCall", {&which});
        EXPECT_EQ(m_LastException, "") << which;
    }

    LogCapture log;
    EXPECT_EQ(Ints("MicrophoneAnswers"), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(m_LastException, "");

    EXPECT_EQ(Floats("RetiredSourceVolumes"), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(m_LastException, "");
    for (const char* name : {"minVolume", "maxVolume", "rolloffFactor"})
        EXPECT_EQ(log.Count(std::string(name) + " is not supported anymore. Use min-, maxDistance and rolloffMode "
                                                "instead.",
                            "Runtime/Export/BaseClass"),
                  2u)
            << name;
}

// The profiler's switches log that it is missing and change nothing; the development-build screenshot raises.
TEST_F(BaseClassBindingTest, ProfilerAndReproductionStubs)
{
    LogCapture log;
    EXPECT_EQ(Ints("ProfilerAnswers"), (std::vector<int>{0, 1, 0, 0, 0}));
    EXPECT_EQ(log.Count("Profiler is not supported in this build", "Runtime/Export/BaseClass"), 3u);

    Call("ReproductionScreenshot");
    EXPECT_EQ(m_LastException, "TavixEngine.TavixException: This method only works with internal development builds.");
}

// "new" warns and still pairs the object with a behaviour when its class has a script; without one it stays unpaired.
TEST_F(BaseClassBindingTest, ScriptableObjectMadeWithNew)
{
    const char* warning = "Probes.Notes must be instantiated using the ScriptableObject.CreateInstance method instead "
                          "of new Notes.";
    {
        LogCapture log;
        MonoObject* id = Call("NewNotes");
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(id)), 0);
        EXPECT_EQ(log.Count(warning, "Runtime/Export/BaseClass"), 1u);
        EXPECT_EQ(BehaviourCount(), 0u);
    }

    RegisteredScript("Notes");
    LogCapture log;
    MonoObject* id = Call("NewNotes");
    ASSERT_NE(id, nullptr);
    const int instanceID = *static_cast<int*>(gMono.mono_object_unbox(id));
    EXPECT_NE(instanceID, 0);
    EXPECT_EQ(log.Count(warning, "Runtime/Export/BaseClass"), 1u);
    MonoBehaviour* behaviour = PPtrToMonoBehaviour(instanceID);
    ASSERT_NE(behaviour, nullptr);
    EXPECT_NE(behaviour->GetInstance(), nullptr);
    EXPECT_EQ(behaviour->GetClassStatus(), kScriptableObjectScript);
    EXPECT_EQ(TakeTrace(), "Notes.OnEnable Notes.Awake");
}

// CreateInstance finds the script by class name or type; each refusal names its reason and answers null.
TEST_F(BaseClassBindingTest, ScriptableObjectCreateInstance)
{
    RegisteredScript("Notes");
    RegisteredScript("Runner");
    m_Manager->RegisterScript(PPtr<MonoScript>(NewTestScript("BindingProbes.dll", "Probes", "Ghost")));

    EXPECT_EQ(Texts("CreateByName", {CreateManagedString("Notes")}), (std::vector<std::string>{"Notes", "1"}));
    EXPECT_EQ(TakeTrace(), "Notes.OnEnable Notes.Awake");
    EXPECT_EQ(Text("CreateGeneric"), "Notes");
    EXPECT_EQ(Text("CreateByType", {TypeOf("Probes", "Notes")}), "Notes");
    const std::size_t made = BehaviourCount();

    struct Refusal
    {
        const char* className;
        const char* message;
    };
    for (const Refusal& refusal :
         {Refusal{"Missing", "Instance of Missing couldn't be created because there is no script with that name."},
          Refusal{"Runner", "Instance of Runner couldn't be created. The the script class needs to derive from "
                            "ScriptableObject."},
          Refusal{"Ghost", "Instance of Ghost couldn't be created. All script needs to successfully compile first!"}})
    {
        LogCapture log;
        EXPECT_EQ(Texts("CreateByName", {CreateManagedString(refusal.className)}),
                  (std::vector<std::string>{"null", "0"}));
        EXPECT_EQ(m_LastException, "");
        EXPECT_TRUE(log.Holds(refusal.message, "Runtime/Export/BaseClass")) << refusal.className;
    }
    EXPECT_EQ(BehaviourCount(), made);

    EXPECT_EQ(Text("CreateByType", {nullptr}), "<null>");
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");
}

TEST_F(BaseClassBindingTest, ScriptableObjectSetDirtyNeedsALiveObject)
{
    RegisteredScript("Notes");
    bool destroy = false;
    Call("DirtyThenDestroyed", {&destroy});
    EXPECT_EQ(m_LastException, "");
    destroy = true;
    Call("DirtyThenDestroyed", {&destroy});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

// Objects hidden from saving are found by FindObjectsOfTypeAll only; the editor's path lookup answers null; a missing
// built-in resource is null; unloading unused assets is a request that finishes.
TEST_F(BaseClassBindingTest, ResourcesSearchesAndUnloading)
{
    Object* shown = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    Object* hidden = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    hidden->SetHideFlags(4);
    EXPECT_EQ(Ints("CountAllOfType", {TypeOf("TavixEngine", "Texture")}), (std::vector<int>{2, 1}));
    (void)shown;

    EXPECT_EQ(Call("AssetAtPath", {CreateManagedString("Assets/stone.png")}), nullptr);
    EXPECT_EQ(m_LastException, "");
    EXPECT_EQ(Call("BuiltinResource", {TypeOf("TavixEngine", "Texture"), CreateManagedString("Missing.png")}), nullptr);
    EXPECT_EQ(m_LastException, "");
    EXPECT_EQ(Call("BuiltinResource", {nullptr, CreateManagedString("Missing.png")}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: (null)");

    MonoObject* request = Call("UnloadUnused");
    ASSERT_NE(request, nullptr);
    WaitForAllAsyncOperations();
    MonoObject* done = Call("IsDone", {request});
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(done)), 1);
}

// Null bytes give null, bytes that are no stream a finished request without a bundle, a missing file null; every
// call of a bundle the script made itself, which no engine object stands behind, raises.
TEST_F(BaseClassBindingTest, BundlesOfNothingAndScriptMadeBundles)
{
    LogCapture log;
    EXPECT_EQ(Ints("BundleCreation"), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(m_LastException, "");
    EXPECT_EQ(log.Count("Asset bundle is incomplete", "Runtime/Misc/AssetBundleCreation"), 1u);

    for (int which = 0; which < 9; ++which)
    {
        Call("BundleCall", {&which});
        EXPECT_EQ(m_LastException, "System.NullReferenceException: ") << which;
    }
}

// The light's pixel light count is the current quality level's.
TEST_F(BaseClassBindingTest, LightPixelLightCountSetsTheQualityLevel)
{
    ScopedManager<QualitySettings> quality;
    quality.Make(kQualitySettingsSlot);
    quality->Reset();
    int count = 5;
    MonoObject* result = Call("LightPixelCount", {&count});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(result)), 5);
    EXPECT_EQ(quality->GetCurrent().pixelLightCount, 5);
}
} // namespace bindingtest
