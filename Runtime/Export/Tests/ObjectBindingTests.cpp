#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tags.h"
#include "Runtime/GameCode/TextAsset.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/LogCapture.h"

namespace bindingtest
{
// Stand-ins for components whose subsystems are not built here: a light and a class derived from it, a renderer and
// a class derived from it. The derived ones have no managed class of their own, so they stand in scripts as their
// base.
class Light : public StandIn<Behaviour, kClassIDLight, "Light", kConcreteClass, Light>
{
public:
    using StandIn::StandIn;
    // Set and cleared by the two overrides below, so a test can see whether enabling or disabling
    // reached the update lists.
    bool m_Joined = false;

private:
    void JoinUpdateLists() override { m_Joined = true; }
    void LeaveUpdateLists() override { m_Joined = false; }
};
using SpotLight = StandIn<Light, 109, "SpotLight">;
using Renderer = StandIn<Component, kClassIDRenderer, "Renderer">;
using MeshRenderer = StandIn<Renderer, kClassIDMeshRenderer, "MeshRenderer">;

namespace
{
// Null, which is also what a call that raised gives, reads as false. Tests that must tell the two
// apart check m_LastException as well.
bool AsBool(MonoObject* boxed)
{
    return boxed != nullptr && *static_cast<mono_byte*>(ManagedObjectPayload(boxed)) != 0;
}
// The fallback is a number that no test expects, so a missing result cannot pass for a real value
// such as 0.
int AsInt(MonoObject* boxed)
{
    return boxed != nullptr ? *static_cast<int*>(ManagedObjectPayload(boxed)) : -12345;
}
std::string AsString(MonoObject* string)
{
    // The converted string is a temporary that lives until the return value has been built, so
    // taking its c_str() here is valid. The copy ends at the first zero byte.
    return string != nullptr ? ManagedStringToUtf8(reinterpret_cast<MonoString*>(string)).c_str() : "<none>";
}
} // namespace

// Gives each test a fresh game object "Arm" with just a transform, plus helpers to attach
// components and to get wrappers and managed types.
class ObjectBindingTest : public BindingTest
{
protected:
    // Bases are registered ahead of the classes derived from them: Behaviour before Light, Light
    // before SpotLight, Renderer before MeshRenderer.
    void RegisterMoreClasses() override
    {
        RegisterClass_Behaviour();
        Light::Register();
        SpotLight::Register();
        Renderer::Register();
        MeshRenderer::Register();
        RegisterClass_DelayedCallManager();
        RegisterClass_MonoScript();
        RegisterClass_MonoBehaviour();
    }
    void SetUp() override
    {
        BindingTest::SetUp();
        // Has to come before a test looks up a tag by name, since undefined names raise.
        TagManager::AddBuiltinTagsAndLayers();
        m_Arm = NewTransform("Arm", nullptr, Vector3f(0, 0, 0));
        m_GameObject = m_Arm->ResolveGameObject();
    }

    // Attaches a new component to Arm without calling AwakeObject on it. A test that depends on
    // waking, such as BehavioursSwitchOnAndOff, does that itself.
    template <class T> T* Add()
    {
        T* component = NewObject<T>();
        m_GameObject->AttachComponent(*component);
        return component;
    }

    MonoObject* W(Object* object) { return GetScriptWrapper(object); }

    // The System.Type of a class of the probe scripts.
    MonoObject* ProbeType(const char* className)
    {
        // Goes from class to type to the reflection object, which is what a script receives as a
        // System.Type argument. The cast is needed because Call takes its arguments as plain
        // managed objects.
        MonoClass* klass = gMono.mono_class_from_name(m_Image, "Probes", className);
        EXPECT_NE(klass, nullptr) << className;
        return reinterpret_cast<MonoObject*>(
            gMono.mono_type_get_object(gMono.mono_domain_get(), gMono.mono_class_get_type(klass)));
    }

