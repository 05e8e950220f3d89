/*
 * Feeds a simulated cloth's vertices and indices into a device buffer and draws them. Render is
 * the main path: it finds the cloth on the same game object, lets UpdateCloth take pending
 * simulation results and refit the bounds, and has UpdateVertexBuffer refill the buffer, skipping
 * the steps that have nothing new. UpdateTransformInfo can also trigger UpdateCloth, for bounds
 * needed before the first draw. Two channel masks carry over between draws: what the last upload
 * was asked for, and what the cloth could not supply.
 */
#include "Runtime/Dynamics/ClothRendering/ClothRenderer.h"

#include "Runtime/Dynamics/Cloth.h"
#include "Runtime/Filters/Renderer/TransformInfoUtility.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(ClothRenderer, kConcreteClass)

namespace
{
constexpr UInt32 Bit(int channel)
{
    return 1u << channel;
}

// The device buffer keeps the vertices in client memory and takes new ones every time they change.
constexpr int kDynamicStreamMode = 1;
} // namespace

ClothRenderer::ClothRenderer(MemLabel label, SInt32 creationMode) : Renderer(kRendererCloth, label, creationMode) {}

ClothRenderer::~ClothRenderer()
{
    // The device may already be gone when the object dies, so the buffer is handed back only while
    // one exists.
    if (m_VBO != nullptr && HasGfxDevice())
        CurrentGfxDevice().FreeVBO(m_VBO);
    m_VBO = nullptr;
}

void ClothRenderer::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // The null test keeps a repeated awake from making a second buffer. Without a device the
    // pointer stays null and Render returns early.
    if (m_VBO == nullptr && HasGfxDevice())
    {
        m_VBO = CurrentGfxDevice().NewVBO();
        if (m_VBO != nullptr)
            m_VBO->SetStreamMode(kDynamicStreamMode);
    }
    // With an empty mask, the next Render that asks for a channel finds it not uploaded and fills
    // the buffer.
    m_VBOChannels = 0;
    m_MissingChannels = 0;
}

void ClothRenderer::Reset()
{
    Super::Reset();
    m_PauseWhenNotVisible = true;
}

Cloth* ClothRenderer::GetCloth() const
{
    const GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Cloth>() : nullptr;
}

void ClothRenderer::UpdateCloth(Cloth& cloth)
{
    // After these two calls the kit vertex count is zero, so Render sees no new results until the
    // cloth has been simulated again.
    cloth.ProcessKitResults();
    cloth.ConsumeKitResults();
    // Every vertex drawn, torn ones and mesh-ordered repeats included.
    const UInt32 count = cloth.GetVertexCount() != 0 ? cloth.GetRenderVertexCount() : 0;
    const Vector3f* positions = cloth.GetRenderVertices();
    if (count != 0 && positions != nullptr)
    {
        // The box starts as a point at the first vertex. Starting from AABB::zero would pull in
        // the world origin: a cloth spanning x 9 to 13 would get bounds from 0 to 13.
        m_ClothBounds = AABB(positions[0], Vector3f::zero);
        for (UInt32 i = 1; i < count; i++)
            m_ClothBounds.Encapsulate(positions[i]);
    }
    else
        m_ClothBounds = AABB::zero;
    MarkBoundsDirty();
    // Once cleared, the flag stays cleared, so later changes of the bounds come through Render.
    m_ClothBoundsDirty = false;
}

