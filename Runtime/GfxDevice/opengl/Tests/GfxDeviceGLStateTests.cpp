/*
 * Checks the OpenGL device's state setters from two sides: the text of the GL calls they send, and
 * the values the context or the device gives back afterwards. The call tests bring the device to a
 * known state, start a GLCallRecorder, make a change and compare what Take returns. Take also
 * empties the recorder, so a comparison covers the calls since the previous Take, and an extra
 * Take drops calls that are not of interest. The device keeps its state within a test, so the
 * order of steps decides what counts as a change.
 */
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"

#include <functional>

using gltest::GfxDeviceGLTest;
using gltest::GLCallRecorder;
using Calls = std::vector<std::string>;

namespace
{
// Recorded calls spell enum arguments as decimal numbers, so expected strings are built from the
// same digits: GL_BLEND is 0x0BE2 and becomes 3042.
std::string Num(GLenum value)
{
    return std::to_string(value);
}

GLint GetInt(GLenum name)
{
    GLint value = 0;
    GetGLFunctions().glGetIntegerv(name, &value);
    return value;
}

// Element i is seed + i / 4, so seed 1 gives 1, 1.25 and so on up to 4.75. The sixteen values
// differ, which exposes swapped elements, and they are exact in a float.
Matrix4x4f TestMatrix(float seed)
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m[i] = seed + float(i) * 0.25f;
    return m;
}
} // namespace

TEST_F(GfxDeviceGLTest, RepeatedSetCallsReachTheAPIOnce)
{
    BlendStateDesc blendDesc;
    blendDesc.srcBlend = kBlendSrcAlpha;
    blendDesc.dstBlend = kBlendOneMinusSrcAlpha;
    blendDesc.alphaTest = kFuncGreater;
    const DeviceBlendState* blend = m_Device->MakeBlendState(blendDesc);
    const DeviceDepthState* depth = m_Device->MakeDepthState(DepthStateDesc{false, kFuncLEqual});
    StencilStateDesc stencilDesc;
    stencilDesc.enabled = true;
    const DeviceStencilState* stencil = m_Device->MakeStencilState(stencilDesc);
    const DeviceRasterState* raster = m_Device->MakeRasterState(RasterStateDesc{kCullFront, 2, 1.5f});
    const float red[4] = {1, 0, 0, 1};
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    FogParams fog;
    fog.mode = kFogLinear;
    fog.start = 2;
    fog.end = 20;
    fog.density = 0.1f;
    FixedLightData light;
    light.position[2] = 1.0f;
    light.color[0] = 1.0f;
    light.quadAtten = 0.5f;
    light.spotAngle = 40.0f;

    const struct
    {
        const char* name;
        std::function<void()> set;
    } cases[] = {
        {"blend", [&] { m_Device->ApplyBlendState(blend, 0.5f); }},
        {"depth", [&] { m_Device->ApplyDepthState(depth); }},
        {"stencil", [&] { m_Device->ApplyStencilState(stencil, 3); }},
        {"raster", [&] { m_Device->ApplyRasterState(raster); }},
        {"normalization", [&] { m_Device->SetNormalizationAndFlip(1, true); }},
        {"backfacing", [&] { m_Device->SetRevertBackfacing(true); }},
        {"lighting", [&] { m_Device->SetFixedLighting(true, true, 0); }},
        {"material", [&] { m_Device->SetFixedMaterial(red, grey, red, grey, 0.25f); }},
        {"ambient", [&] { m_Device->SetAmbientColor(grey); }},
        {"fog", [&] { m_Device->SetFogParams(fog); }},
        {"disable fog", [&] { m_Device->DisableFog(); }},
        {"disable lights", [&] { m_Device->DisableLightsFrom(0); }},
        {"disable scissor", [&] { m_Device->DisableScissor(); }},
    };
    GLCallRecorder recorder;
    for (const auto& c : cases)
    {
        recorder.Start();
        c.set();
        // Take empties the recorder here, so the next Take sees the repeat alone. The size of this
        // first batch is only reported, because a setter whose value is already in force may have
        // nothing to send.
        const Calls first = recorder.Take();
        c.set();
        EXPECT_EQ(recorder.Take(), Calls()) << c.name << " after " << first.size() << " calls the first time";
    }
    // A light's colour and position are always sent; its attenuation and spot shape only when they change.
    m_Device->SetFixedLight(1, light);
    recorder.Start();
    m_Device->SetFixedLight(1, light);
    for (const std::string& call : recorder.Take())
    {
        EXPECT_EQ(call.find(Num(GL_QUADRATIC_ATTENUATION)), std::string::npos) << call;
        EXPECT_EQ(call.find(Num(GL_SPOT_CUTOFF)), std::string::npos) << call;
        EXPECT_EQ(call.find("glEnable"), std::string::npos) << call;
    }
}