    Transform* m_Arm = nullptr;
    GameObject* m_GameObject = nullptr;
};

TEST_F(ObjectBindingTest, DestroyedObjectsCompareEqualToNull)
{
    Object* texture = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    // The wrapper has to be fetched while the texture still exists. It stays behind as a managed
    // object whose native side is gone.
    MonoObject* dead = W(texture);
    DestroyObjectInstance(texture);
    MonoObject* live = W(m_GameObject);
    // A second wrapper of the same object: equal by instance ID.
    MonoObject* twin = gMono.mono_object_new(gMono.mono_domain_get(), gMono.mono_object_get_class(live));
    *reinterpret_cast<SInt32*>(reinterpret_cast<char*>(twin) + MonoObjectLayout::kWrapperInstanceIDOffset) =
        m_GameObject->GetInstanceID();
    // A destroyed object equals null but not a live object. The twin was allocated without running
    // a constructor and shares just its class and instance ID with the live wrapper, so that row
    // passes only if the comparison goes by ID and not by reference.
    const struct
    {
        MonoObject* a;
        MonoObject* b;
        bool same;
    } cases[] = {
        {dead, nullptr, true},  {nullptr, nullptr, true}, {dead, live, false},
        {live, nullptr, false}, {live, twin, true},       {live, live, true},
    };
    for (const auto& test : cases)
        EXPECT_EQ(AsBool(Call("Same", {test.a, test.b})), test.same);
    // The script's truth test follows the same rule as the comparison: a dead wrapper is not alive
    // although the reference itself is not null.
    EXPECT_FALSE(AsBool(Call("Alive", {dead})));
    EXPECT_TRUE(AsBool(Call("Alive", {live})));
}

TEST_F(ObjectBindingTest, NamesHideFlagsAndDescriptions)
{
    EXPECT_EQ(AsString(Call("NameOf", {W(m_GameObject)})), "Arm");
    // A component's name is its game object's.
    EXPECT_EQ(AsString(Call("NameOf", {W(m_Arm)})), "Arm");
    // Renaming through the component renames the game object, so both descriptions below begin
    // with "Leg".
    Call("Rename", {W(m_Arm), CreateManagedString("Leg")});
    EXPECT_STREQ(m_GameObject->GetName(), "Leg");
    int flags = 5;
    Call("Hide", {W(m_GameObject), &flags});
    EXPECT_EQ(m_GameObject->GetHideFlags(), 5);
    EXPECT_EQ(AsInt(Call("HideFlagsOf", {W(m_GameObject)})), 5);
    EXPECT_EQ(AsString(Call("Describe", {W(m_GameObject)})), "Leg (TavixEngine.GameObject)");
    EXPECT_EQ(AsString(Call("Describe", {W(m_Arm)})), "Leg (TavixEngine.Transform)");

    Object* texture = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    MonoObject* dead = W(texture);
    DestroyObjectInstance(texture);
    // Describing a dead object gives the text "null", while asking for its name raises.
    EXPECT_EQ(AsString(Call("Describe", {dead})), "null");
    EXPECT_EQ(Call("NameOf", {dead}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

// Scripts read a text asset's text up to its first zero byte and all of its bytes, whatever they are.
TEST_F(ObjectBindingTest, TextAssetsGiveTheirTextAndEveryByte)
{
    auto* asset = static_cast<TextAsset*>(
        Object::CreateObjectOfClass(TextAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The length is passed explicitly because the data holds a zero byte. The 11 bytes are three
    // letters, two for the accented e, the zero, 0xFF, a space and the letters t, a, i.
    const EngineString stored("caf\xC3\xA9\0\xFF tail", 11);
    asset->AssignScript(stored);
    // The text ends before the zero, after five of the eleven bytes.
    EXPECT_EQ(AsString(Call("TextOf", {W(asset)})), "caf\xC3\xA9");
    auto* bytes = reinterpret_cast<MonoArray*>(Call("BytesOf", {W(asset)}));
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(GetManagedArrayLength(bytes), 11);
    // Both strings are built with explicit lengths, so the comparison runs past the zero byte and
    // includes 0xFF, which is not valid UTF-8.
    EXPECT_EQ(std::string(static_cast<const char*>(ManagedArrayData(bytes)), 11), std::string(stored.data(), 11));
    DestroyObjectInstance(asset);
}

TEST_F(ObjectBindingTest, DontDestroyOnLoadMarksTheObjectAndIgnoresNull)
{
    Call("Keep", {W(m_GameObject)});
    // Null is accepted quietly: no exception, and the object marked before stays marked.
    Call("Keep", {nullptr});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_TRUE(IsKeptAcrossLevels(m_GameObject->GetInstanceID()));
}

TEST_F(ObjectBindingTest, ComponentAccessorsMatchExactOrDerivedClasses)
{
    EXPECT_EQ(Call("TransformOf", {W(m_Arm)}), W(m_Arm));
    EXPECT_EQ(Call("GameObjectOf", {W(m_Arm)}), W(m_GameObject));
    // A component that is not there is no error; the accessor answers null.
    EXPECT_EQ(Call("RigidbodyOf", {W(m_GameObject)}), nullptr);
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    // The light accessor takes the exact class only; the renderer accessor any derived class.
    Add<SpotLight>();
    MeshRenderer* renderer = Add<MeshRenderer>();
    // Only the SpotLight is attached at this point, and it does not count as a Light here, while
    // the MeshRenderer does count as a Renderer. Once a true Light is added, the same call finds
    // it.
    EXPECT_EQ(Call("LightOf", {W(m_Arm)}), nullptr);
    EXPECT_EQ(Call("RendererOf", {W(m_GameObject)}), W(renderer));
    Light* light = Add<Light>();
    EXPECT_EQ(Call("LightOf", {W(m_Arm)}), W(light));

    // A component without game object: accessors raise, gameObject and active answer null and false.
    Renderer* loose = static_cast<Renderer*>(
        Object::CreateObjectOfClass(Renderer::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_EQ(Call("TransformOf", {W(loose)}), nullptr);
    EXPECT_EQ(m_LastException, "TavixEngine.TavixException: The component is not attached to any game object!");
    EXPECT_EQ(Call("GameObjectOf", {W(loose)}), nullptr);
    EXPECT_FALSE(AsBool(Call("ComponentActive", {W(loose)})));
    // The exception from TransformOf is gone by now, because the later calls replaced it with an
    // empty text.
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
}

TEST_F(ObjectBindingTest, ActivationLayersAndSearch)
{
    Transform* hand = NewTransform("Hand", m_Arm, Vector3f(0, 0, 0));
    bool active = false;
    // Switches off Arm and its child Hand in one call.
    Call("ActivateRecursively", {W(m_GameObject), &active});
    EXPECT_FALSE(hand->ResolveGameObject()->IsActive());
    EXPECT_FALSE(AsBool(Call("ComponentActive", {W(m_Arm)})));
    active = true;
    // Switching on through a component affects its game object alone, so Hand stays off and needs
    // its own call before the search.
    Call("ActivateThrough", {W(m_Arm), &active});
    EXPECT_TRUE(m_GameObject->IsActive());
    EXPECT_FALSE(hand->ResolveGameObject()->IsActive());
    Call("Activate", {W(hand->ResolveGameObject()), &active});
    // The path names parent and child, separated by a slash. A name that matches nothing gives
    // null.
    EXPECT_EQ(Call("FindObject", {CreateManagedString("Arm/Hand")}), W(hand->ResolveGameObject()));
    EXPECT_EQ(Call("FindObject", {CreateManagedString("Foot")}), nullptr);

    int layer = 9;
    Call("MoveToLayer", {W(m_GameObject), &layer});
    EXPECT_EQ(AsInt(Call("LayerOf", {W(m_GameObject)})), 9);
    // Created after the valid move to layer 9, so the single entry belongs to the refused layer
    // 32.
    LogCapture log;
    layer = 32;
    Call("MoveToLayer", {W(m_GameObject), &layer});
    EXPECT_EQ(m_GameObject->GetLayer(), 9u);
    EXPECT_EQ(log.Entries(), 1u);
}

TEST_F(ObjectBindingTest, TagsByName)
{
    Call("Retag", {W(m_GameObject), CreateManagedString("Player")});
    EXPECT_EQ(GetTagName(int(m_GameObject->GetTag())), "Player");
    // Read through the transform: a component reports the tag of its game object.
    EXPECT_EQ(AsString(Call("TagOf", {W(m_Arm)})), "Player");
    EXPECT_TRUE(AsBool(Call("HasTag", {W(m_GameObject), CreateManagedString("Player")})));
    // A defined tag that the object does not carry is a plain false; an undefined name, as below,
    // raises even when merely comparing.
    EXPECT_FALSE(AsBool(Call("HasTag", {W(m_GameObject), CreateManagedString("Untagged")})));
    // Unknown names raise and change nothing.
    Call("Retag", {W(m_GameObject), CreateManagedString("Nobody")});
    EXPECT_EQ(m_LastException, "TavixEngine.TavixException: Tag: Nobody is not defined!");
    EXPECT_EQ(GetTagName(int(m_GameObject->GetTag())), "Player");
    Call("HasTag", {W(m_GameObject), CreateManagedString("Nobody")});
    EXPECT_EQ(m_LastException, "TavixEngine.TavixException: Tag: Nobody is not defined!");
    // A number without a name.
    m_GameObject->SetTag(12345);
    // The number was set natively and has no name to return, so the getter raises instead of
    // giving an empty string.
    EXPECT_EQ(Call("TagOf", {W(m_Arm)}), nullptr);
    EXPECT_EQ(m_LastException, "TavixEngine.TavixException: GameObject has undefined tag!");
}

TEST_F(ObjectBindingTest, BehavioursSwitchOnAndOff)
{
    Light* light = Add<Light>();
    // Add only attached the light. Waking it is what lets the enabled light join the update lists.
    light->AwakeObject(kAwakeLoadFinished);
    EXPECT_TRUE(AsBool(Call("Enabled", {W(light)})));
    EXPECT_TRUE(light->m_Joined);
    bool enabled = false;
    // Each switch from script has to change both the flag and the list membership, so both are
    // checked.
    Call("Enable", {W(light), &enabled});
    EXPECT_FALSE(light->GetEnabled());
    EXPECT_FALSE(light->m_Joined);
    EXPECT_FALSE(AsBool(Call("Enabled", {W(light)})));
    enabled = true;
    Call("Enable", {W(light), &enabled});
    EXPECT_TRUE(light->m_Joined);
}

TEST_F(ObjectBindingTest, CopiesAreNamedPlacedAndTheirOriginalIsRequired)
{
    // The copy is a separate object whose name is the original's with "(Clone)" appended.
    MonoObject* copy = Call("Clone", {W(m_GameObject)});
    ASSERT_NE(copy, nullptr);
    GameObject* clone = ScriptWrapperToObject<GameObject>(copy);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, m_GameObject);
    EXPECT_STREQ(clone->GetName(), "Arm(Clone)");
    float x = 1, y = 2, z = 3;
    // The position given by the script ends up on the copy's transform.
    GameObject* placed = ScriptWrapperToObject<GameObject>(Call("Place", {W(m_GameObject), &x, &y, &z}));
    ASSERT_NE(placed, nullptr);
    const Vector3f position = placed->FindComponent<Transform>()->GetPosition();
    EXPECT_EQ(position.x, 1.0f);
    EXPECT_EQ(position.z, 3.0f);
    // Copying null raises, unlike keeping or destroying null, which are ignored.
    EXPECT_EQ(Call("Clone", {nullptr}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(ObjectBindingTest, ScriptsMakeGameObjectsAndAddComponents)
{
    MonoObject* made = Call("Create", {CreateManagedString("Box")});
    GameObject* box = ScriptWrapperToObject<GameObject>(made);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->GetName(), "Box");
    EXPECT_NE(box->FindComponent<Transform>(), nullptr);
    EXPECT_EQ(GetScriptWrapper(box), made); // the object the script constructed is its wrapper
    // A null name falls back to the default name.
    GameObject* unnamed = ScriptWrapperToObject<GameObject>(Call("Create", {nullptr}));
    ASSERT_NE(unnamed, nullptr);
    EXPECT_STREQ(unnamed->GetName(), "New Game Object");

    MonoObject* light = Call("AddByName", {made, CreateManagedString("Light")});
    ASSERT_NE(light, nullptr);
    // The wrapper returned to the script belongs to the component now on the box, and a lookup by
    // name below gives the same wrapper again.
    EXPECT_EQ(ScriptWrapperToObject<Light>(light), box->FindComponent<Light>());
    EXPECT_EQ(Call("ByName", {made, CreateManagedString("Light")}), light);
    EXPECT_EQ(Call("ByName", {made, CreateManagedString("Transform")}),
              GetScriptWrapper(box->FindComponent<Transform>()));
    // Looking for an unknown name gives null, whereas adding one, as below, also logs an error.
    EXPECT_EQ(Call("ByName", {made, CreateManagedString("Nothing")}), nullptr);
    {
        // The inner scope limits the capture to this one call.
        LogCapture log;
        EXPECT_EQ(Call("AddByName", {made, CreateManagedString("Nothing")}), nullptr);
        EXPECT_TRUE(log.Holds("Can't add component because class 'Nothing' doesn't exist!",
                              "Runtime/Mono/GameObjectScriptHelpers"))
            << log.Text();
    }
    // A second game object, so the light found on it can only come from the AddLight call.
    GameObject* other = ScriptWrapperToObject<GameObject>(Call("Create", {CreateManagedString("Lamp")}));
    MonoObject* typed = Call("AddLight", {GetScriptWrapper(other)});
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(ScriptWrapperToObject<Light>(typed), other->FindComponent<Light>());
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
}

TEST_F(ObjectBindingTest, ScriptsThatDestroyWhatTheyAreOnInAwakeComeBackAsNull)
{
    LogCapture log;
    // The component itself, by type and (its script now known) by name.
    EXPECT_EQ(Call("AddByType", {W(m_GameObject), ProbeType("DestroysItselfInAwake")}), nullptr);
    EXPECT_EQ(Call("AddByName", {W(m_GameObject), CreateManagedString("DestroysItselfInAwake")}), nullptr);
    // The one component left is the transform: neither attempt left its script behind.
    EXPECT_EQ(m_GameObject->GetComponentCount(), 1);

    // The game object, by the script itself and by a script it requires.
    for (const char* className : {"DestroysItsGameObjectInAwake", "NeedsADestroyer"})
    {
        SCOPED_TRACE(className);
        // A new victim for each round, since the game object itself is destroyed; Arm has to
        // survive for the later parts.
        GameObject* victim = NewTransform("Victim", nullptr, Vector3f(0, 0, 0))->ResolveGameObject();
        // Taken before the call, because the victim pointer is dangling afterwards.
        const SInt32 id = victim->GetInstanceID();
        EXPECT_EQ(Call("AddByType", {W(victim), ProbeType(className)}), nullptr);
        EXPECT_TRUE(m_LastException.empty()) << m_LastException;
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    }

    // Activation that wakes such a script: the first activation destroys the game object, and so does the first of
    // a whole hierarchy.
    for (bool recursively : {false, true})
    {
        SCOPED_TRACE(recursively ? "recursively" : "alone");
        Transform* root = NewTransform("Sleeper", nullptr, Vector3f(0, 0, 0));
        NewTransform("Child", root, Vector3f(0, 0, 0));
        GameObject* sleeper = root->ResolveGameObject();
        const SInt32 id = sleeper->GetInstanceID();
        bool active = false;
        // With the game object inactive, adding the script does not wake it. That is why AddByType
        // returns a component below, and the destruction happens only on activation.
        Call("ActivateRecursively", {W(sleeper), &active});
        ASSERT_NE(Call("AddByType", {W(sleeper), ProbeType("DestroysItsGameObjectInAwake")}), nullptr);
        active = true;
        // The call has to return cleanly although its own target vanishes while being activated.
        // In the recursive round there is also a child still to be visited.
        Call(recursively ? "ActivateRecursively" : "Activate", {W(sleeper), &active});
        EXPECT_TRUE(m_LastException.empty()) << m_LastException;
        EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    }

    // A copy whose Awake destroys it: Instantiate gives null, the original stays.
    ASSERT_NE(Call("AddByType", {W(m_GameObject), ProbeType("CopyDestroysItself")}), nullptr);
    // Both ways of copying are tried, without and with a position, and either way the script ends
    // up with a null copy.
    EXPECT_FALSE(AsBool(Call("CopyAlive", {W(m_GameObject)})));
    float x = 1, y = 2, z = 3;
    EXPECT_EQ(Call("Place", {W(m_GameObject), &x, &y, &z}), nullptr);
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    // Arm carries the same script and is still alive, so only the copies destroyed themselves.
    EXPECT_STREQ(m_GameObject->GetName(), "Arm");
    // Nothing of this is a refusal.
    EXPECT_EQ(log.Entries(), 0u) << log.Text();
}

TEST_F(ObjectBindingTest, LargeObjectArraysKeepTheirElementsThroughMinorCollections)
{
    // The script returns how many elements went missing, so 0 is the pass. With eight-byte
    // references the arrays take about 800 and 24000 bytes, two very different sizes for the
    // collector.
    for (int count : {100, 3000})
        EXPECT_EQ(AsInt(Call("ElementsLostAfterMinorCollection", {&count})), 0) << count << m_LastException;
}

TEST_F(ObjectBindingTest, LongExceptionMessagesAreCutBetweenCharacters)
{
    // "e" with an acute accent takes two bytes; the prefixes move the cut onto either byte.
    for (const char* prefix : {"", "a", "ab"})
    {
        // The name runs to more than 6000 bytes, and as an undefined tag it is repeated in the
        // exception message.
        std::string name = prefix;
        for (int i = 0; i < 3000; ++i)
            name += "\xC3\xA9";
        Call("HasTag", {W(m_GameObject), CreateManagedString(name.c_str())});
        // "Tag: " takes five bytes, so without a prefix the two-byte characters start at odd
        // offsets, and with "a" at even ones. For an even limit the last byte kept has an odd
        // offset: without a prefix that is a first byte, with "a" a second byte.
        std::string expected = ("Tag: " + name).substr(0, std::size_t(kManagedExceptionMessageMax));
        // 0xC3 is the first byte of the accented e. If the cut leaves it at the end, its second
        // byte is lost, so the whole character has to go and the message is one byte shorter.
        if (static_cast<unsigned char>(expected.back()) == 0xC3)
            expected.pop_back();
        EXPECT_EQ(m_LastException, "TavixEngine.TavixException: " + expected) << "prefix '" << prefix << "'";
    }
}

TEST_F(ObjectBindingTest, DestructionNowOrAtTheNextDelayedCalls)
{
    // Holds the queue of delayed calls for this test. DestroyLater depends on it, and nothing
    // queued there runs until Update is called.
    ScopedManager<DelayedCallManager> calls(kDelayedCallManagerSlot);
    Light* light = Add<Light>();
    const SInt32 lightID = light->GetInstanceID();
    Call("DestroyNow", {W(light)});
    EXPECT_EQ(Object::FindByInstanceID(lightID), nullptr);

    const SInt32 id = m_GameObject->GetInstanceID();
    Call("DestroyLater", {W(m_GameObject)});
    Call("DestroyLater", {nullptr});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    // Still there after the script call, which shows that the destruction was queued and not done
    // at once.
    EXPECT_NE(Object::FindByInstanceID(id), nullptr);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
}

TEST_F(ObjectBindingTest, ComponentsByTypeIncludeDerivedClassesAndChildren)
{
    SpotLight* spot = Add<SpotLight>();
    Add<Light>();
    Transform* hand = NewTransform("Hand", m_Arm, Vector3f(0, 0, 0));
    GameObject& handObject = *hand->ResolveGameObject();
    handObject.AttachComponent(
        *static_cast<Light*>(Object::CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
    // The search accepts derived classes, so it returns the SpotLight, which was attached before
    // the plain Light.
    EXPECT_EQ(Call("FirstLight", {W(m_Arm)}), W(spot));
    bool includeInactive = false;
    // Arm has two lights of its own, the derived one included, and the child's light makes three.
    EXPECT_EQ(Ints("LightCounts", {W(m_GameObject), &includeInactive}), (std::vector<int>{2, 3, 1}));
    // With Hand inactive the count with children drops from 3 to 2, and asking for inactive
    // objects brings it back to 3.
    handObject.MakeInactive(kDeactivateByCode);
    EXPECT_EQ(Ints("LightCounts", {W(m_GameObject), &includeInactive}), (std::vector<int>{2, 2, 1}));
    includeInactive = true;
    EXPECT_EQ(Ints("LightCounts", {W(m_GameObject), &includeInactive}), (std::vector<int>{2, 3, 1}));
}

TEST_F(ObjectBindingTest, ObjectsOfATypeInInstanceIDOrder)
{
    Light* first = Add<Light>();
    SpotLight* second = Add<SpotLight>();
    Transform* hand = NewTransform("Hand", m_Arm, Vector3f(0, 0, 0));
    Light* hidden =
        static_cast<Light*>(Object::CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    hand->ResolveGameObject()->AttachComponent(*hidden);
    // These flags keep the light out of both results below, even when assets are asked for.
    hidden->SetHideFlags(4);
    Light* loose =
        static_cast<Light*>(Object::CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    bool assetsToo = false;
    // Run-time IDs count down, so the newest comes first; the hidden light and the one without game object are left
    // out of the scene.
    EXPECT_EQ(Ints("FoundLights", {&assetsToo}), (std::vector<int>{second->GetInstanceID(), first->GetInstanceID()}));
    // Adds the light that has no game object. It was created last, so it has the lowest ID and
    // comes first.
    assetsToo = true;
    EXPECT_EQ(Ints("FoundLights", {&assetsToo}),
              (std::vector<int>{loose->GetInstanceID(), second->GetInstanceID(), first->GetInstanceID()}));
    LogCapture log;
    // A type that is not an engine object is refused with a logged error that names the type.
    EXPECT_TRUE(AsBool(Call("FindRefusesStrings")));
    EXPECT_NE(
        log.Text().find("FindAllObjectsOfType: The type has to be derived from TavixEngine.Object. Type is String."),
        std::string::npos);
}

TEST_F(ObjectBindingTest, RetiredAnimationCallsLogAnError)
{
    LogCapture log;
    Call("OldAnimationCalls", {W(m_GameObject)});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_NE(log.Text().find("gameObject.StopAnimation(); is not supported anymore. Use animation.Stop();"),
              std::string::npos);
    // The probe makes retired calls that leave two log entries and raise no exception, so old
    // scripts keep running past them.
    EXPECT_EQ(log.Entries(), 2u);
}
} // namespace bindingtest
