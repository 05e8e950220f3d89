// ARB and GLSL programs on Mesa's software rasterizer: compiling, reflection of GLSL uniforms and attributes,
// refusing broken texts, the program slots, and pixels drawn through the programs compared with colours computed
// here from the parameter values and the fog equations.

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceHooks.h"
#include "Runtime/GfxDevice/GpuProgramParamList.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/SubProgram.h"
#include "Runtime/GfxDevice/opengl/ArbGpuProgram.h"
#include "Runtime/GfxDevice/opengl/GlslGpuProgram.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Testing/LogCapture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

using gltest::GfxDeviceGLTest;

namespace
{
using RGBA = std::array<int, 4>;

// Clamps before scaling, so a result outside 0 to 1 compares as the byte an 8-bit surface would
// store: 0.6 gives 153 and 1.25 gives 255.
int ToByte(float value)
{
    return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

RGBA Bytes(const float c[4])
{
    return {ToByte(c[0]), ToByte(c[1]), ToByte(c[2]), ToByte(c[3])};
}

// Within two steps of 8-bit rounding (the software fog path rounds once more than the blend).
::testing::AssertionResult Near(const RGBA& actual, const RGBA& expected)
{
    // Works channel by channel, alpha included, and stops at the first channel that is too far
    // off. Returning an AssertionResult lets EXPECT_TRUE print both whole colours instead of just
    // "false".
    for (int i = 0; i < 4; ++i)
    {
        // A difference of 2 passes and 3 fails. Some slack is needed because values such as 0.3 *
        // 255 = 76.5 lie halfway between two bytes and may be rounded either way.
        if (std::abs(actual[i] - expected[i]) > 2)
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << " " << actual[1] << " " << actual[2] << " " << actual[3] << ") expected ("
                   << expected[0] << " " << expected[1] << " " << expected[2] << " " << expected[3] << ")";
    }
    return ::testing::AssertionSuccess();
}

// Property values the sheet lookups find, by name; the sheet itself plays no part.
std::map<int, std::array<float, 16>>& TestProperties()
{
    // A function-local static outlives each test, so the fixture clears it in both SetUp and
    // TearDown; otherwise a "_Color" from one test could be found by the next.
    static std::map<int, std::array<float, 16>> values;
    return values;
}

// Installed as the FindPropertyValue hook. The returned pointer goes straight into the map's
// storage: it survives the insertion of other properties, but not a clear().
const float* FindTestProperty(const RuntimePropertySheet*, const FastPropertyName& name, int, int* outSource)
{
    // The two outcomes go together: a known name gives source 0 and a pointer to 16 floats, an
    // unknown one gives source 4 and null.
    auto found = TestProperties().find(name.index);
    *outSource = found != TestProperties().end() ? 0 : 4;
    return found != TestProperties().end() ? found->second.data() : nullptr;
}

// Sets or replaces one property. It doesn't touch the device: a bound program shows the new value
// only after the next BindGpuPrograms, which is why the tests set values first and bind
// afterwards.
void SetProperty(const char* name, std::initializer_list<float> values)
{
    // Each entry has room for a 4x4 matrix, and the floats not given stay zero. The list must hold
    // at most 16 values, since the copy below has no bound of its own.
    std::array<float, 16> stored = {};
    std::copy(values.begin(), values.end(), stored.begin());
    TestProperties()[FastPropertyName(name).index] = stored;
}

// Transforms the position by the four rows of the matrix and hands the vertex colour on, so
// without a fragment program the quad keeps its own colour. It writes no fog coordinate.
const char* const kArbVertex = "!!ARBvp1.0\n"
                               "PARAM mvp[4] = { state.matrix.mvp };\n"
                               "TEMP r0;\n"
                               "DP4 r0.x, mvp[0], vertex.position;\n"
                               "DP4 r0.y, mvp[1], vertex.position;\n"
                               "DP4 r0.z, mvp[2], vertex.position;\n"
                               "DP4 r0.w, mvp[3], vertex.position;\n"
                               "MOV result.position, r0;\n"
                               "MOV result.color, vertex.color;\n"
                               "END\n";
// Ignores the vertex colour and outputs local parameter 3. Nothing in the text links that index to
// a property, so a test that wants a colour must add a vector parameter with index 3 to the
// program's list.
const char* const kArbFragment = "!!ARBfp1.0\n\n"
                                 "PARAM c = program.local[3];\n"
                                 "MOV result.color, c;\n"
                                 "END\n";
// One text holds both stages, told apart by the VERTEX and FRAGMENT macros. The uniform is found
// by reflection, so unlike with kArbFragment no parameter has to be added by hand.
const char* const kGlslColor = "!!GLSL\n"
                               "#ifdef VERTEX\n"
                               "void main() {\n"
                               "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                               "}\n"
                               "#endif\n"
                               "#ifdef FRAGMENT\n"
                               "uniform vec4 _Color;\n"
                               "void main() {\n"
                               "  gl_FragColor = _Color;\n"
                               "}\n"
                               "#endif\n";

// Fixture that feeds property values to the device through a hook, owns the programs a test makes,
// and reads back what a quad drawn through them looks like. Tests create programs with Make, set
// properties, bind, and then call DrawQuad.
class GpuProgramGLTest : public GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        GfxDeviceGLTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before m_Device is used.
        if (HasFatalFailure())
            return;
        // The hook structure is a member of the fixture, so TearDown puts null in its place before
        // the fixture is destroyed.
        m_Hooks.FindPropertyValue = &FindTestProperty;
        SetGfxDeviceShaderHooks(&m_Hooks);
        TestProperties().clear();
        // Tests draw several quads at the same depth, one over the other. With the depth function
        // disabled and no depth writes, an earlier quad can't reject a later one.
        m_Device->ApplyDepthState(m_Device->MakeDepthState(DepthStateDesc{false, kFuncDisabled}));
    }
    void TearDown() override
    {
        // Programs are released while the device still exists, so this must stay ahead of the base
        // TearDown. After a failed SetUp the test body hasn't run, the list is empty and m_Device
        // isn't touched.
        for (SubProgram* program : m_Programs)
            m_Device->ReleaseSubProgram(program);
        m_Programs.clear();
        SetGfxDeviceShaderHooks(nullptr);
        TestProperties().clear();
        GfxDeviceGLTest::TearDown();
    }

    // Hands the error list to the caller, for texts that are expected to fail. The program is
    // recorded whether or not it built, so a broken one is released in TearDown as well.
    SubProgram* Make(const char* text, ShaderErrors& errors)
    {
        SubProgram* program = NewSubProgram(EngineString(text), errors);
        m_Programs.push_back(program);
        return program;
    }
    // For texts that must leave the error list empty. That is weaker than "the program works": a
    // broken ARB text passes here too, because its failure goes to the log, so callers check
    // gpuProgram and IsSupported themselves.
    SubProgram* Make(const char* text)
    {
        ShaderErrors errors;
        SubProgram* program = Make(text, errors);
        EXPECT_FALSE(errors.HasErrors()) << text;
        return program;
    }
    // Releases a program in the middle of a test. It must come from Make and not have been
    // released yet, because erasing a program that isn't in the list is undefined. Taking it out
    // of the list keeps TearDown from releasing it a second time.
    void Release(SubProgram* program)
    {
        m_Programs.erase(std::find(m_Programs.begin(), m_Programs.end(), program));
        m_Device->ReleaseSubProgram(program);
    }

    // A quad over the whole surface at depth z (identity matrices: clip space is object space); the centre pixel.
    RGBA DrawQuad(float z, const float color[4] = nullptr)
    {
        // The default white differs from the expected program colours, so a quad that slipped past
        // the program would show up in the comparison.
        const float white[4] = {1, 1, 1, 1};
        const float* c = color != nullptr ? color : white;
        m_Device->ImmBegin(kPrimitiveQuads);
        m_Device->ImmColor(c[0], c[1], c[2], c[3]);
        m_Device->ImmVertex(-1, -1, z);
        m_Device->ImmVertex(1, -1, z);
        m_Device->ImmVertex(1, 1, z);
        m_Device->ImmVertex(-1, 1, z);
        m_Device->ImmEnd();
        const std::vector<UInt8> pixels = ReadSurface();
        // Index of the centre pixel in tightly packed rows of four bytes per pixel. With a side of
        // 64 it would be (32 * 64 + 32) * 4 = 8320. The centre is far from the edges, so coverage
        // at the border plays no part.
        const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Entry 0 of fogModeValues is the GL name of the program without fog, and entries 1 to 3
    // belong to the fog modes. The program must have a gpuProgram; a result of 0 means that
    // nothing was built.
    static unsigned BaseProgram(SubProgram* program)
    {
        return static_cast<GpuProgramGL*>(program->gpuProgram)->fogModeValues[0];
    }

    // Value-initialized, so the hooks that SetUp doesn't fill in are null.
    GfxDeviceShaderHooks m_Hooks{};
    // Programs still to be released by TearDown; Make adds to the list and Release takes out of
    // it.
    std::vector<SubProgram*> m_Programs;
};
} // namespace

