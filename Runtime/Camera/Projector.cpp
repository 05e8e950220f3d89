/*
 * Draws a material as a projection over objects that the current camera sees. The projector sits
 * in the render manager's list at a queue position; Render builds three matrices from its frustum
 * and transform, stores them with the material in a ReceiverDraw, and starts a scene cull with
 * DrawReceiver as the callback. DrawReceiver then draws a receiver's geometry again with the
 * projector's material. The ReceiverDraw must be complete before the cull starts, since the
 * callback takes the projector's data from it.
 */
#include "Runtime/Camera/Projector.h"

#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LegacyViewport.h"
#include "Runtime/Camera/SceneCullSetup.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Shaders/IntShader.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

#include <cmath>

namespace
{
// Carried into trees and files unchanged; the reader does not act on it.
constexpr TransferMetaFlags kProjectorMetaFlags = TransferMetaFlags(0x800);
constexpr int kGeometryQueue = 2000;
// Just after the opaque objects, which end at 2500.
constexpr int kAfterOpaqueQueue = 2501;

// What the per-node callback needs of the projector's draw for one camera.
struct ReceiverDraw
{
    // The camera's unmodified cull setup, kept apart from the wider one that drives the cull, so
    // the callback can test against the camera.
    SceneCullSetup cameraSetup;
    Material* material = nullptr;
    Shader* shader = nullptr;
    int passCount = 0;
    Matrix4x4f projector;
    Matrix4x4f distance;
    Matrix4x4f clip;
};

// Writes the value straight into the device's builtin parameters; a name that is not a builtin
// matrix is skipped silently.
void SetBuiltinMatrix(GfxDevice& device, const char* name, const Matrix4x4f& value)
{
    const FastPropertyName property(name);
    if (property.IsBuiltinMatrix())
        device.GetBuiltinParamValues().GetMatrix(property.BuiltinIndex()) = value;
}

// A slot without a material, shader or parse result counts as not ignoring projectors, so it still
// receives.
bool IgnoresProjectors(Material* material)
{
    Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    const IntShader* parsed = shader != nullptr ? shader->GetParseResult() : nullptr;
    return parsed != nullptr && parsed->GetIgnoreProjector();
}

// Runs for a node that came through the projector's cull: rejects it against the camera, loads its
// matrices, then draws its material slots once per projector pass.
bool DrawReceiver(void* userData, const SceneEntry& node, const AABB& bounds)
{
    const ReceiverDraw& draw = *static_cast<const ReceiverDraw*>(userData);
    BaseRenderer* renderer = node.m_Renderer;
    // The projector's own cull has wider layers than the camera's: only what the camera sees receives.
    if (renderer == nullptr || !TestPlanesAABB(draw.cameraSetup.m_Planes, 6, bounds) ||
        LayerCullDistanceTest(node.m_Layer, bounds, draw.cameraSetup))
        return false;

    const TransformInfo& info = renderer->GetTransformInfo();
    GfxDevice& device = CurrentGfxDevice();
    // Multiplying by the receiver's world matrix makes each result map straight from the
    // receiver's object space, so the three must be set again for every receiver.
    SetBuiltinMatrix(device, "_Projector", draw.projector * info.worldMatrix);
    SetBuiltinMatrix(device, "_ProjectorDistance", draw.distance * info.worldMatrix);
    SetBuiltinMatrix(device, "_ProjectorClip", draw.clip * info.worldMatrix);
    SetDeviceWorldMatrix(info.worldMatrix, info.transformType);

    const int slotCount = renderer->GetMaterialCount();
    for (int pass = 0; pass < draw.passCount; ++pass)
    {
        // The pass comes from the projector's material and is applied once for all slots; the
        // slot's own material only decides whether the slot takes part.
        const VertexChannelBindings* channels = draw.material->SetPassWithShader(pass, draw.shader, 0);
        if (channels == nullptr)
            continue;
        for (int slot = 0; slot < slotCount; ++slot)
        {
            if (IgnoresProjectors(renderer->GetMaterial(slot)))
                continue;
            renderer->Render(renderer->GetSubsetIndex(slot), *channels);
        }
    }
    // Receiving a projection does not make a renderer visible.
    return false;
}

// The first row of Z picks the local z coordinate for x.
Matrix4x4f DepthToX()
{
    // Replaces the row (1, 0, 0, 0) by (0, 0, 1, 0), so a point (3, 4, 7) comes out as (7, 4, 7).
    Matrix4x4f z = Matrix4x4f::identity;
    z.Get(0, 0) = 0.0f;
    z.Get(0, 2) = 1.0f;
    return z;
}

Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.MakeScale(Vector3f(x, y, z));
    return m;
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Projector, kConcreteClass, &Projector::InitializeClass, nullptr)

