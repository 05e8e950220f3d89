// The forward path on the recording device: which passes run for an object (base, additive per pixel light, the
// vertex-lit fallback), the pass flags they sort with, which draws share a batch, and property blocks.

#include "Runtime/Camera/RenderLoops/ForwardLoop.h"

#include "Runtime/Camera/RenderLoops/LightSelection.h"
#include "Runtime/Camera/RenderLoops/Tests/RenderLoopTestSupport.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Pass.h"

#include <gtest/gtest.h>

using namespace renderlooptest;

TEST(ForwardPassAllowedTest, TruthTable)
{
    struct Case
    {
        int mode;
        UInt32 mask, available;
        bool lightmapped, rgbm, vertexLit, hasAdditive, allowed;
    };
    const UInt32 soft = kLightModeOptionSoftVegetation;
    const Case cases[] = {
        // Forward subshader.
        {kLightModeAlways, 0, 0, false, false, false, false, true},
        {kLightModeForwardBase, 0, 0, true, true, false, false, true},
        {kLightModeForwardAdd, 0, 0, false, false, false, false, false},
        {kLightModeForwardAdd, 0, 0, false, false, false, true, true},
        {kLightModeVertex, 0, 0, false, false, false, true, false},
        {kLightModePrepassBase, 0, 0, false, false, false, true, false},
        {kLightModeShadowCaster, 0, 0, false, false, false, true, false},
        // Vertex-lit subshader: the lightmap state and the RGBM capability pick the pass.
        {kLightModeAlways, 0, 0, true, true, true, false, true},
        {kLightModeVertex, 0, 0, false, false, true, false, true},
        {kLightModeVertex, 0, 0, true, false, true, false, false},
        {kLightModeVertexLM, 0, 0, true, false, true, false, true},
        {kLightModeVertexLM, 0, 0, true, true, true, false, false},
        {kLightModeVertexLM, 0, 0, false, false, true, false, false},
        {kLightModeVertexLMRGBM, 0, 0, true, true, true, false, true},
        {kLightModeVertexLMRGBM, 0, 0, true, false, true, false, false},
        {kLightModeForwardBase, 0, 0, false, false, true, true, false},
        // Requirements: every bit must be available.
        {kLightModeAlways, soft, 0, false, false, false, false, false},
        {kLightModeAlways, soft, soft, false, false, false, false, true},
        {kLightModeVertex, soft, 0, false, false, true, false, false},
        {kLightModeAlways, 2, soft, false, false, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForwardPassAllowed(c.mode, c.mask, c.available, c.lightmapped, c.rgbm, c.vertexLit, c.hasAdditive),
                  c.allowed)
            << "mode " << c.mode << " mask " << c.mask << " lightmapped " << c.lightmapped << " rgbm " << c.rgbm
            << " vertex-lit " << c.vertexLit << " additive " << c.hasAdditive;
}

namespace
{
class ForwardLoopTest : public RenderLoopTest
{
};

const char* const kBase = "[1 0 0 1]";
const char* const kAdd = "[0 1 0 1]";
} // namespace

TEST_F(ForwardLoopTest, TwoPixelLightsDrawTheBaseOnceAndTheAdditivePassPerLight)
{
    m_Quality->AssignPixelLightCount(2);
    // Three point lights of falling importance: two become pixel lights, the last fades into vertex lighting.
    Light* first = NewPoint(Vector3f(0.0f, 0.0f, 4.0f), 1.0f);
    Light* second = NewPoint(Vector3f(0.0f, 0.5f, 4.0f), 0.9f);
    NewPoint(Vector3f(0.0f, 1.0f, 4.0f), 0.8f);
    MeshRenderer* quad = NewQuad(Vector3f(0.0f, 0.0f, 5.0f), MaterialWithPasses(PassOf("FORWARDBASE", "1, 0, 0, 1") +
                                                                                PassOf("FORWARDADD", "0, 1, 0, 1")));

    ForwardLoop& loop = DrawForward(Output({quad}));

    const ForwardLightsBlock& block = *loop.m_LightBlocks.At<ForwardLightsBlock>(loop.m_ObjectData[0].lightBlockOffset);
    ASSERT_EQ(block.pixelLightCount, 2);
    ASSERT_LT(block.pixelFade, 1.0f);
    EXPECT_EQ(DrawnColours(), (std::vector<std::string>{kBase, kAdd, kAdd}));
    const std::vector<Draw>& draws = m_Device->m_Draws;
    ASSERT_EQ(draws.size(), 3u);
    // The first additive draw at full strength, the last one at the block's pixel fade.
    const Light* pixel[2] = {block.GetLights()[0], block.GetLights()[1]};
    EXPECT_TRUE((pixel[0] == first && pixel[1] == second) || (pixel[0] == second && pixel[1] == first));
    EXPECT_FLOAT_EQ(draws[1].lightColor.x, pixel[0]->GetFinalColor().r);
    EXPECT_FLOAT_EQ(draws[2].lightColor.x, pixel[1]->GetFinalColor().r * block.pixelFade);

    // The two passes sort as first pass and later pass of a multi-pass object, with their light modes.
    ASSERT_EQ(loop.m_SortEntries.size(), 2u);
    EXPECT_EQ(loop.m_SortEntries[0].passFlags,
              0u | (kLightModeForwardBase << 8) | kForwardFirstPassBit | kForwardMultiPassBit);
    EXPECT_EQ(loop.m_SortEntries[1].passFlags, 1u | (kLightModeForwardAdd << 8) | kForwardMultiPassBit);

    // Without pixel lights the additive pass is not admitted at all.
    m_Quality->AssignPixelLightCount(0);
    m_Device->m_Draws.clear();
    DrawForward(Output({quad}));
    EXPECT_EQ(DrawnColours(), (std::vector<std::string>{kBase}));
    EXPECT_EQ(loop.m_SortEntries[0].passFlags, 0u | (kLightModeForwardBase << 8) | kForwardFirstPassBit);
}

TEST_F(ForwardLoopTest, APointLightWithoutRangeDrawsNoAdditivePass)
{
    Light* light = NewPoint(Vector3f(0.0f, 0.0f, 4.0f), 1.0f);
    light->SetRange(0.0f);
    MeshRenderer* quad = NewQuad(Vector3f(0.0f, 0.0f, 5.0f), MaterialWithPasses(PassOf("FORWARDBASE", "1, 0, 0, 1") +
                                                                                PassOf("FORWARDADD", "0, 1, 0, 1")));
    DrawForward(Output({quad}));
    EXPECT_EQ(DrawnColours(), (std::vector<std::string>{kBase}));
}

TEST_F(ForwardLoopTest, ThreeAdmittedPassesKeepTheMultiPassBitOnEveryEntry)
{
    MeshRenderer* quad =
        NewQuad(Vector3f(0.0f, 0.0f, 5.0f),
                MaterialWithPasses(PassOf("ALWAYS", "0, 0, 1, 1") + PassOf("FORWARDBASE", "1, 0, 0, 1") +
                                   PassOf("ALWAYS", "1, 1, 1, 1") + PassOf("VERTEX", "0, 1, 1, 1")));
    ForwardLoop& loop = DrawForward(Output({quad}));

    ASSERT_EQ(loop.m_SortEntries.size(), 3u);
    // Sorted: the first pass first, then the later passes by pass index.
    EXPECT_EQ(loop.m_SortEntries[0].passFlags, 0u | kForwardFirstPassBit | kForwardMultiPassBit);
    EXPECT_EQ(loop.m_SortEntries[1].passFlags, 1u | (kLightModeForwardBase << 8) | kForwardMultiPassBit);
    EXPECT_EQ(loop.m_SortEntries[2].passFlags, 2u | kForwardMultiPassBit);
    EXPECT_EQ(DrawnColours(), (std::vector<std::string>{"[0 0 1 1]", kBase, "[1 1 1 1]"}));
}

TEST_F(ForwardLoopTest, LODFadesWithinASixteenthShareABatch)
{
    Material* material = MaterialWithPasses(PassOf("FORWARDBASE", "1, 0, 0, 1"));
    MeshRenderer* a = NewQuad(Vector3f(-1.0f, 0.0f, 5.0f), material);
    MeshRenderer* b = NewQuad(Vector3f(1.0f, 0.0f, 5.0f), material);
    struct Case
    {
        float fadeB;
        int drawCalls; // one batched draw, or one per object
    };
    for (const Case& c : {Case{0.55f, 1}, Case{0.57f, 2}})
    {
        CameraCullOutput& output = Output({a, b});
        output.visible[0].lodFade = 0.5f;
        output.visible[1].lodFade = c.fadeB;
        m_Device->m_Draws.clear();
        m_Device->ClearCalls();
        DrawForward(output);
        // A batch of two draws through the dynamic batch; separate objects through their own buffers.
        const int batched = int(m_Device->CallsNamed("FlushDynamicBatch").size());
        EXPECT_EQ(int(m_Device->m_Draws.size()) + batched, c.drawCalls) << c.fadeB;
        EXPECT_EQ(int(m_Device->CallsNamed("SetVertexColor").size()), c.drawCalls) << c.fadeB;
    }
    // The fade reaches shaders with the keyword; a node that is not fading turns it off.
    EXPECT_TRUE(GlobalShaderKeywords().IsEnabled(ShaderKeywordIndex(EngineString("ENABLE_LOD_FADE"))));
    DrawForward(Output({a}));
    EXPECT_FALSE(GlobalShaderKeywords().IsEnabled(ShaderKeywordIndex(EngineString("ENABLE_LOD_FADE"))));
    const Vector4f& scale = m_Device->GetBuiltinParamValues().GetVector(kBuiltinVecScale);
    EXPECT_FLOAT_EQ(scale.z, kLODFade);
    EXPECT_FLOAT_EQ(scale.w, 1.0f);
}

TEST_F(ForwardLoopTest, SoftVegetationPassesNeedTheQualityLevelsSoftVegetation)
{
    MeshRenderer* quad =
        NewQuad(Vector3f(0.0f, 0.0f, 5.0f),
                MaterialWithPasses(PassOf("FORWARDBASE", "1, 0, 0, 1") +
                                   PassOf("ALWAYS", "0, 0, 1, 1", "\"REQUIREOPTIONS\"=\"SOFTVEGETATION\"")));
    m_Quality->AssignSoftVegetation(false);
    DrawForward(Output({quad}));
    EXPECT_EQ(DrawnColours(), (std::vector<std::string>{kBase}));

    m_Quality->AssignSoftVegetation(true);
    m_Device->m_Draws.clear();
    DrawForward(Output({quad}));
    EXPECT_EQ(DrawnColours(), (std::vector<std::string>{kBase, "[0 0 1 1]"}));
}

TEST_F(ForwardLoopTest, ShadersWithoutAForwardSubShaderDrawTheirVertexLitPasses)
{
    GetDeviceCaps().maxTextureUnits = 4;
    const std::string vertexLit =
        PassOf("VERTEX", "1, 1, 0, 1") + PassOf("VERTEXLM", "1, 0, 1, 1") + PassOf("VERTEXLMRGBM", "0, 1, 1, 1");
    MeshRenderer* quad = NewQuad(Vector3f(0.0f, 0.0f, 5.0f), MaterialWithPasses(vertexLit));
    struct Case
    {
        int lightmapIndex;
        bool rgbm;
        const char* colour;
    };
    const Case cases[] = {
        {-1, true, "[1 1 0 1]"},  // not lightmapped: "VERTEX"
        {254, true, "[1 1 0 1]"}, // lightmapped without a lightmap counts as not lightmapped here
        {0, false, "[1 0 1 1]"},  // lightmapped: "VERTEXLM"
        {0, true, "[0 1 1 1]"},   // lightmapped on an RGBM device: "VERTEXLMRGBM"
    };
    for (const Case& c : cases)
    {
        quad->SetLightmapIndex(c.lightmapIndex);
        GetDeviceCaps().supportsRGBMLightmapPasses = c.rgbm;
        m_Device->m_Draws.clear();
        DrawForward(Output({quad}));
        EXPECT_EQ(DrawnColours(), (std::vector<std::string>{c.colour})) << c.lightmapIndex << " " << c.rgbm;
    }

    // A shader with neither a forward nor a vertex-lit subshader draws nothing.
    MeshRenderer* prepassOnly =
        NewQuad(Vector3f(0.0f, 0.0f, 5.0f), MaterialWithPasses(PassOf("PREPASSBASE", "1, 1, 1, 1")));
    m_Device->m_Draws.clear();
    ForwardLoop& loop = DrawForward(Output({prepassOnly}));
    EXPECT_TRUE(m_Device->m_Draws.empty());
    EXPECT_TRUE(loop.m_SortEntries.empty());
}

TEST_F(ForwardLoopTest, APropertyBlockIsWrittenIntoTheMaterialAndBreaksTheBatch)
{
    Material* material = MaterialWithPasses("Pass { Tags { \"LIGHTMODE\"=\"FORWARDBASE\" } Color [_Tint] } ",
                                            "Properties { _Tint (\"Tint\", Color) = (1, 0, 0, 1) }");
    MeshRenderer* a = NewQuad(Vector3f(-1.0f, 0.0f, 5.0f), material);
    MeshRenderer* b = NewQuad(Vector3f(1.0f, 0.0f, 5.0f), material);
    MeshRenderer* c = NewQuad(Vector3f(2.0f, 0.0f, 5.0f), material);
    MaterialPropertyBlock block;
    block.AddColor(FastPropertyName("_Tint"), ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f));
    block.AddFloat(FastPropertyName("_NotUsed"), 3.0f);
    b->SetPropertyBlock(block);

    EXPECT_FALSE(ApplyPropertyBlockToMaterial(*a, *material, *material->GetShader(), 0));
    DrawForward(Output({a, b, c}));
    // a alone, b with its tint (which stays in the material), then c on its own: the block forgot the batch.
    EXPECT_EQ(DrawnColours(), (std::vector<std::string>{"[1 0 0 1]", "[0 0 1 1]", "[0 0 1 1]"}));
    EXPECT_FALSE(material->HasProperty(FastPropertyName("_NotUsed")));
}