// The parameter colour and the vertex colour differ clearly, so the centre pixel tells which of
// them reached the surface, first with the pair bound and then without it.
TEST_F(GpuProgramGLTest, ArbPairDrawsTheColourOfItsVectorParameter)
{
    SubProgram* vertex = Make(kArbVertex);
    SubProgram* fragment = Make(kArbFragment);
    ASSERT_NE(vertex->gpuProgram, nullptr);
    ASSERT_NE(fragment->gpuProgram, nullptr);
    EXPECT_EQ(vertex->gpuProgram->kind, GpuProgram::kVertexProgram);
    EXPECT_EQ(fragment->gpuProgram->kind, GpuProgram::kFragmentProgram);
    EXPECT_TRUE(vertex->gpuProgram->IsSupported());
    EXPECT_TRUE(fragment->gpuProgram->IsSupported());
    // The shader compiler's parameter bindings, as the shader system adds them.
    fragment->paramListForFogMode[0]->AddVectorParam(3, 4, "_Color");
    fragment->paramListForFogMode[0]->Finalize();

    const float color[4] = {0.2f, 0.6f, 0.4f, 0.8f};
    // Expected bytes are 51, 153, 102, 204. Alpha is below one on purpose of the comparison: it
    // shows that the fourth component arrives too.
    SetProperty("_Color", {color[0], color[1], color[2], color[3]});
    m_Device->BindGpuPrograms(vertex, fragment, nullptr);
    // Slot 1 is the vertex slot and slot 2 the fragment slot, in the order of the first two
    // arguments of BindGpuPrograms.
    EXPECT_TRUE(m_Device->IsGpuProgramBound(1));
    EXPECT_TRUE(m_Device->IsGpuProgramBound(2));
    const float vertexColor[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(Near(DrawQuad(0.0f, vertexColor), Bytes(color)));

    // Unbinding brings the fixed-function colour back.
    m_Device->BindGpuPrograms(nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_Device->IsGpuProgramBound(1));
    EXPECT_FALSE(m_Device->IsGpuProgramBound(2));
    EXPECT_TRUE(Near(DrawQuad(0.0f, vertexColor), Bytes(vertexColor)));
}

// Feeds the same 16 floats to an ARB program and a GLSL program and reads one row or one column
// back as a colour, which catches a transposed upload in either path.
TEST_F(GpuProgramGLTest, MatrixParametersArriveAsRowsOrAsAColumnMajorUniform)
{
    // Column-major values 0.05 * (index + 1): row 1 is (m1, m5, m9, m13), column 1 is (m4 ... m7).
    std::array<float, 16> m;
    // The values run from 0.05 to 0.8, all different and all inside 0 to 1, so clamping can't make
    // two rows or columns look alike.
    for (int i = 0; i < 16; ++i)
        m[i] = 0.05f * float(i + 1);
    std::map<int, std::array<float, 16>>& properties = TestProperties();
    properties[FastPropertyName("_Matrix").index] = m;

    SubProgram* arb = Make("!!ARBfp1.0\nPARAM row1 = program.local[5];\nMOV result.color, row1;\nEND\n");
    // A matrix parameter at index 4 fills locals 4 to 7, one row each, so the text reads row 1
    // from local 5. The expected colour is 0.1, 0.3, 0.5, 0.7.
    arb->paramListForFogMode[0]->AddMatrixParam(4, "_Matrix", 4, 4);
    m_Device->BindGpuPrograms(nullptr, arb, nullptr);
    const float row1[4] = {m[1], m[5], m[9], m[13]};
    EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(row1)));

    // Indexing a GLSL matrix gives a column, so _Matrix[1] is m[4] to m[7]: 0.25, 0.3, 0.35, 0.4.
    // An upload with rows and columns swapped would give the ARB result above instead.
    SubProgram* glsl = Make("!!GLSL\n#ifdef VERTEX\nvoid main() {\n  gl_Position = gl_Vertex;\n}\n#endif\n"
                            "#ifdef FRAGMENT\nuniform mat4 _Matrix;\nvoid main() {\n  gl_FragColor = _Matrix[1];\n}\n"
                            "#endif\n");
    m_Device->BindGpuPrograms(glsl, nullptr, nullptr);
    EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(&m[4])));
}

