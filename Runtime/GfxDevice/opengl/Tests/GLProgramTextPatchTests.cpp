// The text patches that derive fog variants from program texts, the GLSL error report and the uniform-array test,
// as tables of texts and the texts they must become.

#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/opengl/ArbGpuProgram.h"
#include "Runtime/GfxDevice/opengl/GLSLUtilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// One row for either ARB test: a program text goes in, and the row says whether the patch applies
// and what the text becomes. Rows are filled by position, so a new field has to be added to each
// of them in the same place.
struct PatchCase
{
    const char* what;
    const char* text;
    // Read by the fragment test alone; the vertex patch takes no mode and its rows hold 0.
    int fogMode;
    bool patched;
    // Null in refused rows, so it may be compared only after patched has been checked.
    const char* expected; // the patched text, when patched
};
} // namespace

// ARB programs accept OPTION lines only ahead of their other statements, which is why the place of
// the inserted line matters and not just its presence.
TEST(ArbFogPatchTest, FragmentFogOptionGoesBeforeTheFirstNonEmptyLine)
{
    // Modes 1, 2 and 3 select linear, exp and exp2. The blank-line row fixes the place exactly:
    // the header is followed by \n, \r\n and \n, and the option lands behind all three, just
    // before the comment line. A text with nothing behind its line breaks offers no such place and
    // is refused.
    const PatchCase cases[] = {
        {"linear", "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n", 1, true,
         "!!ARBfp1.0\nOPTION ARB_fog_linear;\nMOV result.color, fragment.color;\nEND\n"},
        {"exp", "!!ARBfp1.0\nEND\n", 2, true, "!!ARBfp1.0\nOPTION ARB_fog_exp;\nEND\n"},
        {"exp2", "!!ARBfp1.0\nEND\n", 3, true, "!!ARBfp1.0\nOPTION ARB_fog_exp2;\nEND\n"},
        {"blank lines after the header", "!!ARBfp1.0\n\r\n\n# c\nEND\n", 1, true,
         "!!ARBfp1.0\n\r\n\nOPTION ARB_fog_linear;\n# c\nEND\n"},
        {"3.0- prefix stays", "3.0-!!ARBfp1.0\nEND\n", 1, true, "3.0-!!ARBfp1.0\nOPTION ARB_fog_linear;\nEND\n"},
        {"names a fog option already", "!!ARBfp1.0\nOPTION ARB_fog_exp;\nEND\n", 1, false, nullptr},
        {"no header", "!!ARBvp1.0\nEND\n", 1, false, nullptr},
        {"no line break after the header", "!!ARBfp1.0 END", 1, false, nullptr},
        {"nothing after the line breaks", "!!ARBfp1.0\n\n", 1, false, nullptr},
        {"mode 0 is the base program", "!!ARBfp1.0\nEND\n", 0, false, nullptr},
    };
    for (const PatchCase& c : cases)
    {
        // The patch edits the text in place, so each row works on its own copy.
        EngineString text(c.text);
        EXPECT_EQ(InsertArbFogOption(text, c.fogMode), c.patched) << c.what;
        if (c.patched)
        {
            EXPECT_EQ(std::string(text.c_str()), c.expected) << c.what;
        }
    }
}

// The added line repeats the instruction that produces position z, with the fog coordinate as its
// destination, and stands directly behind the write it copies.
TEST(ArbFogPatchTest, VertexFogOutputCopiesThePositionZWrite)
{
    // In the first row result.position.z is replaced by result.fogcoord and the operands stay; the
    // x write before it is passed over. When the whole position is written, the source gets the
    // component instead, so r0 becomes r0.z. The added line ends in \n even where the program uses
    // \r.
    const PatchCase cases[] = {
        {"z written alone",
         "!!ARBvp1.0\nDP4 result.position.x, state.matrix.mvp.row[0], vertex.position;\n"
         "DP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\nEND\n",
         0, true,
         "!!ARBvp1.0\nDP4 result.position.x, state.matrix.mvp.row[0], vertex.position;\n"
         "DP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\n"
         "DP4 result.fogcoord, state.matrix.mvp.row[2], vertex.position;\nEND\n"},
        {"whole position written", "!!ARBvp1.0\nMOV result.position, r0;\nEND\n", 0, true,
         "!!ARBvp1.0\nMOV result.position, r0;\nMOV result.fogcoord, r0.z;\nEND\n"},
        {"carriage-return lines", "!!ARBvp1.0\rMOV result.position, r0;\rEND\r", 0, true,
         "!!ARBvp1.0\rMOV result.position, r0;\rMOV result.fogcoord, r0.z;\nEND\r"},
        {"first line", "MOV result.position, r0;\nEND\n", 0, true,
         "MOV result.position, r0;\nMOV result.fogcoord, r0.z;\nEND\n"},
        {"writes the fog coordinate already", "!!ARBvp1.0\nMOV result.position, r0;\nMOV result.fogcoord, r0.z;\nEND\n",
         0, false, nullptr},
        {"no position write", "!!ARBvp1.0\nMOV result.color, r0;\nEND\n", 0, false, nullptr},
        {"position write without a line after it", "!!ARBvp1.0\nMOV result.position, r0;", 0, false, nullptr},
    };
    for (const PatchCase& c : cases)
    {
        EngineString text(c.text);
        EXPECT_EQ(AddArbVertexFogOutput(text), c.patched) << c.what;
        if (c.patched)
        {
            EXPECT_EQ(std::string(text.c_str()), c.expected) << c.what;
        }
    }
}

