// The skybox component's stored form, and the skybox drawing: on the recording device, which faces each pass draws,
// the cube's size, position and projection, and the matrices put back; on the OpenGL device, what a camera that clears
// with a skybox shows in the direction it looks, for both built-in skybox shaders.

#include "Runtime/Camera/Skybox.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/ScopedManager.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"
#include "Testing/TestGameObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace litscene;
using namespace transfertest;

using Matrix = std::vector<float>;
Matrix Copy(const float* values)
{
    return Matrix(values, values + 16);
}

// The face each of the six passes must draw: the axis it lies across and the side of it.
struct FacePlane
{
    int axis;
    float side;
};
const FacePlane kFacePlanes[6] = {{2, 1.0f}, {2, -1.0f}, {0, 1.0f}, {0, -1.0f}, {1, 1.0f}, {1, -1.0f}};

// The device's per-frame buffer as the skybox uses it: logs each step into the device's call list, keeps the vertices
// of every chunk it draws, and refuses the chunks whose (zero-based) request numbers it is told to.
class ChunkRecorder : public ChunkedVBO
{
public:
    explicit ChunkRecorder(std::function<void(std::string)> log) : m_Log(std::move(log)) {}

    bool GetChunk(UInt32 channelMask, int maxVertices, int maxIndices, int mode, void** outVertices,
                  UInt16** outIndices) override
    {
        m_Log("GetChunk(" + std::to_string(channelMask) + ", " + std::to_string(maxVertices) + ", " +
              std::to_string(maxIndices) + ", " + std::to_string(mode) + ")");
        const bool refused = std::find(m_Refuse.begin(), m_Refuse.end(), m_Requests++) != m_Refuse.end();
        if (refused)
            return false;
        // Five floats a vertex: the only layout the skybox asks for.
        m_Scratch.assign(std::size_t(maxVertices) * 5, -99.0f);
        *outVertices = m_Scratch.data();
        *outIndices = nullptr;
        return true;
    }
    void ReleaseChunk(int usedVertices, int usedIndices) override
    {
        m_Log("ReleaseChunk(" + std::to_string(usedVertices) + ", " + std::to_string(usedIndices) + ")");
        m_Released.assign(m_Scratch.begin(), m_Scratch.begin() + std::ptrdiff_t(usedVertices) * 5);
    }
    void DrawChunk(const VertexChannelBindings&, int primitiveCount) override
    {
        m_Log("DrawChunk(" + std::to_string(primitiveCount) + ")");
        m_Drawn.push_back(m_Released);
    }

    // Forgets what was drawn and starts counting requests again, refusing the listed ones.
    void Restart(std::vector<int> refuse)
    {
        m_Refuse = std::move(refuse);
        m_Drawn.clear();
        m_Requests = 0;
    }

    std::vector<int> m_Refuse;
    std::vector<std::vector<float>> m_Drawn;

private:
    std::function<void(std::string)> m_Log;
    int m_Requests = 0;
    std::vector<float> m_Scratch;
    std::vector<float> m_Released;
};

// The recording device with that buffer, keeping every world and projection matrix loaded at full precision.
class SkyboxRecordingDevice : public RecordingGfxDevice
{
public:
    ChunkedVBO* GetChunkedVBO() override { return &m_Chunk; }
    void LoadWorldMatrix(const float world[16]) override
    {
        m_Worlds.push_back(Copy(world));
        RecordingGfxDevice::LoadWorldMatrix(world);
    }
    void LoadProjectionMatrix(const float proj[16], bool flag) override
    {
        m_Projections.push_back(Copy(proj));
        RecordingGfxDevice::LoadProjectionMatrix(proj, flag);
    }

    ChunkRecorder m_Chunk{[this](std::string line) { RecordLine(std::move(line)); }};
    std::vector<Matrix> m_Worlds;
    std::vector<Matrix> m_Projections;
};