TEST_F(GpuProgramGLTest, ShaderLevelThreeTextsNeedLevelThirtyAndLoadWithoutThePrefix)
{
    // A reference to the device's shared caps, not a copy: the level written in the loop stays in
    // force until the last line of the test restores it.
    DeviceCaps& caps = GetDeviceCaps();
    const int level = caps.graphicsShaderLevel;
    const std::string text = std::string("3.0-") + kArbFragment;
    for (int shaderLevel : {20, 30})
    {
        caps.graphicsShaderLevel = shaderLevel;
        SubProgram* program = Make(text.c_str());
        if (program->gpuProgram == nullptr)
        {
            // Reports and goes on instead of using ASSERT, which would return from the test and
            // leave the changed shader level behind for later tests.
            ADD_FAILURE() << "no program at level " << shaderLevel;
            continue;
        }
        const GpuProgramGL& gpuProgram = *static_cast<GpuProgramGL*>(program->gpuProgram);
        // At level 20 the program object exists but is unsupported and keeps no source; at 30 it
        // is supported and its source equals kArbFragment, without "3.0-". Make also checks that
        // the refusal adds nothing to the error list.
        EXPECT_EQ(gpuProgram.IsSupported(), shaderLevel == 30) << shaderLevel;
        EXPECT_EQ(std::string(gpuProgram.source.c_str()), shaderLevel == 30 ? kArbFragment : "") << shaderLevel;
    }
    caps.graphicsShaderLevel = level;
}

TEST_F(GpuProgramGLTest, BrokenArbProgramIsLoggedAndNothingOfItStaysBound)
{
    // A working program is bound first, so that the checks further down can tell whether loading
    // the broken text really emptied the slot.
    SubProgram* good = Make(kArbFragment);
    good->paramListForFogMode[0]->AddVectorParam(3, 4, "_Color");
    SetProperty("_Color", {0, 0, 1, 1});
    m_Device->BindGpuPrograms(nullptr, good, nullptr);
    ASSERT_TRUE(m_Device->IsGpuProgramBound(2));

    LogCapture log;
    const char* const broken = "!!ARBfp1.0\nMOV result.color, nonsense;\nEND\n";
    // The one-argument Make is right here even though the text is broken: ARB compile errors are
    // looked for in the log below and must not appear in the error list.
    SubProgram* program = Make(broken);
    ASSERT_NE(program->gpuProgram, nullptr);
    EXPECT_TRUE(program->gpuProgram->notSupported);
    EXPECT_FALSE(program->gpuProgram->IsSupported());
    // The driver's own message sits between the prefix and the text.
    const std::string text = log.Text();
    const std::string prefix = "ARB shader compile error: ";
    const std::size_t at = text.find(prefix);
    ASSERT_NE(at, std::string::npos) << text;
    // Searching from the prefix onwards ties both parts to the same message, which reads prefix,
    // driver message, " for ", program text.
    const std::size_t forText = text.find(std::string(" for ") + broken, at);
    ASSERT_NE(forText, std::string::npos) << text;
    // If the driver message were empty, " for " would begin exactly where the prefix ends, so a
    // strictly greater position proves that something stands between them.
    EXPECT_GT(forText, at + prefix.size()) << "no driver message: " << text;

    // Loading the broken text went through the fragment target: the slot forgot the good program and the API
    // agrees, so a fixed-function draw is not coloured by any program.
    EXPECT_FALSE(m_Device->IsGpuProgramBound(2));
    const GLFunctions& gl = GetGLFunctions();
    EXPECT_FALSE(gl.glIsEnabled(GL_FRAGMENT_PROGRAM_ARB));
    // Starts at -1 so that a query that writes nothing can't pass for "no program bound", which is
    // 0.
    GLint bound = -1;
    gl.glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_BINDING_ARB, &bound);
    EXPECT_EQ(bound, 0);
    // Binding an unsupported program must leave the slot empty, and the quad then shows its green
    // vertex colour.
    m_Device->BindGpuPrograms(nullptr, program, nullptr);
    EXPECT_FALSE(m_Device->IsGpuProgramBound(2));
    const float vertexColor[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    EXPECT_TRUE(Near(DrawQuad(0.0f, vertexColor), Bytes(vertexColor)));
}