TEST_F(GfxDeviceGLTest, BlendStateSendsOnlyWhatChanged)
{
    BlendStateDesc alphaTested;
    alphaTested.alphaTest = kFuncGreater;
    const DeviceBlendState* state = m_Device->MakeBlendState(alphaTested);
    EXPECT_EQ(m_Device->MakeBlendState(alphaTested), state) << "one object per descriptor";

    GLCallRecorder recorder;
    m_Device->ApplyBlendState(state, 0.5f);
    recorder.Start();
    // Only the reference value moves, from 0.5 to 0.25. The comparison function and the enable
    // stay as they were, so one glAlphaFunc is the whole difference.
    m_Device->ApplyBlendState(state, 0.25f);
    EXPECT_EQ(recorder.Take(), Calls({"glAlphaFunc(" + Num(GL_GREATER) + ",0.25)"}));

    // One, Zero with alpha One, Zero is no blending; with alpha Zero, One it is, through the separate function.
    BlendStateDesc blendOn;
    // Colour keeps the default factors One, Zero while alpha gets Zero, One. In the call below
    // that reads 1,0,0,1: the source colour replaces the target's colour, and the target keeps its
    // own alpha.
    blendOn.srcBlendAlpha = kBlendZero;
    blendOn.dstBlendAlpha = kBlendOne;
    m_Device->ApplyBlendState(m_Device->MakeBlendState(blendOn), 0.25f);
    const Calls on = recorder.Take();
    ASSERT_TRUE(GetDeviceCaps().supportsSeparateBlend);
    EXPECT_NE(std::find(on.begin(), on.end(), "glBlendFuncSeparateEXT(1,0,0,1)"), on.end());
    EXPECT_NE(std::find(on.begin(), on.end(), "glEnable(" + Num(GL_BLEND) + ")"), on.end());
    EXPECT_NE(std::find(on.begin(), on.end(), "glDisable(" + Num(GL_ALPHA_TEST) + ")"), on.end());
    EXPECT_TRUE(GetGLFunctions().glIsEnabled(GL_BLEND));
    recorder.Take();

    m_Device->ApplyBlendState(m_Device->MakeBlendState(BlendStateDesc()), 0.25f);
    // The alpha factors change back as well, but with blending off they have no effect, so the
    // disable goes out without a new blend function.
    EXPECT_EQ(recorder.Take(), Calls({"glDisable(" + Num(GL_BLEND) + ")"}));
    EXPECT_FALSE(GetGLFunctions().glIsEnabled(GL_BLEND));
}