// An active game object with a transform at the position and rotation and an enabled camera.
Camera* NewCamera(const Vector3f& position, const Quaternionf& rotation = Quaternionf::identity())
{
    GameObject* gameObject = NewPlacedObject("Camera", position, rotation);
    Camera* camera = NewResetObject<Camera>();
    gameObject->AttachComponent(*camera);
    gameObject->MakeActive();
    return camera;
}

// A material on a shader of the text, built through the shader system as a loaded shader would be.
Material* MaterialOnShaderText(const std::string& text)
{
    auto* shader = NewResetObject<Shader>();
    EXPECT_TRUE(shader->SetScript(EngineString(text.c_str()))) << text;
    return Material::CreateWithShader(shader, 0);
}

// A shader whose one subshader has `passes` passes; pass i sets the vertex colour (i / 10, 0, 0, 1), so the device's
// log tells which pass is applied.
std::string ShaderWithPasses(int passes)
{
    std::string text = "Shader \"Test/Sky" + std::to_string(passes) + "\" { SubShader {";
    for (int i = 0; i < passes; ++i)
        text += " Pass { Color (" + std::to_string(i / 10.0) + ", 0, 0, 1) }";
    return text + " } }";
}

class SkyboxTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterLitSceneClasses, &RegisterClass_Skybox});
        StartTestMessageHandling();
        m_Device = new SkyboxRecordingDevice();
        SetGfxDevice(m_Device);
        DeviceCaps& caps = GetDeviceCaps();
        caps.hasFixedFunctionPipeline = true;
        caps.maxTextureUnits = 4;
        caps.maxTextureImageUnits = 8;
        Shader::CreateErrorShader();
        m_Manager.Make(kRenderManagerSlot);
    }
    void TearDown() override
    {
        m_Manager.Reset();
        m_Settings.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        DestroyGfxDevice();
        GetDeviceCaps() = m_SavedCaps;
        CleanupLustrelGlobals();
        ResetClassRegistry();
    }

    // The colour a pass of ShaderWithPasses logs.
    static std::string PassColour(int pass)
    {
        char text[64];
        std::snprintf(text, sizeof(text), "SetVertexColor([%g 0 0 1])", pass / 10.0);
        return text;
    }
    // The pass whose colour was logged last before each logged call of the name.
    std::vector<int> PassesBefore(const std::string& name) const
    {
        std::vector<int> passes;
        int current = -1;
        for (const std::string& call : m_Device->Calls())
        {
            for (int pass = 0; pass < 10; ++pass)
                if (call == PassColour(pass))
                    current = pass;
            if (call.rfind(name + "(", 0) == 0)
                passes.push_back(current);
        }
        return passes;
    }

    SkyboxRecordingDevice* m_Device = nullptr;
    ScopedManager<RenderManager> m_Manager;
    ScopedManager<RenderSettings> m_Settings;
    const DeviceCaps m_SavedCaps = GetDeviceCaps();
};

