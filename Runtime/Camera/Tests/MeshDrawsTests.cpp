// Drawing a mesh "now": which subsets reach the buffer for each subset index, the matrices in force during the draw
// (the current camera's view, the given world matrix) and after it (those loaded before), and one mesh drawn on the
// software driver under an unlit material.

#include "Runtime/Camera/MeshDraws.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"

#include <algorithm>
#include <array>
#include <vector>

using namespace rendertest;

namespace
{
// One buffer draw with the matrices loaded at that moment.
struct MatrixDraw
{
    int firstIndexByte, indexCount, topology, triangleCount, firstVertex, vertexCount;
    UInt32 missingChannels, meshChannels;
    Matrix4x4f view, world;
};

// Turns each buffer draw into a MatrixDraw. The matrices are read back from the device inside the
// call, so the record shows what was in force during the draw even though the caller puts the old
// matrices back afterwards. Both references point into the device that made the buffer, which must
// therefore outlive it.
class MatrixRecordingVBO : public NullVBO
{
public:
    MatrixRecordingVBO(GfxDevice& device, std::vector<MatrixDraw>& draws) : m_Device(device), m_Draws(draws) {}
    void DrawVBO(const VertexChannelBindings&, int firstIndexByte, int indexCount, int topology, int triangleCount,
                 int firstVertex, int vertexCount, UInt32 missingChannels, UInt32 meshChannels) override
    {
        MatrixDraw draw{firstIndexByte, indexCount, topology, triangleCount, firstVertex, vertexCount, missingChannels,
                        meshChannels,   {},         {}};
        // The device exposes its matrices as 16 floats that change with the next load, so the
        // values are copied rather than the pointers kept.
        std::copy(m_Device.ReadViewMatrix(), m_Device.ReadViewMatrix() + 16, draw.view.GetPtr());
        std::copy(m_Device.ReadWorldMatrix(), m_Device.ReadWorldMatrix() + 16, draw.world.GetPtr());
        m_Draws.push_back(draw);
    }

private:
    GfxDevice& m_Device;
    std::vector<MatrixDraw>& m_Draws;
};

// Hands every mesh a recording buffer, and all buffers append to the one list, so m_Draws holds
// the draws in the order they were issued, whichever mesh they came from.
class MatrixRecordingDevice : public RecordingGfxDevice
{
public:
    VBO* NewVBO() override
    {
        VBO* vbo = TAVIX_NEW(MatrixRecordingVBO, kMemVertexData)(*this, m_Draws);
        RegisterVBO(vbo);
        return vbo;
    }
    // Grows until a test clears it; a test that draws in a loop must clear it before each case, or
    // the counts add up.
    std::vector<MatrixDraw> m_Draws;
};

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.MakeTranslation(Vector3f(x, y, z));
    return m;
}

// Compares in storage order, where elements 12 to 14 hold the translation. It uses EXPECT, so one
// wrong element does not hide the others.
void ExpectMatrix(const float* actual, const Matrix4x4f& expected, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " element " << i;
}

// Runs the mesh draws on a recording device with no render manager at first. Only CurrentCamera
// makes one, so a test that does not call it draws without a current camera.
class MeshDrawsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameObject,
                                &RegisterClass_Component, &RegisterClass_Behaviour, &RegisterClass_Transform,
                                &RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_Camera,
                                &RegisterClass_RenderManager, &RegisterClass_Mesh});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(MatrixRecordingDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        // The test meshes have positions and normals only, so the uv0 binding is there to be
        // reported as missing.
        m_Bindings.Bind(kVertexChannelPosition, kVertexTargetVertex);
        m_Bindings.Bind(kVertexChannelNormal, kVertexTargetNormal);
        m_Bindings.Bind(kVertexChannelTexCoord0, kVertexTargetTexCoord0);
    }
    void TearDown() override
    {
        // The manager goes before the camera it points to, and the objects go while their classes
        // are still registered. The device comes last because the meshes' buffers refer to it and
        // to its list.
        m_Manager.Reset();
        DestroyLeftoverObjectsForTests();
        CleanupAllClassRecords();
        DestroyGfxDevice();
    }

    // Three submeshes over six vertices: one triangle, two triangles, one triangle.
    static Mesh* ThreeSubsetMesh()
    {
        // The index lists are stored one after another as 16-bit indices: the second starts at
        // index 3, byte 6, and the third at index 9, byte 18. The third uses only vertices 3 to 5,
        // which gives it a first vertex other than 0.
        return NewMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 0}, {6, 5, 0}},
                       {{0, 1, 2}, {0, 2, 3, 1, 2, 3}, {3, 4, 5}});
    }

    // A camera whose view is set explicitly, made the render manager's current camera.
    Camera* CurrentCamera(const Matrix4x4f& view)
    {
        // The manager must exist before the camera can be made current at the end.
        m_Manager.Make(kRenderManagerSlot);
        // The game object stays inactive; the camera matters to the draws only because
        // SetCurrentCamera names it.
        GameObject* gameObject = NewTestGameObject("Camera", false);
        auto* transform = static_cast<Transform*>(
            Object::CreateObjectOfClass(kClassIDTransform, 0, kMemBaseObject, kCreateObjectDefault));
        transform->Reset();
        gameObject->AttachComponent(*transform);
        auto* camera =
            static_cast<Camera*>(Object::CreateObjectOfClass(kClassIDCamera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        gameObject->AttachComponent(*camera);
        // An explicit view replaces the one derived from the transform, so the pose has no part in
        // the expected matrix.
        camera->SetWorldToCameraMatrix(view);
        m_Manager->SetCurrentCamera(camera);
        return camera;
    }

    MatrixRecordingDevice* m_Device = nullptr;
    VertexChannelBindings m_Bindings;
    ScopedManager<RenderManager> m_Manager;
};
} // namespace