// glClear obeys the colour and depth write masks, so the device has to open them for a clear, and
// the masks of the current state objects are then no longer in force. Applying the same objects
// again has to restore them.
TEST_F(GfxDeviceGLTest, ClearsWideningMasksMakeTheNextApplySendAgain)
{
    BlendStateDesc noRed;
    // 7 is 4 + 2 + 1; the missing bit, worth 8, is red, so the mask is sent as 0,1,1,1.
    noRed.renderTargetWriteMask = 7;
    const DeviceBlendState* blend = m_Device->MakeBlendState(noRed);
    const DeviceDepthState* depth = m_Device->MakeDepthState(DepthStateDesc{false, kFuncLess});
    m_Device->ApplyBlendState(blend, 0);
    m_Device->ApplyDepthState(depth);
    const float black[4] = {0, 0, 0, 0};

    GLCallRecorder recorder;
    recorder.Start();
    m_Device->Clear(kGfxClearColor | kGfxClearDepth, black, 1.0f, 0);
    const Calls clear = recorder.Take();
    EXPECT_EQ(clear.front(), "glColorMask(1,1,1,1)");
    EXPECT_EQ(clear.back(), "glClear(" + Num(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT) + ")");
    // This is the same object as before, yet it has to be sent: skipping it because the pointer
    // matches would leave red writable. Only the mask differs from what the context holds, so
    // nothing else goes out.
    m_Device->ApplyBlendState(blend, 0);
    EXPECT_EQ(recorder.Take(), Calls({"glColorMask(0,1,1,1)"}));
    m_Device->ApplyDepthState(depth);
    EXPECT_EQ(recorder.Take(), Calls({"glDepthMask(0)"}));

    // With the mask already full, a colour clear leaves the blend object current.
    m_Device->ApplyBlendState(m_Device->MakeBlendState(BlendStateDesc()), 0);
    recorder.Take();
    m_Device->Clear(kGfxClearColor, black, 1.0f, 0);
    EXPECT_EQ(recorder.Take().size(), 2u) << "glClearColor and glClear only";
}

TEST_F(GfxDeviceGLTest, MaterialLightAndFrontFaceValues)
{
    const float zero[4] = {};
    GLCallRecorder recorder;
    recorder.Start();
    m_Device->SetFixedMaterial(zero, zero, zero, zero, 2.0f);
    // The two calls differ in shininess alone and lie beyond either end of the range. GL accepts 0
    // to 128 and answers other values with an error, so 2.0 must arrive as 128 and -1.0 as 0.
    m_Device->SetFixedMaterial(zero, zero, zero, zero, -1.0f);
    const Calls material = recorder.Take();
    EXPECT_NE(
        std::find(material.begin(), material.end(), "glMaterialf(" + Num(GL_FRONT) + "," + Num(GL_SHININESS) + ",128)"),
        material.end());
    EXPECT_EQ(material.back(), "glMaterialf(" + Num(GL_FRONT) + "," + Num(GL_SHININESS) + ",0)");

    FixedLightData spot;
    spot.position[3] = 1.0f;
    spot.spotAngle = 60.0f;
    m_Device->SetFixedLight(2, spot);
    GLfloat cutoff = 0, exponent = 0;
    auto glGetLightfv =
        reinterpret_cast<void (*)(GLenum, GLenum, GLfloat*)>(GetGLPlatform()->GetProcAddress("glGetLightfv"));
    ASSERT_NE(glGetLightfv, nullptr);
    glGetLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, &cutoff);
    glGetLightfv(GL_LIGHT2, GL_SPOT_EXPONENT, &exponent);
    // The device takes the full cone angle, while GL measures the cutoff from the axis to the
    // edge, so 60 degrees becomes 30.
    EXPECT_FLOAT_EQ(cutoff, 30.0f);
    EXPECT_FLOAT_EQ(exponent, 12.0f);
    EXPECT_TRUE(GetGLFunctions().glIsEnabled(GL_LIGHT2));
    m_Device->DisableLightsFrom(2);
    EXPECT_FALSE(GetGLFunctions().glIsEnabled(GL_LIGHT2));

    // Clockwise when both winding inputs agree.
    const struct
    {
        bool flip, revert;
        GLint expected;
    } windings[] = {{false, false, GL_CW}, {true, false, GL_CCW}, {false, true, GL_CCW}, {true, true, GL_CW}};
    // The winding is the exclusive or of the two inputs. From the third case to the fourth only
    // the flip changes, with the revert still on, so the flip has to be combined with the stored
    // revert to get back to GL_CW.
    for (const auto& w : windings)
    {
        m_Device->SetNormalizationAndFlip(1, w.flip);
        m_Device->SetRevertBackfacing(w.revert);
        EXPECT_EQ(GetInt(GL_FRONT_FACE), w.expected) << w.flip << w.revert;
    }
}

