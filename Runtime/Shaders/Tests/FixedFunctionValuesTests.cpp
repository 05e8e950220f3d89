/*
 * Tests how fixed-function shader state gets its numbers. A name is looked up in a material sheet,
 * then the global sheet, then the device's built-in values, and the lookup also reports which
 * source answered. Floats and vectors are evaluated on top of those lookups, and building a pass's
 * fixed state collects the names it refers to. The fixture gives each test a fresh material sheet
 * on top of the shader globals that its base class sets up.
 */
#include "External/lustrel/Library/ShaderState.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Shaders/FixedFunctionValues.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Tests/ShaderGlobalsFixture.h"

namespace
{
class FixedFunctionValuesTest : public ShaderGlobalsTest
{
protected:
    void SetUp() override
    {
        // The base runs first here and last in TearDown, so the sheet lives entirely within the
        // lifetime of the shader globals.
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

LustrelFloat Literal(float v)
{
    LustrelFloat f;
    f.SetLiteral(v);
    return f;
}

LustrelFloat Property(const char* name)
{
    LustrelFloat f;
    f.SetProperty(FastPropertyName(name));
    return f;
}
} // namespace

TEST_F(FixedFunctionValuesTest, FloatLookupsWalkTheChainAndCheckTheBuiltinTag)
{
    int scaleIndex = -1;
    // The index is used to address the device's value table on the next line, so the test stops
    // here if the name is unknown.
    ASSERT_TRUE(BuiltinParams::FindVector("tavix_Scale", &scaleIndex));
    m_Device->GetBuiltinParamValues().GetVector(scaleIndex) = Vector4f(7, 8, 9, 10);
    // Element 0 of an identity matrix is 1, so a 42 here tells a real read of built-in matrix 0
    // from the identity default.
    m_Device->GetBuiltinParamValues().GetMatrix(0)[0] = 42;
    GlobalPropertySheet->SetFloat(FastPropertyName("_GlobalOnly"), 3);
    GlobalPropertySheet->SetFloat(FastPropertyName("_Both"), 4);
    // The same name holds 4 globally and 5 in the material, so getting 5 proves that the material
    // sheet is searched first.
    m_Sheet->SetFloat(FastPropertyName("_Both"), 5);
    m_Sheet->SetVectorXYZW(FastPropertyName("_AVector"), 1, 1, 1, 1);

    // A float lookup of a built-in vector yields its x component: tavix_Scale is (7, 8, 9, 10), so
    // the result is 7. A name that is not found still yields a readable 0, which is why the result
    // can be dereferenced without a check.
    const struct
    {
        FastPropertyName name;
        float value;
        int source;
    } cases[] = {
        {FastPropertyName(), 0, kPropertySourceUnset},
        {FastPropertyName("_Nowhere"), 0, kPropertySourceNotFound},
        {FastPropertyName("_GlobalOnly"), 3, kPropertySourceGlobal},
        {FastPropertyName("_Both"), 5, kPropertySourceMaterial},
        {FastPropertyName("_AVector"), 0, kPropertySourceNotFound}, // floats and vectors are separate
        {FastPropertyName("tavix_Scale"), 7, kPropertySourceBuiltin},
        // A texture name in a float slot reads no vector of the same index.
        {FastPropertyName("white"), 0, kPropertySourceNotFound},
    };
    for (const auto& c : cases)
    {
        int source = -1;
        EXPECT_EQ(*FindFloatProperty(m_Sheet, c.name, &source), c.value) << c.name.GetName();
        EXPECT_EQ(source, c.source) << c.name.GetName();
    }

    // Matrices: identity by default; a vector or texture name never indexes the 12-entry matrix table.
    int source = -1;
    EXPECT_TRUE(FindMatrixProperty(m_Sheet, FastPropertyName("_NoMatrix"), &source)->IsIdentity());
    EXPECT_EQ(source, kPropertySourceNotFound);
    EXPECT_TRUE(FindMatrixProperty(m_Sheet, FastPropertyName("tavix_Scale"), &source)->IsIdentity());
    EXPECT_TRUE(FindMatrixProperty(m_Sheet, FastPropertyName("lightmap"), &source)->IsIdentity());
    EXPECT_EQ(source, kPropertySourceNotFound);
    FastPropertyName builtinMatrix(BuiltinParams::MatrixName(0));
    EXPECT_EQ((*FindMatrixProperty(m_Sheet, builtinMatrix, &source))[0], 42.0f);
    EXPECT_EQ(source, kPropertySourceBuiltin);
}

TEST_F(FixedFunctionValuesTest, ValuesEvaluateLiteralsComponentsAndWholeVectors)
{
    m_Sheet->SetFloat(FastPropertyName("_Alpha"), 0.25f);
    // A literal ignores a sheet value of any name.
    LustrelFloat literal = Literal(2);
    EXPECT_EQ(EvaluateLustrelFloat(literal, m_Sheet), 2.0f);

    // Components are resolved one by one, so literals and sheet values can be mixed in a single
    // vector.
    LustrelVector mixed(Literal(1), Literal(1), Literal(1), Property("_Alpha"));
    const Vector4f withAlpha = EvaluateLustrelVector(mixed, m_Sheet);
    EXPECT_EQ(withAlpha.w, 0.25f);
    EXPECT_EQ(withAlpha.x, 1.0f);
    // Without a material sheet _Alpha is found nowhere, so w becomes the default 0 instead of
    // failing.
    EXPECT_EQ(EvaluateLustrelVector(mixed, nullptr).w, 0.0f);

    LustrelVector whole;
    whole.wholeVector = FastPropertyName("_Color");
    // The same vector is evaluated before and after the sheet gets _Color, giving 0 and then the
    // stored value: the name is resolved at evaluation, not when the vector is set up.
    EXPECT_EQ(EvaluateLustrelVector(whole, m_Sheet).x, 0.0f);
    m_Sheet->SetVectorXYZW(FastPropertyName("_Color"), 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(EvaluateLustrelVector(whole, m_Sheet).z, 0.3f);
}

TEST_F(FixedFunctionValuesTest, PassStateListsEachReferenceOnceAndMakesDeviceStates)
{
    ShaderState state;
    ShaderStateSetDefaults(state);
    // _Shininess and _Color are each used twice, so finding them once in the list below shows that
    // repeats are dropped.
    state.shininess = Property("_Shininess");
    state.diffuse = LustrelVector(Literal(1), Literal(1), Literal(1), Property("_Shininess"));
    state.ambient.wholeVector = FastPropertyName("_Color");
    state.specular.wholeVector = FastPropertyName("_Color");
    state.alphaRef = Property("_Cutoff");

    // The units become an integer depth bias. -1.7 gives -1, so the fraction is cut off toward
    // zero where rounding down would give -2, and 1e20 is held at 2147483647, the largest int,
    // instead of overflowing. The factor is passed on unchanged as the slope-scaled bias.
    const struct
    {
        float factor, units;
        int depthBias;
    } offsets[] = {{-1, -1, -1}, {0, -1.7f, -1}, {0, 1e20f, 2147483647}};
    for (const auto& o : offsets)
    {
        state.offsetFactor = o.factor;
        state.offsetUnits = o.units;
        // The pass and the list are new in each round, so names gathered for one offset cannot
        // count toward the next.
        PassFixedState pass;
        dynamic_array<int> referenced;
        BuildPassFixedState(pass, state, referenced);
        ASSERT_NE(pass.rasterState, nullptr);
        EXPECT_EQ(pass.rasterState->sourceState.depthBias, o.depthBias);
        EXPECT_EQ(pass.rasterState->sourceState.slopeScaledDepthBias, o.factor);
        // In the order the block reads them: material values, the root state's built-in fog values, alpha.
        const char* const expected[] = {"_Shininess",       "_Color",       "tavix_FogStart", "tavix_FogEnd",
                                        "tavix_FogDensity", "tavix_FogColor", "_Cutoff"};
        // The size must match before the loop, which would otherwise index past the end of a
        // shorter list.
        ASSERT_EQ(referenced.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i)
            EXPECT_EQ(referenced[i], FastPropertyName(expected[i]).index) << expected[i];
        EXPECT_EQ(pass.depthState->sourceState.depthFunc, kFuncLEqual);
    }
}
