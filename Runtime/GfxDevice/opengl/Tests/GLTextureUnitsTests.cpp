// The OpenGL device's texture units: combine words decoded to texture-environment values, which words the
// extensions can run, what reaches the API when textures are bound, sampled, transformed and deleted, and a
// two-stage combiner rendered on Mesa and compared with the product and sum computed here.

#include "Runtime/GfxDevice/opengl/GLTextureUnits.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>

using gltest::GfxDeviceGLTest;

namespace
{
// The three overloads spell a call as the recorder does, with decimal arguments and no spaces.
// Calls are compared as strings, so both sides must keep to the same spelling.
std::string Call(const char* name, long long a)
{
    return std::string(name) + "(" + std::to_string(a) + ")";
}
std::string Call(const char* name, long long a, long long b)
{
    return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + ")";
}
std::string Call(const char* name, long long a, long long b, long long c)
{
    return std::string(name) + "(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ")";
}
// Looks for one exact call anywhere in the list and says nothing about its position; tests that
// depend on order compare the whole list or its last entry.
bool Has(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}
// Counts the calls that begin with the prefix, whatever arguments follow. Searching backwards from
// position 0 can match at the start only, so a prefix found later in a call does not count.
int CountPrefix(const std::vector<std::string>& calls, const std::string& prefix)
{
    return int(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// Creates a 4 x 4 texture of one colour directly through the API and hands its name to the caller,
// who frees it. It has a single level, and OpenGL's default minifying filter expects mipmaps, so
// sampler parameters without mipmaps must be set before it can be sampled.
unsigned MakeTexture(UInt8 r, UInt8 g, UInt8 b, UInt8 a)
{
    const GLFunctions& gl = GetGLFunctions();
    unsigned name = 0;
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    // Sixteen texels of four bytes each.
    std::array<UInt8, 64> data;
    for (int i = 0; i < 16; ++i)
    {
        data[i * 4 + 0] = r;
        data[i * 4 + 1] = g;
        data[i * 4 + 2] = b;
        data[i * 4 + 3] = a;
    }
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    // Leaves no texture bound behind the device's back on the active unit.
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}
} // namespace

// Needs no device: the decoder takes the word and two flags and returns the values to send. Colour
// and alpha words share one layout, and the alpha flag turns colour operands into alpha ones.
TEST(GLCombineWordTest, DecodesToTextureEnvironmentValues)
{
    using namespace CombineWord;
    // A three-argument operation is packed into the operation field: the flag, the kind shifted up
    // by 5 and the source of the third argument C in the low bits. C is read as alpha here, so a C
    // of 0.25 gives 0.25 x A + 0.75 x B.
    const int lerp = kCombOp3Flag | (kCombOp3Lerp << 5) | kCombSrcConstant;
    // The added 8 makes C count as one minus its alpha. Multiply-add gives A x C + B, so with A =
    // 0.5, a C alpha of 0.25 and B = 0.1 the result is 0.5 x 0.75 + 0.1 = 0.475.
    const int mulAdd = kCombOp3Flag | (kCombOp3MultiplyAdd << 5) | kCombSrcPrimaryColor | 8;
    struct Case
    {
        UInt32 word;
        bool alpha;
        // Chooses between two routes for multiply-add. With it the three arguments go up in their
        // own order; without it the four-argument mode is used, where C moves to second place and
        // B to third because that mode adds two products.
        bool combine3;
        // Filled in the order environment mode, combine function, argument count, sources,
        // operands, scale. Entries past the argument count are left out and not compared.
        GLCombineSetup expected;
    } cases[] = {
        // texture x primary colour, scale 2
        {Make(kCombSrcTexture, kCombOperandSrcColor, kCombOpModulate, kCombSrcPrimaryColor, kCombOperandSrcColor, 2),
         false,
         false,
         {GL_COMBINE_ARB, GL_MODULATE, 2, {GL_TEXTURE, GL_PRIMARY_COLOR_ARB}, {GL_SRC_COLOR, GL_SRC_COLOR}, 2.0f}},
        // the same as an alpha word: operands read alpha
        {Make(kCombSrcTexture, kCombOperandOneMinusSrcColor, kCombOpModulate, kCombSrcPrevious, kCombOperandSrcColor,
              1),
         true,
         false,
         {GL_COMBINE_ARB, GL_MODULATE, 2, {GL_TEXTURE, GL_PREVIOUS_ARB}, {GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA}, 1.0f}},
        {Make(kCombSrcPrevious, kCombOperandSrcColor, kCombOpDot3RGBA, kCombSrcConstant, kCombOperandSrcAlpha, 4),
         false,
         false,
         {GL_COMBINE_ARB, GL_DOT3_RGBA_ARB, 2, {GL_PREVIOUS_ARB, GL_CONSTANT_ARB}, {GL_SRC_COLOR, GL_SRC_ALPHA}, 4}},
        // lerp(A, B, C alpha): GL sources A, B, C
        {Make(kCombSrcTexture, 0, lerp, kCombSrcPrevious, 0, 1),
         false,
         false,
         {GL_COMBINE_ARB,
          GL_INTERPOLATE_ARB,
          3,
          {GL_TEXTURE, GL_PREVIOUS_ARB, GL_CONSTANT_ARB},
          {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA},
          1.0f}},
        // multiply-add with combine3
        {Make(kCombSrcTexture, 0, mulAdd, kCombSrcPrevious, 0, 1),
         false,
         true,
         {GL_COMBINE_ARB,
          GL_MODULATE_ADD_ATI,
          3,
          {GL_TEXTURE, GL_PREVIOUS_ARB, GL_PRIMARY_COLOR_ARB},
          {GL_SRC_COLOR, GL_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA},
          1.0f}},
        // multiply-add through combine4: A x C + B x (1 - 0)
        {Make(kCombSrcTexture, 0, mulAdd, kCombSrcPrevious, 0, 1),
         false,
         false,
         {GL_COMBINE4_NV,
          GL_ADD,
          4,
          {GL_TEXTURE, GL_PRIMARY_COLOR_ARB, GL_PREVIOUS_ARB, GL_ZERO},
          {GL_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR},
          1.0f}},
        {Make(kCombSrcTexture, 0, mulAdd, kCombSrcPrevious, 0, 1),
         true,
         false,
         {GL_COMBINE4_NV,
          GL_ADD,
          4,
          {GL_TEXTURE, GL_PRIMARY_COLOR_ARB, GL_PREVIOUS_ARB, GL_ZERO},
          {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
          1.0f}},
        // a damaged word (operand 63, operation 0x7F) stays inside the tables
        {0x01FF7FFFu,
         false,
         false,
         {GL_COMBINE_ARB,
          GL_DOT3_RGBA_ARB,
          2,
          {GL_PRIMARY_COLOR_ARB, GL_PRIMARY_COLOR_ARB},
          {GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
          1.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word << (c.alpha ? " alpha" : " colour"));
        const GLCombineSetup got = DecodeGLCombineWord(c.word, c.alpha, c.combine3);
        EXPECT_EQ(got.envMode, c.expected.envMode);
        EXPECT_EQ(got.combine, c.expected.combine);
        // A wrong count ends the test before the loop compares arguments that do not belong
        // together.
        ASSERT_EQ(got.argumentCount, c.expected.argumentCount);
        for (int i = 0; i < got.argumentCount; ++i)
        {
            EXPECT_EQ(got.sources[i], c.expected.sources[i]) << i;
            EXPECT_EQ(got.operands[i], c.expected.operands[i]) << i;
        }
        EXPECT_EQ(got.scale, c.expected.scale);
    }
}

// Modulate and lerp run without extensions and dot3 needs its own. Multiply-add can use either
// combine3 or combine4, while multiply-subtract is refused when combine4 is all there is.
TEST(GLCombineWordTest, SupportFollowsTheExtensions)
{
    using namespace CombineWord;
    // Sources, operands and scale stay fixed, so the rows differ in the operation alone.
    auto three = [](int kind) { return Make(1, 0, kCombOp3Flag | (kind << 5), 0, 0, 1); };
    const UInt32 dot3 = Make(1, 0, kCombOpDot3RGB, 0, 0, 1);
    struct Case
    {
        UInt32 word;
        bool dot3, combine3, combine4, expected;
    } cases[] = {
        {Make(1, 0, kCombOpModulate, 0, 0, 1), false, false, false, true},
        {dot3, false, false, false, false},
        {dot3, true, false, false, true},
        {three(kCombOp3Lerp), false, false, false, true},
        {three(kCombOp3MultiplyAdd), false, false, false, false},
        {three(kCombOp3MultiplyAdd), false, false, true, true},
        {three(kCombOp3MultiplySignedAdd), false, true, false, true},
        {three(kCombOp3MultiplySubtract), false, false, true, false},
        {three(kCombOp3MultiplySubtract), false, true, false, true},
    };
    for (const Case& c : cases)
    {
        DeviceCaps caps;
        caps.supportsDot3 = c.dot3;
        caps.supportsCombine3 = c.combine3;
        caps.supportsCombine4 = c.combine4;
        EXPECT_EQ(IsGLCombinerSupported(c.word, caps), c.expected) << std::hex << c.word;
    }
}

// The device remembers what each unit holds and sends only the difference. The recorder shows what
// got through, and taking its list also empties it, so each check sees the calls since the last
// one.
TEST_F(GfxDeviceGLTest, BindingSwitchesTargetsAndSkipsWhatTheUnitHas)
{
    const DeviceCaps& caps = GetDeviceCaps();
    ASSERT_TRUE(caps.supportsCubeMaps);
    // Units 1 and 3 are used below, so four must exist.
    ASSERT_GE(caps.maxTextureUnits, 4);
    unsigned names[2] = {};
    // These are bare names until their first bind, which fixes the target for good. The first is
    // therefore used as a 2D texture and the second as a cube map whenever a bind reaches the API.
    GetGLFunctions().glGenTextures(2, names);
    gltest::GLCallRecorder recorder;
    recorder.Start();

    m_Device->BindTextureUnit(1, names[0], kTexDim2D);
    std::vector<std::string> calls = recorder.Take();
    // A stale unit: every other target goes off, 2D on.
    EXPECT_TRUE(Has(calls, Call("glActiveTextureARB", GL_TEXTURE1)));
    EXPECT_TRUE(Has(calls, Call("glDisable", GL_TEXTURE_CUBE_MAP)));
    EXPECT_TRUE(Has(calls, Call("glEnable", GL_TEXTURE_2D)));
    EXPECT_TRUE(Has(calls, Call("glBindTexture", GL_TEXTURE_2D, names[0])));

    m_Device->BindTextureUnit(1, names[1], kTexDimCUBE);
    calls = recorder.Take();
    // The whole list is compared, which fixes the order too: the unit is selected, the old target
    // goes off, the new one goes on, and the texture is bound last.
    EXPECT_EQ(calls, (std::vector<std::string>{Call("glActiveTextureARB", GL_TEXTURE1),
                                               Call("glDisable", GL_TEXTURE_2D), Call("glEnable", GL_TEXTURE_CUBE_MAP),
                                               Call("glBindTexture", GL_TEXTURE_CUBE_MAP, names[1])}));
    // Unit, target and name all match the cache, so selecting the unit is the one call left.
    m_Device->BindTextureUnit(1, names[1], kTexDimCUBE);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{Call("glActiveTextureARB", GL_TEXTURE1)});

    // Deleting the bound texture makes the next bind of the same name reach the API again.
    m_Device->BindTextureUnit(3, names[0], kTexDim2D);
    // OpenGL drops the binding of a deleted texture and may hand the name out again. If the cache
    // kept the name, the next bind would be skipped and the unit would have no texture.
    m_Device->FreeTexture(names[0]);
    // Discards the calls of the bind and the deletion, so that the check below can be met by the
    // new bind alone.
    recorder.Take();
    m_Device->BindTextureUnit(3, names[0], kTexDim2D);
    EXPECT_TRUE(Has(recorder.Take(), Call("glBindTexture", GL_TEXTURE_2D, names[0])));

    // No target for "none": the unit is switched off instead.
    m_Device->BindTextureUnit(3, names[0], kTexDimNone);
    calls = recorder.Take();
    EXPECT_TRUE(Has(calls, Call("glDisable", GL_TEXTURE_2D)));
    EXPECT_EQ(CountPrefix(calls, "glBindTexture"), 0);
    // The cache has to record the switch-off as well, or a later 2D bind would take the target for
    // enabled.
    EXPECT_EQ(m_Device->GetTextureUnits().Unit(3).target, kTexDimNone);
    // Units past the cache are ignored, not written.
    m_Device->BindTextureUnit(16, names[1], kTexDim2D);
    m_Device->BindTextureUnit(-1, names[1], kTexDim2D);
    // Not even the unit selection may be sent for an index outside the cache.
    EXPECT_TRUE(recorder.Take().empty());
    m_Device->FreeTexture(names[1]);
}

// The numbers passed are filter, wrap and anisotropy, followed by whether the texture has mipmaps.
// The minifying filter depends on the filter and the mipmaps together, so both have to be known
// when it is set.
TEST_F(GfxDeviceGLTest, SamplerParamsFollowFilterWrapAndAnisotropy)
{
    const DeviceCaps& caps = GetDeviceCaps();
    unsigned name = 0;
    GetGLFunctions().glGenTextures(1, &name);
    gltest::GLCallRecorder recorder;
    recorder.Start();
    const long long target2D = GL_TEXTURE_2D;

    // Trilinear without mipmaps is bilinear; clamp is edge clamp here.
    m_Device->SetSamplerParams(name, kTexDim2D, 2, 1, 1000, false, 0);
    std::vector<std::string> calls = recorder.Take();
    EXPECT_TRUE(Has(calls, Call("glTexParameteri", target2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR)));
    EXPECT_TRUE(Has(calls, Call("glTexParameteri", target2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)));
    EXPECT_TRUE(Has(calls, Call("glTexParameteri", target2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)));
    EXPECT_EQ(CountPrefix(calls, Call("glTexParameteri", target2D, GL_TEXTURE_WRAP_R).substr(0, 30)), 0);
    if (caps.supportsAnisotropy)
    {
        // The requested 1000 is cut down to the device's maximum.
        EXPECT_TRUE(Has(calls, Call("glTexParameteri", target2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, caps.maxAnisotropy)));
    }

    // Filter 0 takes the nearest texel of the nearest level when mipmaps exist, and wrap 0
    // repeats.
    m_Device->SetSamplerParams(name, kTexDim2D, 0, 0, 1, true, 0);
    calls = recorder.Take();
    EXPECT_TRUE(Has(calls, Call("glTexParameteri", target2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST)));
    EXPECT_TRUE(Has(calls, Call("glTexParameteri", target2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST)));
    EXPECT_TRUE(Has(calls, Call("glTexParameteri", target2D, GL_TEXTURE_WRAP_T, GL_REPEAT)));

    // 3D textures get an R wrap and never anisotropy.
    unsigned volume = 0;
    GetGLFunctions().glGenTextures(1, &volume);
    // Asks for an anisotropy of 8 so that its absence from the calls means something. Filter 1
    // with mipmaps is linear within a level but does not blend between levels.
    m_Device->SetSamplerParams(volume, kTexDim3D, 1, 1, 8, true, 0);
    calls = recorder.Take();
    EXPECT_TRUE(Has(calls, Call("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE)));
    EXPECT_TRUE(Has(calls, Call("glTexParameteri", GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST)));
    EXPECT_EQ(CountPrefix(calls, "glTexParameteri(" + std::to_string(GL_TEXTURE_3D) + "," +
                                     std::to_string(GL_TEXTURE_MAX_ANISOTROPY_EXT)),
              0);
    // The recorder shows that calls were made; this shows that OpenGL accepted their values.
    EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR));
    m_Device->FreeTexture(name);
    m_Device->FreeTexture(volume);
}

TEST_F(GfxDeviceGLTest, TexMatrixTexGenAndMipBiasReachTheApiOnlyWhenTheyChange)
{
    // Stored by columns, with the translation in elements 12 to 14. A coordinate (s, t) becomes
    // (2s + 0.5, 3t), so s = 0.25 maps to 1.
    const float matrix[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    gltest::GLCallRecorder recorder;
    recorder.Start();
    m_Device->BindTextureUnit(0, 0, kTexDim2D);
    recorder.Take();

    m_Device->SetUnitTexTransform(0, kTexDim2D, kTexGenSphereMap, false, matrix);
    std::vector<std::string> calls = recorder.Take();
    EXPECT_TRUE(Has(calls, Call("glMatrixMode", GL_TEXTURE)));
    // Sphere mapping generates S and T only, so R has to be switched off, and that is expected as
    // the last call.
    EXPECT_EQ(calls.back(), Call("glDisable", GL_TEXTURE_GEN_R));
    EXPECT_TRUE(Has(calls, Call("glTexGeni", GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP)));
    EXPECT_TRUE(Has(calls, Call("glEnable", GL_TEXTURE_GEN_T)));
    // The recorder shows pointer arguments as ptr, so the matrix values are read back from OpenGL.
    // Its elements are small exact numbers, which allows comparison without a tolerance.
    float loaded[16] = {};
    GetGLFunctions().glMatrixMode(GL_TEXTURE);
    GetGLFunctions().glGetFloatv(GL_TEXTURE_MATRIX, loaded);
    // Puts the matrix mode back, so that later matrix calls do not change the texture matrix.
    GetGLFunctions().glMatrixMode(GL_MODELVIEW);
    EXPECT_TRUE(std::equal(loaded, loaded + 16, matrix));
    // Empties the list after the read-back, so that the check below sees the repeated call alone.
    recorder.Take();

    // The same mode and matrix again send nothing; another matrix is loaded alone.
    m_Device->SetUnitTexTransform(0, kTexDim2D, kTexGenSphereMap, false, matrix);
    EXPECT_TRUE(recorder.Take().empty());
    // Differs from the first matrix in element 12 only, so a comparison that looked at part of the
    // matrix could miss the change.
    const float moved[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 0.25f, 0, 0, 1};
    m_Device->SetUnitTexTransform(0, kTexDim2D, kTexGenSphereMap, false, moved);
    EXPECT_EQ(recorder.Take().size(), 3u);

    m_Device->SetUnitTexTransform(0, kTexDim2D, kTexGenObject, false, matrix);
    calls = recorder.Take();
    EXPECT_TRUE(Has(calls, Call("glTexGeni", GL_R, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR)));
    EXPECT_TRUE(Has(calls, Call("glEnable", GL_TEXTURE_GEN_R)));
    // Object-linear generation also needs a plane for each coordinate. The recorded text shows
    // that a plane was sent, not its values.
    EXPECT_TRUE(Has(calls, "glTexGenfv(" + std::to_string(GL_R) + "," + std::to_string(GL_OBJECT_PLANE) + ",ptr)"));

    m_Device->SetUnitTexTransform(0, kTexDim2D, kTexGenDisabled, true, matrix);
    calls = recorder.Take();
    EXPECT_TRUE(Has(calls, Call("glDisable", GL_TEXTURE_GEN_S)));
    EXPECT_EQ(m_Device->GetTextureUnits().Unit(0).texGen, kTexGenDisabled);

    m_Device->SetUnitMipBias(0, 0.5f);
    // One call where the bias is supported and none elsewhere; the repeat below sends nothing in
    // either case.
    EXPECT_EQ(CountPrefix(recorder.Take(), "glTexEnvf"), GetDeviceCaps().supportsMipLodBias ? 1 : 0);
    m_Device->SetUnitMipBias(0, 0.5f);
    EXPECT_TRUE(recorder.Take().empty());
    EXPECT_EQ(GetGLFunctions().glGetError(), unsigned(GL_NO_ERROR));
}

// Refusal shows as a null handle from the build, so callers have to test it before they apply the
// set.
TEST_F(GfxDeviceGLTest, CombinerSetsAreRefusedBeyondTheUnitsAndExtensions)
{
    const DeviceCaps& caps = GetDeviceCaps();
    // One stage more than the device has units, each left at its defaults, so that the count is
    // the reason for the refusal.
    std::vector<CombinerStage> stages(caps.maxTextureUnits + 1);
    EXPECT_EQ(m_Device->BuildCombiners(int(stages.size()), stages.data(), nullptr, false, false), nullptr);
    TextureCombinersHandle handle = m_Device->BuildCombiners(2, stages.data(), nullptr, false, false);
    ASSERT_NE(handle, nullptr);
    // Takes the address of the handle and sets it to null, so a released handle cannot be used
    // again by mistake.
    m_Device->ReleaseCombiners(&handle);
    EXPECT_EQ(handle, nullptr);

    // Whether multiply-subtract runs follows combine3 alone.
    stages[0].colorCombiner = CombineWord::Make(1, 0, kCombOp3Flag | (kCombOp3MultiplySubtract << 5), 0, 0, 1);
    handle = m_Device->BuildCombiners(1, stages.data(), nullptr, false, false);
    EXPECT_EQ(handle != nullptr, caps.supportsCombine3);
    EXPECT_EQ(m_Device->IsCombinerSupported(stages[0].colorCombiner), caps.supportsCombine3);
    // Reached with a null handle on a device without combine3, so releasing has to accept one.
    m_Device->ReleaseCombiners(&handle);
}

// Red goes 200 x 0.5 = 100, then + 30 = 130; green 100 x 0.75 = 75, then + 60 = 135; blue 50 + 90
// = 140. Alpha is 255 x 0.5 = 127.5, rounded to 128, and the second stage passes it on.
TEST_F(GfxDeviceGLTest, TwoStageModulateAddCombinerMatchesComputedColours)
{
    const GLFunctions& gl = GetGLFunctions();
    const UInt8 tex0[4] = {200, 100, 50, 255};
    const UInt8 tex1[4] = {30, 60, 90, 128};
    const float vertex[4] = {0.5f, 0.75f, 1.0f, 0.5f};
    const unsigned first = MakeTexture(tex0[0], tex0[1], tex0[2], tex0[3]);
    const unsigned second = MakeTexture(tex1[0], tex1[1], tex1[2], tex1[3]);
    // Turns off the need for mipmaps, which these one-level textures do not have. Without this
    // they would be incomplete and the stages would not sample them.
    m_Device->SetSamplerParams(first, kTexDim2D, 0, 1, 1, false, 0);
    m_Device->SetSamplerParams(second, kTexDim2D, 0, 1, 1, false, 0);

    using namespace CombineWord;
    CombinerStage stages[2];
    // stage 0: texture x primary colour; stage 1: previous + texture (colour), previous alpha kept
    stages[0].colorCombiner =
        Make(kCombSrcTexture, kCombOperandSrcColor, kCombOpModulate, kCombSrcPrimaryColor, kCombOperandSrcColor, 1);
    stages[0].alphaCombiner =
        Make(kCombSrcTexture, kCombOperandSrcAlpha, kCombOpModulate, kCombSrcPrimaryColor, kCombOperandSrcAlpha, 1);
    stages[1].colorCombiner =
        Make(kCombSrcPrevious, kCombOperandSrcColor, kCombOpAdd, kCombSrcTexture, kCombOperandSrcColor, 1);
    // Replace returns its first argument, so the texture named as the second has no effect on
    // alpha.
    stages[1].alphaCombiner =
        Make(kCombSrcPrevious, kCombOperandSrcAlpha, kCombOpReplace, kCombSrcTexture, kCombOperandSrcAlpha, 1);
    TextureCombinersHandle handle = m_Device->BuildCombiners(2, stages, nullptr, false, false);
    ASSERT_NE(handle, nullptr);
    TexEnvStageState states[2];
    // Entry i belongs to stage i of the set, and this is what ties the two textures to the order
    // of the combiners.
    states[0].textureID = first;
    states[1].textureID = second;
    for (TexEnvStageState& state : states)
    {
        // The flags word carries the texture dimension together with the mark that the stage's
        // matrix is identity.
        state.flags = UInt32(kTexDim2D) | kStageIdentityMatrix;
        state.matrix = Matrix4x4f::identity;
    }
    // One constant colour per stage. Neither combiner reads the constant source, so their values
    // do not affect the picture.
    const Vector4f colors[2];

    const float black[4] = {0, 0, 0, 0};
    m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
    // Turns depth writes and the depth test off, so the quad reaches each pixel whatever the depth
    // buffer holds.
    m_Device->ApplyDepthState(m_Device->MakeDepthState(DepthStateDesc{false, kFuncDisabled}));
    m_Device->ApplyPreparedTextureStages(handle, states, colors);
    m_Device->ImmBegin(kPrimitiveQuads);
    // Colour and texture coordinates are current state that a vertex picks up when it is issued,
    // so they have to be set before ImmVertex.
    m_Device->ImmColor(vertex[0], vertex[1], vertex[2], vertex[3]);
    // The corners span -1 to 1 on both axes and so cover the whole surface, which the pixel check
    // relies on.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners)
    {
        // Maps -1 to 0 and 1 to 1. The textures have one colour each, so a small shift in the
        // coordinates would not change the result.
        m_Device->ImmTexCoordAll((corner[0] + 1) / 2, (corner[1] + 1) / 2, 0);
        m_Device->ImmVertex(corner[0], corner[1], 0);
    }
    m_Device->ImmEnd();
    // Asked after ImmEnd because OpenGL does not allow the query between begin and end.
    EXPECT_EQ(gl.glGetError(), unsigned(GL_NO_ERROR));

    const std::vector<UInt8> pixels = ReadSurface();
    int expected[4];
    // The product is rounded first, as the first stage's result, and the sum is capped at 255 like
    // a colour channel.
    for (int i = 0; i < 3; ++i)
        expected[i] = std::min(255, int(std::lround(tex0[i] * vertex[i])) + tex1[i]);
    expected[3] = int(std::lround(tex0[3] * vertex[3]));
    // A difference of 2 is allowed for rounding in the interpolated colour and in the two stages.
    // The assertion ends the test at the first wrong channel instead of reporting each pixel.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            for (int i = 0; i < 4; ++i)
                ASSERT_NEAR(pixels[(y * kSize + x) * 4 + i], expected[i], 2) << x << "," << y << " channel " << i;

    // A set with one stage switches the second unit off again.
    TextureCombinersHandle single = m_Device->BuildCombiners(1, stages, nullptr, false, false);
    m_Device->ApplyPreparedTextureStages(single, states, colors);
    // An enabled second unit would go on applying its texture to everything drawn with the
    // one-stage set.
    EXPECT_EQ(m_Device->GetTextureUnits().Unit(1).target, kTexDimNone);
    m_Device->ReleaseCombiners(&single);
    m_Device->ReleaseCombiners(&handle);
    m_Device->FreeTexture(first);
    m_Device->FreeTexture(second);
}
