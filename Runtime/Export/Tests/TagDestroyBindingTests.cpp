#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"

#include <cmath>
#include <limits>

namespace tagdestroytest
{
// A behaviour that stands for a script: when it stops, it may destroy another object at once, as a script's
// OnDisable can.
class Lamp : public StandIn<Behaviour, 108, "Lamp", kConcreteClass, Lamp>
{
public:
    using StandIn::StandIn;
    // Instance ID of the object to destroy, with 0 meaning none. An ID can be looked up after its
    // object has gone, which a pointer does not allow.
    SInt32 m_DestroyWhenStopped = 0;

private:
    void JoinUpdateLists() override {}
    // Runs in the middle of a destroy request, while the caller is still going through the
    // behaviours to stop.
    void LeaveUpdateLists() override
    {
        if (m_DestroyWhenStopped != 0)
            DestroyObjectImmediately(Object::FindByInstanceID(m_DestroyWhenStopped));
    }
};

class TagDestroyBindingTest : public bindingtest::BindingTest
{
protected:
    void SetUp() override
    {
        // The base comes first, then Behaviour before Lamp, which derives from it. The class
        // records are initialised once the registrations are done, and the assemblies are reloaded
        // after that.
        BindingTest::SetUp();
        RegisterClass_Behaviour();
        Lamp::Register();
        RegisterClass_DelayedCallManager();
        InitializeAllClassRecords();
        RunClassInitializeCallbacks();
        // The class list changed after the assemblies loaded: map the new classes to their managed twins.
        ASSERT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);
        // Read after the reload, so that probes are looked up in the assemblies now loaded.
        m_Image = m_Manager->GetAssemblyImages()[2];
        // The tests use the names "Player", "Finish" and "Untagged", which Tagged looks up through
        // FindTagByName.
        TagManager::AddBuiltinTagsAndLayers();
        m_Calls.Make(kDelayedCallManagerSlot);
    }
    void TearDown() override
    {
        m_Calls.Reset();
        BindingTest::TearDown();
    }

    // Calls Probes.TagDestroyProbe.<name>.
    MonoObject* Probe(const char* name, std::vector<void*> arguments)
    {
        MonoClass* probe = gMono.mono_class_from_name(m_Image, "Probes", "TagDestroyProbe");
        // The lookup goes by name and argument count, so the list passed in must match the probe's
        // parameters in number.
        MonoMethod* method = gMono.mono_class_get_method_from_name(probe, name, int(arguments.size()));
        // An ASSERT cannot be used in a function that returns a value; a missing method is
        // reported here and the call below is skipped.
        EXPECT_NE(method, nullptr) << name;
        MonoObject* exception = nullptr;
        MonoObject* result =
            method != nullptr ? CallManagedMethodUnchecked(method, arguments.data(), &exception) : nullptr;
        // An exception that gets out of the probe is a test failure. Probes that expect one hand
        // back its text as their result, which Raised reads.
        EXPECT_EQ(exception, nullptr) << name;
        return result;
    }
    // The message of the exception a search raised, or "" when it returned normally.
    static std::string Raised(MonoObject* result)
    {
        // A search probe returns either what it found or a string, so the class of the result
        // tells the two apart. Null means nothing was found and counts as a normal return.
        if (result == nullptr || gMono.mono_object_get_class(result) != gMono.mono_get_string_class())
            return "";
        return ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str();
    }

