/*
 * Checks that C# scripts can read and write an occlusion area's box and an occlusion portal's open
 * flag. The fixture registers both component classes and attaches a component to a new game
 * object. The test passes the component's wrapper to a script method, then compares the returned
 * floats and the native getters. The last part destroys both components and calls again through
 * the wrappers.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ScriptWrapper.h"

namespace bindingtest
{
class OcclusionBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_OcclusionArea();
        RegisterClass_OcclusionPortal();
    }
    template <class T> T* Attach(const char* name)
    {
        GameObject& gameObject = NewTransform(name, nullptr, Vector3f::zero)->GetGameObject();
        auto* component = NewResetObject<T>();
        gameObject.AttachComponent(*component);
        return component;
    }
};

TEST_F(OcclusionBindingTest, ScriptsReadAndWriteTheAreaBoxAndThePortalFlag)
{
    auto* area = Attach<OcclusionArea>("Area");
    float cx = 1.0f, cy = -2.0f, cz = 3.5f, sx = 4.0f, sy = 0.5f, sz = 6.0f;
    EXPECT_EQ(Floats("OcclusionAreaBox", {GetScriptWrapper(area), &cx, &cy, &cz, &sx, &sy, &sz}),
              (std::vector<float>{1.0f, -2.0f, 3.5f, 4.0f, 0.5f, 6.0f}));
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_EQ(area->GetCenter(), Vector3f(1.0f, -2.0f, 3.5f));
    EXPECT_EQ(area->GetSize(), Vector3f(4.0f, 0.5f, 6.0f));

    auto* portal = Attach<OcclusionPortal>("Door");
    int closed = 0;
    EXPECT_EQ(Floats("SetPortalOpen", {GetScriptWrapper(portal), &closed}), (std::vector<float>{1.0f, 0.0f}));
    // Asked of the component itself, since the returned floats alone would not show that the write
    // reached it.
    EXPECT_FALSE(portal->GetOpen());

    // Destroyed components raise the null-reference exception.
    MonoObject* goneArea = GetScriptWrapper(area);
    // Both wrappers are taken before the destruction, after which area and portal are dangling
    // pointers.
    MonoObject* gonePortal = GetScriptWrapper(portal);
    DestroyObjectInstance(area);
    DestroyObjectInstance(portal);
    Call("OcclusionAreaBox", {goneArea, &cx, &cy, &cz, &sx, &sy, &sz});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
    // Emptied so that the portal check cannot pass on the message left by the area call.
    m_LastException.clear();
    Call("SetPortalOpen", {gonePortal, &closed});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}
} // namespace bindingtest
