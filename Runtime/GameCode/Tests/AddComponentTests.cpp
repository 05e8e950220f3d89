#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/Tests/ComponentRulesTestSupport.h"
#include "Testing/LogCapture.h"

using namespace componentrulestest;

namespace
{
using Names = std::vector<std::string>;

TEST_F(ComponentRulesTest, RequiredComponentsAreAddedFirstThroughTheClassHierarchy)
{
    struct Case
    {
        const char* added;
        // Added through the same function as the class under test, so these bring their own
        // requirements: in the AudioSource row the object already holds Transform, AudioSource
        // before the filter is added.
        Names existing;
        Names expected;
    };
    const Case cases[] = {
        {"Rigidbody", {}, {"Transform", "Rigidbody"}},
        {"Rigidbody", {"Transform"}, {"Transform", "Rigidbody"}},
        // HingeJoint inherits Joint's need of a Rigidbody, which needs a Transform in turn.
        {"HingeJoint", {}, {"Transform", "Rigidbody", "HingeJoint"}},
        {"BoxCollider", {}, {"Transform", "BoxCollider"}},
        {"AudioLowPassFilter", {"AudioSource"}, {"Transform", "AudioSource", "AudioLowPassFilter"}},
    };
    for (const Case& c : cases)
    {
        // A fresh object per row, so that what one row added cannot meet the next row's
        // requirements.
        GameObject* gameObject = NewGameObject("G");
        for (const std::string& name : c.existing)
            ASSERT_NE(AddComponentByClassName(*gameObject, name.c_str(), nullptr), nullptr) << name;
        EngineString message;
        Component* component = AddComponentByClassName(*gameObject, c.added, &message);
        ASSERT_NE(component, nullptr) << c.added << ": " << message.c_str();
        EXPECT_STREQ(Object::ClassNameOfObject(component), c.added);
        EXPECT_EQ(component->ResolveGameObject(), gameObject);
        EXPECT_EQ(ClassesOf(*gameObject), c.expected) << c.added;
        EXPECT_TRUE(message.empty());
    }
}

// The filter needs an AudioBehaviour, which is abstract and has two concrete classes here, so
// there is no single class to add on the caller's behalf. The whole add fails and the logged text
// lists both choices.
TEST_F(ComponentRulesTest, AnAbstractRequirementIsRefusedWithItsConcreteCandidates)
{
    LogCapture log;
    GameObject* gameObject = NewGameObject("Speaker");
    EngineString message;
    EXPECT_EQ(AddComponentByClassName(*gameObject, "AudioLowPassFilter", &message), nullptr);
    // Not even a Transform is left behind by the failed add.
    EXPECT_EQ(gameObject->GetComponentCount(), 0);
    // The nested refusal is logged, not handed up.
    EXPECT_TRUE(message.empty());
    EXPECT_NE(log.Text().find("Adding component failed. Add required component of type 'AudioListener' or "
                              "'AudioSource' to the game object 'Speaker' first."),
              std::string::npos)
        << log.Text();
}

// Rows run in order on one object and accepted components stay on it, so a row's outcome depends
// on the set-up and on the rows before it. Duplicates are refused for some classes only: a second
// HingeJoint or AudioSource is accepted, a second BoxCollider is not.
TEST_F(ComponentRulesTest, RefusalsByClassAndName)
{
    GameObject* gameObject = NewGameObject("Crate");
    ASSERT_NE(AddComponentByClassName(*gameObject, "BoxCollider", nullptr), nullptr);
    ASSERT_NE(AddComponentByClassName(*gameObject, "HingeJoint", nullptr), nullptr);
    ASSERT_NE(AddComponentByClassName(*gameObject, "AudioSource", nullptr), nullptr);
    struct Case
    {
        const char* name;
        const char* refusal; // null: added
    };
    // The TavixEngine rows show that the namespace prefix is dropped before the lookup, as the
    // refusal names plain 'Missing'. Collider is abstract, yet it is refused as a duplicate
    // because the box already counts as one, so that check comes before the abstract one.
    const Case cases[] = {
        {"BoxCollider", "Can't add component 'BoxCollider' to Crate because such a component is already added to the "
                        "game object!"},
        // A Rigidbody is there already (the joint needed one); classes of the same base are not duplicates.
        {"Rigidbody", "Can't add component 'Rigidbody' to Crate because such a component is already added to the game "
                      "object!"},
        {"SphereCollider", nullptr},
        {"HingeJoint", nullptr},
        {"AudioSource", nullptr},
        {"TavixEngine.Camera", nullptr},
        {"Collider", "Can't add component 'Collider' to Crate because such a component is already added to the game "
                     "object!"},
        {"Missing", "Can't add component because class 'Missing' doesn't exist!"},
        {"TavixEngine.Missing", "Can't add component because class 'Missing' doesn't exist!"},
        {"GameObject", "Can't add component because 'GameObject' is not derived from Component."},
    };
    for (const Case& c : cases)
    {
        EngineString message;
        Component* component = AddComponentByClassName(*gameObject, c.name, &message);
        if (c.refusal == nullptr)
        {
            EXPECT_NE(component, nullptr) << c.name << ": " << message.c_str();
            continue;
        }
        EXPECT_EQ(component, nullptr) << c.name;
        EXPECT_STREQ(message.c_str(), c.refusal);
    }

    // With no collider on the object, the abstract class itself becomes the reason.
    GameObject* empty = NewGameObject("Empty");
    EngineString message;
    EXPECT_EQ(AddComponentWithRequirements(*empty, Collider::kClassID, nullptr, &message), nullptr);
    EXPECT_STREQ(message.c_str(), "Cannot add component of type 'Collider' because it is abstract. Add component of "
                                  "type that is derived from 'Collider' instead.");
    // The requirements were added before the refusal, and stay.
    EXPECT_EQ(ClassesOf(*empty), Names{"Transform"});
}

TEST_F(ComponentRulesTest, ComponentsAddedByCodeAwakeAsPartOfTheirGameObject)
{
    GameObject* active = NewGameObject("On");
    GameObject* inactive = NewGameObject("Off", false);
    Events().clear();
    AddComponentWithRequirements(*active, Camera::kClassID, nullptr, nullptr);
    AddComponentWithRequirements(*inactive, Camera::kClassID, nullptr, nullptr);
    // Both objects go through the same four steps: a reset before the component has an owner
    // (shown as '-'), an awake on attaching, a second reset with the owner known, and a last awake
    // with mode 4. Only the attach awake differs: 8 on the active object, 0 on the inactive one.
    EXPECT_EQ(Events(), (Names{"Camera@-:reset", "Camera@On:awake8", "Camera@On:reset", "Camera@On:awake4",
                               "Camera@-:reset", "Camera@Off:awake0", "Camera@Off:reset", "Camera@Off:awake4"}));
}

TEST_F(ComponentRulesTest, RemovalIsRefusedWhileAnotherComponentDependsOnIt)
{
    GameObject* door = NewGameObject("Door");
    Component* transform = AddComponentByClassName(*door, "Transform", nullptr);
    Component* body = AddComponentByClassName(*door, "Rigidbody", nullptr);
    AddComponentByClassName(*door, "HingeJoint", nullptr);
    Component* source = AddComponentByClassName(*door, "AudioSource", nullptr);
    AddComponentByClassName(*door, "AudioLowPassFilter", nullptr);

    EngineString message = "stale";
    EXPECT_FALSE(CanRemoveComponent(*transform, &message));
    EXPECT_STREQ(message.c_str(), "Can't destroy Transform component. If you want to destroy the game object please "
                                  "call 'Destroy' on the game object instead. Destroying the transform component is "
                                  "not allowed.");
    EXPECT_FALSE(CanRemoveComponent(*body, &message));
    EXPECT_STREQ(message.c_str(), "Can't remove Rigidbody because HingeJoint depends on it");
    // Dependents are listed per component, not per class, so a second joint repeats the name.
    AddComponentByClassName(*door, "HingeJoint", nullptr);
    EXPECT_FALSE(CanRemoveComponent(*body, &message));
    EXPECT_STREQ(message.c_str(), "Can't remove Rigidbody because HingeJoint, HingeJoint depends on it");
    // The filter asks for an AudioBehaviour, not for this exact class.
    EXPECT_TRUE(CanRemoveComponent(*source, &message));
    // The string still held the joint refusal, so an empty one means that success clears it.
    EXPECT_TRUE(message.empty());

    // For a component without a game object the answer is false but the message is left as it was,
    // so a caller cannot take the text for a reason in this case.
    Component* loose = static_cast<Component*>(
        Object::CreateObjectOfClass(Rigidbody::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    message = "untouched";
    EXPECT_FALSE(CanRemoveComponent(*loose, &message));
    EXPECT_STREQ(message.c_str(), "untouched");
}

TEST_F(ComponentRulesTest, ObjectsAreDescribedWithTheirScriptTypeName)
{
    GameObject* main = NewGameObject("Main");
    Component* camera = AddComponentByClassName(*main, "Camera", nullptr);
    EXPECT_STREQ(DescribeObject(camera).c_str(), "Main (TavixEngine.Camera)");
    EXPECT_STREQ(DescribeObject(main).c_str(), "Main (TavixEngine.GameObject)");
    EXPECT_STREQ(DescribeObject(nullptr).c_str(), "null");
    EXPECT_EQ(GetComponentOfClass(*main, Collider::kClassID, nullptr), nullptr);
    // Any component matches the base class, so the lookup returns the first in the list.
    EXPECT_EQ(GetComponentOfClass(*main, Component::kClassID, nullptr), main->GetComponentAtIndex(0));
}
} // namespace