// Checks what loading a GLSL text finds out by itself: vector, matrix and texture parameters,
// built-in matrices and vertex inputs. Locations are compared with what the driver reports, since
// the linker is free to choose them.
TEST_F(GpuProgramGLTest, GlslProgramReflectsUniformsAttributesAndArrays)
{
    // Each uniform and attribute contributes to the output, because a linker may drop unused ones
    // and they would then have no location. The arrays are indexed by pixel position (0 to 2 and 0
    // to 119), so no element can be ruled out at compile time.
    const char* const text = "!!GLSL\n"
                             "#ifdef VERTEX\n"
                             "attribute vec4 tangent;\n"
                             "varying vec4 v;\n"
                             "void main() {\n"
                             "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                             "  v = tangent + vec4(gl_Normal, 1.0) + gl_MultiTexCoord0;\n"
                             "}\n"
                             "#endif\n"
                             "#ifdef FRAGMENT\n"
                             "uniform vec4 _Colors[3];\n"
                             "uniform vec4 _Big[120];\n"
                             "uniform float _Scale;\n"
                             "uniform vec2 _Offset;\n"
                             "uniform vec3 _Tint;\n"
                             "uniform mat4 _Object2World;\n"
                             "uniform mat4 _Custom;\n"
                             "uniform sampler2D _MainTex;\n"
                             "uniform sampler3D _Volume;\n"
                             "uniform samplerCube _Cube;\n"
                             "varying vec4 v;\n"
                             "void main() {\n"
                             "  int i = int(mod(gl_FragCoord.x, 3.0));\n"
                             "  int j = int(mod(gl_FragCoord.y, 120.0));\n"
                             "  gl_FragColor = _Colors[i] + _Big[j] + v * _Scale + vec4(_Offset, _Tint.xy)\n"
                             "    + _Object2World[0] + _Custom[1] + texture2D(_MainTex, v.xy)\n"
                             "    + texture3D(_Volume, v.xyz) + textureCube(_Cube, v.xyz);\n"
                             "}\n"
                             "#endif\n";
    // Capture has to start before Make, since the assertion about the long array is raised while
    // the program loads.
    LogCapture log;
    SubProgram* program = Make(text);
    ASSERT_NE(program->gpuProgram, nullptr);
    ASSERT_TRUE(program->gpuProgram->IsSupported());
    EXPECT_EQ(program->gpuProgram->kind, GpuProgram::kCombinedProgram);
    const GLFunctions& gl = GetGLFunctions();
    const unsigned handle = BaseProgram(program);
    GpuProgramParamList& params = *program->paramListForFogMode[0];

    // Arrays become one parameter per element at consecutive locations.
    const GLint colors = gl.glGetUniformLocationARB(handle, "_Colors");
    for (int i = 0; i < 3; ++i)
    {
        const std::string name = "_Colors" + std::to_string(i);
        const GpuProgramValueParam* param = params.FindVectorParam(FastPropertyName(name.c_str()));
        ASSERT_NE(param, nullptr) << name;
        EXPECT_EQ(param->index, colors + i) << name;
        EXPECT_EQ(param->columns, 4) << name;
    }
    // The array has three elements, so the names end at _Colors2.
    EXPECT_EQ(params.FindVectorParam(FastPropertyName("_Colors3")), nullptr);
    // Arrays above 99 elements are cut there, with an assertion.
    EXPECT_NE(params.FindVectorParam(FastPropertyName("_Big98")), nullptr);
    EXPECT_EQ(params.FindVectorParam(FastPropertyName("_Big99")), nullptr);
    EXPECT_TRUE(log.Holds("GLSL: array sizes larger than 99 not supported", "Runtime/GfxDevice/opengl/GlslGpuProgram"));

    // The column count follows the uniform's type, from float with 1 up to vec3 with 3; vec4 was
    // covered by _Colors.
    const struct
    {
        const char* name;
        int columns;
    } vectors[] = {{"_Scale", 1}, {"_Offset", 2}, {"_Tint", 3}};
    for (const auto& vector : vectors)
    {
        const GpuProgramValueParam* param = params.FindVectorParam(FastPropertyName(vector.name));
        ASSERT_NE(param, nullptr) << vector.name;
        EXPECT_EQ(param->columns, vector.columns) << vector.name;
        EXPECT_EQ(param->index, gl.glGetUniformLocationARB(handle, vector.name)) << vector.name;
    }
    const GpuProgramValueParam* custom = params.FindMatrixParam(FastPropertyName("_Custom"));
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->rows, 4);
    EXPECT_EQ(custom->index, gl.glGetUniformLocationARB(handle, "_Custom"));
    // A built-in matrix is where the device sends it, not a value to collect.
    EXPECT_EQ(params.FindMatrixParam(FastPropertyName("_Object2World")), nullptr);
    int objectToWorld = -1;
    // Looks up which built-in slot the name stands for, then checks that the slot holds the
    // uniform's location in this program.
    ASSERT_TRUE(BuiltinParams::FindProgramMatrix("_Object2World", &objectToWorld));
    EXPECT_EQ(params.GetBuiltinMatrixParams().entries[objectToWorld].gpuIndex,
              gl.glGetUniformLocationARB(handle, "_Object2World"));
    // No fog uniforms and no GL state in the base program's list.
    EXPECT_EQ(params.FindVectorParam(FastPropertyName("_tavix_FogColor")), nullptr);
    EXPECT_EQ(params.FindMatrixParam(FastPropertyName("gl_ModelViewProjectionMatrix")), nullptr);

    // Keyed by name, so the order in which the driver lists the samplers doesn't matter.
    std::map<std::string, std::pair<int, int>> textures; // name -> dimension, index
    for (const GpuProgramTextureParam& texture : params.GetTextureParams())
        textures[texture.name.GetName()] = {texture.dimension, texture.index};
    // Must come before the lookups below: operator[] inserts a missing name, so counting
    // afterwards would hide a texture that wasn't found.
    EXPECT_EQ(textures.size(), 3u);
    EXPECT_EQ(textures["_MainTex"], std::make_pair(int(kTexDim2D), gl.glGetUniformLocationARB(handle, "_MainTex")));
    EXPECT_EQ(textures["_Volume"], std::make_pair(int(kTexDim3D), gl.glGetUniformLocationARB(handle, "_Volume")));
    EXPECT_EQ(textures["_Cube"], std::make_pair(int(kTexDimCUBE), gl.glGetUniformLocationARB(handle, "_Cube")));

    // Fixed attributes take their own inputs; a generic one takes input 13 + its location, fed by the channel its
    // name asks for.
    const VertexChannelBindings& channels = program->channels;
    // The location of a generic attribute is the linker's choice, so the expected target is worked
    // out from the driver's answer rather than fixed.
    const int tangentTarget = kVertexTargetAttrib0 + gl.glGetAttribLocationARB(handle, "tangent");
    EXPECT_EQ(channels.slots[kVertexTargetVertex], kVertexChannelPosition);
    EXPECT_EQ(channels.slots[kVertexTargetNormal], kVertexChannelNormal);
    EXPECT_EQ(channels.slots[kVertexTargetTexCoord0], kVertexChannelTexCoord0);
    EXPECT_EQ(channels.slots[tangentTarget], kVertexChannelTangent);
    // Compares the whole mask, so an input the shader doesn't read, such as the vertex colour,
    // fails the test just as a missing one does.
    EXPECT_EQ(channels.targetMask, (1u << kVertexTargetVertex) | (1u << kVertexTargetNormal) |
                                       (1u << kVertexTargetTexCoord0) | (1u << tangentTarget));
}

