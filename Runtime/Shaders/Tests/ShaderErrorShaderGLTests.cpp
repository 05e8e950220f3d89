// The error shader on the OpenGL device: a shader whose text cannot run there falls back to it, and it draws flat
// magenta.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <cstdlib>

namespace
{
class ShaderErrorShaderGLTest : public gltest::GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        gltest::GfxDeviceGLTest::SetUp();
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
        gltest::GfxDeviceGLTest::TearDown();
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

    const float clear[4] = {0, 0, 0, 0};
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, clear, 1.0f, 0);
    RuntimePropertySheet* sheet = shader->MakePropertySheet();
    EXPECT_NE(shader->ApplyPass(subShader, 0, sheet), nullptr);
    // Clockwise from the viewer: the error shader draws both faces.
    m_Device->ImmBegin(kPrimitiveQuads);
    m_Device->ImmVertex(-1, -1, 0);
    m_Device->ImmVertex(-1, 1, 0);
    m_Device->ImmVertex(1, 1, 0);
    m_Device->ImmVertex(1, -1, 0);
    m_Device->ImmEnd();
    sheet->Release();

    const std::vector<UInt8> pixels = ReadSurface();
    const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
    const int expected[4] = {255, 0, 255, 255};
    for (int c = 0; c < 4; ++c)
        EXPECT_LE(std::abs(int(p[c]) - expected[c]), 1) << "channel " << c;
}
