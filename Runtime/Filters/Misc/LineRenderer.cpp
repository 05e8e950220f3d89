/*
 * Draws a polyline as a camera-facing triangle strip that is rebuilt for each draw. Setters and
 * loading change the points and widths and mark the bounds dirty, and UpdateTransformInfo later
 * turns them into local and world boxes. Render copies the points into a temporary buffer as world
 * positions and hands them to DrawLineStrip, which has the vertices written straight into the
 * device's chunk. The parameters member is shared between draws and carries pointers that are
 * valid during one draw only, so both functions clear what they set before returning.
 */
#include "Runtime/Filters/Misc/LineRenderer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Renderer/TransformInfoUtility.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(LineRenderer, kConcreteClass, &LineRenderer::InitializeClass, nullptr)

bool LineDrawPoints::Resize(int count)
{
    // The count is compared with the stack capacity on each call, so a buffer that once used the
    // heap goes back to the stack for a short line. When the heap refuses, m_Points is left as it
    // was and the caller must not write count points.
    if (count <= kStackPoints)
    {
        m_Points = m_Stack;
        return true;
    }
    if (!m_Heap.resize_raw(UInt32(count)))
        return false;
    m_Points = m_Heap.data();
    return true;
}

float GetLineBoundsMargin(const LineParameters& parameters)
{
    return std::max(parameters.startWidth, parameters.endWidth);
}

// Each point gives two vertices, one for each edge of the band. The parameters are changed during
// the call: output, cameraMatrix and swapRedBlue are set here for BuildLineStrip.
void DrawLineStrip(LineParameters& parameters, const Vector3f* worldPoints, int n, const Renderer& renderer,
                   const VertexChannelBindings& channels)
{
    if (n < 2)
        return;
    GfxDevice& device = CurrentGfxDevice();
    ChunkedVBO* vbo = device.GetChunkedVBO();
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    if (vbo == nullptr || !vbo->GetChunk(kStripChannelMask, 2 * n, 0, ChunkedVBO::kTriangleStrip, &vertices, &indices))
        return;
    // The device's view matrix is the camera's while a camera draws; it also serves a draw outside any camera.
    const Matrix4x4f savedView(device.ReadViewMatrix());
    const RenderManager* manager = RenderManager::Instance();
    const Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    parameters.output = static_cast<StripVertex*>(vertices);
    // Outside any camera the device's current view matrix is used. It was copied before the
    // identity is loaded further down, because that load replaces it.
    parameters.cameraMatrix = camera != nullptr ? camera->GetWorldToCameraMatrix() : savedView;
    parameters.swapRedBlue = GetDeviceCaps().swappedVertexColorOrder;
    BuildLineStrip(parameters, worldPoints, n);
    // The pointer leads into the chunk, which is given back on the next line. The parameters
    // outlive this call, so it must not stay in them.
    parameters.output = nullptr;
    vbo->ReleaseChunk(2 * n, 0);
    // The vertices are in camera space: drawn with an identity view under the camera's own projection.
    device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());
    if (MaterialPropertyBlock* block = renderer.GetCustomProperties())
        device.ApplyPropertyBlock(*block);
    // A strip of 2n vertices makes 2n - 2 triangles: 3 points give 6 vertices and 4 triangles.
    vbo->DrawChunk(channels, 2 * n - 2);
    device.LoadViewMatrix(savedView.GetPtr());
}

LineRenderer::LineRenderer(MemLabel label, SInt32 creationMode) : Renderer(kRendererLine, label, creationMode)
{
    // A new line has no points yet, so it stays hidden until AwakeObject, Reset or SetVertexCount
    // finds enough of them.
    SetVisibleFlag(false);
}

void LineRenderer::InitializeClass()
{
    // Data stored under the name m_WorldSpace is read into the field that Transfer now calls
    // m_UseWorldSpace. The last name here must stay equal to the one in Transfer.
    SafeBinaryRead::RegisterRenamedField("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
}

void LineRenderer::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    SetVisibleFlag(m_Positions.size() >= 2);
    if ((awakeMode & kAwakeReadFromFileBit) == 0)
        MarkBoundsDirty();
}

void LineRenderer::Reset()
{
    Super::Reset();
    m_UseWorldSpace = true;
    m_Positions.clear();
    m_Positions.push_back(Vector3f(0.0f, 0.0f, 0.0f));
    m_Positions.push_back(Vector3f(0.0f, 0.0f, 1.0f));
    m_Parameters.m_StartColor = ColorRGBA32(255, 255, 255, 255);
    m_Parameters.m_EndColor = ColorRGBA32(255, 255, 255, 255);
    SetVisibleFlag(true);
}

void LineRenderer::UpdateSceneNode()
{
    Super::UpdateSceneNode();
    if (IsBoundsDirty())
        MarkBoundsDirty();
}