TEST_F(SkyboxTest, StoredFormThroughEveryBackEnd)
{
    Skybox& source = *NewResetObject<Skybox>();
    EXPECT_TRUE(source.GetEnabled());
    EXPECT_EQ(source.GetMaterial(), nullptr);
    EXPECT_STREQ(Object::ClassNameOf(Skybox::kClassID), "Skybox");
    EXPECT_EQ(Object::BaseClassIDOf(Skybox::kClassID), kClassIDBehaviour);
    Material* material = NewResetObject<Material>();
    source.SetMaterial(material);
    source.SetEnabled(false);

    const RoundTrip<Skybox> trip = RoundTripThroughEveryReader(source, [&] { return NewResetObject<Skybox>(); });
    const TypeTree& tree = trip.stored.tree;
    EXPECT_EQ(tree.m_Type, "Skybox");
    EXPECT_EQ(tree.m_Version, 1);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_CustomSkybox"}));
    EXPECT_TRUE(FindTypeTreeNodeByPath(tree, "m_Enabled")->AlignsAfter());
    const TypeTree& custom = tree.m_Children.back();
    EXPECT_EQ(custom.m_Type, "PPtr<Material>");
    EXPECT_EQ(custom.m_MetaFlags & 0x800u, 0x800u);
    ASSERT_EQ(custom.m_Children.size(), 2u);
    EXPECT_EQ(custom.m_Children.front().m_Name, "m_FileID");
    EXPECT_EQ(custom.m_Children.back().m_Name, "m_PathID");

    const Bytes& bytes = trip.stored.bytes;
    auto expectSame = [&](Skybox& read)
    {
        EXPECT_FALSE(read.GetEnabled());
        EXPECT_EQ(read.GetMaterial(), material);
    };
    trip.ForEachCopy(expectSame);
    EXPECT_EQ(Written(trip.Loaded(Reader::kByName)), bytes);

    // The remapping pass reaches the material reference and rewrites it when asked.
    struct Swap : ReferenceRemapFunctor
    {
        SInt32 from = 0, to = 0;
        std::vector<SInt32> seen;
        SInt32 Remap(SInt32 instanceID, UInt32) override
        {
            seen.push_back(instanceID);
            return instanceID == from ? to : instanceID;
        }
    } remapper;
    Material* other = NewResetObject<Material>();
    remapper.from = material->GetInstanceID();
    remapper.to = other->GetInstanceID();
    ReferenceRemapTransfer remap(0, true);
    remap.SetFunctor(&remapper);
    Skybox* plain = &trip.Loaded(Reader::kBinary);
    plain->TransferRemap(remap);
    EXPECT_NE(std::find(remapper.seen.begin(), remapper.seen.end(), material->GetInstanceID()), remapper.seen.end());
    EXPECT_EQ(plain->GetMaterial(), other);
}

