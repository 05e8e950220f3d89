/*
 * Feeds short shader texts to ShaderParseDriver and compares the records and the error list it
 * gives back with exact expected values. Apart from the platform table at the end, the tests build
 * a Parse, whose constructor runs the driver, then check the shader pointer before walking
 * subshaders, passes and stages. Texts that concern one pass are wrapped by OnePass, which shifts
 * the reported lines by a fixed amount. Two kinds of failure are kept apart: a refused text leaves
 * a null shader, while a bad program block, channel binding or directive leaves usable records
 * plus an entry in the list. The current shader name and the state stack live outside Parse, and
 * the tests look at them after a parse too.
 */
#include "External/lustrel/Library/LustrelParser.h"
#include "External/lustrel/Library/ShaderParseDriver.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Holds one parse result together with its reports, so a test can look at both after the driver
// has returned. A refused text leaves shader null while errors still tells why.
struct Parse
{
    ParsedShaderPtr shader;
    ShaderErrors errors;

    explicit Parse(const std::string& text, int rendererCode = 0)
    {
        // Assigned in the body, not in an initializer list: shader is declared before errors, so
        // initializing it there would hand the driver an error list that is not constructed yet.
        shader = ShaderParseDriver(text.data(), text.size(), rendererCode, errors);
    }

    // The error list as "line:message" entries, warnings marked with a leading "w".
    std::vector<std::string> Reports() const
    {
        std::vector<std::string> reports;
        for (const ShaderErrorMessage& entry : errors.GetErrors())
            reports.push_back((entry.warning ? "w" : "") + std::to_string(entry.line) + ":" + entry.message.c_str());
        return reports;
    }

    // Needs a non-null shader, so callers assert it first. The kind is checked before the downcast
    // because a subshader's pass list also holds grab and use passes, which are other record
    // types.
    const ParsedNormalPass& NormalPass(int subShader, int pass) const
    {
        const ParsedPass& parsed = *shader->subShaders.at(subShader)->passes.at(pass);
        EXPECT_EQ(parsed.kind, kParsedPassNormal);
        return static_cast<const ParsedNormalPass&>(parsed);
    }
};

// A shader with one pass whose body is the given text.
std::string OnePass(const std::string& passBody)
{
    return "Shader \"T\" {\n SubShader {\n  Pass {\n" + passBody + "\n  }\n }\n}\n";
}

// Tags are stored as integer ids for keys and values alike, so expected tag maps are built through
// the same name lookup rather than from fixed numbers.
int TagID(const char* word)
{
    return ShaderTagNameToID(word);
}

std::string Name(FastPropertyName name)
{
    return name.GetName();
}
} // namespace

// The worked example of ParsedShader.h, value for value.
TEST(LustrelGrammarTest, WorkedExampleOfTheRecordsHeader)
{
    Parse parse("Shader \"Example/Glow\" {\n"
                "    Properties {\n"
                "        _Color (\"Tint\", Color) = (1, 0.5, 0, 1)\n"
                "        _MainTex (\"Base\", 2D) = \"white\" { }\n"
                "    }\n"
                "    Category {\n"
                "        Tags { \"Queue\" = \"Transparent\" }\n"
                "        Blend SrcAlpha OneMinusSrcAlpha\n"
                "        SubShader {\n"
                "            Pass {\n"
                "                Name \"base\"\n"
                "                SetTexture [_MainTex] { constantColor [_Color] combine texture * constant }\n"
                "            }\n"
                "            UsePass \"Other/SHADOWCASTER\"\n"
                "        }\n"
                "    }\n"
                "    Fallback \"Diffuse\"\n"
                "}\n");
    // ASSERT rather than EXPECT, here and in the other tests: it leaves the test on a null shader,
    // which the lines below would otherwise dereference.
    ASSERT_TRUE(parse.shader);
    EXPECT_TRUE(parse.Reports().empty());
    const ParsedShader& shader = *parse.shader;
    EXPECT_EQ(shader.name, "Example/Glow");
    // The name is also readable through a global after the driver has returned, not just from the
    // record.
    EXPECT_EQ(CurrentShaderName(), "Example/Glow");
    EXPECT_EQ(shader.fallback, "Diffuse");
    EXPECT_FALSE(shader.fallbackOff);

    ASSERT_EQ(shader.properties.size(), 2u);
    EXPECT_EQ(shader.properties[0].name, "_Color");
    EXPECT_EQ(shader.properties[0].description, "Tint");
    EXPECT_EQ(shader.properties[0].kind, kParsedPropertyColor);
    EXPECT_EQ(std::vector<float>(shader.properties[0].values, shader.properties[0].values + 4),
              (std::vector<float>{1.0f, 0.5f, 0.0f, 1.0f}));
    EXPECT_EQ(shader.properties[1].kind, kParsedPropertyTexture);
    EXPECT_EQ(shader.properties[1].textureOptions.defaultTextureName, "white");
    EXPECT_EQ(shader.properties[1].textureOptions.dimension, kTexDim2D);

    ASSERT_EQ(shader.subShaders.size(), 1u);
    const ParsedSubShader& subShader = *shader.subShaders[0];
    // The Tags block stands in the Category, yet its pair ends up in the record of the subshader
    // inside it.
    EXPECT_EQ(subShader.tags, (ShaderTagMap{{TagID("Queue"), TagID("Transparent")}}));
    ASSERT_EQ(subShader.passes.size(), 2u);
    ASSERT_EQ(subShader.passes[1]->kind, kParsedPassUse);
    EXPECT_EQ(static_cast<const ParsedUsePass&>(*subShader.passes[1]).path, "Other/SHADOWCASTER");

    const ParsedNormalPass& pass = parse.NormalPass(0, 0);
    // Pass names are stored in upper case: the text says "base".
    EXPECT_EQ(pass.state.name, "BASE");
    EXPECT_EQ(pass.state.srcBlend, kBlendSrcAlpha);
    EXPECT_EQ(pass.state.dstBlend, kBlendOneMinusSrcAlpha);
    // ZTest and Cull are not in the text, so these two show root defaults reaching the pass next
    // to the blend factors inherited from the Category.
    EXPECT_EQ(pass.state.zTest, kFuncLEqual);
    EXPECT_EQ(pass.state.cull, kCullBack);
    ASSERT_EQ(pass.stages.size(), 1u);
    const CombinerStage& stage = pass.stages[0];
    EXPECT_EQ(Name(stage.texture), "_MainTex");
    EXPECT_TRUE(stage.hasConstantColor);
    // A color given as one bracketed property is kept as a reference in wholeVector, to be looked
    // up by name, instead of as four component values.
    EXPECT_EQ(Name(stage.constantColor.wholeVector), "_Color");
    // The expression has no comma, so color and alpha get the same word.
    EXPECT_EQ(stage.colorCombiner, 0x01010102u);
    EXPECT_EQ(stage.alphaCombiner, 0x01010102u);
}