void LineRenderer::SetVertexCount(int count)
{
    // A negative count from a script would become a huge resize.
    if (count < 0)
    {
        ErrorStringObject("LineRenderer.SetVertexCount: the count must not be negative", this);
        return;
    }
    SetInUpdateList(true);
    m_Positions.resize_zeroed(UInt32(count));
    SetVisibleFlag(m_Positions.size() >= 2);
    MarkBoundsDirty();
}

void LineRenderer::SetPosition(int index, const Vector3f& position)
{
    SetInUpdateList(true);
    if (index >= 0 && UInt32(index) < m_Positions.size())
        m_Positions[UInt32(index)] = position;
    else
        ErrorStringObject("LineRenderer.SetPosition index out of bounds!", this);
    MarkBoundsDirty();
}

void LineRenderer::SetUseWorldSpace(bool useWorldSpace)
{
    // The stored points keep their numbers and are only read in the other space, so the line moves
    // unless the Transform is the identity.
    m_UseWorldSpace = useWorldSpace;
    SetInUpdateList(true);
    MarkBoundsDirty();
}

void LineRenderer::SetWidth(float start, float end)
{
    m_Parameters.startWidth = start;
    m_Parameters.endWidth = end;
    // The margin of the bounds comes from the widths, so they must be worked out again. Colours do
    // not reach the bounds, which is why SetColors marks nothing.
    MarkBoundsDirty();
}

void LineRenderer::SetColors(const ColorRGBA& start, const ColorRGBA& end)
{
    m_Parameters.m_StartColor = ColorRGBA32(start);
    m_Parameters.m_EndColor = ColorRGBA32(end);
}

void LineRenderer::UpdateTransformInfo()
{
    const Transform* transform = GetTransformForRendering();
    // The matrix is brought up to date before the early return and before the boxes, because the
    // world box of a local-space line is computed from it.
    if (m_TransformDirty)
        SetWorldMatrixFromTransform(m_TransformInfo, transform);
    if (!m_BoundsDirty)
        return;
    BoundsMinMax box;
    for (const Vector3f& p : m_Positions)
        box.Encapsulate(p);
    const AABB points = box.ToAABB();
    // The band reaches beyond its points by up to its width; without it a wide line is culled while partly seen.
    const Vector3f margin = Vector3f::one * GetLineBoundsMargin(m_Parameters);
    const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrix() : Matrix4x4f::identity;
    if (m_UseWorldSpace)
    {
        // For points (0, 0, 0) and (0, 0, 1) and widths of 1, the extent (0, 0, 0.5) grows to (1,
        // 1, 1.5) around the centre (0, 0, 0.5).
        m_TransformInfo.worldAABB = AABB(points.m_Center, points.m_Extent + margin);
        m_TransformInfo.localAABB = TransformBounds(m_TransformInfo.worldAABB, worldToLocal);
    }
    else
    {
        // The world box is made from the bare points and gets the margin afterwards. Render
        // applies the widths to points already in world space, so a scaled Transform must not
        // scale the margin; transforming the grown local box would do that.
        m_TransformInfo.localAABB = AABB(points.m_Center, points.m_Extent + margin);
        const AABB world = TransformBounds(points, m_TransformInfo.worldMatrix);
        m_TransformInfo.worldAABB = AABB(world.m_Center, world.m_Extent + margin);
    }
}

void LineRenderer::Render(int, const VertexChannelBindings& channels)
{
    const int n = int(m_Positions.size());
    if (n < 2)
        return;
    LineDrawPoints buffer;
    if (!buffer.Resize(n))
        return;
    Vector3f* points = buffer.data();
    // Null means the points are used as they stand. That is the case in world space, and also for
    // a local line whose game object or Transform cannot be found.
    const Transform* transform = nullptr;
    if (!m_UseWorldSpace)
        if (const GameObject* gameObject = ResolveGameObject())
            transform = gameObject->FindComponent<Transform>();
    for (int i = 0; i < n; ++i)
        points[i] =
            transform != nullptr ? TransformPointFrom(*transform, m_Positions[UInt32(i)]) : m_Positions[UInt32(i)];
    // The box lives on this stack frame while m_Parameters outlives it, so the pointer is taken
    // out again after the draw. The result is not read here; culling uses the boxes of
    // UpdateTransformInfo.
    BoundsMinMax scratch(Vector3f::zero, Vector3f::zero);
    m_Parameters.bounds = &scratch;
    m_Parameters.gradient = nullptr;
    DrawLineStrip(m_Parameters, points, n, *this, channels);
    m_Parameters.bounds = nullptr;
}

template <class TransferFunction> void LineRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Positions, "m_Positions");
    transfer.Transfer(m_Parameters, "m_Parameters");
    transfer.Transfer(m_UseWorldSpace, "m_UseWorldSpace");
}

TAVIX_IMPLEMENT_TRANSFER(LineRenderer)
