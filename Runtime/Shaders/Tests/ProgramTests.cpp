/*
 * Parses one-pass shader texts into Programs on a counting test device, then checks which
 * SubPrograms are kept, which one the enabled keywords choose, and what parameters and inputs a
 * kept one carries. VertexProgram is the way in: it wraps the given blocks in a shader text,
 * parses it and has Program::FromParsed build the result, which TearDown releases. Device caps and
 * enabled keywords are shared global state used at different moments: caps decide which variants
 * survive the build, so tests change them first, while keywords count when ChooseVariant is
 * called.
 */
#include "External/lustrel/Library/ShaderParseDriver.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/SubProgram.h"
#include "Runtime/Shaders/Program.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Gfx/GpuProgramTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// An OpenGL-kind device whose factory makes a counting program for every ARB text.
class ProgramTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CreateGlobalPropertySheet();
        m_Device = TAVIX_NEW(GpuProgramTestDevice, kMemRenderer)(kGfxBackendOpenGL);
        SetGfxDevice(m_Device);
        DeviceCaps& caps = GetDeviceCaps();
        // Fixed limits make the outcome independent of the machine. Tests lower one of them before
        // building the program it should affect.
        caps.supportsVertexPrograms = true;
        caps.supportsFragmentPrograms = true;
        caps.maxTextureImageUnits = 8;
    }
    void TearDown() override
    {
        // The programs are released while the device that made their GPU programs still exists.
        for (Program* program : m_Programs)
            program->Release();
        DestroyGfxDevice();
        // Tests lower the global caps, and the change would otherwise carry over into whichever
        // test runs next.
        GetDeviceCaps() = m_SavedCaps;
        CleanupLustrelGlobals();
    }

    // The vertex program of a one-pass shader whose Program block holds the given SubPrograms.
    Program& VertexProgram(const std::string& subPrograms)
    {
        const std::string text = "Shader \"P\" { SubShader { Pass { Program \"vp\" { " + subPrograms + " } } } }";
        ShaderErrors errors;
        ParsedShaderPtr parsed = ShaderParseDriver(text.data(), text.size(), 0, errors);
        if (!parsed)
            ADD_FAILURE() << text << "\n"
                          << errors.GetErrors().begin()->message.c_str() << " line "
                          << errors.GetErrors().begin()->line;
        // The cast holds because the text above contains exactly one SubShader with one ordinary
        // Pass.
        const auto& pass = static_cast<const ParsedNormalPass&>(*parsed->subShaders.at(0)->passes.at(0));
        m_Programs.push_back(Program::FromParsed(*pass.programs[kParsedVertexProgram], errors));
        m_Errors.push_back(errors);
        // The vector stores pointers, so this reference stays good when later calls add more
        // programs.
        return *m_Programs.back();
    }

    static std::string Variant(const std::string& keywords, const std::string& body = "")
    {
        // Keywords are passed with their quotes: "KW_A" "KW_B" names two, and an empty string
        // gives a variant that needs none. The body follows the program text, where bindings and
        // parameters belong.
        return "SubProgram { Keywords { " + keywords + " } \"!!ARBvp1.0 variant\" " + body + " }";
    }

    // Turns a chosen variant into its position in the text, so that tests can state the expected
    // choice as a number. A variant the program does not hold gives -1.
    static int IndexOf(Program& program, SubProgram* variant)
    {
        for (int i = 0; i < program.GetVariantCount(); ++i)
            if (program.GetVariant(i) == variant)
                return i;
        return -1;
    }

    // Not owned here: DestroyGfxDevice ends its life, and the tests only read its counter.
    GpuProgramTestDevice* m_Device = nullptr;
    std::vector<Program*> m_Programs;
    std::vector<ShaderErrors> m_Errors;
    // Initialized when the fixture is constructed, before SetUp runs, so it holds the caps as they
    // were before any change.
    const DeviceCaps m_SavedCaps = GetDeviceCaps();
};
} // namespace