    GameObject* Tagged(const char* name, const char* tag, Transform* parent = nullptr)
    {
        GameObject* gameObject = NewTransform(name, parent, Vector3f(0, 0, 0))->ResolveGameObject();
        gameObject->SetTag(UInt32(FindTagByName(tag)));
        return gameObject;
    }
    Lamp* AddLamp(GameObject& gameObject)
    {
        Lamp* lamp =
            static_cast<Lamp*>(Object::CreateObjectOfClass(Lamp::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        // Attached before it is awakened, so that the lamp already belongs to its game object when
        // it starts.
        gameObject.AttachComponent(*lamp);
        lamp->AwakeObject(kAwakeLoadFinished);
        return lamp;
    }

    ScopedManager<DelayedCallManager> m_Calls;
};

TEST_F(TagDestroyBindingTest, SearchesByTagNameFindActiveCarriers)
{
    // The order of creation matters: FindOne is expected to give this one, and FindAll gives it
    // before "Second".
    GameObject* first = Tagged("First", "Player");
    Tagged("Goal", "Finish");
    GameObject* second = Tagged("Second", "Player");
    // Carries the tag but is inactive, so the array below holds two elements and not three.
    Tagged("Resting", "Player")->MakeInactive(kDeactivateByCode);
    Tagged("Plain", "Untagged");

    EXPECT_EQ(Probe("FindOne", {CreateManagedString("Player")}), GetScriptWrapper(first));
    MonoArray* all = reinterpret_cast<MonoArray*>(Probe("FindAll", {CreateManagedString("Player")}));
    ASSERT_NE(all, nullptr);
    // The array must be a GameObject[], not an array of some base class.
    EXPECT_EQ(gMono.mono_object_get_class(reinterpret_cast<MonoObject*>(all)),
              gMono.mono_array_class_get(ClassIDToScriptingClass(GameObject::kClassID), 1));
    ASSERT_EQ(GetManagedArrayLength(all), 2);
    MonoObject** elements = static_cast<MonoObject**>(ManagedArrayData(all));
    EXPECT_EQ(elements[0], GetScriptWrapper(first));
    EXPECT_EQ(elements[1], GetScriptWrapper(second));

    // Untagged game objects are never found: null, and an empty array.
    EXPECT_EQ(Probe("FindOne", {CreateManagedString("Untagged")}), nullptr);
    MonoArray* none = reinterpret_cast<MonoArray*>(Probe("FindAll", {CreateManagedString("Untagged")}));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(GetManagedArrayLength(none), 0);

    for (const char* probe : {"FindOne", "FindAll"})
        EXPECT_EQ(Raised(Probe(probe, {CreateManagedString("Nobody")})),
                  "TavixEngine.TavixException: Tag: Nobody is not defined!")
            << probe;
}

TEST_F(TagDestroyBindingTest, DestroyWithoutDelayStopsBehavioursOfTheObjectAndItsChildren)
{
    GameObject* arm = Tagged("Arm", "Untagged");
    Transform* armTransform = arm->FindComponent<Transform>();
    GameObject* hand = Tagged("Hand", "Untagged", armTransform);
    GameObject* finger = Tagged("Finger", "Untagged", hand->FindComponent<Transform>());
    Lamp* armLamp = AddLamp(*arm);
    Lamp* handLamp = AddLamp(*hand);
    Lamp* fingerLamp = AddLamp(*finger);
    // The IDs are taken now, because the pointers are no longer usable once Update has destroyed
    // the objects.
    const SInt32 armID = arm->GetInstanceID();
    const SInt32 fingerID = finger->GetInstanceID();

    float now = 0.0f;
    Probe("Destroy", {GetScriptWrapper(arm), &now});
    EXPECT_FALSE(armLamp->GetEnabled());
    EXPECT_FALSE(handLamp->GetEnabled());
    // Stopping at once reaches the object and its direct children; the grandchild keeps running
    // until the hierarchy is destroyed.
    EXPECT_TRUE(fingerLamp->GetEnabled());
    EXPECT_TRUE(arm->IsActive());
    EXPECT_NE(Object::FindByInstanceID(armID), nullptr);
    // Carries out the queued request, which takes the finger along with the arm.
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::FindByInstanceID(armID), nullptr);
    EXPECT_EQ(Object::FindByInstanceID(fingerID), nullptr);
}

TEST_F(TagDestroyBindingTest, OnlyDelaysOfZeroOrLessStopBehavioursAtOnce)
{
    const struct
    {
        const char* probe;
        float delay;
        bool stopsNow;
    } cases[] = {
        {"Destroy", -1.0f, true},
        {"DestroyObject", 0.0f, true},
        {"Destroy", 0.5f, false},
        {"DestroyObject", std::numeric_limits<float>::quiet_NaN(), false},
    };
    // NaN compares false with everything, so a test for "zero or less" treats it as a delay, while
    // a negated "greater than zero" would stop the lamp.
    for (const auto& test : cases)
    {
        GameObject* gameObject = Tagged("Box", "Untagged");
        Lamp* lamp = AddLamp(*gameObject);
        Lamp* other = AddLamp(*gameObject);
        float delay = test.delay;
        // A behaviour destroyed alone stops alone.
        Probe(test.probe, {GetScriptWrapper(lamp), &delay});
        EXPECT_EQ(lamp->GetEnabled(), !test.stopsNow) << test.probe << " " << test.delay;
        // The request names one component, so its neighbour on the same game object stays enabled.
        EXPECT_TRUE(other->GetEnabled());
        EXPECT_EQ(m_Calls->GetCallCount(), 1u);
        const SInt32 lampID = lamp->GetInstanceID();
        m_Calls->Update(kRunDynamicFrameRate);
        // The 0.5 and NaN requests are still waiting after this update, so their lamps must still
        // exist.
        EXPECT_EQ(Object::FindByInstanceID(lampID) == nullptr, test.stopsNow);
        // Drops the request that has not run. Without this the round after the 0.5 case would
        // count two calls instead of one.
        m_Calls->CancelAllCalls(lampID);
    }
}

TEST_F(TagDestroyBindingTest, NullGoneAndVanishingObjectsAreLeftAlone)
{
    float now = 0.0f;
    Probe("Destroy", {nullptr, &now});
    GameObject* gone = Tagged("Gone", "Untagged");
    // Taken while the object exists; the managed wrapper outlives the native object.
    MonoObject* goneWrapper = GetScriptWrapper(gone);
    DestroyObjectImmediately(gone);
    Probe("DestroyObject", {goneWrapper, &now});
    // Neither the null nor the wrapper of a destroyed object may queue a call.
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);

    // The arm's behaviour, as it stops, destroys the hand with its behaviour before the hand's turn comes.
    GameObject* arm = Tagged("Arm", "Untagged");
    GameObject* hand = Tagged("Hand", "Untagged", arm->FindComponent<Transform>());
    AddLamp(*arm)->m_DestroyWhenStopped = hand->GetInstanceID();
    // The hand's lamp dies together with the hand, so a walk that had gathered pointers to both
    // lamps beforehand would touch a destroyed one.
    AddLamp(*hand);
    const SInt32 armID = arm->GetInstanceID();
    Probe("Destroy", {GetScriptWrapper(arm), &now});
    // The arm's own request is queued once even though its child vanished on the way.
    EXPECT_EQ(m_Calls->GetCallCount(), 1u);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::FindByInstanceID(armID), nullptr);
}
} // namespace tagdestroytest
