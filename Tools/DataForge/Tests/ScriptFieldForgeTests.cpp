// Script fields written by DataForge, which describes them without the managed runtime, read by the engine into real
// C# scripts (Scripts/FieldScenes.cs): every kind of field reaches the running script in both byte orders, with and
// without type trees; what the engine writes back from those scripts is byte for byte what the forge wrote; and a
// copy of a scripted game object carries the fields, its references following the copy.

#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedManager.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeScriptFields.h"
#include "Tools/DataForge/ForgeScripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The scene's path IDs.
constexpr SInt32 kScriptID = 1;
constexpr SInt32 kHolderID = 2;
constexpr SInt32 kHolderTransformID = 3;
constexpr SInt32 kHolderBehaviourID = 4;
constexpr SInt32 kOtherID = 5;
constexpr SInt32 kOtherTransformID = 6;
constexpr SInt32 kOtherBehaviourID = 7;
constexpr SInt32 kBareBehaviourID = 8;
constexpr SInt32 kObjectCount = 8;

// A value of every kind, in the order FieldScenes.AllKinds declares its fields; references to the holder's
// transform, another behaviour (or none) and the other game object's transform.
ScriptFieldForge EveryKind(Object* holderTransform, Object* partner, Object* otherTransform)
{
    Matrix4x4f matrix;
    for (int i = 0; i < 16; ++i)
        matrix[i] = float(i);
    ScriptFieldForge fields;
    fields.Bool("flag", true)
        .Byte("small", 200)
        .Int("count", -7)
        .Float("speed", 2.5f)
        .Double("precise", 0.125)
        .String("title", "Hello, Welt")
        .Vector2("v2", Vector2f(1, 2))
        .Vector3("v3", Vector3f(3, 4, 5))
        .Vector4("v4", Vector4f(6, 7, 8, 9))
        .Rect("area", Rectf(0.5f, 1.5f, 10, 20))
        .Quaternion("turn", Quaternionf(0, 0, 0.5f, 0.75f))
        .Matrix4x4("matrix", matrix)
        .Bounds("box", AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)))
        .Color("tint", ColorRGBA(0.25f, 0.5f, 0.75f, 1))
        .Color32("tint32", ColorRGBA32(1, 2, 3, 4))
        .LayerMask("mask", 0x300)
        .Enum("mood", 2)
        .ByteEnum("tier", 2)
        .Nested("branch", "Branch",
                ScriptFieldForge()
                    .Float("length", 3.5f)
                    .Nested("tip", "Leaf", ScriptFieldForge().Int("weight", 9).String("label", "twig")))
        .Reference("target", "Transform", holderTransform)
        .Reference("partner", "AllKinds", partner)
        .Array("numbers", std::vector<SInt32>{1, -2, 3})
        .Array("weights", std::vector<float>{0.5f, 1.5f})
        .Array("names", std::vector<EngineString>{"a", "bc", ""})
        .Array("points", std::vector<Vector3f>{Vector3f(1, 2, 3), Vector3f(4, 5, 6)})
        .BoolArray("switches", {true, false, true})
        .Array("tiers", std::vector<UInt8>{1, 2})
        .Array("palette", std::vector<ColorRGBA32>{ColorRGBA32(10, 20, 30, 40)})
        .ReferenceArray("targets", "Transform", {holderTransform, otherTransform, nullptr})
        .NestedArray("leaves", "Leaf",
                     {ScriptFieldForge().Int("weight", 2).String("label", "x"),
                      ScriptFieldForge().Int("weight", 3).String("label", "y")});
    return fields;
}

// What AllKinds.Describe gives for EveryKind, with the instance IDs of the objects it refers to.
std::string EveryKindText(SInt32 holderTransform, SInt32 partner, SInt32 otherTransform)
{
    const std::string t = "#" + std::to_string(holderTransform);
    const std::string b = partner != 0 ? "#" + std::to_string(partner) : "null";
    const std::string o = "#" + std::to_string(otherTransform);
    return "flag=True small=200 count=-7 speed=2.5 precise=0.125 title=Hello, Welt v2=(1 2) v3=(3 4 5) "
           "v4=(6 7 8 9) area=(0.5 1.5 10 20) turn=(0 0 0.5 0.75) matrix=(0 4 1 15) box=(1 2 3)(4 5 6) "
           "tint=(0.25 0.5 0.75 1) tint32=(1 2 3 4) mask=768 mood=Furious tier=High branch=3.5/9:twig target=" +
           t + " partner=" + b +
           " numbers=[1,-2,3] weights=[0.5,1.5] names=[a,bc,] points=[(1 2 3),(4 5 6)] switches=[1,0,1] "
           "tiers=[Mid,High] palette=[10.20.30.40] targets=[" +
           t + "," + o + ",null] leaves=[2:x,3:y]";
}

class ScriptFieldForgeTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Behaviour,
                         &RegisterClass_Transform, &RegisterClass_TimeManager, &RegisterClass_DelayedCallManager,
                         &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour},
             .messages = true}));
        m_Time.Make(kTimeManagerSlot);
        m_Calls.Make(kDelayedCallManagerSlot);
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"FieldScenes.dll"}));
    }
    void TearDown() override
    {
        DestroyForged();
        m_Files.reset();
        m_Calls.Reset();
        m_Time.Reset();
        StopScriptTest();
    }

    static GameObject* NewGameObjectWithTransform(const char* name)
    {
        auto* gameObject = static_cast<GameObject*>(
            Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->Reset();
        gameObject->SetName(name);
        auto* transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        gameObject->MakeActive();
        return gameObject;
    }

    // Writes the scene: the script asset; "Holder" with every kind of field; "Other" with a behaviour that stores two
    // of its fields and one that stores none. With full=false "Other" has no behaviours and the holder's partner is
    // null: every behaviour then stores the whole layout, as files read in the running layout must.
    static void ForgeScene(DataForge& forge, bool full)
    {
        MonoScript* script = ForgeScriptAsset("AllKinds", "FieldScenes", "FieldScenes.dll");
        GameObject* holder = NewGameObjectWithTransform("Holder");
        GameObject* other = NewGameObjectWithTransform("Other");
        MonoBehaviour* holderBehaviour = ForgeScriptBehaviour(*holder, *script);
        forge.AddObject(kScriptID, *script);
        forge.AddObject(kHolderID, *holder);
        forge.AddObject(kHolderTransformID, *holder->GetComponentAtIndex(0));
        forge.AddObject(kHolderBehaviourID, *holderBehaviour);
        forge.AddObject(kOtherID, *other);
        forge.AddObject(kOtherTransformID, *other->GetComponentAtIndex(0));
        MonoBehaviour* some = nullptr;
        if (full)
        {
            some = ForgeScriptBehaviour(*other, *script);
            forge.AddObject(kOtherBehaviourID, *some);
            forge.SetScriptFields(*some, ScriptFieldForge().Int("count", 42).String("title", "other"));
            forge.AddObject(kBareBehaviourID, *ForgeScriptBehaviour(*other, *script));
        }
        forge.SetScriptFields(*holderBehaviour,
                              EveryKind(holder->GetComponentAtIndex(0), some, other->GetComponentAtIndex(0)));
    }

    // Forges the scene into a file, destroys what was forged and loads the file; the instance IDs by path ID
    // (index 0 unused), empty when the load failed.
    std::vector<SInt32> WriteAndLoad(const EngineString& path, const DataForgeOptions& options, bool full)
    {
        {
            DataForge forge;
            ForgeScene(forge, full);
            EXPECT_TRUE(forge.WriteToFile(path, options));
            DestroyForged();
        }
        m_Files = std::make_unique<PlayerPersistentManager>(2);
        m_Files->ReserveLowInstanceIDs();
        dynamic_array<SInt32> localIDs;
        dynamic_array<SInt32> ids;
        LoadProgress progress;
        if (m_Files->LoadFileCompletelyThreaded(path, localIDs, ids, -1, true, progress) != 0)
            return {};
        m_Files->IntegrateAllThreadLoadedObjects();
        std::vector<SInt32> byPathID(kObjectCount + 1, 0);
        for (std::size_t i = 0; i < localIDs.size(); ++i)
            if (localIDs[i] >= 1 && localIDs[i] <= kObjectCount)
                byPathID[std::size_t(localIDs[i])] = ids[i];
        return byPathID;
    }

    // Destroys every game object, component and script asset left.
    static void DestroyForged()
    {
        for (SInt32 classID :
             {MonoBehaviour::kClassID, Transform::kClassID, GameObject::kClassID, MonoScript::kClassID})
        {
            dynamic_array<Object*> objects;
            Object::FindObjectsOfClass(classID, &objects, false);
            for (Object* object : objects)
                DestroyObjectInstance(object);
        }
    }

    // What the behaviour's script says its fields hold.
    static std::string Describe(MonoBehaviour* behaviour)
    {
        if (behaviour == nullptr || behaviour->GetInstance() == nullptr)
            return "no instance";
        MonoMethod* describe = gMono.mono_class_get_method_from_name(behaviour->GetClass(), "Describe", 0);
        MonoObject* exception = nullptr;
        MonoObject* text = gMono.mono_runtime_invoke(describe, behaviour->GetInstance(), nullptr, &exception);
        if (exception != nullptr || text == nullptr)
            return "exception";
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(text)).c_str();
    }

    static MonoBehaviour* Behaviour(SInt32 instanceID)
    {
        return dynamic_cast<MonoBehaviour*>(Object::FindByInstanceID(instanceID));
    }

    ScopedManager<TimeManager> m_Time;
    ScopedManager<DelayedCallManager> m_Calls;
    std::unique_ptr<PlayerPersistentManager> m_Files;
};