// Pins the state a pass has when no block around it sets anything. Other tests lean on these
// values, for instance when they expect kCullBack outside a Category.
TEST(LustrelGrammarTest, BarePassHasTheRootDefaults)
{
    Parse parse(OnePass(""));
    ASSERT_TRUE(parse.shader);
    const ShaderState& state = parse.NormalPass(0, 0).state;
    EXPECT_EQ(state.srcBlend, kBlendOne);
    EXPECT_EQ(state.dstBlend, kBlendZero);
    EXPECT_EQ(state.srcBlendAlpha, kBlendOne);
    EXPECT_EQ(state.dstBlendAlpha, kBlendZero);
    EXPECT_EQ(state.blendOp, kBlendOpAdd);
    EXPECT_EQ(state.zTest, kFuncLEqual);
    EXPECT_TRUE(state.zWrite);
    EXPECT_EQ(state.cull, kCullBack);
    // All four mask bits are set; a command such as ColorMask RB narrows this to 8 | 2.
    EXPECT_EQ(state.colorMask, 15);
    EXPECT_EQ(state.alphaTest, kFuncDisabled);
    EXPECT_FALSE(state.lighting);
    // The default is a literal: the value sits in the component and no property name is attached
    // to it.
    EXPECT_EQ(state.diffuse.w.value, 1.0f);
    EXPECT_FALSE(state.diffuse.x.property.IsValid());
    // Fog follows the scene through the device's built-ins.
    EXPECT_EQ(state.fogMode, -1);
    EXPECT_EQ(Name(state.fogStart.property), "tavix_FogStart");
    EXPECT_EQ(Name(state.fogEnd.property), "tavix_FogEnd");
    EXPECT_EQ(Name(state.fogDensity.property), "tavix_FogDensity");
    EXPECT_EQ(Name(state.fogColor.wholeVector), "tavix_FogColor");
    EXPECT_TRUE(state.fogColor.wholeVector.IsBuiltinVector());
    EXPECT_EQ(state.channels.targetMask, 0u);
    EXPECT_TRUE(state.tags.empty());
}

