// The error shader on the OpenGL device: a shader whose text cannot run there falls back to it, and it draws flat
// magenta.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

namespace
{
class ShaderErrorShaderGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_Texture2D, &RegisterClass_Cubemap, &RegisterClass_Texture3D});
        // As at start-up: the error shader's stage binds the default texture of its unnamed slot.
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
    }
    void TearDown() override
    {
        ReleaseBuiltinTextures();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        ResetClassRegistry();
        ShaderGLTest::TearDown();
    }
};
} // namespace

TEST_F(ShaderErrorShaderGLTest, AShaderThatCannotRunDrawsMagenta)
{
    Shader* shader =
        static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_FALSE(shader->SetScript("Shader \"Test/D3D9Only\" { SubShader { Pass {"
                                   " Program \"fp\" { SubProgram \"d3d9 \" { \"ps_2_0\" } } } } }"));
    ASSERT_EQ(shader->GetParseResult(), Shader::GetErrorShader());
    const int subShader = shader->GetParseResult()->GetChosen(kRenderPathForward);
    ASSERT_GE(subShader, 0);

    ClearSurface();
    RuntimePropertySheet* sheet = shader->MakePropertySheet();
    EXPECT_NE(shader->ApplyPass(subShader, 0, sheet), nullptr);
    // The error shader draws both faces; the quad faces the viewer.
    const std::array<int, 4> pixel = DrawQuadAndReadCentre();
    sheet->Release();
    const float magenta[4] = {1, 0, 1, 1};
    ExpectColour(pixel, magenta);
}