// Six passes: face i through the per-frame buffer with pass i, as a quad of the table's positions and corners. A
// refused chunk leaves its face out and the others still draw.
TEST_F(SkyboxTest, SixPassesDrawOneFacePerPassThroughTheChunkedBuffer)
{
    Material* material = MaterialOnShaderText(ShaderWithPasses(6));
    Camera* camera = NewCamera(Vector3f(1, 2, 3));
    for (const std::vector<int>& refuse : {std::vector<int>{}, std::vector<int>{2}})
    {
        SCOPED_TRACE(refuse.empty() ? "every chunk given" : "the third chunk refused");
        m_Device->ClearCalls();
        m_Device->m_Chunk.Restart(refuse);
        Skybox::RenderSkybox(material, *camera);

        EXPECT_EQ(m_Device->CallsNamed("GetChunk"), std::vector<std::string>(6, "GetChunk(9, 4, 0, 2)"));
        EXPECT_TRUE(m_Device->CallsNamed("ImmBegin").empty());
        std::vector<int> faces;
        for (int face = 0; face < 6; ++face)
            if (refuse.empty() || face != refuse[0])
                faces.push_back(face);
        EXPECT_EQ(PassesBefore("DrawChunk"), faces);
        EXPECT_EQ(m_Device->CallsNamed("ReleaseChunk"), std::vector<std::string>(faces.size(), "ReleaseChunk(4, 0)"));
        EXPECT_EQ(m_Device->CallsNamed("DrawChunk"), std::vector<std::string>(faces.size(), "DrawChunk(2)"));
        ASSERT_EQ(m_Device->m_Chunk.m_Drawn.size(), faces.size());
        for (std::size_t i = 0; i < faces.size(); ++i)
        {
            const std::vector<float>& quad = m_Device->m_Chunk.m_Drawn[i];
            const FacePlane plane = kFacePlanes[faces[i]];
            ASSERT_EQ(quad.size(), 20u);
            // Corners from the top left, clockwise as the face is seen from inside: (0, 1), (1, 1), (1, 0), (0, 0).
            const float corners[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
            for (int v = 0; v < 4; ++v)
            {
                const float* vertex = &quad[std::size_t(v) * 5];
                EXPECT_EQ(vertex[plane.axis], plane.side) << "face " << faces[i] << " vertex " << v;
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(std::fabs(vertex[c]), 1.0f);
                EXPECT_EQ(vertex[3], corners[v][0]);
                EXPECT_EQ(vertex[4], corners[v][1]);
            }
        }
    }
}

// Any other pass count: the whole cube once per pass, every vertex with its own position as the texture coordinate
// of every unit.
TEST_F(SkyboxTest, OtherPassCountsDrawTheWholeCubePerPassWithDirectionCoordinates)
{
    Camera* camera = NewCamera(Vector3f(0, 0, 0));
    for (int passes : {1, 2, 5, 7})
    {
        SCOPED_TRACE(testing::Message() << passes << " passes");
        Material* material = MaterialOnShaderText(ShaderWithPasses(passes));
        m_Device->ClearCalls();
        Skybox::RenderSkybox(material, *camera);
        EXPECT_TRUE(m_Device->CallsNamed("GetChunk").empty());
        std::vector<int> expected;
        for (int pass = 0; pass < passes; ++pass)
            expected.push_back(pass);
        EXPECT_EQ(PassesBefore("ImmBegin"), expected);
        EXPECT_EQ(m_Device->CallsNamed("ImmBegin"), std::vector<std::string>(std::size_t(passes), "ImmBegin(2)"));
        EXPECT_EQ(m_Device->CallsNamed("ImmEnd").size(), std::size_t(passes));

        // Within each pass: 24 vertices, each after a coordinate equal to it, four to a face in the faces' order.
        std::vector<std::string> drawn;
        for (const std::string& call : m_Device->Calls())
            if (call.rfind("ImmTexCoordAll(", 0) == 0 || call.rfind("ImmVertex(", 0) == 0)
                drawn.push_back(call);
        ASSERT_EQ(drawn.size(), std::size_t(passes) * 48);
        for (std::size_t i = 0; i < drawn.size(); i += 2)
        {
            const std::string coordinates = drawn[i].substr(drawn[i].find('('));
            EXPECT_EQ(drawn[i + 1], "ImmVertex" + coordinates);
            float xyz[3];
            ASSERT_EQ(std::sscanf(coordinates.c_str(), "(%g, %g, %g)", &xyz[0], &xyz[1], &xyz[2]), 3);
            const FacePlane plane = kFacePlanes[(i / 2) % 24 / 4];
            EXPECT_EQ(xyz[plane.axis], plane.side) << drawn[i];
        }
    }
}

// The cube is ten times the far distance in half-size around the camera's position, the projection the camera's own
// at a hundredth of its near distance with the depth row pinned to the back, and the view matrix the caller's. Every
// matrix is put back afterwards; a null material touches nothing.
TEST_F(SkyboxTest, TheCubeSurroundsEachCameraAndTheMatricesArePutBack)
{
    Material* material = MaterialOnShaderText(ShaderWithPasses(1));
    Matrix view(16, 0.0f), world(16, 0.0f), projection(16, 0.0f);
    for (int i = 0; i < 16; ++i)
    {
        view[std::size_t(i)] = float(i + 1);
        world[std::size_t(i)] = float(i) * 0.5f;
        projection[std::size_t(i)] = float(16 - i);
    }

    struct Case
    {
        Vector3f position;
        bool orthographic;
    };
    for (const Case c :
         {Case{Vector3f(0, 0, 0), false}, Case{Vector3f(5, -7, 250), false}, Case{Vector3f(-3, 4, 1), true}})
    {
        SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.y << "," << c.position.z
                                        << (c.orthographic ? " orthographic" : " perspective"));
        Camera* camera = NewCamera(c.position, Quaternionf(0.0f, 0.7071068f, 0.0f, 0.7071068f));
        camera->SetNear(0.3f);
        camera->SetFar(1000.0f);
        camera->SetOrthographic(c.orthographic);
        m_Device->LoadViewMatrix(view.data());
        m_Device->LoadWorldMatrix(world.data());
        m_Device->LoadProjectionMatrix(projection.data(), false);
        m_Device->m_Worlds.clear();
        m_Device->m_Projections.clear();
        m_Device->ClearCalls();

        Skybox::RenderSkybox(material, *camera);
        ASSERT_FALSE(m_Device->m_Worlds.empty());
        ASSERT_FALSE(m_Device->m_Projections.empty());
        Matrix cube(16, 0.0f);
        cube[0] = cube[5] = cube[10] = 10000.0f;
        cube[12] = c.position.x;
        cube[13] = c.position.y;
        cube[14] = c.position.z;
        cube[15] = 1.0f;
        EXPECT_EQ(m_Device->m_Worlds.front(), cube);
        Matrix expected = c.orthographic ? Copy(Matrix4x4f::identity.GetPtr())
                                         : Copy(camera->GetProjectionMatrixWithNear(0.003f).GetPtr());
        expected[2 + 4 * 2] = -0.999999f;
        expected[2 + 4 * 3] = -1.999999f * 0.003f;
        expected[3 + 4 * 2] = -1.0f;
        EXPECT_EQ(m_Device->m_Projections.front(), expected);
        EXPECT_FLOAT_EQ(m_Device->m_Projections.front()[14], -0.005999997f);
        // The first draw happens under the caller's view matrix.
        const std::vector<std::string>& calls = m_Device->Calls();
        const auto firstDraw = std::find_if(calls.begin(), calls.end(),
                                            [](const std::string& call) { return call.rfind("ImmBegin", 0) == 0; });
        ASSERT_NE(firstDraw, calls.end());
        EXPECT_EQ(std::find_if(calls.begin(), firstDraw,
                               [](const std::string& call) { return call.rfind("LoadViewMatrix", 0) == 0; }),
                  firstDraw);

        EXPECT_EQ(Copy(m_Device->ReadViewMatrix()), view);
        EXPECT_EQ(Copy(m_Device->ReadWorldMatrix()), world);
        EXPECT_EQ(Copy(m_Device->ReadProjectionMatrix()), projection);
    }

    m_Device->ClearCalls();
    Skybox::RenderSkybox(nullptr, *NewCamera(Vector3f(0, 0, 0)));
    EXPECT_TRUE(m_Device->Calls().empty());
}