TEST_F(GfxDeviceGLTest, LightsWriteTheBuiltinVectorsInViewSpace)
{
    // A view that turns 90 degrees about y and moves by (1, 2, 3).
    Matrix4x4f view = Matrix4x4f::identity;
    // Read as row and column, these entries send x to -z and z to x, so the direction (1, 0, 0)
    // turns into (0, 0, -1).
    view.Get(0, 0) = 0;
    view.Get(0, 2) = 1;
    view.Get(2, 0) = -1;
    view.Get(2, 2) = 0;
    view.SetPosition(Vector3f(1, 2, 3));
    m_Device->LoadViewMatrix(view.GetPtr());

    FixedLightData directional;
    directional.lightType = 1;
    directional.position[0] = 1.0f; // the direction
    directional.color[1] = 0.5f;
    FixedLightData point;
    point.position[0] = 1.0f;
    point.position[3] = 1.0f;
    point.quadAtten = 0.25f;
    m_Device->SetFixedLight(0, directional);
    m_Device->SetFixedLight(1, point);

    const BuiltinParams& params = m_Device->GetBuiltinParamValues();
    const Vector3f turned = view.TransformVector(Vector3f(1, 0, 0));
    // A directional light is stored negated, with w = 0 because translation has no part in a
    // direction: (0, 0, -1) becomes (0, 0, 1, 0).
    EXPECT_EQ(params.GetVector(kBuiltinVecLightPosition0), Vector4f(-turned, 0.0f));
    // A point light is stored as a position, so the view's translation counts and w is 1: (0, 0,
    // -1) plus (1, 2, 3) gives (1, 2, 2, 1).
    EXPECT_EQ(params.GetVector(kBuiltinVecLightPosition0 + 1), Vector4f(view.TransformPoint(Vector3f(1, 0, 0)), 1.0f));
    int index = -1;
    ASSERT_TRUE(BuiltinParams::FindVector("tavix_LightColor0", &index));
    EXPECT_EQ(params.GetVector(index), Vector4f(0, 0.5f, 0, 0));
    ASSERT_TRUE(BuiltinParams::FindVector("tavix_LightAtten1", &index));
    EXPECT_EQ(params.GetVector(index), Vector4f(1, 0, 0.25f, 0));

    m_Device->DisableLightsFrom(0);
    ASSERT_TRUE(BuiltinParams::FindVector("tavix_LightColor0", &index));
    // Disabling a light also clears its colour vector, so a shader that still reads it adds no
    // light.
    EXPECT_EQ(params.GetVector(index), Vector4f(0, 0, 0, 0));
}

TEST_F(GfxDeviceGLTest, FogSendsChangedValuesAndTurnsOffOnce)
{
    FogParams fog;
    fog.mode = kFogExp2;
    fog.density = 0.5f;
    fog.color[0] = 1.0f;
    GLCallRecorder recorder;
    m_Device->SetFogParams(fog);
    EXPECT_TRUE(GetGLFunctions().glIsEnabled(GL_FOG));
    EXPECT_EQ(GetInt(GL_FOG_MODE), GLint(GL_EXP2));

    recorder.Start();
    fog.density = 0.75f;
    m_Device->SetFogParams(fog);
    EXPECT_EQ(recorder.Take(), Calls({"glFogf(" + Num(GL_FOG_DENSITY) + ",0.75)"}));

    m_Device->DisableFog();
    // The density goes to zero before the switch: glDisable does not govern shader programs, which
    // can read the fog density themselves.
    EXPECT_EQ(recorder.Take(), Calls({"glFogf(" + Num(GL_FOG_DENSITY) + ",0)", "glDisable(" + Num(GL_FOG) + ")"}));
    EXPECT_EQ(m_Device->GetFogParams().mode, kFogDisabled);
    EXPECT_FALSE(GetGLFunctions().glIsEnabled(GL_FOG));

    // After an invalidation every value is sent again.
    m_Device->InvalidateState();
    recorder.Take();
    m_Device->SetFogParams(fog);
    EXPECT_EQ(recorder.Take().size(), 6u) << "mode, enable, start, end, density, colour";
}