// Each expected text is put together from the pieces of its input, with the additions slotted
// between them. The comparison is exact, so indentation and line breaks in these pieces count as
// much as the statements.
TEST(GLSLFogPatchTest, VariantsWriteTheFogVaryingAndBlendTheOutput)
{
    const std::string header =
        "uniform vec4 _tavix_FogColor; uniform vec4 _tavix_FogParams;\nvarying float _tavix_FogVar;\n";
    // This piece stops behind the gl_Position statement, and fragmentHead starts with the brace
    // that closes the vertex main, which leaves the gap where fogVar goes.
    const std::string vertex = "#ifdef VERTEX\n\nvoid main() {\n  gl_Position = ftransform();\n";
    const std::string fogVar = "_tavix_FogVar = gl_Position.z;\n";
    const std::string fragmentHead = "}\n#endif\n#ifdef FRAGMENT\nvoid main() {\n";
    const std::string tail = "}\n#endif\n";
    // The factor is the share of the original colour that stays: with z = -0.1, w = 1 and a fog
    // distance of 5 it is 0.5. The two spaces at the end indent the blend line that follows.
    const std::string linear =
        "  float _patchFog = clamp (_tavix_FogParams.z * _tavix_FogVar + _tavix_FogParams.w, 0.0, 1.0);\n  ";
    // With y = 0.5 and a distance of 4 the product is 2, and exp2(-2) keeps 0.25 of the colour.
    const std::string exp = "  float _patchFog = _tavix_FogParams.y * _tavix_FogVar;\n"
                            "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
    // The product is squared before the exponential: x = 0.5 and a distance of 4 give 2, then 4,
    // and exp2(-4) keeps 0.0625.
    const std::string exp2 = "  float _patchFog = _tavix_FogParams.x * _tavix_FogVar;\n"
                             "  _patchFog = _patchFog * _patchFog;\n"
                             "  _patchFog = clamp (exp2(-_patchFog), 0.0, 1.0);\n  ";
    // Only rgb is mixed towards the fog colour, so the alpha the shader wrote survives. A factor
    // of 1 leaves the colour alone and 0 replaces it by the fog colour.
    auto blend = [](const std::string& target)
    { return target + ".rgb = mix (_tavix_FogColor.rgb, " + target + ".rgb, _patchFog);\n"; };

    const std::string color = "  gl_FragColor = vec4(1.0);\n";
    // Writes both outputs, gl_FragColor first, so that the choice of gl_FragData[0] cannot come
    // from the order in the text.
    const std::string data = "  gl_FragColor = vec4(0.0);\n  gl_FragData[0] = vec4(1.0);\n";
    struct Case
    {
        const char* what;
        std::string text;
        int fogMode;
        bool patched;
        // Empty in refused rows, because a std::string cannot be made from a null pointer.
        std::string expected;
    };
    // Mode 4 still counts as patched: the declarations and the vertex assignment are added, and
    // just the fragment blend is left out. The refused rows each lack one thing the patch has to
    // find.
    const Case cases[] = {
        {"linear", vertex + fragmentHead + color + tail, 1, true,
         header + vertex + fogVar + fragmentHead + color + linear + blend("gl_FragColor") + tail},
        {"exp", vertex + fragmentHead + color + tail, 2, true,
         header + vertex + fogVar + fragmentHead + color + exp + blend("gl_FragColor") + tail},
        {"exp2", vertex + fragmentHead + color + tail, 3, true,
         header + vertex + fogVar + fragmentHead + color + exp2 + blend("gl_FragColor") + tail},
        {"gl_FragData[0] is preferred", vertex + fragmentHead + data + tail, 1, true,
         header + vertex + fogVar + fragmentHead + data + linear + blend("gl_FragData[0]") + tail},
        {"other modes leave the fragment part", vertex + fragmentHead + color + tail, 4, true,
         header + vertex + fogVar + fragmentHead + color + tail},
        {"no vertex directive", "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n", 1, false, ""},
        {"no gl_Position", "#ifdef VERTEX\nvoid main() {}\n#endif\n" + fragmentHead + color + tail, 1, false, ""},
        {"no statement end", "#ifdef VERTEX\nvoid main() { gl_Position = vec4(0.0) }\n", 1, false, ""},
        {"no fragment directive", vertex + tail, 1, false, ""},
        {"no fragment output", vertex + fragmentHead + tail, 1, false, ""},
    };
    for (const Case& c : cases)
    {
        EngineString text(c.text.c_str());
        EXPECT_EQ(PatchGLSLFog(text, c.fogMode), c.patched) << c.what;
        if (c.patched)
        {
            EXPECT_EQ(std::string(text.c_str()), c.expected) << c.what;
        }
    }
}