TEST_F(ProgramTest, TheBestScoringVariantWinsAndTiesKeepTheEarlier)
{
    // chosen is an index into variants, which are given as keyword lists in the order they appear
    // in the text.
    struct Case
    {
        std::vector<const char*> enabled;
        std::vector<std::string> variants;
        int chosen;
    };
    // With KW_A on, the variant that asks for it beats the plain one, and with nothing on the
    // plain one wins. With both on, KW_A and KW_B match one keyword each and the earlier stays.
    // With only KW_B on, the first two need the missing KW_A, which leaves index 2.
    const Case cases[] = {
        {{"KW_A"}, {"", "\"KW_A\""}, 1},
        {{}, {"", "\"KW_A\""}, 0},
        {{"KW_A", "KW_B"}, {"\"KW_A\"", "\"KW_B\""}, 0},
        {{"KW_B"}, {"\"KW_A\"", "\"KW_A\" \"KW_B\"", "\"KW_B\""}, 2},
        // A variant needing a keyword that is off loses against any that needs none.
        {{"KW_A", "KW_B"}, {"\"KW_A\" \"KW_C\"", ""}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.variants));
        // Keywords are global and outlast a case: KW_A left on from the first would make the
        // second choose 1 and not 0.
        GlobalShaderKeywords() = ShaderKeywordMask();
        std::string blocks;
        for (const std::string& keywords : c.variants)
            blocks += Variant(keywords);
        Program& program = VertexProgram(blocks);
        ASSERT_EQ(program.GetVariantCount(), int(c.variants.size()));
        for (const char* keyword : c.enabled)
            EnableShaderKeyword(keyword);
        EXPECT_EQ(IndexOf(program, program.ChooseVariant()), c.chosen);
    }
}

TEST_F(ProgramTest, TheChoiceFollowsTheKeywordsInForce)
{
    Program& program = VertexProgram(Variant("") + Variant("\"SHADOWS_SCREEN\""));
    EXPECT_EQ(IndexOf(program, program.ChooseVariant()), 0);
    EnableShaderKeyword("SHADOWS_SCREEN");
    EXPECT_EQ(IndexOf(program, program.ChooseVariant()), 1);
    // Asked again with no keyword changed, the answer must be the same; the next two lines then
    // show that it isn't held on to once a keyword goes off.
    EXPECT_EQ(IndexOf(program, program.ChooseVariant()), 1);
    DisableShaderKeyword("SHADOWS_SCREEN");
    EXPECT_EQ(IndexOf(program, program.ChooseVariant()), 0);

    // The answer changes only after MergeChannelBindings has run. SHADOWS_SCREEN is off by then,
    // so it tells that a variant asks for the keyword and not that such a variant is in use.
    EXPECT_FALSE(program.UsesShadows());
    VertexChannelBindings channels;
    program.MergeChannelBindings(channels);
    EXPECT_TRUE(program.UsesShadows());

    Program& empty = VertexProgram("");
    // Asked twice, so that the repeated call is also seen to answer null when there is nothing to
    // choose from.
    EXPECT_EQ(empty.ChooseVariant(), nullptr);
    EXPECT_EQ(empty.ChooseVariant(), nullptr);
    EXPECT_FALSE(empty.IsValid()); // nothing was offered
}

TEST_F(ProgramTest, VariantsTheDeviceCannotRunAreSkippedOrFailTheProgram)
{
    // A text for another device is skipped without failing the program.
    Program& otherDevice = VertexProgram("SubProgram { \"vs_2_0 other\" } " + Variant(""));
    EXPECT_TRUE(otherDevice.IsValid());
    EXPECT_EQ(otherDevice.GetVariantCount(), 1);

    // A program the device made but cannot run fails it, and is deleted at once.
    GetDeviceCaps().supportsFragmentPrograms = false;
    // One variant that can't run makes the whole program invalid, although the plain one before it
    // is kept and counted.
    Program& unsupported = VertexProgram(Variant("") + "SubProgram { \"!!ARBfp1.0 fragment\" }");
    EXPECT_FALSE(unsupported.IsValid());
    EXPECT_EQ(unsupported.GetVariantCount(), 1);
    // Only the refused program is gone; the one kept beside it still lives, or the count would be
    // 2.
    EXPECT_EQ(m_Device->destroyedPrograms, 1);

    // So does one with more textures than the device has units.
    GetDeviceCaps().maxTextureImageUnits = 1;
    // Two textures against one unit. This is the block's only variant, so none is left, unlike in
    // the case above.
    Program& tooManyTextures = VertexProgram(Variant("", "SetTexture 0 [_A] 2D SetTexture 1 [_B] 2D"));
    EXPECT_FALSE(tooManyTextures.IsValid());
    EXPECT_EQ(tooManyTextures.GetVariantCount(), 0);
}