TEST_F(MeshDrawsTest, SubsetIndexChoosesWhatIsDrawn)
{
    // The submeshes' (first index byte, index count, triangle count, first vertex, vertex count).
    const std::array<int, 5> subsets[3] = {{0, 3, 1, 0, 3}, {6, 6, 2, 0, 4}, {18, 3, 1, 3, 3}};
    // One subset argument and the indices into `subsets` of the draws it must give, in order.
    struct Case
    {
        int subset;
        std::vector<int> drawn;
    };
    // An index past the end falls back to the last subset, so 7 draws subset 2. Only -1 means all
    // of them; lower values draw nothing.
    const Case cases[] = {
        {0, {0}}, {1, {1}}, {2, {2}}, {7, {2}}, {-1, {0, 1, 2}}, {-2, {}}, {-100, {}},
    };
    Mesh* mesh = ThreeSubsetMesh();
    const Matrix4x4f world = Translation(1, 2, 3);
    for (const Case& c : cases)
    {
        m_Device->m_Draws.clear();
        DrawMeshNowMatrix(m_Bindings, *mesh, world.GetPtr(), c.subset);
        // Fatal on a mismatch, because the loop below indexes m_Draws by the expected count.
        ASSERT_EQ(m_Device->m_Draws.size(), c.drawn.size()) << "subset " << c.subset;
        for (std::size_t i = 0; i < c.drawn.size(); ++i)
        {
            const MatrixDraw& draw = m_Device->m_Draws[i];
            const std::array<int, 5>& expected = subsets[c.drawn[i]];
            EXPECT_EQ((std::array<int, 5>{draw.firstIndexByte, draw.indexCount, draw.triangleCount, draw.firstVertex,
                                          draw.vertexCount}),
                      expected)
                << "subset " << c.subset << ", draw " << i;
            EXPECT_EQ(draw.topology, 0);
            // The pass asks for uv0, which the mesh lacks; the mesh's own channels go with it.
            EXPECT_EQ(draw.missingChannels, 1u << kVertexChannelTexCoord0);
            EXPECT_EQ(draw.meshChannels, (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal));
        }
    }
}

TEST_F(MeshDrawsTest, MeshWithoutSubsetsDrawsNothing)
{
    Mesh* mesh = ThreeSubsetMesh();
    // The vertices stay and only the subsets go, so there is no last subset for an index past the
    // end to fall back on.
    mesh->GetSubMeshesForWriting().clear();
    // All, the first and one past the end, each through both the matrix call and the raw call.
    for (int subset : {-1, 0, 3})
    {
        DrawMeshNowMatrix(m_Bindings, *mesh, Matrix4x4f::identity.GetPtr(), subset);
        DrawMeshSubsetRaw(m_Bindings, *mesh, subset);
    }
    EXPECT_TRUE(m_Device->m_Draws.empty());
}

