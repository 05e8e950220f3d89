/*
 * Fills a parameter list with vectors, matrices and textures, collects their values into one byte
 * buffer and walks that buffer to check its layout. Values are laid out by ascending name index,
 * whatever order they were added in, and the texture stage records come after them. The inputs are
 * spread over the material sheet, the global sheet and the device's built-ins, and some names are
 * left unset to bring out the defaults.
 */
#include "Runtime/GfxDevice/GpuProgramParamList.h"
#include "Runtime/GfxDevice/LustrelRecords.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderGlobalsFixture.h"

#include <cstring>
#include <map>
#include <vector>

namespace
{
class GpuProgramParamListCollectTest : public ShaderGlobalsTest
{
protected:
    void SetUp() override
    {
        ShaderGlobalsTest::SetUp();
        m_Sheet = TAVIX_NEW(RuntimePropertySheet, kMemDefault)();
    }
    void TearDown() override
    {
        m_Sheet->Release();
        ShaderGlobalsTest::TearDown();
    }

    RuntimePropertySheet* m_Sheet = nullptr;
};

std::vector<float> Floats(std::initializer_list<float> values)
{
    return std::vector<float>(values);
}
} // namespace

// Values come from the sheet, the global sheet and the device's built-ins, missing ones are defaults, and textures
// follow as prepared stage records: the buffer is exactly what the back ends walk.
TEST_F(GpuProgramParamListCollectTest, BufferHoldsEveryValueInNameOrderThenTheTextureStages)
{
    Matrix4x4f transform;
    // The sixteen elements all differ, so a transposed or shifted copy would not compare equal.
    for (int i = 0; i < 16; ++i)
        transform[i] = float(i + 1);
    m_Sheet->SetFloat(FastPropertyName("collect_Shininess"), 0.5f);
    m_Sheet->SetVector(FastPropertyName("collect_Color"), Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
    m_Sheet->SetMatrix(FastPropertyName("collect_Transform"), transform);
    m_Sheet->SetTextureByID(FastPropertyName("collect_MainTex"), 42, 4, 4, 0.25f, 0.25f, 1.0f, 1.0f);
    GlobalPropertySheet->SetVector(FastPropertyName("collect_GlobalTint"), Vector4f(5.0f, 6.0f, 7.0f, 8.0f));
    m_Device->GetBuiltinParamValues().GetVector(kBuiltinVecScale) = Vector4f(0.1f, 0.2f, 0.3f, 0.4f);

    // Expectations are keyed by name index because the walk below meets the parameters in index
    // order, which depends on how names were registered.
    std::map<int, std::vector<float>> expected;
    auto expect = [&](const char* name, std::vector<float> values)
    { expected[FastPropertyName(name).index] = std::move(values); };
    // A float takes a full four-float slot with the rest zero, even though the parameter is added
    // with one component.
    expect("collect_Shininess", Floats({0.5f, 0.0f, 0.0f, 0.0f}));
    expect("collect_Color", Floats({1.0f, 2.0f, 3.0f, 4.0f}));
    expect("collect_Transform", std::vector<float>(transform.m_Data, transform.m_Data + 16));
    expect("collect_GlobalTint", Floats({5.0f, 6.0f, 7.0f, 8.0f}));
    expect("tavix_Scale", Floats({0.1f, 0.2f, 0.3f, 0.4f}));
    expect("collect_Missing", Floats({0.0f, 0.0f, 0.0f, 0.0f}));
    expect("collect_MissingMatrix", std::vector<float>(Matrix4x4f::identity.m_Data, Matrix4x4f::identity.m_Data + 16));

    // Textures are added first and last and the vectors and matrices are mixed, so the grouped
    // layout checked below cannot simply mirror the order of these calls.
    GpuProgramParamList list;
    list.AddTextureParam(3, "collect_MainTex", kTexDim2D);
    list.AddVectorParam(0, 1, "collect_Shininess");
    list.AddVectorParam(1, 4, "collect_Missing");
    list.AddMatrixParam(2, "collect_MissingMatrix", 4, 4);
    list.AddVectorParam(6, 4, "collect_Color");
    list.AddVectorParam(7, 4, "tavix_Scale");
    list.AddMatrixParam(8, "collect_Transform", 4, 4);
    list.AddVectorParam(12, 4, "collect_GlobalTint");
    list.AddTextureParam(4, "collect_NoSuchTex", kTexDim2D);
    // Five vectors of 16 bytes, two matrices of 64 and two texture records of 80 make 80 + 128 +
    // 160 = 368 bytes.
    ASSERT_EQ(list.GetValuesSize(), 5 * 16 + 2 * 64 + 2 * 80);

    // The filler byte is not zero, so a default of 0 that was never written would show up as a
    // mismatch.
    std::vector<UInt8> buffer(list.GetValuesSize(), 0xCD);
    UInt8* end = list.CollectValues(m_Sheet, buffer.data());
    ASSERT_EQ(end, buffer.data() + buffer.size());

    const UInt8* cursor = buffer.data();
    // Starting from the smallest int lets the first index pass, and the strict comparison in the
    // loop also rules out the same name appearing twice.
    int previous = INT32_MIN;
    for (const GpuProgramValueParam& param : list.GetValueParams())
    {
        SCOPED_TRACE(param.name.GetName());
        EXPECT_LT(previous, param.name.index);
        previous = param.name.index;
        const std::vector<float>& values = expected.at(param.name.index);
        std::vector<float> written(values.size());
        std::memcpy(written.data(), cursor, values.size() * sizeof(float));
        EXPECT_EQ(written, values);
        cursor += values.size() * sizeof(float);
    }
    ASSERT_EQ(cursor - buffer.data(), 5 * 16 + 2 * 64);

    // The sheet's texture, then the default environment's stand-in for a texture no sheet holds.
    TexEnvStageState stage;
    stage.textureID = 42;
    // Stage units count up from 0 in the records, although the textures were added with 3 and 4.
    stage.unit = 0;
    stage.flags = kTexDim2D | kStageIdentityMatrix;
    stage.matrix = Matrix4x4f::identity;
    EXPECT_EQ(std::memcmp(cursor, &stage, sizeof(stage)), 0);
    TexEnvStageState fallback;
    // The second record starts 80 bytes on. It is checked field by field because the default
    // texture's ID is not known here, only that it differs from 42.
    std::memcpy(&fallback, cursor + 80, sizeof(fallback));
    EXPECT_EQ(fallback.unit, 1);
    EXPECT_EQ(fallback.Dimension(), kTexDim2D);
    EXPECT_NE(fallback.textureID, 42u);
}