// Sets nearly every command to something other than its root default, so a command that parses but
// never reaches the record shows up as a default value.
TEST(LustrelGrammarTest, EveryStateCommandReachesThePass)
{
    Parse parse(OnePass("Name \"first pass\"\n LOD 250.9\n Tags { LightMode = Vertex }\n"
                        "Material { Diffuse (0.5, 0.25, 1) Ambient [_Amb] Specular (1, 1, 1, 0) "
                        "Emission ([_E], 0, 0, 1) Shininess [_Shine] }\n"
                        "Fog { Mode Exp2 Color (0.1, 0.2, 0.3, 0.4) Density 0.5 Range 1, [_FogEnd] }\n"
                        "Color (1, 0, 0)\n Lighting On ZWrite Off AlphaToMask True SeparateSpecular On\n"
                        "ZTest Greater AlphaTest GEqual [_Cutoff] Cull Front ColorMask RB ColorMaterial "
                        "AmbientAndDiffuse\n Blend One One, Zero SrcAlpha BlendOp RevSub, Max Offset -1, -2.5"));
    ASSERT_TRUE(parse.shader);
    EXPECT_TRUE(parse.Reports().empty());
    const ShaderState& state = parse.NormalPass(0, 0).state;
    EXPECT_EQ(state.name, "FIRST PASS");
    // The level of detail is an integer, and the fraction is cut off, not rounded: 250.9 gives
    // 250.
    EXPECT_EQ(state.lod, 250);
    EXPECT_EQ(state.tags, (ShaderTagMap{{TagID("LightMode"), TagID("Vertex")}}));
    EXPECT_EQ(state.diffuse.y.value, 0.25f);
    // Diffuse was given three components; the missing fourth becomes 1. Specular below has an
    // explicit fourth of 0, which must be kept and not taken for a missing one.
    EXPECT_EQ(state.diffuse.w.value, 1.0f);
    EXPECT_EQ(Name(state.ambient.wholeVector), "_Amb");
    EXPECT_EQ(state.specular.w.value, 0.0f);
    // Inside parentheses each component may be a number or a property of its own, so the name
    // belongs to x alone and wholeVector is not involved.
    EXPECT_EQ(Name(state.emission.x.property), "_E");
    EXPECT_EQ(Name(state.shininess.property), "_Shine");
    EXPECT_EQ(state.fogMode, 3);
    EXPECT_EQ(state.fogColor.z.value, 0.3f);
    // The root fog color refers to a built-in vector. A literal color has to clear that reference
    // as well as store its numbers, and the same holds for the density two lines down.
    EXPECT_FALSE(state.fogColor.wholeVector.IsValid());
    EXPECT_EQ(state.fogDensity.value, 0.5f);
    EXPECT_FALSE(state.fogDensity.property.IsValid());
    // Start and end are independent: Range takes a literal for one and a property for the other.
    EXPECT_EQ(state.fogStart.value, 1.0f);
    EXPECT_EQ(Name(state.fogEnd.property), "_FogEnd");
    EXPECT_EQ(state.color.x.value, 1.0f);
    EXPECT_EQ(state.color.w.value, 1.0f);
    EXPECT_TRUE(state.lighting);
    EXPECT_FALSE(state.zWrite);
    EXPECT_TRUE(state.alphaToMask);
    EXPECT_TRUE(state.separateSpecular);
    EXPECT_EQ(state.zTest, kFuncGreater);
    EXPECT_EQ(state.alphaTest, kFuncGEqual);
    EXPECT_EQ(Name(state.alphaRef.property), "_Cutoff");
    EXPECT_EQ(state.cull, kCullFront);
    EXPECT_EQ(state.colorMask, 8 | 2);
    EXPECT_EQ(state.colorMaterial, 2);
    // The pair before the comma is the color blend and the pair after it the alpha blend. BlendOp
    // is split by its comma in the same way.
    EXPECT_EQ(state.srcBlend, kBlendOne);
    EXPECT_EQ(state.dstBlend, kBlendOne);
    EXPECT_EQ(state.srcBlendAlpha, kBlendZero);
    EXPECT_EQ(state.dstBlendAlpha, kBlendSrcAlpha);
    EXPECT_EQ(state.blendOp, 2);
    EXPECT_EQ(state.blendOpAlpha, 4);
    EXPECT_EQ(state.offsetFactor, -1.0f);
    EXPECT_EQ(state.offsetUnits, -2.5f);
}

// Each block works on a copy of the state around it, seen from outside: commands reach what
// follows inside the block, and closing the block brings the former values back.
TEST(LustrelGrammarTest, StateIsInheritedDownTheBlocksAndUndoneWhenTheyClose)
{
    Parse parse("Shader \"S\" {\n"
                " Category {\n"
                "  Cull Off Tags { Queue = Transparent RenderType = A RenderType = B }\n"
                "  SubShader { Tags { Queue = Overlay } ZWrite Off Pass { } Blend One One Pass { ZTest Always } }\n"
                "  SubShader { Pass { Blend Off } }\n"
                " }\n"
                " SubShader { LOD 100 Pass { } }\n"
                "}\n");
    ASSERT_TRUE(parse.shader);
    ASSERT_EQ(parse.shader->subShaders.size(), 3u);
    // The category's tag wins over the subshader's, and a later pair of one Tags block replaces an earlier one.
    EXPECT_EQ(parse.shader->subShaders[0]->tags,
              (ShaderTagMap{{TagID("Queue"), TagID("Transparent")}, {TagID("RenderType"), TagID("B")}}));
    const ShaderState& first = parse.NormalPass(0, 0).state;
    EXPECT_EQ(first.cull, kCullOff);
    // ZWrite Off stands before the first pass and so applies to it, while Blend One One comes
    // after that pass and must leave its factors at One and Zero.
    EXPECT_FALSE(first.zWrite);
    EXPECT_EQ(first.srcBlend, kBlendOne);
    EXPECT_EQ(first.dstBlend, kBlendZero);
    // A state command between passes reaches the passes after it only.
    const ShaderState& second = parse.NormalPass(0, 1).state;
    EXPECT_EQ(second.dstBlend, kBlendOne);
    EXPECT_EQ(second.zTest, kFuncAlways);
    // Cull Off comes from the Category and reaches its second subshader as well; the ZWrite Off of
    // the first subshader ended with that block, so depth writes are on again.
    EXPECT_EQ(parse.NormalPass(1, 0).state.cull, kCullOff);
    EXPECT_TRUE(parse.NormalPass(1, 0).state.zWrite);
    // Outside the category the root state holds again.
    EXPECT_EQ(parse.NormalPass(2, 0).state.cull, kCullBack);
    EXPECT_TRUE(parse.shader->subShaders[2]->tags.empty());
    EXPECT_EQ(parse.shader->subShaders[2]->lod, 100);
}

