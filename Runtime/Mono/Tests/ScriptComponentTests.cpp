// The component rules with script components, the game-object helpers that scripts call, and copies of scripted
// game objects, on the real runtime with the test scripts of Scripts/ScriptComponents.cs.

#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/GameObjectScriptHelpers.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Testing/StandInClasses.h"

#include <string>
#include <vector>

using namespace behaviourtest;

namespace
{
// The engine's camera stands in for any engine component that a script requires.
using Camera = StandIn<Component, kClassIDCamera, "Camera">;
} // namespace

namespace
{
using Names = std::vector<std::string>;

// The log types of the entries logged while it lives.
struct LogTypes
{
    // The list is static because the log callback is a plain function pointer and cannot capture
    // the object. All instances share it, so a second one would clear the entries of the first;
    // keep one alive at a time.
    static inline std::vector<int> s_Types;
    LogTypes()
    {
        s_Types.clear();
        SetScriptLogCallback([](const EngineString&, const EngineString&, int type) { s_Types.push_back(type); },
                             false);
    }
    // The destructor clears the callback and does not restore an earlier one. With the callback
    // gone, entries logged after the scope no longer reach the list.
    ~LogTypes() { SetScriptLogCallback(nullptr, false); }
};

class ScriptComponentTest : public BehaviourTest
{
protected:
    // Transform is needed because CreateGameObjectWithName gives each new object one, and Camera
    // because the test scripts require it and the tests add it by name and by type.
    void RegisterMoreClasses() override
    {
        RegisterClass_Transform();
        Camera::Register();
    }

    // A bound script asset that the MonoManager knows, as scripts named by files are.
    MonoScript* RegisteredScript(const char* className)
    {
        // Registration is what lets AddComponentByName find the script by its class name; tests
        // that pass a script or a type directly use NewScript or TypeOf instead.
        MonoScript* script = NewScript(className);
        m_Manager->RegisterScript(PPtr<MonoScript>(script));
        return script;
    }
    MonoReflectionType* TypeOf(MonoClass* klass)
    {
        return reinterpret_cast<MonoReflectionType*>(
            gMono.mono_type_get_object(gMono.mono_domain_get(), gMono.mono_class_get_type(klass)));
    }