// Stages 0, 1 and 2 choose the vertex, fragment and linking prefix. The log itself is kept whole
// behind the prefix, including the part the line number is read from.
TEST(GLSLCompileErrorTest, TheLogBecomesOneErrorWithTheStagePrefixAndLine)
{
    struct Case
    {
        const char* log;
        int stage;
        const char* message;
        int line;
    };
    // The line is the number in parentheses behind the source index: 0(12) gives 12, and 0:3(5)
    // gives 5, not 3. A parenthesis that is never closed gives 0, and so does the link message
    // with its error(9).
    const Case cases[] = {
        {"0(12) : error C0000: syntax error", 0, "GLSL Error in Vertex Shader: 0(12) : error C0000: syntax error", 12},
        {"0:3(5): error: x undeclared", 1, "GLSL Error in Fragment Shader: 0:3(5): error: x undeclared", 5},
        {"error: no line", 1, "GLSL Error in Fragment Shader: error: no line", 0},
        {"closing ) before (7", 0, "GLSL Error in Vertex Shader: closing ) before (7", 0},
        {"error(9): unresolved", 2, "GLSL Error while linking: error(9): unresolved", 0},
    };
    for (const Case& c : cases)
    {
        ShaderErrors errors;
        ReportGLSLCompileError(c.log, c.stage, errors);
        // Stops the test here on an empty list, since the next line dereferences its first entry.
        ASSERT_EQ(errors.GetErrors().size(), 1u) << c.log;
        const ShaderErrorMessage& entry = *errors.GetErrors().begin();
        EXPECT_EQ(std::string(entry.message.c_str()), c.message);
        EXPECT_EQ(entry.line, c.line) << c.log;
        EXPECT_FALSE(entry.warning);
        EXPECT_TRUE(errors.HasErrors());
    }
}

TEST(GLSLUniformArrayTest, ArraysAreNamedWithAZeroSubscriptOrSizedAboveOne)
{
    struct Case
    {
        const char* name;
        int size;
        bool array;
        bool endsInZero;
    };
    // The suffix [0] is enough at size 1, while a plain name needs a size above 1. _Colors[1] at
    // size 1 is therefore no array. The text 0] is shorter than the suffix, so the length has to
    // be checked before the last three characters are read.
    const Case cases[] = {
        {"_Colors[0]", 3, true, true}, {"_Colors[0]", 1, true, true},   {"_Colors", 2, true, false},
        {"_Color", 1, false, false},   {"_Colors[1]", 1, false, false}, {"[0]", 1, true, true},
        {"0]", 1, false, false},
    };
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected value, so a call that leaves the output unwritten
        // fails the row.
        bool endsInZero = !c.endsInZero;
        EXPECT_EQ(IsUniformArray(c.name, int(std::strlen(c.name)), c.size, endsInZero), c.array) << c.name;
        EXPECT_EQ(endsInZero, c.endsInZero) << c.name;
    }
}
