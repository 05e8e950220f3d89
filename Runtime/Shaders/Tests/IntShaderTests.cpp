/*
 * Tests what becomes of shader text once it is built: which subshader serves each render path, how
 * limits and tags steer that, how passes are shared through fallbacks and UsePass, and what is
 * dropped when the device cannot run it. The later tests follow a pass to the device calls it
 * makes and the vertex inputs it asks for. Shaders are built with ShaderFromText, and the results
 * are read from the shader, its error list or the captured log. A shader that another one names
 * must be built first and stay in scope while it is used. Since the device's capabilities are
 * shared state, the fixture puts them back after each test.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderGlobalsFixture.h"
#include "Testing/LogCapture.h"
#include "Testing/Shaders/ShaderFromText.h"

#include <string>
#include <vector>

namespace
{
class IntShaderTest : public ShaderGlobalsTest
{
protected:
    // Tests change the device's capabilities; the next test starts from the same ones.
    void TearDown() override
    {
        GetDeviceCaps() = m_SavedCaps;
        ShaderGlobalsTest::TearDown();
    }

    // The result has one entry per render path in enum order, holding the index of the chosen
    // subshader or -1 where the path has none.
    static std::vector<int> Chosen(const IntShader& shader)
    {
        std::vector<int> chosen;
        for (int path = 0; path < kRenderPathCount; ++path)
            chosen.push_back(shader.GetChosen(ShaderRenderPath(path)));
        return chosen;
    }

    // The names of the device calls recorded since the last clear.
    std::vector<std::string> CallNames() const
    {
        // Each recorded call is cut at its first parenthesis, which drops the arguments. A call
        // without one is kept whole, because find then returns npos and substr takes everything.
        std::vector<std::string> names;
        for (const std::string& call : m_Device->Calls())
            names.push_back(call.substr(0, call.find('(')));
        return names;
    }

    // The copy is made while the fixture object is constructed, before SetUp and the test body
    // run, so it holds the values from before the test's own changes.
    const DeviceCaps m_SavedCaps = GetDeviceCaps();
};

const char* const kForwardBase = "Pass { Tags { LightMode = ForwardBase } }";
const char* const kLit = "Pass { Lighting On }";
} // namespace

TEST_F(IntShaderTest, SubShadersAreChosenPerRenderPath)
{
    struct Case
    {
        std::string subShaders;
        std::vector<int> chosen; // vertex lit, vertex lit with lightmaps, forward, prepass
    };
    const Case cases[] = {
        // The forward path takes the first; vertex lit finds only the second.
        {std::string("SubShader { ") + kForwardBase + " } SubShader { " + kLit + " }", {1, -1, 0, -1}},
        // The forward subshader comes after one already chosen for vertex lit: the forward path gets none.
        {std::string("SubShader { ") + kLit + " } SubShader { " + kForwardBase + " }", {0, -1, -1, -1}},
        // A pass without a light mode and without lighting serves vertex lit and forward.
        {"SubShader { Pass { } }", {0, -1, 0, -1}},
        // The lightmap path keeps its own choice; shadow passes serve no path.
        {"SubShader { Pass { Tags { LightMode = Vertex } } } SubShader { Pass { Tags { LightMode = VertexLM } } }",
         {0, 1, -1, -1}},
        {"SubShader { Pass { Tags { LightMode = ShadowCaster } } } SubShader { Pass { Tags { LightMode = "
         "PrepassBase } } Pass { Tags { LightMode = PrepassFinal } } }",
         {-1, -1, -1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.subShaders);
        ShaderFromText built("Shader \"Choice\" { " + c.subShaders + " }");
        // The check must stop the test, as the next line dereferences the shader.
        ASSERT_TRUE(built.shader);
        EXPECT_EQ(Chosen(*built.shader), c.chosen);
    }
}

TEST_F(IntShaderTest, LevelOfDetailSkipsSubShadersAboveTheLimit)
{
    ShaderFromText built("Shader \"Lod\" { SubShader { LOD 300 Pass { } } SubShader { LOD 100 Pass { } } }");
    ASSERT_TRUE(built.shader);
    EXPECT_EQ(Chosen(*built.shader), (std::vector<int>{0, -1, 0, -1}));
    // A limit of 200 rules out LOD 300 but admits LOD 100, so both served paths move from
    // subshader 0 to 1. The new choice shows without a call to ChooseSubShaders.
    built.shader->SetMaximumLOD(200);
    EXPECT_EQ(Chosen(*built.shader), (std::vector<int>{1, -1, 1, -1}));
    // Back to the global limit, which a lower value then governs.
    built.shader->SetMaximumLOD(-1);
    // Assigning the global limit does not go through this shader, so the choice is made again
    // explicitly. 50 is below both 300 and 100, which leaves no subshader for any path.
    GlobalMaximumShaderLOD() = 50;
    built.shader->ChooseSubShaders();
    EXPECT_EQ(Chosen(*built.shader), (std::vector<int>{-1, -1, -1, -1}));
}

TEST_F(IntShaderTest, RenderQueueAndProjectorFlagComeFromTheFirstSubShader)
{
    struct Case
    {
        const char* tags;
        int queue;
        bool ignoreProjector;
        const char* logged;
    };
    // An offset is added to the named queue, so Transparent+1 is 3000 + 1 = 3001. An unknown name
    // is logged and leaves 2000, the same as having no Queue tag.
    const Case cases[] = {
        {"", 2000, false, nullptr},
        {"Tags { Queue = Transparent }", 3000, false, nullptr},
        {"Tags { \"Queue\" = \"Transparent+1\" \"IgnoreProjector\" = \"True\" }", 3001, true, nullptr},
        {"Tags { Queue = Glass }", 2000, false, "Undefined Queue: 'Glass'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tags);
        // The capture has to exist before the shader is built, because the queue message is logged
        // during the build.
        LogCapture log;
        // The second subshader asks for a different queue, so a result taken from it instead of
        // the first would show.
        ShaderFromText built(std::string("Shader \"Q\" { SubShader { ") + c.tags +
                             " Pass { } } SubShader { Tags { Queue = Overlay } Pass { } } }");
        ASSERT_TRUE(built.shader);
        EXPECT_EQ(built.shader->GetRenderQueue(), c.queue);
        EXPECT_EQ(built.shader->GetIgnoreProjector(), c.ignoreProjector);
        if (c.logged != nullptr)
            EXPECT_TRUE(log.Holds(c.logged, "Runtime/Shaders/IntShader")) << log.Text();
        else
            EXPECT_EQ(log.Entries(), 0u) << log.Text();
    }
}

TEST_F(IntShaderTest, LightModesFromTags)
{
    LogCapture log;
    ShaderFromText built("Shader \"L\" { SubShader {"
                         " Pass { Tags { LightMode = forwardbase RequireOptions = SoftVegetation } }"
                         " Pass { Tags { LightMode = Forward } } Pass { Lighting On } Pass { } } }");
    ASSERT_TRUE(built.shader);
    const EngineVector<Pass*>& passes = built.shader->GetSubShaders()[0]->GetPasses();
    // The light mode sits in the upper 16 bits and the option flags in the lower ones. The tag is
    // written in lower case and still matches.
    EXPECT_EQ(passes[0]->GetLightModeWord(), (kLightModeForwardBase << 16) | kLightModeOptionSoftVegetation);
    // Forward is not a known mode name, so it is logged and the pass is treated as if it were
    // Always.
    EXPECT_EQ(passes[1]->GetLightModeWord(), kLightModeAlways << 16);
    EXPECT_TRUE(log.Holds("Invalid lightMode: Forward", "Runtime/Shaders/Pass")) << log.Text();
    // With no LightMode tag the pass's lighting decides: Lighting On gives the vertex mode, and
    // without it the pass is Always.
    EXPECT_EQ(passes[2]->GetLightModeWord(), kLightModeVertex << 16);
    EXPECT_EQ(passes[3]->GetLightModeWord(), kLightModeAlways << 16);
}

TEST_F(IntShaderTest, FallbacksChainAndShareTheirPasses)
{
    // The chain is built from its end, because a fallback is looked up by name while the shader
    // that names it is being built.
    ShaderFromText last("Shader \"Chain/C\" { SubShader { Pass { Name \"C\" } } }");
    ShaderFromText middle("Shader \"Chain/B\" { SubShader { Pass { } } Fallback \"Chain/C\" }");
    ShaderFromText first("Shader \"Chain/A\" { SubShader { Pass { } } Fallback \"Chain/B\" }");
    ASSERT_TRUE(first.shader);
    // One subshader of its own, one from Chain/B and one from Chain/C make three, in that order.
    ASSERT_EQ(first.shader->GetSubShaders().size(), 3u);
    // The fallback's own list already holds its fallback's copies.
    Pass* shared = last.shader->GetSubShaders()[0]->GetPasses()[0];
    EXPECT_EQ(first.shader->GetSubShaders()[2]->GetPasses()[0], shared);
    // The pass is shared, not copied, and has one reference for each of the three shaders whose
    // lists hold it.
    EXPECT_EQ(shared->GetRefCount(), 3);
    // Only the direct fallback is recorded as a reference; Chain/C is reached through Chain/B and
    // is not listed.
    EXPECT_EQ(first.shader->GetReferencedShaders(), (EngineVector<SInt32>{middle.instanceID}));
    EXPECT_TRUE(first.errors.GetErrors().empty());
}

TEST_F(IntShaderTest, FallbackToItselfOrToAMissingShader)
{
    ShaderFromText self("Shader \"Self\" { SubShader { Pass { } } Fallback \"Self\" }");
    ASSERT_TRUE(self.shader);
    // Naming itself as fallback does not stop the build: the fallback name is cleared and the
    // problem is reported as a warning.
    EXPECT_TRUE(self.shader->GetFallbackName().empty());
    ASSERT_EQ(self.errors.GetErrors().size(), 1u);
    EXPECT_EQ(self.errors.GetErrors().begin()->message, "can't fallback to the same shader name 'Self'");
    EXPECT_TRUE(self.errors.GetErrors().begin()->warning);

    LogCapture log;
    ShaderFromText missing("Shader \"Lonely\" { SubShader { Pass { } } Fallback \"Nowhere\" "
                           "Dependency \"Base\" = \"Absent\" }");
    ASSERT_TRUE(missing.shader);
    // A fallback or dependency that cannot be found is logged, and the shader is still built with
    // just its own subshader.
    EXPECT_EQ(missing.shader->GetSubShaders().size(), 1u);
    EXPECT_NE(log.Text().find("Shader 'Lonely': fallback shader 'Nowhere' not found"), std::string::npos);
    EXPECT_NE(log.Text().find("Shader 'Lonely': dependency 'Base' shader 'Absent' not found"), std::string::npos);
}

TEST_F(IntShaderTest, UsePassBorrowsPassesByUpperCaseName)
{
    // Two passes end up with the same name, since "base" is matched as BASE. UsePass borrows both
    // of them, so one own pass plus two borrowed ones gives the 3 expected for Other/BASE.
    ShaderFromText other("Shader \"Other\" { SubShader { Pass { Name \"base\" } Pass { Name \"BASE\" Cull Off } "
                         "Pass { Name \"ADD\" } } }");
    ASSERT_TRUE(other.shader);
    struct Case
    {
        std::string path;
        size_t subShaders; // a dropped subshader leaves only the second one
        size_t passes;     // of the first subshader left
        bool separationError;
    };
    // A shader part longer than a name may be is refused like a path without one.
    const std::string longPath = std::string(256, 'x') + "/BASE";
    // The pass part of a path is compared as written, so Other/Base finds nothing even though pass
    // names match in upper case. A UsePass that borrows nothing drops its whole subshader, leaving
    // the second one with its single pass. An unknown shader or pass adds no error; only a path
    // that cannot be split does.
    const Case cases[] = {
        {"Other/BASE", 2, 3, false}, {"Other/Base", 1, 1, false}, {"Unknown/BASE", 1, 1, false},
        {"BASE", 1, 1, true},        {"/BASE", 1, 1, true},       {longPath, 1, 1, true},
    };
    for (const Case& c : cases)
    {
        // The trace is shortened because one of the paths is more than 256 characters long.
        SCOPED_TRACE(c.path.substr(0, 20));
        ShaderFromText user("Shader \"User\" { SubShader { Pass { } UsePass \"" + c.path +
                            "\" } SubShader { Pass { } } }");
        ASSERT_TRUE(user.shader);
        const auto& subShaders = user.shader->GetSubShaders();
        // The count is checked with a stopping assertion before the first subshader is read.
        ASSERT_EQ(subShaders.size(), c.subShaders);
        EXPECT_EQ(subShaders[0]->GetPasses().size(), c.passes);
        if (c.separationError)
        {
            ASSERT_EQ(user.errors.GetErrors().size(), 1u);
            EXPECT_EQ(user.errors.GetErrors().begin()->message.c_str(),
                      "UsePass: unable to separate shader/passname part in '" + c.path + "'");
            EXPECT_EQ(user.errors.GetErrors().begin()->line, -1);
        }
        else
            EXPECT_TRUE(user.errors.GetErrors().empty());
    }
    // Both BASE passes are shared: the borrowing shader holds them, and releasing it leaves them to their owner.
    Pass* base = other.shader->GetSubShaders()[0]->GetPasses()[1];
    {
        ShaderFromText user("Shader \"User2\" { SubShader { UsePass \"Other/BASE\" } }");
        ASSERT_TRUE(user.shader);
        // This user has no pass of its own, so the borrowed passes keep indices 0 and 1 and the
        // second BASE pass is found at 1 again.
        EXPECT_EQ(user.shader->GetSubShaders()[0]->GetPasses()[1], base);
        EXPECT_EQ(base->GetRefCount(), 2);
        EXPECT_EQ(user.shader->GetReferencedShaders(), (EngineVector<SInt32>{other.instanceID}));
    }
    // The inner scope has ended and released the borrowing shader, so the count falls from 2 back
    // to the owner's single reference.
    EXPECT_EQ(base->GetRefCount(), 1);
}

TEST_F(IntShaderTest, SubShadersTheDeviceCannotRunAreDropped)
{
    // Support is judged while a shader is built, so each change to these shared capabilities comes
    // before the shaders it should affect.
    DeviceCaps& caps = GetDeviceCaps();
    caps.supportsBlendSquare = false;
    caps.supportsSeparateBlend = true;
    caps.supportsBlendSubtractMinMax = false;

    // With a fixed-function pipeline an unsupported pass fails its subshader, unless it is an RGBM lightmap pass.
    ShaderFromText squared("Shader \"Sq\" { SubShader { Pass { Blend SrcColor Zero } } "
                           "SubShader { Pass { Tags { LightMode = VertexLMRGBM } Blend One DstColor } Pass { } } "
                           "SubShader { Pass { BlendOp Max } } }");
    ASSERT_TRUE(squared.shader);
    // The first subshader multiplies the source by itself and the third needs the max operation,
    // so both fail. In the second, One DstColor also needs squared blending, but as an RGBM
    // lightmap pass it is removed alone and the plain pass beside it survives.
    ASSERT_EQ(squared.shader->GetSubShaders().size(), 1u);
    const SubShader& kept = *squared.shader->GetSubShaders()[0];
    EXPECT_EQ(kept.GetPasses().size(), 1u);
    EXPECT_EQ(kept.GetPassCount(), 1);

    // Without a fixed-function pipeline a pass needs both programs; shadow passes stay for the shadow code.
    caps.hasFixedFunctionPipeline = false;
    ShaderFromText shadowOnly("Shader \"Sh\" { SubShader { Pass { } Pass { Tags { LightMode = ShadowCaster } } } }");
    ASSERT_TRUE(shadowOnly.shader);
    const SubShader& shadow = *shadowOnly.shader->GetSubShaders()[0];
    // No pass here has programs, so the plain one is removed and only the shadow caster remains.
    EXPECT_TRUE(shadow.IsShadowOnly());
    EXPECT_EQ(shadow.GetPasses().size(), 1u);
    // GetPassCount leaves shadow passes out, so it is 0 here while the pass list still holds one.
    EXPECT_EQ(shadow.GetPassCount(), 0);

    ShaderFromText none("Shader \"None\" { SubShader { Pass { } } }");
    // With no subshader left there is no shader at all, and the single error carries -1 in place
    // of a line number.
    EXPECT_FALSE(none.shader);
    ASSERT_EQ(none.errors.GetErrors().size(), 1u);
    EXPECT_EQ(none.errors.GetErrors().begin()->message, "No subshaders can run on this graphics card");
    EXPECT_EQ(none.errors.GetErrors().begin()->line, -1);

    // Fallback Off does not rescue the shader; it only suppresses the error about having no
    // subshader to run.
    ShaderFromText silent("Shader \"Silent\" { SubShader { Pass { } } Fallback Off }");
    EXPECT_FALSE(silent.shader);
    EXPECT_TRUE(silent.errors.GetErrors().empty());
}

TEST_F(IntShaderTest, ApplyingAFixedFunctionPassSetsTheDeviceUpInOrder)
{
    ShaderFromText built("Shader \"Apply\" { SubShader { Pass { Lighting On Fog { Mode Linear } "
                         "Blend SrcAlpha OneMinusSrcAlpha SetTexture [_MainTex] { combine texture * primary } } "
                         "Pass { Fog { Mode Off } } } }");
    ASSERT_TRUE(built.shader);
    Pass& lit = *built.shader->GetSubShaders()[0]->GetPasses()[0];
    // Calls recorded up to this point are cleared so that the list holds only what Apply does.
    m_Device->ClearCalls();
    const VertexChannelBindings* channels = lit.Apply(built.shader->GetPropertySheet());
    // Apply hands back a pointer to the pass's own bindings, not a copy, so it is only good as
    // long as the pass is.
    EXPECT_EQ(channels, &lit.GetChannels());
    EXPECT_EQ(CallNames(), (std::vector<std::string>{"SetFogParams", "BindGpuPrograms", "SetFixedLighting",
                                                     "SetFixedMaterial", "SetVertexColor", "ApplyBlendState",
                                                     "ApplyDepthState", "ApplyRasterState", "ApplyCombiners"}));

    Pass& unlit = *built.shader->GetSubShaders()[0]->GetPasses()[1];
    m_Device->ClearCalls();
    // A null property sheet is accepted here.
    unlit.Apply(nullptr);
    // Fog turned off is an explicit DisableFog call, and SetFixedMaterial is skipped because the
    // pass is unlit. The other states are still set, even those the pass does not mention, so they
    // do not carry over from the pass applied before.
    EXPECT_EQ(CallNames(),
              (std::vector<std::string>{"DisableFog", "BindGpuPrograms", "SetFixedLighting", "SetVertexColor",
                                        "ApplyBlendState", "ApplyDepthState", "ApplyRasterState", "ApplyCombiners"}));
}

TEST_F(IntShaderTest, PassesWithoutBindChannelsGetTheInputsTheyRead)
{
    // The cube reflection is declared on the _Reflect property and not in the pass, so the stage
    // using that texture has to take its coordinate generation from there.
    ShaderFromText built("Shader \"Inputs\" { Properties { _Reflect (\"R\", Cube) = \"\" { TexGen CubeReflect } } "
                         "SubShader { Pass { Lighting On ColorMaterial AmbientAndDiffuse SetTexture [_MainTex] "
                         "SetTexture [_Reflect] SetTexture [_Detail] } "
                         "Pass { BindChannels { Bind \"vertex\", vertex Bind \"texcoord\", texcoord } "
                         "SetTexture [_A] SetTexture [_B] } } }");
    ASSERT_TRUE(built.shader);
    const SubShader& subShader = *built.shader->GetSubShaders()[0];
    const VertexChannelBindings& first = subShader.GetPasses()[0]->GetChannels();
    // A slot gives the input channel that a vertex target reads, or -1 for none. Lighting asks for
    // the normal and ColorMaterial for the colour, while texture stages 0 and 2 both read channel
    // 3.
    EXPECT_EQ(first.slots[kVertexTargetVertex], 0);
    EXPECT_EQ(first.slots[kVertexTargetNormal], 1);
    EXPECT_EQ(first.slots[kVertexTargetColor], 2);
    EXPECT_EQ(first.slots[kVertexTargetTexCoord0], 3);
    EXPECT_EQ(first.slots[kVertexTargetTexCoord0 + 1], -1); // cube reflection reads the normal
    EXPECT_EQ(first.slots[kVertexTargetTexCoord0 + 2], 3);

    // The generic texture coordinate becomes one per stage.
    const VertexChannelBindings& second = subShader.GetPasses()[1]->GetChannels();
    // The generic target is cleared once it has been spread over the two SetTexture stages, which
    // both take its channel 3.
    EXPECT_EQ(second.slots[kVertexTargetTexCoord], -1);
    EXPECT_EQ(second.slots[kVertexTargetTexCoord0], 3);
    EXPECT_EQ(second.slots[kVertexTargetTexCoord0 + 1], 3);
    EXPECT_EQ(second.slots[kVertexTargetVertex], 0);

    // The subshader's summary is the union.
    EXPECT_EQ(subShader.GetChannels().targetMask, first.targetMask | second.targetMask);
}
