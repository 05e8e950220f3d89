// The shader asset: its stored form, parsing on load, the error shader, the lookups the parser makes through the
// name map (Fallback, UsePass) including chains that come back to the shader being parsed, level of detail and
// what the materials built on a shader are told.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderHooks.h"
#include "Testing/Gfx/GpuProgramTestDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// What the material hooks were told, in order.
std::vector<std::string> s_MaterialCalls;
int s_DeletedWhileReleasing = 0;

class ShaderAssetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_ScriptMapper});
        SetGfxDevice(TAVIX_NEW(GpuProgramTestDevice, kMemRenderer)(kGfxBackendOpenGL));
        m_Mapper.Make(kScriptMapperSlot);
        s_MaterialCalls.clear();
        SetShaderMaterialHooks(nullptr);
    }
    void TearDown() override
    {
        SetShaderMaterialHooks(nullptr);
        m_Mapper.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        DestroyGfxDevice();
        ResetClassRegistry();
    }

    static Shader* NewShader()
    {
        return static_cast<Shader*>(
            Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    }

    // A shader as the loader leaves it before its awake call: read from the stored form of a shader holding the
    // text, its parse dropped.
    static Shader* ReadShader(const std::string& text)
    {
        Shader* source = NewShader();
        source->AssignScript(EngineString(text.data(), text.size()));
        dynamic_array<UInt8> bytes(kMemTempAlloc);
        WriteObjectToBuffer(*source, bytes);
        DestroyObjectInstance(source);
        Shader* shader = NewShader();
        ReadObjectFromBuffer(*shader, bytes);
        return shader;
    }

    // Enters the shader in the name map under the name, as the stored map would list it.
    void MapShader(const Shader& shader, const char* name)
    {
        m_Mapper->GetMap().m_ObjectToName[PPtr<Shader>(&shader)] = name;
        m_Mapper->RebuildNameIndex();
    }

    ScopedManager<ScriptMapper> m_Mapper;
};

const char* const kBaseText = "Shader \"Test/Base\" { SubShader { Tags { \"Queue\" = \"Transparent\" }"
                              " Pass { Name \"BASE\" Color (1, 0, 0, 1) } } }";
const char* const kD3D9OnlyText = "Shader \"Test/D3D9Only\" { SubShader { Pass {"
                                  " Program \"vp\" { SubProgram \"d3d9 \" { \"vs_2_0\" } } } } }";
} // namespace

TEST_F(ShaderAssetTest, LoadsFromItsStoredTextAssetFormAndParsesOnAwake)
{
    Shader* source = NewShader();
    source->SetName("stored asset name");
    source->AssignScript(kBaseText);
    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    EXPECT_EQ(tree.m_Type, "Shader");
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Script", "m_PathName"}));

    Shader* shader = ReadShader(kBaseText);
    EXPECT_TRUE(shader->NeedsParse());
    EXPECT_EQ(shader->GetParseResult(), nullptr);
    shader->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_FALSE(shader->NeedsParse());
    ASSERT_TRUE(shader->IsSupported());
    EXPECT_EQ(shader->GetParseResult()->GetRenderQueue(), 3000);
    // The declared name, not the stored one.
    EXPECT_STREQ(shader->GetName(), "Test/Base");
    EXPECT_EQ(shader->GetScript(), kBaseText);
}

TEST_F(ShaderAssetTest, AShaderNoSubShaderOfWhichRunsUsesTheErrorShader)
{
    LogCapture log;
    Shader* shader = NewShader();
    EXPECT_FALSE(shader->SetScript(kD3D9OnlyText));
    EXPECT_NE(log.Text().find("Unsupported: Test/D3D9Only\n"), std::string::npos) << log.Text();
    EXPECT_EQ(shader->GetParseResult(), Shader::GetErrorShader());
    EXPECT_STREQ(shader->GetName(), "Test/D3D9Only");

    // On this device the error shader is left with its fixed-function subshader, drawing in the constant colour.
    ASSERT_EQ(Shader::GetErrorShader()->GetSubShaders().size(), 1u);
    EXPECT_FALSE(shader->IsGrabPass(0, 0));
    EXPECT_EQ(shader->ApplyPass(5, 0, nullptr), nullptr);
}