    // The class names of the components, scripts as their script class.
    static Names ComponentsOf(GameObject& gameObject)
    {
        // The names keep the order of the components, so comparing the list also checks where each
        // one was inserted, and the tests rely on those positions for GetComponentAtIndex.
        Names names;
        for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        {
            Component* component = gameObject.GetComponentAtIndex(i);
            // All script components share one engine class, so its name could not tell NeedsCamera
            // from NeedsScript. The class ID check also makes the static cast valid.
            if (component->GetClassID() == MonoBehaviour::kClassID)
                names.push_back(static_cast<MonoBehaviour*>(component)->GetScriptClassName().c_str());
            else
                names.push_back(Object::ClassNameOfObject(component));
        }
        return names;
    }
};

TEST_F(ScriptComponentTest, AScriptBringsTheComponentsItsClassRequires)
{
    RegisteredScript("NeedsCamera");
    RegisteredScript("NeedsScript");
    GameObject* hero = CreateGameObjectWithName("Hero");

    // One call pulls in a chain: NeedsScript requires NeedsCamera, which requires Camera. Each
    // requirement is attached before the component that needs it, which gives the order Camera,
    // NeedsCamera, NeedsScript after the Transform. The result is the component asked for, at
    // index 3, and not one of its requirements.
    Component* added = AddComponentByName(*hero, "NeedsScript");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(ComponentsOf(*hero), (Names{"Transform", "Camera", "NeedsCamera", "NeedsScript"}));
    auto* behaviour = static_cast<MonoBehaviour*>(hero->GetComponentAtIndex(3));
    EXPECT_EQ(added, behaviour);
    EXPECT_STREQ(DescribeObject(behaviour).c_str(), "Hero (Behaviours.NeedsScript)");

    // Nothing is added twice when the requirement is already met.
    ASSERT_NE(AddComponentByName(*hero, "NeedsCamera"), nullptr);
    // The second NeedsCamera is there because it was asked for by name. Only requirements are
    // checked against what is present, so the Camera is not doubled.
    EXPECT_EQ(ComponentsOf(*hero), (Names{"Transform", "Camera", "NeedsCamera", "NeedsScript", "NeedsCamera"}));
}

TEST_F(ScriptComponentTest, EngineClassesAreAddedByNameWithOrWithoutTheEnginePrefixAndByType)
{
    for (const char* name : {"TavixEngine.Camera", "Camera"})
    {
        GameObject* gameObject = CreateGameObjectWithName(name);
        Component* added = AddComponentByName(*gameObject, name);
        ASSERT_NE(added, nullptr) << name;
        EXPECT_EQ(added->GetClassID(), Camera::kClassID);
        EXPECT_EQ(ComponentsOf(*gameObject), (Names{"Transform", "Camera"}));
    }
    GameObject* gameObject = CreateGameObjectWithName("Typed");
    // The type belongs to the managed twin of the engine class. Adding by it must give the engine
    // component itself and not a script behaviour.
    Component* added = AddComponentByType(*gameObject, TypeOf(m_Manager->FindEngineClass("Camera")));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(ComponentsOf(*gameObject), (Names{"Transform", "Camera"}));
}

TEST_F(ScriptComponentTest, RefusalsAreLoggedAsPlainEntriesAndGiveNull)
{
    GameObject* gameObject = CreateGameObjectWithName("Target");
    {
        LogCapture log;
        LogTypes types;
        EXPECT_EQ(AddComponentByName(*gameObject, "Nope"), nullptr);
        EXPECT_TRUE(log.Holds("Can't add component because class 'Nope' doesn't exist!",
                              "Runtime/Mono/GameObjectScriptHelpers"))
            << log.Text();
        // The refusal is a single entry of the plain log type, not an error. The type comes
        // through the callback, because the captured text is checked only for its words and
        // position.
        EXPECT_EQ(LogTypes::s_Types, std::vector<int>{LogType_Log});
    }
    {
        LogCapture log;
        // A null type gives null without an entry, unlike an unknown class name, which is
        // reported.
        EXPECT_EQ(AddComponentByType(*gameObject, nullptr), nullptr);
        EXPECT_EQ(log.Entries(), 0u);
    }
    {
        // A class without a script gets one made at run time; an abstract one is then refused.
        LogCapture log;
        EXPECT_EQ(AddComponentByType(*gameObject, TypeOf(ScriptClass("AbstractScript"))), nullptr);
        EXPECT_NE(log.Text().find("The script class can't be abstract!"), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("(Filename: Runtime/Mono/GameObjectScriptHelpers Line: "), std::string::npos);
    }
    // None of the refusals may leave a component behind, not even the abstract class that got as
    // far as having a script made for it.
    EXPECT_EQ(ComponentsOf(*gameObject), Names{"Transform"});

    // PlainScript was never registered in this test, so adding it works only because the type path
    // makes a script for a class that has none.
    auto* added = static_cast<MonoBehaviour*>(AddComponentByType(*gameObject, TypeOf(ScriptClass("PlainScript"))));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetClass(), ScriptClass("PlainScript"));
    EXPECT_EQ(ComponentsOf(*gameObject), (Names{"Transform", "PlainScript"}));
}