// An enabled component with a material that resolves gives the camera its skybox; otherwise the render settings do.
TEST_F(SkyboxTest, ACameraTakesTheSkyboxOfItsEnabledComponentBeforeTheRenderSettings)
{
    m_Settings.Make(kRenderSettingsSlot);
    Material* scene = NewResetObject<Material>();
    Material* own = NewResetObject<Material>();
    m_Settings->SetSkyboxMaterial(scene);
    Camera* camera = NewCamera(Vector3f(0, 0, 0));
    Skybox* skybox = NewResetObject<Skybox>();
    camera->GetGameObject().AttachComponent(*skybox);
    EXPECT_EQ(camera->GetSkyboxMaterial(), scene) << "a component without a material";
    skybox->SetMaterial(own);
    EXPECT_EQ(camera->GetSkyboxMaterial(), own);
    skybox->SetEnabled(false);
    EXPECT_EQ(camera->GetSkyboxMaterial(), scene);
    skybox->SetEnabled(true);
    DestroyObjectInstance(own);
    EXPECT_EQ(camera->GetSkyboxMaterial(), scene) << "a material that no longer resolves";
}

// --- On the OpenGL device ---

// The face a direction looks at: 0-5 in the skybox's order (+Z, -Z, +X, -X, +Y, -Y).
int SkyboxFaceAlong(const Vector3f& d)
{
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (az >= ax && az >= ay)
        return d.z > 0.0f ? 0 : 1;
    if (ax >= ay)
        return d.x > 0.0f ? 2 : 3;
    return d.y > 0.0f ? 4 : 5;
}