TEST_F(ShaderAssetTest, ParseErrorsReachTheLogOnceWithTheirLine)
{
    LogCapture log;
    Shader* shader = NewShader();
    EXPECT_FALSE(shader->SetScript("Shader \"Test/Broken\" {\n SubShader {\n Pass { Bogus } } }"));
    const std::string text = log.Text();
    const std::size_t first = text.find("Shader error in 'Test/Broken': ");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(" at line 3", first), std::string::npos) << text;
    EXPECT_EQ(text.find("Shader error in", first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("Unsupported: Test/Broken\n"), std::string::npos);
}

TEST_F(ShaderAssetTest, TheDefaultShaderIsTheErrorShaderUnderNoName)
{
    Shader* shader = Shader::DefaultShader();
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(Shader::DefaultShader(), shader);
    EXPECT_STREQ(shader->GetName(), "");
    EXPECT_FALSE(shader->IsSupported());
    EXPECT_EQ(shader->GetHideFlags(), 13);
    EXPECT_EQ(shader->GetParseResult()->GetRenderQueue(), Shader::GetErrorShader()->GetRenderQueue());
}

// Fallback and UsePass reach other shaders through the name map, parsing one that is loaded but not yet awake.
TEST_F(ShaderAssetTest, FallbackAndUsePassFindLoadedShadersByName)
{
    Shader* base = ReadShader(kBaseText);
    MapShader(*base, "Test/Base");
    Shader* user = NewShader();
    ASSERT_TRUE(user->SetScript("Shader \"Test/User\" { SubShader { UsePass \"Test/Base/BASE\" }"
                                " Fallback \"Test/Base\" }"));
    EXPECT_FALSE(base->NeedsParse());
    ASSERT_TRUE(base->IsSupported());
    const EngineVector<SubShaderPtr>& subShaders = user->GetParseResult()->GetSubShaders();
    ASSERT_EQ(subShaders.size(), 2u);
    Pass* basePass = base->GetParseResult()->GetSubShaders()[0]->GetPasses()[0];
    EXPECT_EQ(subShaders[0]->GetPasses()[0], basePass);
    EXPECT_EQ(subShaders[1]->GetPasses()[0], basePass);
    EXPECT_STREQ(user->GetName(), "Test/User");
    EXPECT_EQ(user->GetParseResult()->GetReferencedShaders().size(), 2u);

    // Finding the base shader again answers its current result and leaves the parser's current name alone.
    SInt32 instanceID = 0;
    EXPECT_EQ(FindParsedShader("Test/Base", &instanceID), base->GetParseResult());
    EXPECT_EQ(instanceID, base->GetInstanceID());
    EXPECT_EQ(FindParsedShader("Test/Nowhere", &instanceID), nullptr);
    EXPECT_EQ(instanceID, 0);
}