// No AddVectorParam here: the value can only arrive because reflection put _Color into the
// program's list. The quad is drawn white, so the expected colour can't come from the vertices.
TEST_F(GpuProgramGLTest, GlslProgramDrawsTheColourOfItsVectorParameter)
{
    SubProgram* program = Make(kGlslColor);
    ASSERT_TRUE(program->gpuProgram->IsSupported());
    const float color[4] = {0.9f, 0.3f, 0.1f, 0.6f};
    SetProperty("_Color", {color[0], color[1], color[2], color[3]});
    m_Device->BindGpuPrograms(program, nullptr, nullptr);
    EXPECT_TRUE(m_Device->IsGpuProgramBound(1));
    EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(color)));
}

TEST_F(GpuProgramGLTest, BrokenGlslProgramReportsTheDriverLogInTheErrorList)
{
    // One failure for each build step: an unknown name in the vertex shader, a missing semicolon
    // in the fragment shader, and a function that is declared but has no body, which compiles and
    // fails only when linking.
    const struct
    {
        const char* what;
        const char* text;
        const char* prefix;
    } cases[] = {
        {"vertex",
         "#ifdef VERTEX\nvoid main() { gl_Position = nonsense; }\n#endif\n"
         "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n",
         "GLSL Error in Vertex Shader: "},
        {"fragment",
         "#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n"
         "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0) }\n#endif\n",
         "GLSL Error in Fragment Shader: "},
        {"link",
         "#ifdef VERTEX\nvoid main() { gl_Position = gl_Vertex; }\n#endif\n"
         "#ifdef FRAGMENT\nvec4 missing();\nvoid main() { gl_FragColor = missing(); }\n#endif\n",
         "GLSL Error while linking: "},
    };
    for (const auto& c : cases)
    {
        ShaderErrors errors;
        // Uses the Make with an error list, since GLSL failures are reported there, while broken
        // ARB programs go to the log.
        SubProgram* program = Make((std::string("!!GLSL") + c.text).c_str(), errors);
        ASSERT_NE(program->gpuProgram, nullptr) << c.what;
        EXPECT_FALSE(program->gpuProgram->IsSupported()) << c.what;
        // Zero means that no GL program was kept, also in the link case, where both shaders had
        // compiled.
        EXPECT_EQ(BaseProgram(program), 0u) << c.what;
        // One entry: a broken vertex shader stops the build before the fragment shader is compiled.
        ASSERT_EQ(errors.GetErrors().size(), 1u) << c.what;
        const std::string message = errors.GetErrors().begin()->message.c_str();
        // rfind with position 0 looks only at the start of the string, so the message must begin
        // with the prefix, not merely contain it.
        EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), std::strlen(c.prefix)) << "no driver log: " << message;

        // Binding the failed program is allowed and leaves slot 1 empty.
        m_Device->BindGpuPrograms(program, nullptr, nullptr);
        EXPECT_FALSE(m_Device->IsGpuProgramBound(1)) << c.what;
    }
}

