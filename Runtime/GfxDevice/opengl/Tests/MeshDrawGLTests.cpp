// A mesh drawn on Mesa through the OpenGL device's own vertex buffer: the buffer the mesh fills and the submesh
// ranges it draws give the pixels computed here.

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <array>

namespace
{
using RGBA = std::array<int, 4>;

const RGBA kClear = {0, 0, 255, 255};
const RGBA kLeft = {255, 0, 0, 255};
const RGBA kRight = {0, 255, 0, 255};

using gltest::ColourRect;

class MeshDrawGLTest : public gltest::GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        GfxDeviceGLTest::SetUp();
        StartTestClassRegistry({&RegisterClass_Mesh});
        StartTestMessageHandling();
    }
    void TearDown() override
    {
        // Meshes give their buffers back to the device before it goes.
        DestroyObjectsOfClassForTests(kClassIDMesh);
        GfxDeviceGLTest::TearDown();
    }

    // One submesh per rectangle (two triangles each), with uv0 between position and colour so that the buffer's
    // channel offsets and stride matter.
    static Mesh* RectangleMesh(const std::vector<ColourRect>& rects)
    {
        auto* mesh =
            static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        const UInt32 channels =
            (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0) | (1u << kVertexChannelColor);
        mesh->ResizeVertices(int(rects.size() * 4), channels);
        std::vector<UInt16> indices;
        mesh->GetSubMeshesForWriting().resize_zeroed(UInt32(rects.size()));
        for (std::size_t r = 0; r < rects.size(); ++r)
        {
            const ColourRect& rect = rects[r];
            const int first = int(r * 4);
            const float corners[4][2] = {
                {rect.x0, rect.y0}, {rect.x1, rect.y0}, {rect.x1, rect.y1}, {rect.x0, rect.y1}};
            for (int k = 0; k < 4; ++k)
            {
                mesh->GetVertexBegin()[first + k] = Vector3f(corners[k][0], corners[k][1], 0.0f);
                mesh->GetUvBegin(0)[first + k] = Vector2f(0.25f, 0.75f);
                mesh->GetColorBegin()[first + k] = ColorRGBA32(UInt8(rect.colour[0]), UInt8(rect.colour[1]),
                                                               UInt8(rect.colour[2]), UInt8(rect.colour[3]));
            }
            SubMesh& subMesh = mesh->GetSubMeshesForWriting()[UInt32(r)];
            subMesh.firstByte = UInt32(indices.size() * sizeof(UInt16));
            subMesh.indexCount = 6;
            subMesh.triangleCount = 2;
            subMesh.firstVertex = UInt32(first);
            subMesh.vertexCount = 4;
            for (int k : {0, 1, 2, 0, 2, 3})
                indices.push_back(UInt16(first + k));
        }
        const auto* bytes = reinterpret_cast<const UInt8*>(indices.data());
        mesh->GetIndexBufferForWriting().assign(bytes, bytes + indices.size() * sizeof(UInt16));
        mesh->RecalculateBoundsInternal();
        mesh->SetChannelsDirty(channels, true);
        mesh->AwakeObject(kAwakeFromCode);
        return mesh;
    }

    void PrepareTarget()
    {
        const float clear[4] = {kClear[0] / 255.0f, kClear[1] / 255.0f, kClear[2] / 255.0f, 1.0f};
        m_Device->Clear(kGfxClearAll, clear, 1.0f, 0);
        m_Device->ApplyDepthState(m_Device->MakeDepthState(DepthStateDesc{false, kFuncDisabled}));
        m_Device->ApplyBlendState(m_Device->MakeBlendState(BlendStateDesc()), 0);
        LoadClipSpaceCamera();
    }

    // Draws one submesh the way renderers do: the mesh's shared buffer, then the submesh's index range.
    static void DrawSubMesh(Mesh& mesh, int index)
    {
        VertexChannelBindings bindings;
        bindings.slots[kVertexTargetVertex] = kVertexChannelPosition;
        bindings.slots[kVertexTargetColor] = kVertexChannelColor;
        bindings.targetMask = (1u << kVertexTargetVertex) | (1u << kVertexTargetColor);
        bindings.sourceMask = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
        UInt32 unavailable = 0;
        VBO* vbo = mesh.GetSharedVBO(bindings.sourceMask, unavailable);
        ASSERT_NE(vbo, nullptr);
        const SubMesh& subMesh = mesh.GetSubMeshFast(index);
        vbo->DrawVBO(bindings, int(subMesh.firstByte), int(subMesh.indexCount), 0, int(subMesh.triangleCount),
                     int(subMesh.firstVertex), int(subMesh.vertexCount), unavailable, mesh.GetAvailableChannels());
    }

    // Each pixel takes the colour of the last drawn rectangle holding its centre, else the clear colour, in all four
    // channels.
    testing::AssertionResult SurfaceShows(const std::vector<ColourRect>& drawn)
    {
        return ShowsRects(ReadSurface(), drawn, kClear, 4);
    }
};
} // namespace

TEST_F(MeshDrawGLTest, SubMeshesDrawnFromTheSharedBufferGiveTheComputedPixels)
{
    const std::vector<ColourRect> rects = {{-1.0f, -1.0f, 0.0f, 0.5f, kLeft}, {0.0f, -0.5f, 1.0f, 1.0f, kRight}};
    Mesh* mesh = RectangleMesh(rects);

    // The second range alone leaves the first rectangle's pixels clear.
    PrepareTarget();
    DrawSubMesh(*mesh, 1);
    EXPECT_TRUE(SurfaceShows({rects[1]}));

    PrepareTarget();
    DrawSubMesh(*mesh, 0);
    DrawSubMesh(*mesh, 1);
    EXPECT_TRUE(SurfaceShows(rects));

    // Moved vertices reach the buffer on the next draw.
    for (int k = 4; k < 8; ++k)
        mesh->GetVertexBegin()[k].y -= 0.5f;
    mesh->SetChannelsDirty(1u << kVertexChannelPosition, false);
    PrepareTarget();
    DrawSubMesh(*mesh, 1);
    EXPECT_TRUE(SurfaceShows({{0.0f, -1.0f, 1.0f, 0.5f, kRight}}));
}