// The cube-map image (+X, -X, +Y, -Y, +Z, -Z) of the skybox face.
const int kCubemapImageOfFace[6] = {4, 5, 0, 1, 2, 3};

std::array<int, 4> ColourBytes(const ColorRGBA& colour)
{
    auto byte = [](float value) { return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); };
    return {byte(colour.r), byte(colour.g), byte(colour.b), byte(colour.a)};
}

// What a skybox shader makes of a texel: the texel times twice the tint.
ColorRGBA Tinted(const ColorRGBA& texel, const ColorRGBA& tint)
{
    return ColorRGBA(texel.r * tint.r * 2.0f, texel.g * tint.g * 2.0f, texel.b * tint.b * 2.0f, texel.a * tint.a);
}

const char* const kFaceTextures[6] = {"_FrontTex", "_BackTex", "_LeftTex", "_RightTex", "_UpTex", "_DownTex"};

// Looking straight ahead, then turned to the right, then up.
const Quaternionf kViews[] = {Quaternionf::identity(), Quaternionf(0.0f, 0.7071068f, 0.0f, 0.7071068f),
                              Quaternionf(-0.7071068f, 0.0f, 0.0f, 0.7071068f)};

class SkyboxGLTest : public gltest::GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        GfxDeviceGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterLitSceneClasses, &RegisterClass_Cubemap, &RegisterClass_Skybox});
        StartTestMessageHandling();
        Shader::CreateErrorShader();
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
        m_Settings.Make(kRenderSettingsSlot);
    }
    void TearDown() override
    {
        m_Settings.Reset();
        m_Manager.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        CleanupLustrelGlobals();
        ResetClassRegistry();
        GfxDeviceGLTest::TearDown();
    }

    static Shader* LoadBuiltin(const char* resourceName)
    {
        const char* text = FindBuiltinShaderText(resourceName);
        EXPECT_NE(text, nullptr) << resourceName;
        auto* shader = NewResetObject<Shader>();
        EXPECT_TRUE(shader->SetScript(text != nullptr ? text : "")) << resourceName;
        return shader;
    }
    static Texture2D* SolidTexture(const ColorRGBA& colour)
    {
        auto* texture = NewResetObject<Texture2D>();
        EXPECT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                texture->SetPixel(0, x, y, colour);
        texture->UpdateImageData();
        return texture;
    }
    // A six-sided skybox of one solid colour per face, in the skybox's face order.
    static Material* SixSided(const std::array<ColorRGBA, 6>& colours, const ColorRGBA& tint)
    {
        Material* material = Material::CreateWithShader(LoadBuiltin(kSkyboxShaderResource), 0);
        for (int face = 0; face < 6; ++face)
            material->SetTexture(FastPropertyName(kFaceTextures[face]), SolidTexture(colours[std::size_t(face)]));
        material->SetColor(FastPropertyName("_Tint"), tint);
        return material;
    }

    // Starts from black, sets the camera up and clears it as it would begin a frame; the whole surface.
    std::vector<UInt8> ClearWithCamera(Camera& camera)
    {
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        m_Device->Clear(kGfxClearAll, black, 1.0f, 0);
        camera.SetupCurrent();
        camera.DoClear();
        return ReadSurface();
    }

    ScopedManager<RenderManager> m_Manager;
    ScopedManager<RenderSettings> m_Settings;
};