// Follows the exact GL calls through binding, rebinding, switching to GLSL and releasing. Each
// step builds on the state left by the one before, so the order of the blocks matters.
TEST_F(GpuProgramGLTest, SlotsSendOnlyWhatChangedAndForgetReleasedPrograms)
{
    SubProgram* vertex = Make(kArbVertex);
    SubProgram* fragment = Make(kArbFragment);
    SubProgram* glsl = Make(kGlslColor);
    const unsigned glslHandle = BaseProgram(glsl);
    gltest::GLCallRecorder recorder;
    // Returns the enable, disable and program-binding calls made since the last Take and drops the
    // rest, so parameter uploads don't disturb the comparisons. Each use empties the recorder.
    auto programCalls = [&recorder]
    {
        std::vector<std::string> calls;
        for (const std::string& call : recorder.Take())
        {
            if (call.rfind("glEnable", 0) == 0 || call.rfind("glDisable", 0) == 0 ||
                call.rfind("glBindProgramARB", 0) == 0 || call.rfind("glUseProgramObjectARB", 0) == 0)
                calls.push_back(call);
        }
        return calls;
    };
    // Recorded calls show enum values and program names as decimal numbers, hence the conversions.
    const std::string vp = std::to_string(GL_VERTEX_PROGRAM_ARB);
    const std::string fp = std::to_string(GL_FRAGMENT_PROGRAM_ARB);
    const std::string vertexName = std::to_string(BaseProgram(vertex));
    const std::string fragmentName = std::to_string(BaseProgram(fragment));

    // Recording starts after the programs are made, which keeps the binds done while loading them
    // out of the expected lists.
    recorder.Start();
    m_Device->BindGpuPrograms(vertex, fragment, nullptr);
    // Each target is disabled, enabled and then given its program, the vertex target before the
    // fragment target. The leading disable is expected even though nothing was bound before.
    EXPECT_EQ(programCalls(),
              (std::vector<std::string>{"glDisable(" + vp + ")", "glEnable(" + vp + ")",
                                        "glBindProgramARB(" + vp + "," + vertexName + ")", "glDisable(" + fp + ")",
                                        "glEnable(" + fp + ")", "glBindProgramARB(" + fp + "," + fragmentName + ")"}));
    // The same pair again must cost no program calls at all.
    m_Device->BindGpuPrograms(vertex, fragment, nullptr);
    EXPECT_TRUE(programCalls().empty());

    // The GLSL program takes slot 1 alone; slot 2 keeps what it had.
    m_Device->BindGpuPrograms(glsl, fragment, nullptr);
    EXPECT_EQ(programCalls(), (std::vector<std::string>{"glDisable(" + vp + ")",
                                                        "glUseProgramObjectARB(" + std::to_string(glslHandle) + ")"}));
    EXPECT_TRUE(m_Device->IsGpuProgramBound(2));

    // Releasing a program that is still bound must unbind it first. The slot ends up empty; it
    // doesn't return to the ARB vertex program it held earlier.
    Release(glsl);
    EXPECT_EQ(programCalls(), (std::vector<std::string>{"glUseProgramObjectARB(0)"}));
    EXPECT_FALSE(m_Device->IsGpuProgramBound(1));
    // An ARB program is let go by disabling its target, with no bind of program 0.
    Release(fragment);
    EXPECT_EQ(programCalls(), (std::vector<std::string>{"glDisable(" + fp + ")"}));
    EXPECT_FALSE(m_Device->IsGpuProgramBound(2));
}

namespace
{
// Counts by prefix, so a short one such as "glEnable" takes in each call whose name begins that
// way, while a full name picks out a single function.
int CountCalls(const std::vector<std::string>& calls, const char* prefix)
{
    return int(std::count_if(calls.begin(), calls.end(),
                             [prefix](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}
} // namespace

TEST_F(GpuProgramGLTest, ProgramsReceiveOnlyTheValuesTheyDoNotHoldAlready)
{
    // The texture term is multiplied by zero and leaves the colour alone. It is there to give the
    // program a sampler, whose glUniform1ivARB upload is counted below.
    const char* const text = "!!GLSL\n"
                             "#ifdef VERTEX\n"
                             "void main() { gl_Position = gl_Vertex; }\n"
                             "#endif\n"
                             "#ifdef FRAGMENT\n"
                             "uniform vec4 _Color;\n"
                             "uniform sampler2D _MainTex;\n"
                             "void main() { gl_FragColor = _Color + 0.0 * texture2D(_MainTex, vec2(0.5)); }\n"
                             "#endif\n";
    SubProgram* glsl = Make(text);
    SubProgram* arb = Make(kArbFragment);
    // The GLSL program finds _Color by reflection; the ARB program needs its local 3 named here.
    arb->paramListForFogMode[0]->AddVectorParam(3, 4, "_Color");
    ASSERT_TRUE(glsl->gpuProgram->IsSupported());
    const float red[4] = {0.8f, 0.1f, 0.1f, 1.0f};
    const float blue[4] = {0.1f, 0.2f, 0.7f, 1.0f};
    const float green[4] = {0.1f, 0.7f, 0.2f, 1.0f};
    SetProperty("_Color", {red[0], red[1], red[2], red[3]});
    gltest::GLCallRecorder recorder;
    recorder.Start();

    const struct
    {
        SubProgram* program;
        const char* call; // the upload call of _Color
    } kinds[] = {{glsl, "glUniform4fvARB"}, {arb, "glProgramLocalParameter4fvARB"}};
    for (const auto& kind : kinds)
    {
        // Binds the program under test in its own slot with the other slot empty, so the second
        // round also unbinds the GLSL program.
        auto bind = [&] {
            m_Device->BindGpuPrograms(kind.program == glsl ? glsl : nullptr, kind.program == arb ? arb : nullptr,
                                      nullptr);
        };
        // Puts the program into a known state, holding red, and the Take below throws away the
        // calls that this needed.
        SetProperty("_Color", {red[0], red[1], red[2], red[3]});
        bind();
        recorder.Take();
        // The values the program holds already: nothing is sent, samplers included, and it still draws them.
        bind();
        std::vector<std::string> calls = recorder.Take();
        EXPECT_EQ(CountCalls(calls, kind.call), 0) << kind.call;
        EXPECT_EQ(CountCalls(calls, "glUniform1ivARB"), 0) << kind.call;
        EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(red))) << kind.call;

        SetProperty("_Color", {blue[0], blue[1], blue[2], blue[3]});
        bind();
        // The recorder was last emptied before the red quad, so the single upload counted here
        // covers that draw as well as the new bind: drawing alone must not send the value again.
        EXPECT_EQ(CountCalls(recorder.Take(), kind.call), 1) << kind.call;
        EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(blue))) << kind.call;