TEST_F(ProgramTest, ParametersAndInputsOfAVariant)
{
    // Covers one of each kind of item: inputs, a loose vector and matrix, vectors in two constant
    // buffers, and a texture.
    Program& program = VertexProgram(Variant("", "Bind \"vertex\" Vertex Bind \"normal\" Normal "
                                                 "Vector 0 [_Color] Matrix 1 [_Rotation] 3 "
                                                 "ConstBuffer \"First\" 32 Vector 5 [_InFirst] "
                                                 "ConstBuffer \"Second\" 32 Vector 6 [_InSecond] "
                                                 "SetTexture 0 [_MainTex] 2D"));
    ASSERT_EQ(program.GetVariantCount(), 1);
    SubProgram& variant = *program.GetVariant(0);
    // The factory filled no inputs, so the text's Bind items hold.
    EXPECT_EQ(variant.channels.slots[kVertexTargetVertex], 0);
    // Slots are indexed by the program's input and hold the number of the mesh channel that feeds
    // it: 0 for the position, 1 for the normal.
    EXPECT_EQ(variant.channels.slots[kVertexTargetNormal], 1);
    GpuProgramParamList& list = *variant.paramListForFogMode[0];
    std::vector<std::string> names;
    for (const GpuProgramValueParam& param : list.GetValueParams())
        names.push_back(param.name.GetName());
    // Sorting takes the order of the parameter list out of the check, so the expected names must
    // be written in sorted order.
    std::sort(names.begin(), names.end());
    // Only the first constant buffer's parameters are bound by name.
    EXPECT_EQ(names, (std::vector<std::string>{"_Color", "_InFirst", "_Rotation"}));
    ASSERT_NE(list.FindMatrixParam(FastPropertyName("_Rotation")), nullptr);
    // The 3 after [_Rotation] in the text is the number of rows.
    EXPECT_EQ(list.FindMatrixParam(FastPropertyName("_Rotation"))->rows, 3);
    // Textures have a list of their own, which is why _MainTex is missing from the names above.
    ASSERT_EQ(list.GetTextureParams().size(), 1u);
    EXPECT_EQ(list.GetTextureParams()[0].name, FastPropertyName("_MainTex"));
}

TEST_F(ProgramTest, FragmentProgramTexturesAskForTheInputsTheirTextureGenerationReads)
{
    // _Plain gets no entry in the sheet below, so it stands for a texture without any texture
    // generation.
    Program& program = VertexProgram(Variant("", "SetTexture 0 [_Plain] 2D SetTexture 1 [_Sphere] 2D "
                                                 "SetTexture 2 [_Object] 2D"));
    RuntimePropertySheet* sheet = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    sheet->AddTexEnv(FastPropertyName("_Sphere"), TAVIX_NEW(TexEnv, kMemDefault)("", "", kTexGenSphereMap, kTexDim2D));
    sheet->AddTexEnv(FastPropertyName("_Object"), TAVIX_NEW(TexEnv, kMemDefault)("", "", kTexGenObject, kTexDim2D));
    VertexChannelBindings bindings;
    BindChannelsForProgramTextures(bindings, program, sheet);
    EXPECT_EQ(bindings.slots[kVertexTargetTexCoord0], 3); // no texture generation: its coordinates
    EXPECT_EQ(bindings.slots[kVertexTargetNormal], 1);    // sphere map: the normal
    // -1 marks an input that nothing asked for. The sphere map on unit 1 reads the normal, so its
    // texture coordinates stay unbound.
    EXPECT_EQ(bindings.slots[kVertexTargetTexCoord0 + 1], -1);
    EXPECT_EQ(bindings.slots[kVertexTargetTexCoord0 + 2], -1); // object linear reads the position
    sheet->Release();
}
