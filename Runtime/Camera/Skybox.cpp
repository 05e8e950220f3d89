#include "Runtime/Camera/Skybox.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <cstring>

namespace
{
// Carried into trees and files unchanged; the reader does not act on it.
constexpr TransferMetaFlags kSkyboxMetaFlags = TransferMetaFlags(0x800);

// The unit cube, six faces of four vertices (x, y, z, u, v), in the order the six passes of a per-face skybox shader
// take them: +Z, -Z, +X, -X, +Y, -Y.
constexpr int kFaceCount = 6;
constexpr int kFaceVertexCount = 4;
const float kCubeVertices[kFaceCount][kFaceVertexCount][5] = {
    {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},
    {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}},
    {{1, 1, 1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}},
    {{-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}},
};
// Position and first texture coordinates: exactly the table's 20-byte vertex.
constexpr UInt32 kFaceChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelTexCoord0);
static_assert(sizeof(kCubeVertices[0]) == kFaceVertexCount * 20, "a face is four 20-byte vertices");

int FirstSubShaderPassCount(const Shader& shader)
{
    const IntShader* parsed = shader.GetParseResult();
    if (parsed == nullptr || parsed->GetSubShaders().empty())
        return 0;
    return parsed->GetSubShaders()[0]->GetPassCount();
}

// Every face through the device's per-frame buffer, pass i on face i. A face whose chunk is refused is left out.
void DrawFacePerPass(GfxDevice& device, Material& material, Shader* shader)
{
    ChunkedVBO& vbo = *device.GetChunkedVBO();
    for (int face = 0; face < kFaceCount; ++face)
    {
        void* vertices = nullptr;
        UInt16* indices = nullptr;
        if (!vbo.GetChunk(kFaceChannels, kFaceVertexCount, 0, ChunkedVBO::kQuads, &vertices, &indices))
            continue;
        std::memcpy(vertices, kCubeVertices[face], sizeof(kCubeVertices[face]));
        vbo.ReleaseChunk(kFaceVertexCount, 0);
        // A pass that cannot be set up leaves nothing to draw the face with.
        if (const VertexChannelBindings* channels = material.SetPassWithShader(face, shader, 0))
            vbo.DrawChunk(*channels, 2);
    }
}

// The whole cube once per pass; the position doubles as a direction texture coordinate on every unit.
void DrawCubePerPass(GfxDevice& device, Material& material, Shader* shader, int passCount)
{
    for (int pass = 0; pass < passCount; ++pass)
    {
        material.SetPassWithShader(pass, shader, 0);
        device.ImmBegin(kPrimitiveQuads);
        for (const auto& face : kCubeVertices)
        {
            for (const float* vertex : face)
            {
                device.ImmTexCoordAll(vertex[0], vertex[1], vertex[2]);
                device.ImmVertex(vertex[0], vertex[1], vertex[2]);
            }
        }
        device.ImmEnd();
    }
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS(Skybox, kConcreteClass)

Skybox::Skybox(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

Skybox::~Skybox() = default;

template <class TransferFunction> void Skybox::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", kSkyboxMetaFlags);
}

TAVIX_IMPLEMENT_TRANSFER(Skybox)

Material* Skybox::GetMaterial() const
{
    return m_CustomSkybox;
}

void Skybox::SetMaterial(Material* material)
{
    m_CustomSkybox = PPtr<Material>(material);
}

void Skybox::RenderSkybox(Material* material, const Camera& camera)
{
    if (material == nullptr)
        return;
    Shader* shader = material->GetShader();
    GfxDevice& device = CurrentGfxDevice();
    DeviceMatrixState saved;
    saved.Save(device);

    const float nearClip = camera.GetNear() * 0.01f;
    const float size = camera.GetFar() * 10.0f;

    // Depth pinned just inside the far plane at every distance: the cube is never clipped by the far plane however
    // large it is, and every other object lies in front of it.
    Matrix4x4f projection =
        camera.GetOrthographic() ? Matrix4x4f::identity : camera.GetProjectionMatrixWithNear(nearClip);
    projection.Get(2, 2) = -0.999999f;
    projection.Get(2, 3) = -1.999999f * nearClip;
    projection.Get(3, 2) = -1.0f;

    Matrix4x4f world;
    world.MakeScale(Vector3f(size, size, size));
    GameObject* gameObject = camera.ResolveGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    world.SetPosition(transform != nullptr ? transform->GetPosition() : Vector3f::zero);

    // The caller's view matrix stays: the camera's rotation reaches the cube through it alone.
    device.LoadWorldMatrix(world.GetPtr());
    device.LoadProjectionMatrix(projection.GetPtr(), camera.GetOrthographic());

    const int passCount = shader != nullptr ? FirstSubShaderPassCount(*shader) : 0;
    if (passCount == kFaceCount)
        DrawFacePerPass(device, *material, shader);
    else
        DrawCubePerPass(device, *material, shader, passCount);

    saved.Restore(device);
}