TEST(LustrelGrammarTest, PropertiesOfEveryKind)
{
    Parse parse("Shader \"P\" {\n Properties {\n"
                "  _Tint (\"Tint\", Color) = (1, 0.5, 0.25)\n"
                "  _Dir (\"Direction\", Vector) = (0, 1, 0, 0)\n"
                "  _Scale (\"Scale\", Float) = 2.5\n"
                "  _Three (\"Three\", Float) = (1, 1, 1)\n"
                "  _Shine (\"Shininess\", Range (0.01, 1)) = 0.078125\n"
                "  _Cube (\"Reflection\", Cube) = \"_Skybox\" { TexGen CubeReflect Matrix [_Rot] 2D LightmapMode }\n"
                "  _Tint (\"Again\", Color) = (0, 0, 0, 0)\n"
                " }\n}\n");
    ASSERT_TRUE(parse.shader);
    const EngineVector<ParsedProperty>& properties = parse.shader->properties;
    // The loop below indexes expected by the parsed count, so this must stop the test if the
    // parser returns more entries than the table has.
    ASSERT_EQ(properties.size(), 7u);
    struct Expected
    {
        const char* name;
        int kind;
        float values[4];
    };
    // What the rows pin: a missing fourth component becomes 1, as in _Tint and _Three; a Float
    // whose default is a parenthesized vector is recorded as a Vector; a Range keeps its default
    // in values[0] and its limits in values[1] and values[2]; and a repeated name is kept as a
    // second entry, not merged with the first.
    const Expected expected[] = {
        {"_Tint", kParsedPropertyColor, {1.0f, 0.5f, 0.25f, 1.0f}},
        {"_Dir", kParsedPropertyVector, {0.0f, 1.0f, 0.0f, 0.0f}},
        {"_Scale", kParsedPropertyFloat, {2.5f, 0.0f, 0.0f, 0.0f}},
        {"_Three", kParsedPropertyVector, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"_Shine", kParsedPropertyRange, {0.078125f, 0.01f, 1.0f, 0.0f}},
        {"_Cube", kParsedPropertyTexture, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"_Tint", kParsedPropertyColor, {0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (size_t i = 0; i < properties.size(); ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(properties[i].name, expected[i].name);
        EXPECT_EQ(properties[i].kind, expected[i].kind);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(properties[i].values[c], expected[i].values[c]);
    }
    const TextureOptions& options = properties[5].textureOptions;
    EXPECT_EQ(options.defaultTextureName, "_Skybox");
    EXPECT_EQ(options.dimension, kTexDimCUBE); // the declared dimension, not the option's
    EXPECT_EQ(options.texGen, kTexGenCubeReflect);
    EXPECT_EQ(options.matrixName, "_Rot");
    // Properties that are not textures still carry texture options, with the dimension left at
    // kTexDimAny.
    EXPECT_EQ(properties[0].textureOptions.dimension, kTexDimAny);
}

// Checks the packed color and alpha words of a stage for each form of the combine expression.
TEST(LustrelGrammarTest, CombineExpressionsMakeTheirWords)
{
    struct Case
    {
        const char* stage;
        UInt32 color;
        UInt32 alpha;
    };
    // Comparing rows shows the packing. "double" and "quad" change the top byte from 01 to 02 and
    // 04. "alpha" adds 4 to a source and "one -" adds 8, so texture goes from 01 to 05 or 09.
    // Without a comma both words are equal; after a comma the sources get the 4 by themselves, so
    // "previous + texture" gives 04 and 05. A stage with no combine gets the same alpha word as an
    // explicit ", Texture". Keywords match in either letter case.
    const Case cases[] = {
        {"SetTexture [_T]", 0x01010000u, 0x01050004u},
        {"SetTexture [_T] { }", 0x01010000u, 0x01050004u},
        {"SetTexture [_T] { combine texture * primary + constant }", 0x0101A302u, 0x0101A302u},
        {"SetTexture [_T] { Combine Texture * Primary, Texture }", 0x01010103u, 0x01050004u},
        {"SetTexture [_T] { combine texture * primary double }", 0x02010103u, 0x02010103u},
        {"SetTexture [_T] { combine previous lerp(texture alpha) constant quad }", 0x04008502u, 0x04008502u},
        {"SetTexture [_T] { combine one - texture }", 0x01090000u, 0x01090000u},
        {"SetTexture [_T] { combine texture + - primary }", 0x01010303u, 0x01010303u},
        {"SetTexture [_T] { combine texture - primary, previous + texture }", 0x01010403u, 0x01040205u},
        {"SetTexture [_T] { combine texture dot3 primary }", 0x01010603u, 0x01010603u},
        {"SetTexture [_T] { combine texture dot3rgba one - primary }", 0x0101070Bu, 0x0101070Bu},
        {"SetTexture [_T] { combine texture alpha * primary - constant }", 0x0105E302u, 0x0105E302u},
        {"SetTexture [_T] { combine texture * primary + - constant }", 0x0101C302u, 0x0101C302u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stage);
        Parse parse(OnePass(c.stage));
        ASSERT_TRUE(parse.shader);
        const CombinerStage& stage = parse.NormalPass(0, 0).stages.at(0);
        EXPECT_EQ(stage.colorCombiner, c.color);
        EXPECT_EQ(stage.alphaCombiner, c.alpha);
        EXPECT_EQ(Name(stage.texture), "_T");
    }
}

TEST(LustrelGrammarTest, StageConstantAndMatrix)
{
    Parse parse(OnePass("SetTexture [_A] { ConstantColor (0.5, [_Alpha], 0, 1) Matrix [_AMatrix] }\n"
                        "SetTexture [_B] { combine previous }"));
    ASSERT_TRUE(parse.shader);
    const EngineVector<CombinerStage>& stages = parse.NormalPass(0, 0).stages;
    ASSERT_EQ(stages.size(), 2u);
    EXPECT_TRUE(stages[0].hasConstantColor);
    EXPECT_EQ(stages[0].constantColor.x.value, 0.5f);
    EXPECT_EQ(Name(stages[0].constantColor.y.property), "_Alpha");
    EXPECT_EQ(Name(stages[0].matrix), "_AMatrix");
    // Constant color and matrix belong to one stage: the second does not take over those of the
    // first.
    EXPECT_FALSE(stages[1].hasConstantColor);
    EXPECT_FALSE(stages[1].matrix.IsValid());
    EXPECT_EQ(stages[1].colorCombiner, 0x01000000u);
}

// Follows one SubProgram through its bindings, parameters and textures for renderer 0, next to
// others that are kept or dropped by their platform string.
TEST(LustrelGrammarTest, ProgramBlocksAndTheirSubPrograms)
{
    Parse parse(
        OnePass("Program \"vp\" {\n"
                " SubProgram \"opengl \" {\n"
                "  Keywords { \"SPOT\" \"MY_KEYWORD\" }\n"
                "  Bind \"vertex\" Vertex Bind \"texcoord\" TexCoord0 Bind \"nothing\" ATTR2\n"
                "  Vector 4 [_Color] Float 5 [_Cutoff] Matrix 0 [_Object2World] Matrix 8 [_Rows] 3\n"
                "  ConstBuffer \"$Globals\" 96 Vector 0 [_InBuffer] Matrix 1 [_MatInBuffer] BindCB \"$Globals\" 2\n"
                "  \"first\" \"!!ARBvp1.0 text\"\n"
                "  SetTexture 3 [_MainTex] 2D SetTexture [_Bump] Cube\n"
                " }\n"
                " SubProgram \"d3d9 \" { \"skipped\" }\n"
                " SubProgram { \"plain\" }\n"
                "}\n"
                "Program \"fp\" { SubProgram \"gles \" { \"skipped too\" } }"));
    ASSERT_TRUE(parse.shader);
    EXPECT_TRUE(parse.Reports().empty());
    const ParsedNormalPass& pass = parse.NormalPass(0, 0);
    // Slot 0 belongs to neither the vertex nor the fragment program and stays empty.
    EXPECT_FALSE(pass.programs[0]);
    ASSERT_TRUE(pass.programs[kParsedVertexProgram]);
    ASSERT_TRUE(pass.programs[kParsedFragmentProgram]);
    // The only SubProgram in this block is for another platform. It is dropped, but the Program
    // record itself remains, so readers must cope with an empty list.
    EXPECT_TRUE(pass.programs[kParsedFragmentProgram]->subPrograms.empty());
    const auto& subPrograms = pass.programs[kParsedVertexProgram]->subPrograms;
    ASSERT_EQ(subPrograms.size(), 2u);
    EXPECT_EQ(subPrograms[1]->text, "plain");

    const ParsedSubProgram& sub = *subPrograms[0];
    // Two strings follow each other in the SubProgram, and the last one is the program text.
    EXPECT_EQ(sub.text, "!!ARBvp1.0 text");
    // One bit per keyword index. The 1 is widened to 64 bits before the shift, as an int could not
    // hold the bit of an index of 32 or more.
    EXPECT_EQ(sub.keywords,
              (UInt64(1) << ShaderKeywordIndex("SPOT")) | (UInt64(1) << ShaderKeywordIndex("MY_KEYWORD")));
    // A slot holds the number of its source, and 0 is a real source ("vertex"), so an unbound slot
    // is marked with -1 instead. The Bind with the unknown source "nothing" sets no mask bit and
    // gives no report.
    EXPECT_EQ(sub.channels.slots[kVertexTargetVertex], 0);
    EXPECT_EQ(sub.channels.slots[kVertexTargetTexCoord0], 3);
    EXPECT_EQ(sub.channels.targetMask, (1u << kVertexTargetVertex) | (1u << kVertexTargetTexCoord0));
    EXPECT_EQ(sub.channels.sourceMask, (1u << 0) | (1u << 3));
    // Parameters given before ConstBuffer belong to the SubProgram; those after it go into that
    // buffer, so _InBuffer and _MatInBuffer are not counted here.
    ASSERT_EQ(sub.vectorParams.size(), 2u);
    EXPECT_EQ(sub.vectorParams[0].name, "_Color");
    EXPECT_EQ(sub.vectorParams[0].index, 4);
    EXPECT_EQ(sub.vectorParams[0].componentCount, 4);
    EXPECT_EQ(sub.vectorParams[1].componentCount, 1);
    ASSERT_EQ(sub.matrixParams.size(), 2u);
    // A matrix has 4 rows unless a number follows its name, as the 3 after [_Rows] does.
    EXPECT_EQ(sub.matrixParams[0].rowCount, 4);
    EXPECT_EQ(sub.matrixParams[1].index, 8);
    EXPECT_EQ(sub.matrixParams[1].rowCount, 3);
    ASSERT_EQ(sub.constantBuffers.size(), 1u);
    EXPECT_EQ(sub.constantBuffers[0].name, "$Globals");
    EXPECT_EQ(sub.constantBuffers[0].size, 96);
    ASSERT_EQ(sub.constantBuffers[0].vectorParams.size(), 1u);
    EXPECT_EQ(sub.constantBuffers[0].vectorParams[0].name, "_InBuffer");
    ASSERT_EQ(sub.constantBuffers[0].matrixParams.size(), 1u);
    ASSERT_EQ(sub.bufferBindings.size(), 1u);
    EXPECT_EQ(sub.bufferBindings[0].second, 2);
    ASSERT_EQ(sub.textureParams.size(), 2u);
    EXPECT_EQ(sub.textureParams[0].unit, 3);
    EXPECT_EQ(sub.textureParams[0].dimension, kTexDim2D);
    EXPECT_EQ(sub.textureParams[1].name, "_Bump");
    EXPECT_EQ(sub.textureParams[1].unit, 1); // after the one texture given before it
    EXPECT_EQ(sub.textureParams[1].dimension, kTexDimCUBE);
}

// Parses one text for several renderer codes and lists the SubPrograms that survive, in the order
// of the text.
TEST(LustrelGrammarTest, PlatformStringsAgainstRenderers)
{
    const std::string text = OnePass("Program \"vp\" { SubProgram \"opengl d3d9 \" { \"both\" } SubProgram \"gles \" "
                                     "{ \"gles\" } SubProgram { \"any\" } }");
    struct Case
    {
        int renderer;
        std::vector<std::string> kept;
    };
    // "both" names two platforms and stays if either fits. The SubProgram without a platform
    // string stays in each row, and code 4 keeps everything.
    const Case cases[] = {
        {0, {"both", "any"}}, {1, {"both", "any"}},         {8, {"gles", "any"}},
        {10, {"any"}},        {4, {"both", "gles", "any"}}, {5, {"any"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.renderer);
        Parse parse(text, c.renderer);
        ASSERT_TRUE(parse.shader);
        std::vector<std::string> kept;
        for (const auto& sub : parse.NormalPass(0, 0).programs[kParsedVertexProgram]->subPrograms)
            kept.push_back(sub->text.c_str());
        EXPECT_EQ(kept, c.kept);
    }
}

// These errors are reported but do not end the parse, so each text still gives a shader to
// inspect.
TEST(LustrelGrammarTest, ProgramBlockErrorsKeepParsing)
{
    Parse twice(OnePass("Program \"vp\" { SubProgram { \"one\" } }\nProgram \"vp\" { SubProgram { \"two\" } }"));
    ASSERT_TRUE(twice.shader);
    EXPECT_EQ(twice.Reports(), (std::vector<std::string>{"5:Shader program of type 'vp' already exists"}));
    EXPECT_EQ(twice.NormalPass(0, 0).programs[kParsedVertexProgram]->subPrograms.at(0)->text, "two");

    Parse wrongType(OnePass("Program \"VP\" { SubProgram { \"one\" } }"));
    ASSERT_TRUE(wrongType.shader);
    // Program types are matched by exact letter case: "VP" is not "vp", and the block fills no
    // slot.
    EXPECT_EQ(wrongType.Reports(), (std::vector<std::string>{"4:Shader program had errors"}));
    EXPECT_FALSE(wrongType.NormalPass(0, 0).programs[kParsedVertexProgram]);

    // Outside a pass a program has no effect: the next pass starts with empty slots.
    Parse outside("Shader \"O\" { SubShader { Program \"vp\" { SubProgram { \"lost\" } } Pass { } } }");
    ASSERT_TRUE(outside.shader);
    EXPECT_FALSE(outside.NormalPass(0, 0).programs[kParsedVertexProgram]);
}

// Compares the slots, both masks and the reports after a mix of good and bad Bind lines.
TEST(LustrelGrammarTest, ChannelBindingsAreValidated)
{
    Parse parse(OnePass("BindChannels {\n Bind \"vertex\", vertex\n Bind \"normal\", color\n"
                        " Bind \"foo\", ATTR3\n Bind \"tangent\", ATTR4\n Bind \"texcoord1\", texcoord7\n}"));
    ASSERT_TRUE(parse.shader);
    EXPECT_EQ(parse.Reports(), (std::vector<std::string>{"0:Invalid channel binding (1 to 2)"}));
    const ParserChannelBindings& channels = parse.NormalPass(0, 0).state.channels;
    EXPECT_EQ(channels.slots[kVertexTargetVertex], 0);
    EXPECT_EQ(channels.slots[kVertexTargetColor], -1);
    EXPECT_EQ(channels.slots[kVertexTargetAttrib0 + 3], -1);
    EXPECT_EQ(channels.slots[kVertexTargetAttrib0 + 4], 5);
    EXPECT_EQ(channels.slots[kVertexTargetTexCoord0 + 7], 4);
    EXPECT_EQ(channels.targetMask,
              (1u << kVertexTargetVertex) | (1u << (kVertexTargetAttrib0 + 4)) | (1u << (kVertexTargetTexCoord0 + 7)));
    // The masks must agree with the slots: sources 0, 5 and 4 are those of vertex, tangent and
    // texcoord1, and a refused binding adds a bit to neither mask.
    EXPECT_EQ(channels.sourceMask, (1u << 0) | (1u << 5) | (1u << 4));
}

// Repeated items follow different rules here: some replace, some add up, and some keep the first
// value.
TEST(LustrelGrammarTest, BodyItemsFallbacksDependenciesAndPasses)
{
    Parse parse("Shader \"B\" {\n Fallback \"VertexLit\"\n Fallback \"Diffuse\", 1\n Fallback Off\n"
                " Dependency \"Base\" = \"Hidden/Base\"\n Dependency \"Base\" = \"Hidden/Other\"\n"
                " SubShader { GrabPass { Name \"grab\" \"_First\" \"_Screen\" Tags { LightMode = Always }"
                " Tags { LightMode = Never Queue = Overlay } } UsePass \"Other/BASE\" }\n}\n");
    ASSERT_TRUE(parse.shader);
    // The last named fallback wins. Fallback Off sets its own flag and does not clear the name, so
    // readers have to look at both.
    EXPECT_EQ(parse.shader->fallback, "Diffuse");
    EXPECT_TRUE(parse.shader->fallbackOff);
    // Dependencies with the same key are both kept, in the order of the text.
    ASSERT_EQ(parse.shader->dependencies.size(), 2u);
    EXPECT_EQ(parse.shader->dependencies[1].first, "Base");
    EXPECT_EQ(parse.shader->dependencies[1].second, "Hidden/Other");
    const ParsedSubShader& subShader = *parse.shader->subShaders.at(0);
    ASSERT_EQ(subShader.passes.size(), 2u);
    ASSERT_EQ(subShader.passes[0]->kind, kParsedPassGrab);
    const ParsedGrabPass& grab = static_cast<const ParsedGrabPass&>(*subShader.passes[0]);
    EXPECT_EQ(grab.name, "GRAB");
    EXPECT_EQ(grab.textureName, "_Screen");
    // Between two Tags blocks the first value stays, so LightMode remains Always, and only the new
    // key Queue is added. Within a single block the later pair wins instead.
    EXPECT_EQ(grab.tags, (ShaderTagMap{{TagID("LightMode"), TagID("Always")}, {TagID("Queue"), TagID("Overlay")}}));
    EXPECT_EQ(subShader.passes[1]->kind, kParsedPassUse);
}

// Texts the grammar refuses, each with the line of the report. A refused text gives no ParsedShader.
TEST(LustrelGrammarTest, RefusedTextsReportTheLineOfTheOffendingToken)
{
    struct Case
    {
        const char* text;
        const char* report;
    };
    const Case cases[] = {
        {"Shader \"A\" {\n SubShader {\n }\n}", "3:Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { }\n Cull Off\n } }", "3:Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass {\n SetTexture [_A]\n Cull Off } } }", "3:Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { SetTexture [_A] {\n TexGen SphereMap } } } }",
         "2:Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass {\n\n ColorMask Off } } }", "3:Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { ZTest On } } }", "1:Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { Program \"vp\" { SubProgram {\n SetTexture [_A] 2D\n"
         " Bind \"vertex\" Vertex } } } } }",
         "3:Parse error: syntax error"},
        // A texture property without an option block leaves the scanner reading texture words.
        {"Shader \"A\" { Properties {\n _A (\"A\", 2D) = \"white\"\n _B (\"B\", Color) = (1, 1, 1, 1) } }",
         "3:Parse error: syntax error"},
        {"Shader \"A\" { SubShader { Pass { } } Properties { } }", "1:Parse error: syntax error"},
        {"Shader \"A\" { }\nShader \"B\" { }", "2:Parse error: syntax error"},
        {"Shader \"A\" {", "1:Parse error: syntax error"},
        {"Shader \"A\" { \"unterminated }", "1:Parse error: syntax error"},
        {"", "1:Parse error: syntax error"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Parse parse(c.text);
        EXPECT_FALSE(parse.shader);
        // Compares the whole list, so a refused text must give this one report and no others after
        // it.
        EXPECT_EQ(parse.Reports(), std::vector<std::string>{c.report});
    }
}

TEST(LustrelGrammarTest, AcceptedEdgeTexts)
{
    // An empty shader parses (the run-time build then finds no subshader).
    Parse empty("Shader \"A\" { }");
    ASSERT_TRUE(empty.shader);
    EXPECT_TRUE(empty.shader->subShaders.empty());
    EXPECT_TRUE(empty.shader->properties.empty());

    // After a texture property without option block, Float and Vector properties still parse.
    Parse texture("Shader \"A\" { Properties { _A (\"A\", 2D) = \"white\" _B (\"B\", Float) = 1 "
                  "_C (\"C\", Vector) = (1, 2, 3, 4) } }");
    ASSERT_TRUE(texture.shader);
    // Only the words of a later Color property clash with the scanner's texture words, so these
    // three properties get through where the Color one among the refused texts does not.
    EXPECT_EQ(texture.shader->properties.size(), 3u);

    // A "#warning" is kept and the parse goes on; an "#error" is kept as an error but the text still parses. The
    // line break that ends a directive is not counted, so both report line 2.
    Parse warned("Shader \"A\" {\n#warning take care\n#error broken here\n}");
    ASSERT_TRUE(warned.shader);
    // The list is ordered by line and then by text, not by when a report came in: "broken here"
    // sorts before "take care" although the warning stands first in the shader.
    EXPECT_EQ(warned.Reports(), (std::vector<std::string>{"2:broken here", "w2:take care"}));
    EXPECT_TRUE(warned.errors.HasErrors());
}

// The parse stack starts with room for 200 entries and doubles up to 10000: deep nesting parses until the
// limit, then the parse ends with "memory exhausted".
TEST(LustrelGrammarTest, NestingIsBoundedByTheParseStack)
{
    auto nested = [](int depth)
    {
        std::string text = "Shader \"N\" {";
        for (int i = 0; i < depth; ++i)
            text += " Category {";
        // The innermost subshader needs a pass, as the grammar refuses one without.
        text += " SubShader { Pass { } }";
        for (int i = 0; i < depth; ++i)
            text += " }";
        return text + " }";
    };
    // 500 open blocks need more than the starting 200 entries, so this parse goes through the
    // growth of the stack. At 6000 blocks the limit of 10000 is passed, since each open block
    // takes more than one entry.
    Parse deep(nested(500));
    ASSERT_TRUE(deep.shader);
    // The root default has to come through 500 levels of inherited state unchanged.
    EXPECT_EQ(deep.NormalPass(0, 0).state.cull, kCullBack);

    Parse tooDeep(nested(6000));
    EXPECT_FALSE(tooDeep.shader);
    EXPECT_EQ(tooDeep.Reports(), (std::vector<std::string>{"1:Parse error: memory exhausted"}));
    // The state stack of the open blocks was taken down: the next parse starts from the root again.
    Parse after(OnePass("Cull Front"));
    ASSERT_TRUE(after.shader);
    // A depth of 0 means that the blocks opened by a parse were also closed, with nothing left
    // over from the one that ended early.
    EXPECT_EQ(StateStackDepth(), 0);
}

// Calls the platform check directly; true means the SubProgram is dropped for that renderer code.
TEST(LustrelGrammarTest, PlatformSkipTable)
{
    EXPECT_FALSE(SubProgramPlatformSkip(0, "d3d9 opengl"));
    // The comparison is case-sensitive, so "OpenGL" does not count as "opengl".
    EXPECT_TRUE(SubProgramPlatformSkip(0, "OpenGL"));
    // For code 8 the blank after the name matters: "gles" alone is skipped, while "gles " is found
    // in the next text. Code 0 accepts "opengl" at the very end of the string, without a blank.
    EXPECT_TRUE(SubProgramPlatformSkip(8, "gles"));
    EXPECT_FALSE(SubProgramPlatformSkip(8, "gles glesdesktop "));
    EXPECT_TRUE(SubProgramPlatformSkip(10, "gles "));
    EXPECT_FALSE(SubProgramPlatformSkip(4, "anything"));
    EXPECT_TRUE(SubProgramPlatformSkip(5, ""));
    EXPECT_FALSE(SubProgramPlatformSkip(7, ""));
    // Codes such as 42 and -1 must be answered with "do not skip" rather than make the call fail.
    EXPECT_FALSE(SubProgramPlatformSkip(42, ""));
    EXPECT_FALSE(SubProgramPlatformSkip(-1, ""));
}
