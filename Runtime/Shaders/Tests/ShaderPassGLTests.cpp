// Shader text to pixels: a shader with GPU programs is parsed and built for the OpenGL device on the software
// driver, one of its passes is applied, and a quad drawn with it shows the colour its property gives.

#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/Shaders/ShaderFromText.h"

#include <string>

namespace
{
class ShaderPassGLTest : public ShaderGLTest
{
protected:
    // Applies the first pass of the shader, draws a quad over the surface and answers its centre pixel.
    std::array<int, 4> DrawWithFirstPass(IntShader& shader)
    {
        ClearSurface();
        Pass& pass = *shader.GetSubShaders().at(0)->GetPasses().at(0);
        EXPECT_NE(pass.Apply(shader.GetPropertySheet()), nullptr);
        return DrawQuadAndReadCentre();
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
