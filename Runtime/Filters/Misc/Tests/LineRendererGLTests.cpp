// Lines on the OpenGL device (software driver, headless): bands of known width drawn through the built-in particle
// shader cover exactly the rectangles the test works out from their points and widths.

#include "Runtime/Filters/Misc/LineRenderer.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/ObjectTestCleanup.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

namespace
{
// Puts real LineRenderer components through one particle material and compares the pixels with
// rectangles. SetUp makes the material, NewLine builds each line, and Draw binds the pass before
// it renders.
class LineGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so the failure has to
        // be looked up here before anything else is built on it.
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Transform, &RegisterClass_Renderer,
                                &RegisterClass_LineRenderer, &RegisterClass_Shader, &RegisterClass_Material,
                                &RegisterClass_Texture2D, &RegisterClass_Cubemap, &RegisterClass_Texture3D});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        ASSERT_TRUE(shader->SetScript(FindBuiltinShaderText(kParticleAlphaBlendShaderResource)));
        m_Material = Material::CreateWithShader(shader, 0);
    }
    void TearDown() override
    {
        ReleaseBuiltinTextures();
        // The fixture never deletes its lines or its material itself; what is left goes here,
        // before the class records are cleaned up and the base fixture is taken down.
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        CleanupAllClassRecords();
        ShaderGLTest::TearDown();
    }

    // The transform is attached and placed before the line joins it, and the object becomes active
    // only once both components are on it.
    LineRenderer* NewLine(const Vector3f& position)
    {
        GameObject* gameObject = NewTestGameObject("Line", false);
        auto* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        auto* line = NewResetObject<LineRenderer>();
        gameObject->AttachComponent(*line);
        gameObject->MakeActive();
        return line;
    }

    void Draw(LineRenderer& line)
    {
        const VertexChannelBindings* channels = m_Material->SetPass(0, 0, true);
        // A failure here leaves Draw, not the calling test, and so keeps the null from being
        // dereferenced below.
        ASSERT_NE(nullptr, channels);
        line.Render(0, *channels);
    }

    Material* m_Material = nullptr;
};
} // namespace

TEST_F(LineGLTest, BandsCoverTheirWidthAroundTheirPoints)
{
    const float blue[4] = {0, 0, 1, 1};
    ClearSurface(blue);
    LoadClipSpaceCamera();
    // A red horizontal band 0.5 wide from x -0.75 to 0.75 in world space, in front of the camera.
    LineRenderer* red = NewLine(Vector3f::zero);
    // The middle point is off centre but on the same straight line, so the outline must stay one
    // rectangle, with y from -0.25 to 0.25.
    red->SetVertexCount(3);
    red->SetPosition(0, Vector3f(-0.75f, 0.0f, -0.5f));
    red->SetPosition(1, Vector3f(0.1f, 0.0f, -0.5f));
    red->SetPosition(2, Vector3f(0.75f, 0.0f, -0.5f));
    red->SetWidth(0.5f, 0.5f);
    red->SetColors(ColorRGBA(1, 0, 0, 1), ColorRGBA(1, 0, 0, 1));
    Draw(*red);
    // A green vertical band 0.25 wide, its points local to a transform moved to (0.5, 0.5).
    LineRenderer* green = NewLine(Vector3f(0.5f, 0.5f, 0.0f));
    // Through the transform, x spans 0.5 - 0.125 = 0.375 to 0.625 and y spans 0.5 - 0.25 = 0.25 to
    // 0.5 + 0.375 = 0.875, so the band just touches the red one. Taken as world points it would
    // lie around x 0. A reset line already has two points, so no count is set.
    green->SetUseWorldSpace(false);
    green->SetPosition(0, Vector3f(0.0f, -0.25f, -0.25f));
    green->SetPosition(1, Vector3f(0.0f, 0.375f, -0.25f));
    green->SetWidth(0.25f, 0.25f);
    green->SetColors(ColorRGBA(0, 1, 0, 1), ColorRGBA(0, 1, 0, 1));
    Draw(*green);
    EXPECT_TRUE(
        ShowsRects(ReadSurface(),
                   {{-0.75f, -0.25f, 0.75f, 0.25f, {255, 0, 0, 0}}, {0.375f, 0.25f, 0.625f, 0.875f, {0, 255, 0, 0}}},
                   {0, 0, 255, 0}));

    // One point left: nothing drawn.
    ClearSurface(blue);
    // Width and colours stay as they were, so the point count alone must keep Render from drawing.
    red->SetVertexCount(1);
    Draw(*red);
    EXPECT_TRUE(ShowsRects(ReadSurface(), {}, {0, 0, 255, 0}));
}