        // A property block writes the program past the cache: the material's own value must come back after it.
        MaterialPropertyBlock block;
        block.AddColor(FastPropertyName("_Color"), ColorRGBA(green[0], green[1], green[2], green[3]));
        // Acts on the program that is bound, so it has to follow the bind. The property itself
        // remains blue.
        m_Device->ApplyPropertyBlock(block);
        EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(green))) << kind.call;
        // The property still equals the blue sent by the previous bind. If the cache didn't know
        // about the block's green, this bind would see nothing to send and the quad would stay
        // green.
        bind();
        EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(blue))) << kind.call;
    }
}

// Enabling a texture target matters only to fixed-function texturing, so while a program runs the
// fragment stage these calls would be wasted.
TEST_F(GpuProgramGLTest, GlslProgramRunsTheFragmentStageSoTextureUnitsAreNotToggled)
{
    SubProgram* glsl = Make(kGlslColor);
    m_Device->BindGpuPrograms(glsl, nullptr, nullptr);
    EXPECT_TRUE(m_Device->IsGpuProgramBound(1));
    // Only the first argument was given, yet slot 2 counts as occupied, because the GLSL program
    // covers the fragment stage too.
    EXPECT_TRUE(m_Device->IsGpuProgramBound(2));
    gltest::GLCallRecorder recorder;
    recorder.Start();
    // Bound twice, so that neither the first bind nor a repeated one may toggle the target.
    m_Device->BindTextureUnit(0, 0, kTexDim2D);
    m_Device->BindTextureUnit(0, 0, kTexDim2D);
    const std::vector<std::string> calls = recorder.Take();
    EXPECT_EQ(CountCalls(calls, "glEnable") + CountCalls(calls, "glDisable"), 0);

    // Without the program the unit is fixed-function again and its target is enabled.
    m_Device->BindGpuPrograms(nullptr, nullptr, nullptr);
    EXPECT_FALSE(m_Device->IsGpuProgramBound(2));
    m_Device->BindTextureUnit(0, 0, kTexDim2D);
    EXPECT_TRUE(GetGLFunctions().glIsEnabled(GL_TEXTURE_2D));
}

TEST_F(GpuProgramGLTest, DrawsSendTheWorldMatrixAndItsInverse)
{
    // Shows matrix elements as a colour: two diagonal elements of the inverse and the x
    // translation of the world matrix. The position is passed through untouched, so the world
    // matrix can't move the quad off the centre pixel.
    const char* const text =
        "!!GLSL\n"
        "#ifdef VERTEX\n"
        "void main() { gl_Position = gl_Vertex; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "uniform mat4 _Object2World;\n"
        "uniform mat4 _World2Object;\n"
        "void main() {\n"
        "  gl_FragColor = vec4(_World2Object[0][0], _World2Object[1][1], _Object2World[3][0], 1.0);\n"
        "}\n"
        "#endif\n";
    SubProgram* program = Make(text);
    ASSERT_TRUE(program->gpuProgram->IsSupported());
    // Scale (8, 4, 2.5), x translation 0.25.
    float world[16] = {8, 0, 0, 0, 0, 4, 0, 0, 0, 0, 2.5f, 0, 0.25f, 0, 0, 1};
    // The second case has a scale of 0.5 that must be ignored, since only normalization 2 applies
    // it; the third differs from it in the mode alone.
    const struct
    {
        int normalization;
        float invScale;
    } cases[] = {{0, 1.0f}, {1, 0.5f}, {2, 0.5f}};
    for (const auto& c : cases)
    {
        // The matrix and scale are set after the bind, so the right pixel proves that the values
        // go out with the draw.
        m_Device->BindGpuPrograms(program, nullptr, nullptr);
        m_Device->LoadWorldMatrix(world);
        m_Device->SetNormalizationAndFlip(c.normalization, false);
        m_Device->SetScaleParamW(c.invScale);
        // Rescaling takes the uniform scale out of the matrix before it is inverted.
        const float scale = c.normalization == 2 ? c.invScale : 1.0f;
        // Normalization 0 and 1 expect 1/8 = 0.125 and 1/4 = 0.25. With 2 the scales are first
        // halved to 4 and 2, giving 0.25 and 0.5. The translation stays 0.25 in all three.
        const float expected[4] = {1.0f / (8 * scale), 1.0f / (4 * scale), 0.25f, 1.0f};
        EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(expected))) << c.normalization;
    }
}

namespace
{
// One fog setting. Linear fog uses start and end, the two exponential modes use density, and the
// fields a mode doesn't use are left at zero.
struct FogCase
{
    int mode;
    float start, end, density;
};

// The fog factor of the fixed-function fog equations at fog coordinate z (1: no fog, 0: all fog colour).
float FogFactor(const FogCase& fog, float z)
{
    // At z = 0.5, linear fog from 0.2 to 1.2 gives 0.7, exponential fog of density 2 gives
    // exp(-1), about 0.37, and squared exponential fog of density 1.5 gives exp(-0.5625), about
    // 0.57.
    switch (fog.mode)
    {
    case kFogLinear:
        // The equal case is caught first to avoid dividing by zero, and counts as all fog, the
        // result expected of the GLSL variant.
        return fog.end == fog.start ? 0.0f : std::clamp((fog.end - z) / (fog.end - fog.start), 0.0f, 1.0f);
    case kFogExp:
        return std::exp(-fog.density * z);
    default:
        return std::exp(-(fog.density * z) * (fog.density * z));
    }
}

void ExpectFoggedQuad(const RGBA& actual, const float color[4], const float fogColor[4], const FogCase& fog, float z)
{
    // Fog mixes red, green and blue only; alpha keeps the program's value. With factor 0.7, a red
    // of 0.2 under a fog red of 1.0 becomes 1.0 * 0.3 + 0.2 * 0.7 = 0.44, or byte 112.
    const float f = FogFactor(fog, z);
    float expected[4];
    for (int i = 0; i < 3; ++i)
        expected[i] = fogColor[i] * (1.0f - f) + color[i] * f;
    expected[3] = color[3];
    EXPECT_TRUE(Near(actual, Bytes(expected))) << "mode " << fog.mode << " start " << fog.start << " end " << fog.end
                                               << " density " << fog.density << " factor " << f;
}
} // namespace

