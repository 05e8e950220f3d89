// The shader name map: exact lookups and the choice between hidden and visible shaders of one name, the retry
// under the current name of a built-in shader's older name, removal, and the stored form.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/Gfx/GpuProgramTestDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
class ScriptMapperTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Shader,
                                &RegisterClass_ScriptMapper});
        SetGfxDevice(TAVIX_NEW(GpuProgramTestDevice, kMemRenderer)(kGfxBackendOpenGL));
        m_Mapper.Make(kScriptMapperSlot);
    }
    void TearDown() override
    {
        m_Mapper.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        DestroyGfxDevice();
        ResetClassRegistry();
    }

    // A shader stored in the map under the name.
    Shader* MappedShader(const char* name, SInt32 hideFlags = 0)
    {
        Shader* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        shader->SetHideFlags(hideFlags);
        m_Mapper->GetMap().m_ObjectToName[PPtr<Shader>(shader)] = name;
        m_Mapper->RebuildNameIndex();
        return shader;
    }

    ScopedManager<ScriptMapper> m_Mapper;
};
} // namespace

TEST_F(ScriptMapperTest, OlderBuiltinNamesRetryOnceUnderTheCurrentName)
{
    Shader* specular = MappedShader("Specular");
    Shader* lightmapped = MappedShader("Legacy Shaders/Lightmapped/Specular");
    Shader* glossy = MappedShader("Glossy Own");
    struct Case
    {
        const char* name;
        Shader* expected;
    };
    const Case cases[] = {
        {" Glossy", specular},               // older name, current one present
        {"Specular", specular},              // the current name itself
        {"Lightmapped/Glossy", lightmapped}, // two older names lead to one shader
        {"Lightmapped/Specular", lightmapped},
        {"Glossy", nullptr},   // no leading blank: not an older name
        {" glossy", nullptr},  // older names match case and all
        {" Diffuse", nullptr}, // older name whose current name is missing
        {"Glossy Own", glossy},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Mapper->FindShader(c.name), c.expected) << "'" << c.name << "'";
    EXPECT_EQ(m_Mapper->FindShaderExact(" Glossy"), nullptr);
    EXPECT_EQ(ScriptMapper::Instance(), m_Mapper.Get());

    EXPECT_STREQ(FindLegacyShaderName(" VertexLit"), "VertexLit");
    EXPECT_STREQ(FindLegacyShaderName(" Diffuse (fast)"), "Legacy Shaders/Diffuse Fast");
    EXPECT_STREQ(FindLegacyShaderName("Diffuse Fast"), "Legacy Shaders/Diffuse Fast");
    EXPECT_STREQ(FindLegacyShaderName(" Decal"), "Decal");
    EXPECT_STREQ(FindLegacyShaderName("ParallaxBump/IlluminSpecular"), "Self-Illumin/Parallax Specular");
    EXPECT_EQ(FindLegacyShaderName("Legacy Shaders/Diffuse Fast"), nullptr);
}

// A hidden built-in shader (hide flags 13) yields to any other shader of its name, whatever their order.
TEST_F(ScriptMapperTest, AVisibleShaderBeatsAHiddenOneOfTheSameName)
{
    Shader* hidden = MappedShader("Twice", 13);
    Shader* visible = MappedShader("Twice", 0);
    EXPECT_EQ(m_Mapper->FindShaderExact("Twice"), visible);
    // Hide flags that hold only some of 1, 4 and 8 do not hide.
    Shader* partly = MappedShader("Partly", 5);
    EXPECT_EQ(m_Mapper->FindShaderExact("Partly"), partly);

    // When the visible one no longer resolves, the first hidden one is answered. Destroying a shader that is not
    // persistent takes it out of the map too.
    DestroyObjectInstance(visible);
    EXPECT_EQ(m_Mapper->FindShaderExact("Twice"), hidden);
    EXPECT_EQ(m_Mapper->GetMap().m_NameToObject.count("Twice"), 1u);
}

TEST_F(ScriptMapperTest, RemovingAShaderDropsEveryEntryOfIt)
{
    Shader* shader = MappedShader("Kept");
    Shader* other =
        static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    EXPECT_FALSE(m_Mapper->RemoveShader(*other));
    EXPECT_EQ(m_Mapper->GetMap().m_ObjectToName.size(), 1u);
    EXPECT_TRUE(m_Mapper->RemoveShader(*shader));
    EXPECT_TRUE(m_Mapper->GetMap().m_ObjectToName.empty());
    EXPECT_EQ(m_Mapper->FindShaderExact("Kept"), nullptr);
}

// The stored map is its pairs; the name index is rebuilt by every read.
TEST_F(ScriptMapperTest, ReadingRebuildsTheNameIndex)
{
    Shader* a = MappedShader("Name/A");
    Shader* b = MappedShader("Name/B");
    dynamic_array<UInt8> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*m_Mapper, bytes);

    auto* copy = static_cast<ScriptMapper*>(
        Object::CreateObjectOfClass(kClassIDScriptMapper, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectFromBuffer(*copy, bytes);
    EXPECT_EQ(copy->GetMap().m_ObjectToName.size(), 2u);
    EXPECT_EQ(copy->FindShaderExact("Name/A"), a);
    EXPECT_EQ(copy->FindShaderExact("Name/B"), b);
}

namespace
{
// Moves every reference to the shader at `to`.
struct MoveReference : ReferenceRemapFunctor
{
    SInt32 from = 0;
    SInt32 to = 0;
    SInt32 Remap(SInt32 instanceID, UInt32) override { return instanceID == from ? to : instanceID; }
};
} // namespace

// A remap that writes references back re-keys the stored map; the name index follows, so lookups find the new
// shader.
TEST_F(ScriptMapperTest, AWritingRemapKeepsTheNameIndexInStep)
{
    Shader* before = MappedShader("Moved");
    Shader* after =
        static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
    MoveReference move;
    move.from = before->GetInstanceID();
    move.to = after->GetInstanceID();
    ReferenceRemapTransfer transfer(0, true);
    transfer.SetFunctor(&move);
    m_Mapper->TransferRemap(transfer);
    EXPECT_EQ(m_Mapper->FindShaderExact("Moved"), after);
    EXPECT_EQ(m_Mapper->GetMap().m_ObjectToName.count(PPtr<Shader>(after)), 1u);
}