TEST_F(GfxDeviceGLTest, MatricesViewportAndScissor)
{
    const Matrix4x4f view = TestMatrix(1.0f);
    const Matrix4x4f world = TestMatrix(-2.0f);
    Matrix4x4f projection;
    projection.MakePerspective(60.0f, 1.5f, 0.3f, 100.0f);
    m_Device->LoadProjectionMatrix(projection.GetPtr(), false);
    m_Device->LoadViewMatrix(view.GetPtr());
    EXPECT_TRUE(Matrix4x4f(m_Device->ReadWorldMatrix()).IsIdentity());
    m_Device->LoadWorldMatrix(world.GetPtr());

    Matrix4x4f expected;
    MatrixProduct4x4(view, world, expected);
    float worldView[16];
    m_Device->ReadWorldViewMatrix(worldView);
    for (int i = 0; i < 16; ++i)
    {
        // The tolerance is relative above 1 and absolute below it: an expected -15 may be off by
        // 0.015, an expected 0.5 by 0.001.
        EXPECT_NEAR(worldView[i], expected[i], 1e-3f * std::max(1.0f, std::abs(expected[i]))) << i;
        EXPECT_EQ(m_Device->ReadWorldMatrix()[i], world[i]) << i;
        EXPECT_EQ(m_Device->ReadViewMatrix()[i], view[i]) << i;
        EXPECT_FLOAT_EQ(m_Device->ReadProjectionMatrix()[i], projection[i]) << i;
    }
    EXPECT_EQ(m_Device->ReadDeviceProjectionMatrix(), m_Device->ReadProjectionMatrix());
    // The mode has to be modelview here, because glLoadMatrixf writes to the current stack and
    // LoadWorldMatrix does not select one itself, as the call list further down shows.
    EXPECT_EQ(GetInt(GL_MATRIX_MODE), GLint(GL_MODELVIEW));
    float modelView[16];
    GetGLFunctions().glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(modelView[i], expected[i], 1e-3f * std::max(1.0f, std::abs(expected[i]))) << i;

    // The world matrix the API holds already is not sent again; a view load resets it, so it is sent after one.
    GLCallRecorder recorder;
    recorder.Start();
    m_Device->LoadWorldMatrix(world.GetPtr());
    EXPECT_TRUE(recorder.Take().empty());
    m_Device->LoadViewMatrix(view.GetPtr());
    m_Device->LoadWorldMatrix(world.GetPtr());
    // The view load selects the stack and loads the view alone; the world load then sends the
    // product. Pointers are recorded as ptr, so this list checks the order and number of calls,
    // not the values.
    EXPECT_EQ(recorder.Take(),
              Calls({"glMatrixMode(" + Num(GL_MODELVIEW) + ")", "glLoadMatrixf(ptr)", "glLoadMatrixf(ptr)"}));

    m_Device->SetViewport(1, 2, 3, 4);
    m_Device->SetViewport(1, 2, 3, 4);
    m_Device->SetScissorRect(5, 6, 7, 8);
    m_Device->SetScissorRect(5, 6, 7, 8);
    // Rectangles are passed on even when repeated. Just the enable is filtered, so two
    // SetScissorRect calls give one glEnable and two glScissor.
    EXPECT_EQ(recorder.Take(),
              Calls({"glViewport(1,2,3,4)", "glViewport(1,2,3,4)", "glEnable(" + Num(GL_SCISSOR_TEST) + ")",
                     "glScissor(5,6,7,8)", "glScissor(5,6,7,8)"}));
    int rect[4];
    m_Device->GetViewport(rect);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), std::vector<int>({1, 2, 3, 4}));
    m_Device->GetScissorRect(rect);
    EXPECT_EQ(std::vector<int>(rect, rect + 4), std::vector<int>({5, 6, 7, 8}));
    EXPECT_TRUE(m_Device->IsScissorEnabled());
    m_Device->DisableScissor();
    EXPECT_FALSE(m_Device->IsScissorEnabled());
    EXPECT_FALSE(GetGLFunctions().glIsEnabled(GL_SCISSOR_TEST));
}