// A chain of lookups that comes back to the shader being parsed finds nothing there, so no lookup sees a result
// that is half built or was deleted for the new parse (the sanitizer build would catch the latter).
TEST_F(ShaderAssetTest, AChainBackToTheShaderBeingParsedCountsAsNotFound)
{
    Shader* a = ReadShader("Shader \"Test/A\" { SubShader { Pass { Name \"P\" Color (1,1,1,1) } }"
                           " Fallback \"Test/B\" }");
    Shader* b = ReadShader("Shader \"Test/B\" { SubShader { Pass { Color (0,0,1,1) } } Fallback \"Test/A\" }");
    MapShader(*a, "Test/A");
    MapShader(*b, "Test/B");
    LogCapture log;
    a->AwakeObject(kAwakeReadOnMainThread);
    ASSERT_TRUE(a->IsSupported());
    ASSERT_TRUE(b->IsSupported());
    EXPECT_NE(log.Text().find("Shader 'Test/B': fallback shader 'Test/A' not found"), std::string::npos) << log.Text();
    // A holds its own subshader and B's; B, parsed while A was, holds only its own pass.
    EXPECT_EQ(a->GetParseResult()->GetSubShaders().size(), 2u);
    EXPECT_EQ(b->GetParseResult()->GetSubShaders().size(), 1u);
    EXPECT_STREQ(a->GetName(), "Test/A");

    // A shader that falls back to itself, or borrows its own pass, parsed again while it holds a result.
    Shader* self = NewShader();
    MapShader(*self, "Test/Self");
    const char* selfText = "Shader \"Test/Self\" { SubShader { Pass { Name \"P\" Color (1,0,0,1) } }"
                           " Fallback \"Test/Self\" }";
    ASSERT_TRUE(self->SetScript(selfText));
    ASSERT_TRUE(self->SetScript(selfText));
    EXPECT_EQ(self->GetParseResult()->GetSubShaders().size(), 1u);
    EXPECT_FALSE(self->SetScript("Shader \"Test/Self\" { SubShader { UsePass \"Test/Self/P\" } }"));
}

TEST_F(ShaderAssetTest, FindsItsShadowPassesByLightMode)
{
    Shader* shader = NewShader();
    ASSERT_TRUE(shader->SetScript("Shader \"Test/Shadows\" { SubShader {"
                                  " Pass { Color (1,1,1,1) }"
                                  " Pass { Tags { \"LightMode\" = \"shadowcaster\" } Color (1,1,1,1) }"
                                  " Pass { Tags { \"LightMode\" = \"ShadowCollector\" } Color (1,1,1,1) } } }"));
    const EngineVector<Pass*>& passes = shader->GetParseResult()->GetSubShaders()[0]->GetPasses();
    EXPECT_EQ(shader->GetShadowCasterPass(), passes[1]);
    EXPECT_EQ(shader->GetShadowCollectorPass(), passes[2]);

    Shader* plain = NewShader();
    ASSERT_TRUE(plain->SetScript(kBaseText));
    EXPECT_EQ(plain->GetShadowCasterPass(), nullptr);
    EXPECT_EQ(plain->ApplyShadowCasterPass(nullptr), nullptr);
    EXPECT_EQ(plain->ApplyShadowCollectorPass(nullptr), nullptr);
}

namespace
{
const char* const kTwoLODText = "Shader \"Test/LOD\" {"
                                " SubShader { LOD 200 Tags { \"Queue\" = \"Overlay\" } Pass { Color (1,0,0,1) } }"
                                " SubShader { LOD 100 Tags { \"Queue\" = \"Background\" } Pass { Color (0,1,0,1) } }"
                                " }";

void RecordRelease(Material& material)
{
    s_MaterialCalls.push_back("release " + std::to_string(reinterpret_cast<std::uintptr_t>(&material) % 1000));
}
void RecordQueue(Material&, int queue)
{
    s_MaterialCalls.push_back("queue " + std::to_string(queue));
}

const ShaderMaterialHooks kRecordingHooks = {nullptr, &RecordRelease, &RecordQueue};
} // namespace