Projector::Projector(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

Projector::~Projector()
{
    // The manager holds a plain pointer to this object, which must not outlive it.
    if (m_Registered)
        if (RenderManager* manager = RenderManager::Instance())
            manager->RemoveRenderable(this);
}

void Projector::InitializeClass()
{
    // These entries let data with the older spelling of the two names load into the present
    // fields.
    SafeBinaryRead::RegisterRenamedField("Projector", "m_IsOrthoGraphic", "m_Orthographic");
    SafeBinaryRead::RegisterRenamedField("Projector", "m_OrthoGraphicSize", "m_OrthographicSize");
}

template <class TransferFunction> void Projector::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // The old layout kept the frustum in one nested viewport record; its six values are copied
    // into the separate fields.
    if (!transfer.StoredVersionIs(2))
    {
        // Only the name-matching reader gets here, for files older than this layout.
        LegacyViewport viewport;
        transfer.Transfer(viewport, "m_Viewport");
        transfer.Transfer(m_Material, "m_Material", kProjectorMetaFlags);
        transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
        m_NearClipPlane = viewport.nearClip;
        m_FarClipPlane = viewport.farClip;
        m_FieldOfView = viewport.fov;
        m_AspectRatio = viewport.aspect;
        m_Orthographic = viewport.orthographic;
        m_OrthographicSize = viewport.orthographicSize;
        // Leaving here keeps the fields below from being looked up in a file that does not have
        // them.
        return;
    }
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane", kProjectorMetaFlags);
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane", kProjectorMetaFlags);
    transfer.Transfer(m_FieldOfView, "m_FieldOfView", kProjectorMetaFlags);
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    // Pads after the bool so the float behind it starts aligned.
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
    transfer.Transfer(m_Material, "m_Material", kProjectorMetaFlags);
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
}

TAVIX_IMPLEMENT_TRANSFER(Projector)

void Projector::Reset()
{
    Super::Reset();
    m_NearClipPlane = 0.1f;
    m_FarClipPlane = 100.0f;
    m_FieldOfView = 60.0f;
    m_AspectRatio = 1.0f;
    m_Orthographic = false;
    m_OrthographicSize = 10.0f;
    m_IgnoreLayers.m_Bits = 0;
}

// Queue 2000 is moved to 2501 so that the receivers are already drawn when the projection goes
// over them; another queue, such as 3000, is kept as the material states it.
int Projector::GetRenderQueue() const
{
    Material* material = m_Material;
    if (material == nullptr)
        return kAfterOpaqueQueue;
    const int queue = material->GetRenderQueue();
    return queue == kGeometryQueue ? kAfterOpaqueQueue : queue;
}

void Projector::JoinUpdateLists()
{
    RenderManager* manager = RenderManager::Instance();
    if (manager == nullptr)
        return;
    // Removing first keeps a repeated join from leaving a second entry, possibly under a former
    // queue.
    manager->RemoveRenderable(this);
    manager->AddRenderable(GetRenderQueue(), this);
    // Set only once the manager has taken the projector; the destructor relies on it to know
    // whether there is an entry to remove.
    m_Registered = true;
}

void Projector::LeaveUpdateLists()
{
    if (RenderManager* manager = RenderManager::Instance())
        manager->RemoveRenderable(this);
    m_Registered = false;
}

Matrix4x4f Projector::GetProjectionMatrix() const
{
    Matrix4x4f projection;
    // The orthographic size is half the height: size 10 with aspect 2 spans -20 to 20 across and
    // -10 to 10 up.
    if (m_Orthographic)
        projection.MakeOrtho(-m_OrthographicSize * m_AspectRatio, m_OrthographicSize * m_AspectRatio,
                             -m_OrthographicSize, m_OrthographicSize, m_NearClipPlane, m_FarClipPlane);
    else
        projection.MakePerspective(m_FieldOfView, m_AspectRatio, m_NearClipPlane, m_FarClipPlane);
    return projection;
}