TEST_F(MeshDrawsTest, DrawsUnderTheCameraViewAndRestoresViewAndWorld)
{
    // The saved view, the saved world, the camera's view and the mesh's world are four different
    // translations, so using one in place of another fails the comparison.
    const Matrix4x4f savedView = Translation(0, 0, -9), savedWorld = Translation(4, 4, 4);
    const Matrix4x4f cameraView = Translation(0, -1, -5);
    CurrentCamera(cameraView);
    Mesh* mesh = ThreeSubsetMesh();
    const Matrix4x4f world = Translation(1, 2, 3);

    // `trs` picks the call with position and rotation over the one with a matrix; `kind` is the
    // last argument that call must pass to SetWorldMatrixAndKind.
    struct Case
    {
        bool trs;
        int kind;
    };
    for (const Case& c : {Case{false, 2}, Case{true, 1}})
    {
        // Loaded afresh for each case, so the second does not depend on the first having restored
        // them.
        m_Device->LoadViewMatrix(savedView.GetPtr());
        m_Device->LoadWorldMatrix(savedWorld.GetPtr());
        m_Device->m_Draws.clear();
        // Cleared after the loads above, so the log holds only what the draw itself does.
        m_Device->ClearCalls();
        if (c.trs)
            DrawMeshNowTRS(m_Bindings, *mesh, Vector3f(1, 2, 3), Quaternionf::identity(), -1);
        else
            DrawMeshNowMatrix(m_Bindings, *mesh, world.GetPtr(), -1);

        ASSERT_EQ(m_Device->m_Draws.size(), 3u);
        for (const MatrixDraw& draw : m_Device->m_Draws)
        {
            ExpectMatrix(draw.view.GetPtr(), cameraView, "view during the draw");
            // Position (1, 2, 3) without rotation gives the same matrix as `world`, so both calls
            // share this expectation.
            ExpectMatrix(draw.world.GetPtr(), world, "world during the draw");
        }
        const std::vector<std::string> kinds = m_Device->CallsNamed("SetWorldMatrixAndKind");
        // One call for three draws: the world matrix is set once for the mesh, not once per
        // subset.
        ASSERT_EQ(kinds.size(), 1u);
        // Keeps the text from the last comma on, so a call ending in "..., 2)" is compared as ",
        // 2)" and the matrix printed before it does not matter.
        EXPECT_EQ(kinds[0].substr(kinds[0].rfind(", ")), ", " + std::to_string(c.kind) + ")") << kinds[0];
        ExpectMatrix(m_Device->ReadViewMatrix(), savedView, "view after");
        ExpectMatrix(m_Device->ReadWorldMatrix(), savedWorld, "world after");
    }
}

// The fixture has made no render manager here, so the draw must also cope with there being none to
// ask for a camera.
TEST_F(MeshDrawsTest, WithoutACurrentCameraTheLoadedViewStays)
{
    const Matrix4x4f view = Translation(0, 0, -9);
    m_Device->LoadViewMatrix(view.GetPtr());
    DrawMeshNowMatrix(m_Bindings, *ThreeSubsetMesh(), Matrix4x4f::identity.GetPtr(), 0);
    ASSERT_EQ(m_Device->m_Draws.size(), 1u);
    ExpectMatrix(m_Device->m_Draws[0].view.GetPtr(), view, "view during the draw");
}

namespace
{
// Draws real pixels, where the tests above only look at the recorded calls. The base fixture
// supplies the surface and the device.
class MeshDrawsGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        // A failed ASSERT in the base's SetUp returns only from that function, so without this
        // check the set-up would carry on without a working device.
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Mesh,
                                &RegisterClass_Material, &RegisterClass_Shader});
        StartTestMessageHandling();
    }
    void TearDown() override
    {
        // Meshes, materials and shaders are released while the base's device still exists, so the
        // base is torn down last.
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        ShaderGLTest::TearDown();
    }
};
} // namespace

TEST_F(MeshDrawsGLTest, MeshDrawnUnderTheMatrixCoversItsRectangle)
{
    // Two unit squares side by side, one submesh each; both drawn (-1) under a scale by (0.5, 0.25) and a move
    // by (0.2, -0.3).
    Mesh* mesh = NewMesh({{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 1, 0}},
                         {{0, 3, 2, 0, 2, 1}, {1, 2, 5, 1, 5, 4}});
    // The surface holds bytes, so 0.5 is read back as 128 (127.5 rounded up).
    Material* material = SolidColourMaterial("1, 0.5, 0, 1");
    ClearSurface();
    LoadClipSpaceCamera();
    // The pass is set before the draw because it supplies both the shader state and the channel
    // bindings the draw needs.
    const VertexChannelBindings* bindings = material->SetPass(0, 0, false);
    ASSERT_NE(bindings, nullptr);
    Matrix4x4f matrix;
    // Writing elements 12 and 13 after the scale adds a move that is not scaled itself: x = 1 goes
    // to 0.5 + 0.2 = 0.7, and y = -1 to -0.25 - 0.3 = -0.55.
    matrix.MakeScale(Vector3f(0.5f, 0.25f, 1.0f));
    matrix[12] = 0.2f;
    matrix[13] = -0.3f;
    DrawMeshNowMatrix(*bindings, *mesh, matrix.GetPtr(), -1);

    // Covered: x in (-0.3, 0.7), y in (-0.55, -0.05). No edge passes through a pixel centre.
    EXPECT_TRUE(ShowsRects(ReadSurface(), {{-0.3f, -0.55f, 0.7f, -0.05f, {255, 128, 0, 255}}}));
    // The draw must put back the world matrix it found, here the identity.
    ExpectMatrix(m_Device->ReadWorldMatrix(), Matrix4x4f::identity, "world after");
}
