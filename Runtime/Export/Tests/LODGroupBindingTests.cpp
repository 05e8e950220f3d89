/*
 * Drives an LODGroup through the LODGroupSettings script probe, checks the written values both in
 * the probe's answer and in the native group, and then calls the probe again on the wrapper of a
 * destroyed group.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ScriptWrapper.h"

namespace bindingtest
{
class LODGroupBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override { RegisterClass_LODGroup(); }
};

TEST_F(LODGroupBindingTest, ReferencePointSizeAndLevelCountGoThroughTheGroup)
{
    GameObject& gameObject = NewTransform("Tree", nullptr, Vector3f::zero)->GetGameObject();
    auto* group = NewResetObject<LODGroup>();
    group->ResetFromSiblings(); // the three default levels
    gameObject.AttachComponent(*group);
    group->AwakeObject(kAwakeFromCode);
    // The same check after the probe means something only if the group is registered beforehand,
    // so a failure here ends the test.
    ASSERT_TRUE(group->IsRegistered());
    float x = 1.5f, y = -2.0f, z = 0.25f, size = 7.0f;
    // The first four values are the script's own arguments read back; the fifth is the level
    // count, 3 from the defaults.
    EXPECT_EQ(Floats("LODGroupSettings", {GetScriptWrapper(group), &x, &y, &z, &size}),
              (std::vector<float>{1.5f, -2.0f, 0.25f, 7.0f, 3.0f}));
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_EQ(Vector3f(1.5f, -2.0f, 0.25f), group->GetLocalReferencePoint());
    EXPECT_EQ(7.0f, group->GetSize());
    EXPECT_TRUE(group->IsRegistered()) << "the setters re-register a registered group";

    // A destroyed group raises the null-reference exception.
    MonoObject* gone = GetScriptWrapper(group);
    // The wrapper is fetched before this call because the native pointer is dead afterwards.
    DestroyObjectInstance(group);
    Call("LODGroupSettings", {gone, &x, &y, &z, &size});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}
} // namespace bindingtest