void ClothRenderer::UpdateVertexBuffer(Cloth& cloth, UInt32 channels)
{
    const UInt32 size = cloth.GetRenderArraySize();
    VBOVertexInput vertices;
    vertices.vertexCount = int(cloth.GetRenderVertexCount());
    m_MissingChannels = 0;
    if ((channels & Bit(kVertexChannelPosition)) != 0)
        vertices.channels[kVertexChannelPosition] = const_cast<Vector3f*>(cloth.GetRenderVertices());
    if ((channels & Bit(kVertexChannelNormal)) != 0)
        vertices.channels[kVertexChannelNormal] = const_cast<Vector3f*>(cloth.GetRenderNormals());
    // Attributes the mesh lacked are reported missing rather than read past the arrays that hold them.
    auto attribute = [&](int channel, const auto& array)
    {
        if ((channels & Bit(channel)) == 0)
            return;
        if (array.size() == size && size != 0)
            vertices.channels[channel] = const_cast<void*>(static_cast<const void*>(array.data()));
        else
            m_MissingChannels |= Bit(channel);
    };
    attribute(kVertexChannelTexCoord0, cloth.GetUV0());
    attribute(kVertexChannelTexCoord1, cloth.GetUV1());
    attribute(kVertexChannelTangent, cloth.GetTangents());
    if ((channels & Bit(kVertexChannelColor)) != 0)
    {
        const ColorRGBA32* colors = cloth.GetRenderColors();
        if (colors != nullptr)
            vertices.channels[kVertexChannelColor] = const_cast<ColorRGBA32*>(colors);
        else
            m_MissingChannels |= Bit(kVertexChannelColor);
    }
    // Records what was asked for, missing channels included. Otherwise a material wanting tangents
    // the cloth lacks would force an upload at every draw.
    m_VBOChannels = channels;
    m_VBO->UpdateVertexData(vertices);
    VBOIndexInput indices;
    indices.indices = cloth.GetRenderIndices();
    indices.count = int(cloth.GetRenderIndexCount());
    indices.elementSize = 2;
    m_VBO->UpdateIndexData(indices);
}

void ClothRenderer::Render(int, const VertexChannelBindings& channels)
{
    // A renderer without a cloth beside it has nothing to draw.
    Cloth* cloth = GetCloth();
    if (cloth == nullptr || m_VBO == nullptr)
        return;
    // A cloth whose vertex count is still zero may have results waiting, so the count alone is no
    // reason to return.
    const bool newResults = cloth->GetKitVertexCount() != 0;
    if (cloth->GetVertexCount() == 0 && !newResults)
        return;
    const UInt32 requested = channels.sourceMask;
    // After an upload of positions and normals, a request for positions alone leaves no bit over
    // and the buffer can be reused. In the reverse order the normal bit remains and the other
    // branch uploads.
    if ((requested & ~m_VBOChannels) == 0)
    {
        if (newResults)
        {
            UpdateCloth(*cloth);
            UpdateVertexBuffer(*cloth, requested);
        }
        else if (m_VBO->IsVertexBufferLost())
            UpdateVertexBuffer(*cloth, requested);
    }
    else
    {
        // The upload happens here with or without new results; they are taken first so that it
        // carries the latest vertices.
        if (newResults)
            UpdateCloth(*cloth);
        UpdateVertexBuffer(*cloth, requested);
    }

    if (m_CustomProperties != nullptr)
        CurrentGfxDevice().ApplyPropertyBlock(*m_CustomProperties);
    // The buffer holds the render indices, which under the vertex remap outnumber the particle indices.
    const int indexCount = int(cloth->GetRenderIndexCount());
    m_VBO->DrawVBO(channels, 0, indexCount, 0, indexCount / 3, 0, int(cloth->GetRenderVertexCount()), m_MissingChannels,
                   m_VBOChannels & ~m_MissingChannels);
}

void ClothRenderer::UpdateTransformInfo()
{
    SetWorldMatrixFromTransform(m_TransformInfo, nullptr);
    // Covers a renderer asked for its bounds before it has drawn.
    if (m_ClothBoundsDirty)
    {
        if (Cloth* cloth = GetCloth())
            UpdateCloth(*cloth);
    }
    m_TransformInfo.worldAABB = m_ClothBounds;
    const GameObject* gameObject = ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    m_TransformInfo.localAABB =
        transform != nullptr ? InverseTransformBounds(m_ClothBounds, transform->GetPosition(), transform->GetRotation())
                             : m_ClothBounds;
}

void ClothRenderer::OnBecameVisible()
{
    Super::OnBecameVisible();
    // Releases only a pause this renderer took; requests from elsewhere stay counted on the cloth.
    if (!m_PausedByVisibility)
        return;
    m_PausedByVisibility = false;
    if (Cloth* cloth = GetCloth())
        cloth->Pause(false);
}

void ClothRenderer::OnBecameInvisible()
{
    Super::OnBecameInvisible();
    if (!m_PauseWhenNotVisible || m_PausedByVisibility)
        return;
    Cloth* cloth = GetCloth();
    if (cloth == nullptr)
        return;
    // Set only once there is a cloth to pause, so a renderer without one has nothing to release
    // later.
    m_PausedByVisibility = true;
    cloth->Pause(true);
}

template <class TransferFunction> void ClothRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_PauseWhenNotVisible, "m_PauseWhenNotVisible");
}

TAVIX_IMPLEMENT_TRANSFER(ClothRenderer)