TEST_F(GpuProgramGLTest, FogVariantsMovePixelsTowardTheFogColour)
{
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    const float fogColor[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    // The quad is parallel to the screen, so each pixel has the same fog coordinate and the centre
    // pixel stands for all.
    const float z = 0.5f;
    SetProperty("_Color", {color[0], color[1], color[2], color[3]});
    SubProgram* arbVertex = Make(kArbVertex);
    SubProgram* arbFragment = Make(kArbFragment);
    arbFragment->paramListForFogMode[0]->AddVectorParam(3, 4, "_Color");
    SubProgram* glsl = Make(kGlslColor);

    // The expected factors at z = 0.5 are 0.7, 0.5, about 0.37, about 0.57 and 0. All three modes
    // occur, which the variant check after the loop relies on.
    const FogCase cases[] = {
        {kFogLinear, 0.2f, 1.2f, 0.0f}, {kFogLinear, 0.0f, 1.0f, 0.0f}, {kFogExp, 0, 0, 2.0f},
        {kFogExp2, 0, 0, 1.5f},         {kFogLinear, 0.5f, 0.5f, 0.0f},
    };
    for (const FogCase& fog : cases)
    {
        FogParams params;
        params.mode = fog.mode;
        std::copy(fogColor, fogColor + 4, params.color);
        params.start = fog.start;
        params.end = fog.end;
        params.density = fog.density;
        // Fog must be set before the programs are bound, because the bind chooses the variant for
        // the current mode.
        m_Device->SetFogParams(params);

        m_Device->BindGpuPrograms(glsl, nullptr, nullptr);
        ExpectFoggedQuad(DrawQuad(z), color, fogColor, fog, z);
        // A zero linear range is undefined for the API's own fog: only the GLSL variant defines it (all fog).
        if (fog.mode == kFogLinear && fog.start == fog.end)
            continue;
        m_Device->BindGpuPrograms(arbVertex, arbFragment, nullptr);
        ExpectFoggedQuad(DrawQuad(z), color, fogColor, fog, z);
    }
    // Each fog mode got its own variant of each program, made once.
    for (SubProgram* program : {arbVertex, arbFragment, glsl})
    {
        // Modes 1 to 3 index the variants directly. The case the ARB pair skipped is a linear one,
        // and that variant was already needed by the first two cases.
        const GpuProgramGL& gpuProgram = *static_cast<GpuProgramGL*>(program->gpuProgram);
        for (int mode = 1; mode < 4; ++mode)
        {
            EXPECT_NE(gpuProgram.fogModeValues[mode], 0u) << mode;
            EXPECT_NE(gpuProgram.fogModeValues[mode], gpuProgram.fogModeValues[0]) << mode;
        }
    }
    // The program has to be bound again after fog is switched off; the quad must then show the
    // plain colour, although the fog variants still exist.
    m_Device->DisableFog();
    m_Device->BindGpuPrograms(glsl, nullptr, nullptr);
    EXPECT_TRUE(Near(DrawQuad(z), Bytes(color)));
}

TEST_F(GpuProgramGLTest, UnbuildableFogVariantsDrawWithTheBaseProgramAndItsValues)
{
    // A fragment program that picks its own fog mode, and a GLSL text whose patched variant does not compile (it
    // declares the fog varying itself).
    SubProgram* arbFragment =
        Make("!!ARBfp1.0\nOPTION ARB_fog_exp;\nPARAM c = program.local[3];\nMOV result.color, c;\nEND\n");
    // The parameter is added to list 0, the base program's, which is also the list used when a fog
    // variant can't be built.
    arbFragment->paramListForFogMode[0]->AddVectorParam(3, 4, "_Color");
    SubProgram* glsl = Make("!!GLSL\nvarying float _tavix_FogVar;\n"
                            "#ifdef VERTEX\nvoid main() {\n  gl_Position = ftransform();\n}\n#endif\n"
                            "#ifdef FRAGMENT\nuniform vec4 _Color;\nvoid main() {\n  gl_FragColor = _Color;\n}\n"
                            "#endif\n");
    const float color[4] = {0.3f, 0.7f, 0.5f, 1.0f};
    SetProperty("_Color", {color[0], color[1], color[2], color[3]});
    FogParams params;
    params.mode = kFogLinear;
    params.start = 0.0f;
    params.end = 1.0f;
    // Fog is red while _Color is mostly green, so the two can't be confused in the result.
    params.color[0] = 1.0f;
    m_Device->SetFogParams(params);

    m_Device->BindGpuPrograms(nullptr, arbFragment, nullptr);
    const GpuProgramGL& arb = *static_cast<GpuProgramGL*>(arbFragment->gpuProgram);
    // Checked after a bind with fog on. Zero marks a mode without a variant of its own, while
    // entry 0 still holds the base program.
    EXPECT_EQ(arb.fogModeValues[kFogLinear], 0u);
    m_Device->BindGpuPrograms(glsl, nullptr, nullptr);
    const GpuProgramGL& glslProgram = *static_cast<GpuProgramGL*>(glsl->gpuProgram);
    EXPECT_EQ(glslProgram.fogModeValues[kFogLinear], 0u);
    // The base program draws with the value the base list collects.
    EXPECT_TRUE(Near(DrawQuad(0.0f), Bytes(color)));
}