TEST_F(ScriptComponentTest, ScriptsWhoseClassCannotRunAreRefused)
{
    // This script is created directly and never bound to a class, which is reported as unfinished
    // compilation. NewScript("Missing") differs: it was bound by name but no such class exists, so
    // it gets the message about the file name.
    MonoScript* unbound = static_cast<MonoScript*>(
        Object::CreateObjectOfClass(MonoScript::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
    unbound->SetName("Unbound");
    struct Case
    {
        MonoScript* script;
        const char* refusal;
    };
    const Case cases[] = {
        {nullptr, "Can't add script behaviour because the script couldn't be found."},
        {unbound, "Script Unbound has not finished compilation yet. Please wait until compilation of the script has "
                  "finished and try again."},
        {NewScript("Missing"), "Can't add script behaviour Missing. The scripts file name does not match the name of "
                               "the class defined in the script!"},
        {NewScript("AbstractScript"), "Can't add script behaviour AbstractScript. The script class can't be abstract!"},
        {NewScript("NotAScript"),
         "Can't add script behaviour NotAScript. The script needs to derive from MonoBehaviour!"},
    };
    // NewGameObject makes an object without a Transform, so the final count must be exactly 0 if
    // no refused script was attached.
    GameObject* gameObject = NewGameObject("Refuses");
    for (const Case& c : cases)
    {
        // The message starts empty for every case, so a refusal that wrote nothing could not pass
        // with the text of the case before it.
        EngineString message;
        EXPECT_EQ(AddComponentWithRequirements(*gameObject, MonoBehaviour::kClassID, c.script, &message), nullptr);
        EXPECT_STREQ(message.c_str(), c.refusal);
    }
    EXPECT_EQ(gameObject->GetComponentCount(), 0);
}

TEST_F(ScriptComponentTest, NewGameObjectsAreNamedByTheStringOrByDefault)
{
    // Only a null name gets the default; an empty string is a name like any other and is kept.
    GameObject* unnamed = CreateGameObjectWithName(nullptr);
    EXPECT_STREQ(unnamed->GetName(), "New Game Object");
    EXPECT_TRUE(unnamed->IsActive());
    EXPECT_EQ(ComponentsOf(*unnamed), Names{"Transform"});
    EXPECT_STREQ(CreateGameObjectWithName("")->GetName(), "");
}

TEST_F(ScriptComponentTest, ComponentsThatAScriptRequiresCannotBeRemoved)
{
    MonoScript* needsCamera = RegisteredScript("NeedsCamera");
    RegisteredScript("NeedsScript");
    GameObject* gameObject = CreateGameObjectWithName("Rig");
    // The call leaves Transform at 0, Camera at 1, NeedsCamera at 2 and NeedsScript at 3. The two
    // lookups by index below depend on this order.
    AddComponentByName(*gameObject, "NeedsScript");
    Component* camera = gameObject->GetComponentAtIndex(1);
    Component* first = gameObject->GetComponentAtIndex(2);

    EngineString message;
    EXPECT_FALSE(CanRemoveComponent(*camera, &message));
    EXPECT_STREQ(message.c_str(), "Can't remove Camera because NeedsCamera (Script) depends on it");
    EXPECT_FALSE(CanRemoveComponent(*first, &message));
    EXPECT_STREQ(message.c_str(), "Can't remove NeedsCamera (Script) because NeedsScript (Script) depends on it");
    // Both behaviours have the same class ID, so the script passed along is what selects index 2
    // and not index 3.
    EXPECT_EQ(GetComponentOfClass(*gameObject, MonoBehaviour::kClassID, needsCamera), first);

    // A second behaviour of the same script can stand in for the first.
    AddComponentWithRequirements(*gameObject, MonoBehaviour::kClassID, needsCamera, nullptr);
    EXPECT_TRUE(CanRemoveComponent(*first, &message));
    // The string still held the last refusal before this call, so being empty shows that a
    // permitted removal clears it.
    EXPECT_TRUE(message.empty());
}

TEST_F(ScriptComponentTest, CopiesOfScriptedGameObjectsRunTheirOwnScriptInstance)
{
    RegisteredScript("PlainScript");
    GameObject* original = CreateGameObjectWithName("Scripted");
    AddComponentByName(*original, "PlainScript");
    auto* source = static_cast<MonoBehaviour*>(original->GetComponentAtIndex(1));

    auto* copy = DynamicCastToGameObject(CloneSingleObject(*original));
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetName(), "Scripted(Clone)");
    ASSERT_EQ(ComponentsOf(*copy), (Names{"Transform", "PlainScript"}));
    auto* behaviour = static_cast<MonoBehaviour*>(copy->GetComponentAtIndex(1));
    EXPECT_EQ(behaviour->GetScript(), source->GetScript());
    // The instance must be known to be bound before the pointers are compared, because a null
    // instance would also differ from the source's. The script asset is shared between original
    // and copy; the script instance is not.
    ASSERT_TRUE(behaviour->IsInstanceBound());
    EXPECT_NE(behaviour->GetInstance(), source->GetInstance());
    EXPECT_EQ(behaviour->GetClass(), ScriptClass("PlainScript"));
}

TEST_F(ScriptComponentTest, ABehaviourDestroyingItselfFromOnDestroyIsRefusedOnce)
{
    RegisteredScript("DestroysItselfInOnDestroy");
    GameObject* gameObject = CreateGameObjectWithName("Loop");
    AddComponentByName(*gameObject, "DestroysItselfInOnDestroy");
    Component* behaviour = gameObject->GetComponentAtIndex(1);
    // The ID is taken while the behaviour is alive. Afterwards the pointer must not be used, and
    // looking up the ID is how the test sees that the object is gone.
    const SInt32 id = behaviour->GetInstanceID();
    // The hook is set after the component is added, so callbacks that run during adding cannot
    // destroy it. It ignores the callback's name and destroys the behaviour it is called for.
    Hook() = [](const std::string&, MonoBehaviour& self) { DestroyObjectImmediately(&self); };

    LogCapture log;
    // The outer call runs OnDestroy, whose hook asks for the same destruction again. That inner
    // request is refused with one entry, and the outer one then finishes; without the refusal the
    // two would call each other without end.
    DestroyObjectImmediately(behaviour);
    EXPECT_EQ(Object::FindByInstanceID(id), nullptr);
    EXPECT_NE(log.Text().find("Destroying object multiple times. Don't use DestroyImmediate on the same object in "
                              "OnDisable or OnDestroy."),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Entries(), 1u);
    EXPECT_EQ(ComponentsOf(*gameObject), Names{"Transform"});
}
} // namespace