// Every listed material drops its pass caches before the result they point into goes: on a new text, on a device
// reset and when the shader is destroyed.
TEST_F(ShaderAssetTest, MaterialsDropTheirPassCachesBeforeAParseResultGoes)
{
    SetShaderMaterialHooks(&kRecordingHooks);
    int marker = 0;
    ListNode<Material> node(reinterpret_cast<Material*>(&marker));
    const std::string release = "release " + std::to_string(reinterpret_cast<std::uintptr_t>(&marker) % 1000);

    Shader* shader = NewShader();
    ASSERT_TRUE(shader->SetScript(kBaseText));
    shader->AddMaterialUser(node);
    EXPECT_EQ(shader->GetMaterialUsers().Count(), 1u);

    ASSERT_TRUE(shader->SetScript(kTwoLODText));
    EXPECT_EQ(s_MaterialCalls, std::vector<std::string>{release});

    s_MaterialCalls.clear();
    RecreateAllShaderPrograms();
    EXPECT_EQ(s_MaterialCalls, std::vector<std::string>{release});
    EXPECT_TRUE(shader->IsSupported());
    EXPECT_FALSE(shader->NeedsParse());
    EXPECT_EQ(shader->GetParseResult()->GetSubShaders().size(), 2u);

    s_MaterialCalls.clear();
    DestroyObjectInstance(shader);
    EXPECT_EQ(s_MaterialCalls, std::vector<std::string>{release});
    EXPECT_FALSE(node.is_attached());
}

TEST_F(ShaderAssetTest, LevelOfDetailChoosesSubShadersAndRefreshesMaterialQueues)
{
    SetShaderMaterialHooks(&kRecordingHooks);
    int marker = 0;
    ListNode<Material> node(reinterpret_cast<Material*>(&marker));
    Shader* shader = NewShader();
    ASSERT_TRUE(shader->SetScript(kTwoLODText));
    shader->AddMaterialUser(node);
    EXPECT_EQ(shader->GetMaximumLOD(), -1);
    EXPECT_EQ(shader->GetParseResult()->GetChosen(kRenderPathForward), 0);

    shader->SetMaximumLOD(-1);
    EXPECT_TRUE(s_MaterialCalls.empty());
    shader->SetMaximumLOD(150);
    EXPECT_EQ(shader->GetMaximumLOD(), 150);
    EXPECT_EQ(shader->GetParseResult()->GetChosen(kRenderPathForward), 1);
    EXPECT_EQ(s_MaterialCalls, std::vector<std::string>{"queue 4000"});

    // The global limit applies to shaders without their own.
    shader->SetMaximumLOD(-1);
    s_MaterialCalls.clear();
    const int global = Shader::GetGlobalMaximumLOD();
    Shader::SetGlobalMaximumLOD(global);
    EXPECT_TRUE(s_MaterialCalls.empty());
    Shader::SetGlobalMaximumLOD(150);
    EXPECT_EQ(shader->GetParseResult()->GetChosen(kRenderPathForward), 1);
    EXPECT_EQ(s_MaterialCalls, std::vector<std::string>{"queue 4000"});
    Shader::SetGlobalMaximumLOD(global);
    EXPECT_EQ(shader->GetParseResult()->GetChosen(kRenderPathForward), 0);
}

namespace
{
// Records every reference it is shown and answers a fixed ID.
struct RecordingRemap : ReferenceRemapFunctor
{
    std::vector<SInt32> seen;
    SInt32 Remap(SInt32 instanceID, UInt32) override
    {
        seen.push_back(instanceID);
        return 4242;
    }
};
} // namespace

// The shaders a shader was built from are reported for dependency collection; nothing of them is stored, so a
// writing remap changes nothing.
TEST_F(ShaderAssetTest, ReportsTheShadersItWasBuiltFromWithoutStoringThem)
{
    Shader* base = NewShader();
    ASSERT_TRUE(base->SetScript(kBaseText));
    MapShader(*base, "Test/Base");
    Shader* user = NewShader();
    ASSERT_TRUE(user->SetScript("Shader \"Test/User\" { SubShader { UsePass \"Test/Base/BASE\" }"
                                " Fallback \"Test/Base\" }"));
    RecordingRemap remap;
    ReferenceRemapTransfer transfer(0, true);
    transfer.SetFunctor(&remap);
    user->TransferRemap(transfer);
    const SInt32 id = base->GetInstanceID();
    EXPECT_EQ(remap.seen, (std::vector<SInt32>{id, id, id}));
    EXPECT_EQ(user->GetParseResult()->GetReferencedShaders()[0], id);
}
