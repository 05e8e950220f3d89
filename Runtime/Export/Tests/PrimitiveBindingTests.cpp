// GameObject.CreatePrimitive called from a script, with the real mesh filter and mesh renderer registered.

#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/LogCapture.h"

namespace bindingtest
{
// Calls a C# probe that creates a primitive, then inspects the native objects it left behind. The
// fixture registers the classes a visible primitive is built from and finds game objects by class,
// so the test can tell a created shape from a refused one by count as well as by return value.
class PrimitiveBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Renderer();
        RegisterClass_MeshRenderer();
        RegisterClass_MeshFilter();
        RegisterClass_Mesh();
        RegisterClass_Material();
        RegisterClass_Shader();
    }

    static std::vector<GameObject*> GameObjects()
    {
        dynamic_array<Object*> found(kMemTempAlloc);
        // Only objects of the game object class are asked for, which is what makes the downcast in
        // the loop valid.
        Object::FindObjectsOfClass(kClassIDGameObject, &found, false);
        std::vector<GameObject*> gameObjects;
        for (Object* object : found)
            gameObjects.push_back(static_cast<GameObject*>(object));
        return gameObjects;
    }
};

TEST_F(PrimitiveBindingTest, ScriptsCreateTheShapeOrNullOutsideTheEnumeration)
{
    LogCapture log;
    int type = 2;
    MonoObject* result = Call("Primitive", {&type});
    ASSERT_NE(result, nullptr) << m_LastException;
    std::vector<GameObject*> made = GameObjects();
    // The count also shows that no game object existed before the call, so the first entry must be
    // the new one.
    ASSERT_EQ(made.size(), 1u);
    GameObject* cylinder = made[0];
    EXPECT_EQ(GetScriptWrapper(cylinder), result);
    EXPECT_STREQ(cylinder->GetName(), "Cylinder");
    EXPECT_TRUE(cylinder->IsActive());
    EXPECT_NE(cylinder->FindComponent<MeshFilter>(), nullptr);
    EXPECT_NE(cylinder->FindComponent<MeshRenderer>(), nullptr);

    // A null result alone could also mean that the probe threw, so the exception text is checked
    // separately for each value.
    for (int outside : {5, -1})
    {
        EXPECT_EQ(Call("Primitive", {&outside}), nullptr) << outside;
        EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    }
    // Still just the cylinder: a refused value leaves no game object behind.
    EXPECT_EQ(GameObjects().size(), 1u);
    EXPECT_EQ(log.Entries(), 0u) << log.Text();
}
} // namespace bindingtest