TEST_F(ScriptFieldForgeTest, AForgedSceneGivesItsScriptsEveryKindOfFieldInEitherByteOrderWithOrWithoutTrees)
{
    struct Case
    {
        bool bigEndian;
        bool typeTrees;
    };
    for (const Case& c : {Case{false, true}, Case{true, true}, Case{false, false}, Case{true, false}})
    {
        SCOPED_TRACE(std::string(c.bigEndian ? "big-endian" : "little-endian") +
                     (c.typeTrees ? ", type trees" : ", no type trees"));
        TemporaryFolder folder;
        DataForgeOptions options;
        options.bigEndian = c.bigEndian;
        options.storeTypeTrees = c.typeTrees;
        LogCapture log;
        const std::vector<SInt32> ids = WriteAndLoad(folder.Path("scene").c_str(), options, c.typeTrees);
        ASSERT_FALSE(ids.empty());
        MonoBehaviour* holder = Behaviour(ids[kHolderBehaviourID]);
        ASSERT_NE(holder, nullptr);
        EXPECT_TRUE(holder->IsInstanceBound());
        EXPECT_EQ(Describe(holder), EveryKindText(ids[kHolderTransformID], c.typeTrees ? ids[kOtherBehaviourID] : 0,
                                                  ids[kOtherTransformID]));
        if (c.typeTrees)
        {
            // Behaviours of one script with other stored layouts: fields the file holds are read by name, the rest
            // keep the script's defaults.
            const std::string some = Describe(Behaviour(ids[kOtherBehaviourID]));
            EXPECT_NE(some.find(" count=42 speed=1 precise=1 title=other "), std::string::npos) << some;
            const std::string bare = Describe(Behaviour(ids[kBareBehaviourID]));
            EXPECT_NE(bare.find("flag=False small=1 count=1 speed=1 precise=1 title=default "), std::string::npos)
                << bare;
        }
        EXPECT_EQ(log.Text(), "");
        DestroyForged();
        m_Files.reset();
    }
}

// The engine writes the loaded scene back through the same forge, now with the script instances' own fields: the
// file is the one the forge wrote from its description, type trees included, so the forge's layout and the engine's
// cannot drift apart.
TEST_F(ScriptFieldForgeTest, TheEngineWritesBackTheForgedSceneByteForByte)
{
    TemporaryFolder folder;
    const EngineString path = folder.Path("scene").c_str();
    const std::vector<SInt32> ids = WriteAndLoad(path, DataForgeOptions(), false);
    ASSERT_FALSE(ids.empty());

    DataForge again;
    for (SInt32 pathID = 1; pathID <= kOtherTransformID; ++pathID)
    {
        Object* object = Object::FindByInstanceID(ids[std::size_t(pathID)]);
        ASSERT_NE(object, nullptr) << pathID;
        again.AddObject(pathID, *object);
    }
    dynamic_array<UInt8> rewritten(kMemTempAlloc);
    ASSERT_TRUE(again.WriteToMemory(DataForgeOptions(), rewritten));
    std::ifstream stream(path.c_str(), std::ios::binary);
    const std::vector<char> forged((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    ASSERT_EQ(forged.size(), rewritten.size());
    std::size_t firstDifference = 0;
    while (firstDifference < forged.size() && UInt8(forged[firstDifference]) == rewritten[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, forged.size()) << "the files differ from byte " << firstDifference;
}

// A copy of the holder carries every field; its references to the holder's own transform name the copy's, while
// those to the other game object's transform and behaviour stay.
TEST_F(ScriptFieldForgeTest, ACopyOfAScriptedGameObjectCarriesItsFieldsAndItsReferencesFollowTheCopy)
{
    TemporaryFolder folder;
    const std::vector<SInt32> ids = WriteAndLoad(folder.Path("scene").c_str(), DataForgeOptions(), true);
    ASSERT_FALSE(ids.empty());
    auto* holder = dynamic_cast<GameObject*>(Object::FindByInstanceID(ids[kHolderID]));
    ASSERT_NE(holder, nullptr);

    auto* copy = dynamic_cast<GameObject*>(CloneSingleObject(*holder));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->GetComponentCount(), 2);
    Component* copyTransform = copy->GetComponentAtIndex(0);
    auto* copyBehaviour = dynamic_cast<MonoBehaviour*>(copy->GetComponentAtIndex(1));
    ASSERT_NE(copyBehaviour, nullptr);
    ASSERT_TRUE(copyBehaviour->IsInstanceBound());
    EXPECT_NE(copyBehaviour->GetInstance(), Behaviour(ids[kHolderBehaviourID])->GetInstance());
    EXPECT_EQ(Describe(copyBehaviour),
              EveryKindText(copyTransform->GetInstanceID(), ids[kOtherBehaviourID], ids[kOtherTransformID]));
    // The original is untouched.
    EXPECT_EQ(Describe(Behaviour(ids[kHolderBehaviourID])),
              EveryKindText(ids[kHolderTransformID], ids[kOtherBehaviourID], ids[kOtherTransformID]));
}
} // namespace
