// Shader text to pixels: a shader with GPU programs is parsed and built for the OpenGL device on the software
// driver, one of its passes is applied, and a quad drawn with it shows the colour its property gives.

#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Shaders/ShaderFromText.h"

#include <cstdlib>
#include <string>

namespace
{
class ShaderPassGLTest : public gltest::GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        gltest::GfxDeviceGLTest::SetUp();
        if (HasFatalFailure())
            return;
        CreateGlobalPropertySheet();
    }
    void TearDown() override
    {
        CleanupLustrelGlobals();
        gltest::GfxDeviceGLTest::TearDown();
    }

    // Applies the first pass of the shader, draws a quad over the surface and answers its centre pixel.
    std::array<int, 4> DrawWithFirstPass(IntShader& shader)
    {
        const float clear[4] = {0, 0, 0, 0};
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, clear, 1.0f, 0);
        Pass& pass = *shader.GetSubShaders().at(0)->GetPasses().at(0);
        EXPECT_NE(pass.Apply(shader.GetPropertySheet()), nullptr);
        m_Device->ImmBegin(kPrimitiveQuads);
        m_Device->ImmVertex(-1, -1, 0);
        m_Device->ImmVertex(1, -1, 0);
        m_Device->ImmVertex(1, 1, 0);
        m_Device->ImmVertex(-1, 1, 0);
        m_Device->ImmEnd();
        const std::vector<UInt8> pixels = ReadSurface();
        const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    static void ExpectColour(const std::array<int, 4>& pixel, const float expected[4])
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_LE(std::abs(pixel[c] - int(expected[c] * 255.0f + 0.5f)), 1) << "channel " << c;
    }
};

const char* const kColorProperty = "Properties { _Color (\"Colour\", Color) = (0.25, 0.5, 0.75, 1) }\n";
const float kColor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
} // namespace

TEST_F(ShaderPassGLTest, ArbPassDrawsItsColourProperty)
{
    ShaderFromText built(std::string("Shader \"Test/ArbColour\" {\n") + kColorProperty +
                         "SubShader { Pass { ZTest Always Cull Off\n"
                         " Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex\n"
                         "  \"!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n\" } }\n"
                         " Program \"fp\" { SubProgram \"opengl \" { Vector 0 [_Color]\n"
                         "  \"!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n\" } }\n"
                         "} } }\n");
    ASSERT_TRUE(built.shader) << (built.errors.GetErrors().empty() ? "" : built.errors.GetErrors().begin()->message);
    ExpectColour(DrawWithFirstPass(*built.shader), kColor);
}

TEST_F(ShaderPassGLTest, GlslPassDrawsItsColourProperty)
{
    ShaderFromText built(std::string("Shader \"Test/GlslColour\" {\n") + kColorProperty +
                         "SubShader { Pass { ZTest Always Cull Off\n"
                         " Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
                         "#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n"
                         "#ifdef FRAGMENT\nuniform vec4 _Color;\nvoid main() { gl_FragColor = _Color; }\n#endif\n"
                         "\" } }\n"
                         "} } }\n");
    ASSERT_TRUE(built.shader) << (built.errors.GetErrors().empty() ? "" : built.errors.GetErrors().begin()->message);
    ExpectColour(DrawWithFirstPass(*built.shader), kColor);
}

// A program the driver refuses never draws: its subshader is dropped and the next one, fixed function, is used.
TEST_F(ShaderPassGLTest, AFailedProgramDropsItsSubShader)
{
    ShaderFromText built(
        "Shader \"Test/Broken\" {\n"
        "SubShader { Pass { Program \"fp\" { SubProgram { \"!!ARBfp1.0\nNOT AN INSTRUCTION;\nEND\n\" } }"
        " } }\n"
        "SubShader { Pass { ZTest Always Cull Off Color (1, 0, 0, 1) } }\n"
        "}\n");
    ASSERT_TRUE(built.shader);
    ASSERT_EQ(built.shader->GetSubShaders().size(), 1u);
    const float red[4] = {1, 0, 0, 1};
    ExpectColour(DrawWithFirstPass(*built.shader), red);
}