// A camera that clears with a six-sided skybox shows, over its whole view, the tinted colour of the face it looks at.
TEST_F(SkyboxGLTest, ASixSidedSkyboxShowsTheFaceTheCameraLooksAt)
{
    const std::array<ColorRGBA, 6> colours = {ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 1, 0, 1), ColorRGBA(0, 0, 1, 1),
                                              ColorRGBA(1, 1, 0, 1), ColorRGBA(0, 1, 1, 1), ColorRGBA(1, 0, 1, 1)};
    const ColorRGBA tint(0.5f, 0.25f, 0.5f, 0.5f);
    m_Settings->SetSkyboxMaterial(SixSided(colours, tint));
    for (const Quaternionf& view : kViews)
    {
        Camera* camera = NewCamera(Vector3f(3, -2, 40), view);
        camera->SetClearFlags(kCameraClearSkybox);
        const int face = SkyboxFaceAlong(view * Vector3f(0, 0, 1));
        SCOPED_TRACE(testing::Message() << "looking at face " << face);
        EXPECT_TRUE(ShowsRects(ClearWithCamera(*camera),
                               {{-1, -1, 1, 1, ColourBytes(Tinted(colours[std::size_t(face)], tint))}}));
    }
}

// The cube-mapped skybox samples the cube map along each pixel's direction: the image the camera looks at fills the
// view.
TEST_F(SkyboxGLTest, ACubedSkyboxShowsTheCubeMapImageTheCameraLooksAt)
{
    constexpr int kSide = 4;
    const ColorRGBA images[6] = {ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 1, 0, 1), ColorRGBA(0, 0, 1, 1),
                                 ColorRGBA(1, 1, 0, 1), ColorRGBA(0, 1, 1, 1), ColorRGBA(1, 0, 1, 1)};
    Cubemap* cubemap = Cubemap::CreateFromScript(kSide, kTexFormatRGBA32, false);
    ASSERT_NE(cubemap, nullptr);
    for (int image = 0; image < 6; ++image)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                cubemap->SetPixel(image, x, y, images[image]);
    cubemap->ApplyFromScript(false);
    Material* material = Material::CreateWithShader(LoadBuiltin(kSkyboxCubedShaderResource), 0);
    material->SetTexture(FastPropertyName("_Tex"), cubemap);
    const ColorRGBA tint(0.25f, 0.5f, 0.5f, 0.5f);
    material->SetColor(FastPropertyName("_Tint"), tint);
    m_Settings->SetSkyboxMaterial(material);

    for (const Quaternionf& view : kViews)
    {
        Camera* camera = NewCamera(Vector3f(0, 0, 0), view);
        const int image = kCubemapImageOfFace[SkyboxFaceAlong(view * Vector3f(0, 0, 1))];
        SCOPED_TRACE(testing::Message() << "looking at image " << image);
        EXPECT_TRUE(ShowsRects(ClearWithCamera(*camera), {{-1, -1, 1, 1, ColourBytes(Tinted(images[image], tint))}}));
    }
}

// The camera's own enabled skybox component wins over the render settings' skybox; disabled, the scene's shows.
TEST_F(SkyboxGLTest, TheCamerasSkyboxComponentWinsOverTheRenderSettings)
{
    const ColorRGBA grey(0.5f, 0.5f, 0.5f, 0.5f);
    const ColorRGBA sceneFront(0, 1, 0, 1), ownFront(1, 0, 0, 1);
    std::array<ColorRGBA, 6> scene, own;
    scene.fill(ColorRGBA(0, 0, 1, 1));
    own.fill(ColorRGBA(0, 0, 1, 1));
    scene[0] = sceneFront;
    own[0] = ownFront;
    m_Settings->SetSkyboxMaterial(SixSided(scene, grey));
    Camera* camera = NewCamera(Vector3f(0, 0, 0));
    Skybox* skybox = NewResetObject<Skybox>();
    skybox->SetMaterial(SixSided(own, grey));
    camera->GetGameObject().AttachComponent(*skybox);

    EXPECT_TRUE(ShowsRects(ClearWithCamera(*camera), {{-1, -1, 1, 1, ColourBytes(ownFront)}}));
    skybox->SetEnabled(false);
    EXPECT_TRUE(ShowsRects(ClearWithCamera(*camera), {{-1, -1, 1, 1, ColourBytes(sceneFront)}}));
}
} // namespace