// Leftover vertices form no primitive but still count as vertices: 7 make two triangles, with 7
// vertices counted. A quad counts as two triangles, so 10 vertices are two quads and 4 primitives.
// A strip of 5 gives 5 - 2 = 3, and 5 line vertices give 2.
TEST_F(GfxDeviceGLTest, ImmediateModeCountsPrimitives)
{
    const struct
    {
        GfxPrimitiveType type;
        int vertices;
        int primitives; // -1: not counted
    } cases[] = {{kPrimitiveTriangles, 7, 2},
                 {kPrimitiveQuads, 10, 4},
                 {kPrimitiveTriangleStrip, 5, 3},
                 {kPrimitiveLines, 5, 2},
                 {GfxPrimitiveType(4), 6, -1}};
    for (const auto& c : cases)
    {
        GfxDeviceStats& stats = m_Device->GetFrameStats();
        stats.ClearFrameStats();
        stats.StartFrameStats(0.0);
        m_Device->ImmBegin(c.type);
        for (int i = 0; i < c.vertices; ++i)
            m_Device->ImmVertex(float(i), 0, 0);
        m_Device->ImmEnd();
        stats.StopFrameStats(0.0);
        EXPECT_EQ(stats.m_DrawCalls, c.primitives < 0 ? 0 : 1) << c.type;
        EXPECT_EQ(stats.m_Primitives, std::max(c.primitives, 0)) << c.type;
        EXPECT_EQ(stats.m_Vertices, c.primitives < 0 ? 0 : c.vertices) << c.type;
    }
    EXPECT_EQ(GetGLFunctions().glGetError(), GLenum(GL_NO_ERROR));
}

// The device hands out buffer-object VBOs on a context that has them, one per-frame buffer for its lifetime, and
// immediate mode leaves no buffer bound that a draw from client memory would read through.
TEST_F(GfxDeviceGLTest, VertexBuffersComeFromTheDeviceAndImmediateModeUnbindsThem)
{
    VBO* vbo = m_Device->NewVBO();
    ASSERT_NE(vbo, nullptr);
    EXPECT_NE(m_Device->GetChunkedVBO(), nullptr);
    EXPECT_EQ(m_Device->GetChunkedVBO(), m_Device->GetChunkedVBO());

    const GLFunctions& gl = GetGLFunctions();
    GLuint buffer = 0;
    gl.glGenBuffersARB(1, &buffer);
    // Binds straight through GL, past the device's own record of bindings; InvalidateState then
    // tells the device that its record no longer holds.
    gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    m_Device->InvalidateState();
    m_Device->ImmBegin(kPrimitiveTriangles);
    m_Device->ImmEnd();
    // Starts at -1 so that a failed query is not taken for an unbound buffer.
    GLint bound = -1;
    gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
    EXPECT_EQ(bound, 0);
    gl.glDeleteBuffersARB(1, &buffer);
    m_Device->FreeVBO(vbo);
}