// Fills the matrices that take a world position to texture coordinates (projector), to depth as a
// share of the far distance (distance), and to depth between the near and far planes (clip). It
// divides by far and by far minus near, so the caller must rule out zero for both.
void Projector::ComputeMatrices(const Matrix4x4f& worldToLocal, Matrix4x4f& projector, Matrix4x4f& distance,
                                Matrix4x4f& clip) const
{
    Matrix4x4f toTexture = Matrix4x4f::identity;
    toTexture.Translate(Vector3f(0.5f, 0.5f, 0.0f));
    // Read from right to left: into local space, halve x and y, flip z because the projector looks
    // along its positive z axis, project, then shift by half. In an orthographic projector of size
    // 10 and aspect 1, local x of 10 becomes 5, then 0.5, then 1, while -10 ends at 0, so the
    // frustum's width covers 0 to 1.
    projector = toTexture * GetProjectionMatrix() * Scale(1.0f, 1.0f, -1.0f) * Scale(0.5f, 0.5f, 1.0f) * worldToLocal;

    const float far = m_FarClipPlane;
    const float near = m_NearClipPlane;
    const Matrix4x4f z = DepthToX();
    const float invFar = 1.0f / far;
    // The result's x is local z divided by far: with far 100, a point 25 units ahead gives 0.25.
    distance = z * Scale(invFar, invFar, invFar) * worldToLocal;
    Matrix4x4f fromNear = Matrix4x4f::identity;
    fromNear.Translate(Vector3f(-near, -near, -near));
    const float invRange = 1.0f / (far - near);
    // The near distance is subtracted before scaling. With near 0.1 and far 100, depth 0.1 gives
    // 0, depth 50.05 gives 0.5 and depth 100 gives 1.
    clip = z * Scale(invRange, invRange, invRange) * fromNear * worldToLocal;
}

void Projector::Render()
{
    Material* material = m_Material;
    RenderManager* manager = RenderManager::Instance();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    GameObject* gameObject = ResolveGameObject();
    TavixScene* scene = TavixScene::Instance();
    if (material == nullptr || camera == nullptr || gameObject == nullptr || scene == nullptr)
        return;
    // The camera must include the projector's own layer; the receivers' layers are a separate
    // matter, handled by the mask below.
    if ((camera->GetCullingMask() & (1u << gameObject->GetLayer())) == 0)
        return;
    // A script may set near and far equal (or far to 0): the frustum is empty and its matrices would divide by 0.
    if (m_FarClipPlane == m_NearClipPlane || m_FarClipPlane == 0.0f)
        return;

    const Transform* transform = gameObject->FindComponent<Transform>();
    ReceiverDraw draw;
    // Without a transform the projector's local space is world space.
    ComputeMatrices(transform != nullptr ? transform->GetRigidWorldToLocalMatrix() : Matrix4x4f::identity,
                    draw.projector, draw.distance, draw.clip);
    draw.material = material;
    draw.shader = material->GetShader();
    draw.passCount = material->GetPassCount();

    GfxDevice& device = CurrentGfxDevice();
    DeviceMatrixState saved;
    // DrawReceiver loads a world matrix for every receiver, so the device's matrices are saved
    // here and restored after both culls.
    saved.Save(device);
    camera->FillCullSetup(draw.cameraSetup, false);
    SceneCullSetup setup = draw.cameraSetup;
    // Inverts the ignore mask: 0 lets all layers receive, and bit 2 alone (value 4) leaves out
    // layer 2. The change goes into a copy because the callback still needs the camera's own
    // setup.
    setup.m_CullingMask = ~m_IgnoreLayers.m_Bits;
    scene->CullStaticAndDynamic(&DrawReceiver, &draw, setup);
    // The camera's intermediate renderers are held apart from the scene's nodes and need their own
    // cull, with the same callback and setup, to receive the projection.
    if (const IntermediateRenderers* intermediate = camera->FindIntermediateRenderers())
        scene->CullIntermediateRenderers(&DrawReceiver, &draw, *intermediate, setup);
    saved.Restore(device);
}
