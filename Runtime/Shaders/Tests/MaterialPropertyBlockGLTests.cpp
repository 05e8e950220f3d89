// A property block handed to the OpenGL device overrides, for the next draw only, the values the bound programs
// took from the sheet: drawn on the software driver and read back.

#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/Shaders/ShaderFromText.h"

#include <string>

namespace
{
// Both tests draw through this one helper, so each draw begins with a cleared surface and a
// freshly applied pass, and no colour from an earlier draw can pass for the expected one.
class MaterialPropertyBlockGLTest : public ShaderGLTest
{
protected:
    // Applies the first pass, hands the device the block (when given), draws a full quad and answers the centre.
    std::array<int, 4> Draw(IntShader& shader, const MaterialPropertyBlock* block)
    {
        ClearSurface();
        Pass& pass = *shader.GetSubShaders().at(0)->GetPasses().at(0);
        EXPECT_NE(pass.Apply(shader.GetPropertySheet()), nullptr);
        // The block follows Apply because it replaces values in programs that are already bound. A
        // null block leaves the sheet's values in place.
        if (block != nullptr)
            m_Device->ApplyPropertyBlock(*block);
        return DrawQuadAndReadCentre();
    }
};

const char* const kProperties = "Properties { _Color (\"Colour\", Color) = (0.25, 0.5, 0.75, 1) }\n";
// Repeats the default of _Color in kProperties, which nothing here changes in the sheet, so the
// two must be edited together.
const float kSheetColour[4] = {0.25f, 0.5f, 0.75f, 1.0f};

TEST_F(MaterialPropertyBlockGLTest, ABlockOverridesTheSheetForOneDrawInEitherProgramKind)
{
    // The ARB fragment program reads its colour from a numbered local parameter, tied to _Color by
    // the Vector item. The GLSL text below finds it as a uniform of that name, so the block has to
    // reach both kinds of binding.
    const std::string arb = "SubShader { Pass { ZTest Always Cull Off\n"
                            " Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex\n"
                            "  \"!!ARBvp1.0\nMOV result.position, vertex.position;\nEND\n\" } }\n"
                            " Program \"fp\" { SubProgram \"opengl \" { Vector 0 [_Color]\n"
                            "  \"!!ARBfp1.0\nMOV result.color, program.local[0];\nEND\n\" } }\n"
                            "} } }\n";
    const std::string glsl = "SubShader { Pass { ZTest Always Cull Off\n"
                             " Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
                             "#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n"
                             "#ifdef FRAGMENT\nuniform vec4 _Color;\nvoid main() { gl_FragColor = _Color; }\n"
                             "#endif\n\" } }\n"
                             "} } }\n";
    for (const std::string& body : {arb, glsl})
    {
        ShaderFromText built("Shader \"Test/BlockColour\" {\n" + std::string(kProperties) + body);
        ASSERT_TRUE(built.shader);
        MaterialPropertyBlock block;
        // Pure red goes in first so that a block answering the earlier value would draw a clearly
        // wrong colour.
        block.AddColor(FastPropertyName("_Color"), ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f));
        // The later of two values of one name wins.
        block.AddColor(FastPropertyName("_Color"), ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f));
        const float blockColour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
        ExpectColour(Draw(*built.shader, &block), blockColour);
        // The same shader without a block must return to the sheet's colour; a value left over
        // from the previous draw would show here.
        ExpectColour(Draw(*built.shader, nullptr), kSheetColour);
    }
}

TEST_F(MaterialPropertyBlockGLTest, AFloatReachesAUniformOfItsOwnWidth)
{
    // _Level is absent from the Properties, so the block is its only source.
    ShaderFromText built("Shader \"Test/BlockFloat\" {\n" + std::string(kProperties) +
                         "SubShader { Pass { ZTest Always Cull Off\n"
                         " Program \"vp\" { SubProgram \"opengl \" { \"!!GLSL\n"
                         "#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n"
                         "#ifdef FRAGMENT\nuniform float _Level;\nuniform vec4 _Color;\n"
                         "void main() { gl_FragColor = vec4(_Level, _Color.g, _Color.b, 1.0); }\n#endif\n"
                         "\" } }\n"
                         "} } }\n");
    ASSERT_TRUE(built.shader);
    MaterialPropertyBlock block;
    block.AddFloat(FastPropertyName("_Level"), 0.75f);
    // Red is the block's 0.75, not the 0.25 of the sheet's _Color, while green and blue still come
    // from that colour.
    const float expected[4] = {0.75f, 0.5f, 0.75f, 1.0f};
    ExpectColour(Draw(*built.shader, &block), expected);
}
} // namespace
