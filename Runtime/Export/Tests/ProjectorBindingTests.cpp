// The projector's script properties: plain fields, the material kept by instance ID.

#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

namespace bindingtest
{
// Drives the projector's script properties through C# probes and compares what the script reads
// back with the native object's state. The fixture puts a recording graphics device and a render
// manager in place, because an activated projector joins that manager's renderables under a queue
// number. The test notes that number, lets the script set the properties and a material, then
// checks that the number has not changed.
class ProjectorBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Behaviour();
        RegisterClass_RenderManager();
        RegisterClass_Projector();
        RegisterClass_Shader();
        RegisterClass_Material();
    }
    void SetUp() override
    {
        // The device is in place before the base set-up runs, and tear-down goes in reverse:
        // manager, base, shader class, and the device last.
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        BindingTest::SetUp();
        m_Manager.Make(kRenderManagerSlot);
    }
    void TearDown() override
    {
        m_Manager.Reset();
        BindingTest::TearDown();
        Shader::CleanupClass();
        DestroyGfxDevice();
    }

    RecordingGfxDevice* m_Device = nullptr;
    ScopedManager<RenderManager> m_Manager;
};

TEST_F(ProjectorBindingTest, PropertiesReadBackWhatScriptsSetWithoutMovingTheQueue)
{
    GameObject& gameObject = NewTransform("Projector", nullptr, Vector3f::zero)->GetGameObject();
    auto* projector = static_cast<Projector*>(
        Object::CreateObjectOfClass(Projector::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    projector->Reset();
    gameObject.AttachComponent(*projector);
    // Activation comes after attaching and puts the projector among the manager's renderables,
    // where its queue is read below.
    gameObject.MakeActive();
    EXPECT_EQ(Floats("ProjectorHasNoMaterial", {GetScriptWrapper(projector)}), std::vector<float>{1.0f})
        << m_LastException;
    ASSERT_EQ(m_Manager->GetRenderables().begin()->first, 2501);

    // The shader names the Transparent queue, so a material setter that registered the projector
    // again by its shader's queue would show up in the last check.
    Material* material = Material::CreateWithShaderText(
        EngineString("Shader \"Test/Q\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { } } }"), 0);
    const std::vector<float> values =
        Floats("ProjectorRoundTrip", {GetScriptWrapper(projector), GetScriptWrapper(material)});
    EXPECT_EQ(values, (std::vector<float>{0.5f, 50.0f, 30.0f, 2.0f, 1.0f, 3.0f, -1.0f, 1.0f})) << m_LastException;
    // A mask with all 32 bits set reads as -1 when taken as a signed int, which matches the -1 in
    // the values above.
    EXPECT_EQ(projector->GetIgnoreLayers(), 0xFFFFFFFFu);
    EXPECT_EQ(projector->GetMaterial().GetInstanceID(), material->GetInstanceID());
    // A plain setter: the projector stays at the queue it joined with.
    EXPECT_EQ(m_Manager->GetRenderables().begin()->first, 2501);
}
} // namespace bindingtest
