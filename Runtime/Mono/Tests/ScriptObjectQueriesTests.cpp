// Component searches by managed type and by class name on the real runtime, with the test scripts of
// Scripts/Behaviours.cs (DerivedScript derives from BaseScript).

#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptObjectQueries.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"

#include <vector>

using namespace behaviourtest;

namespace
{
class ScriptObjectQueriesTest : public BehaviourTest
{
protected:
    void RegisterMoreClasses() override { RegisterClass_Transform(); }

    GameObject* NewWithTransform(const char* name, Transform* parent)
    {
        GameObject* gameObject = NewGameObject(name);
        Transform* transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        if (parent != nullptr)
            transform->SetParent(parent, kKeepLocalValues);
        return gameObject;
    }
    MonoReflectionType* TypeOf(MonoClass* klass)
    {
        return reinterpret_cast<MonoReflectionType*>(
            gMono.mono_type_get_object(gMono.mono_domain_get(), gMono.mono_class_get_type(klass)));
    }
    // The components of the array, from their wrappers.
    static std::vector<Object*> Objects(MonoArray* array)
    {
        std::vector<Object*> objects;
        MonoObject** elements = static_cast<MonoObject**>(ManagedArrayData(array));
        for (std::int32_t i = 0; i < GetManagedArrayLength(array); ++i)
            objects.push_back(elements[i] != nullptr ? Object::FindByInstanceID(ManagedWrapperInstanceID(elements[i]))
                                                     : nullptr);
        return objects;
    }
};

TEST_F(ScriptObjectQueriesTest, ScriptClassesMatchTheirScriptComponentsAndDerivedOnes)
{
    GameObject* box = NewWithTransform("Box", nullptr);
    MonoBehaviour* base = AddScript(*box, NewScript("BaseScript"));
    MonoBehaviour* derived = AddScript(*box, NewScript("DerivedScript"));
    AddScript(*box, nullptr); // runs no class
    GameObject* lid = NewWithTransform("Lid", box->FindComponent<Transform>());
    MonoBehaviour* lidScript = AddScript(*lid, NewScript("BaseScript"));
    lid->MakeInactive(kDeactivateByCode);

    MonoClass* monoBehaviour = ClassIDToScriptingClass(MonoBehaviour::kClassID);
    const struct
    {
        MonoClass* type;
        bool recursive;
        bool includeInactive;
        std::vector<Object*> found;
    } cases[] = {
        // The engine's own MonoBehaviour matches script components that run a class, so no entry is null.
        {monoBehaviour, false, true, {base, derived}},
        {ScriptClass("BaseScript"), false, true, {base, derived}},
        {ScriptClass("DerivedScript"), false, true, {derived}},
        {ScriptClass("BaseScript"), true, false, {base, derived}},
        {ScriptClass("BaseScript"), true, true, {base, derived, lidScript}},
    };
    for (const auto& test : cases)
    {
        MonoArray* array = ManagedComponentsOfType(*box, TypeOf(test.type), true, test.recursive, test.includeInactive);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ(Objects(array), test.found)
            << ManagedClassName(test.type).c_str() << " " << test.recursive << test.includeInactive;
    }
    EXPECT_EQ(FindFirstObjectOfType(*box, TypeOf(monoBehaviour)), base);
}

TEST_F(ScriptObjectQueriesTest, ComponentsByEngineClassOrScriptClassName)
{
    GameObject* box = NewWithTransform("Box", nullptr);
    MonoScript* baseScript = NewScript("BaseScript");
    MonoScript* derivedScript = NewScript("DerivedScript");
    m_Manager->RegisterScript(PPtr<MonoScript>(baseScript));
    m_Manager->RegisterScript(PPtr<MonoScript>(derivedScript));
    MonoBehaviour* derived = AddScript(*box, derivedScript);

    EXPECT_EQ(GetComponentByName(*box, "Transform"), box->FindComponent<Transform>());
    EXPECT_EQ(GetComponentByName(*box, "Behaviour"), derived);
    EXPECT_EQ(GetComponentByName(*box, "MonoBehaviour"), derived);
    // A script class finds the components that run it or a class derived from it.
    EXPECT_EQ(GetComponentByName(*box, "BaseScript"), derived);
    EXPECT_EQ(GetComponentByName(*box, "DerivedScript"), derived);
    EXPECT_EQ(GetComponentByName(*box, "Nothing"), nullptr);
    // An engine class that is no component finds nothing, as no script of that name exists.
    EXPECT_EQ(GetComponentByName(*box, "GameObject"), nullptr);
}
} // namespace
