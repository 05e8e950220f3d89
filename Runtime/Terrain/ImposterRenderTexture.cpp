/*
 * Renders tree prototypes side by side into one wide texture, to be shown as billboards. The
 * constructor gives each prototype a rectangle of the texture and makes a disabled orthographic
 * camera that targets it. UpdateImposters turns that camera to the viewer's pitch and yaw and
 * redraws the images, but only when an angle has changed enough or the texture is not created. The
 * last pitch and yaw link the methods: infinity marks the images as stale, and GetBillboardFactors
 * works from the recorded pitch.
 */
#include "Runtime/Terrain/ImposterRenderTexture.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/MeshDraws.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/TreeDatabase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// 0.1 degree in radians: a smaller turn keeps the images.
constexpr float kRerenderAngle = 0.0017453292f;

// The shortest signed difference of two angles, in (-pi, pi].
float AngleDifference(float a, float b)
{
    // fmod keeps the result within one turn of zero, so a single correction is enough: 6.2 against
    // 0.1 gives 6.1, then about -0.18.
    float d = std::fmod(a - b, 2.0f * kPI);
    if (d > kPI)
        d -= 2.0f * kPI;
    else if (d <= -kPI)
        d += 2.0f * kPI;
    return d;
}

// The power of two nearest to the value (the larger one on a tie).
int NearestPowerOfTwo(int value)
{
    // 5 lies between 4 and 8 and gives 4; 6 is a tie and gives 8. Values below 1 give 1.
    int upper = 1;
    while (upper < value)
        upper *= 2;
    const int lower = std::max(upper / 2, 1);
    return (value - lower < upper - value) ? lower : upper;
}
} // namespace

int ImposterRenderTexture::ComputeLayout(const float* aspectRatios, int count, Rectf* rects)
{
    // Each image asks for its width plus one texel, with the aspect capped at 1. For a texture
    // height of 256 and aspects 0.5 and 2 the total is 129 + 257 = 386, and the nearest power of
    // two is 512.
    float total = 0.0f;
    for (int i = 0; i < count; ++i)
        total += 1.0f + kTextureHeight * std::min(aspectRatios[i], 1.0f);
    const int width = std::min(NearestPowerOfTwo(int(total + 0.5f)), int(kMaxTextureWidth));
    const float texel = 1.0f / width;
    float x = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        // Shares are fractions of the texture width. In the same example they are about 0.33 and
        // 0.66; the extra texels are not handed out, so the sum stays below 1.
        const float share = kTextureHeight * std::min(aspectRatios[i], 1.0f) / total;
        // The inset of one texel on both sides separates adjacent images, so filtering at an edge
        // does not pick up the next tree.
        rects[i] = Rectf(x + texel, 0.0f, share - 2.0f * texel, 1.0f);
        x += share;
    }
    return width;
}

ImposterRenderTexture::ImposterRenderTexture(TreeDatabase& database)
    : m_Database(database), m_Rects(kMemTerrain), m_LastPitch(kInfinity), m_LastYaw(kInfinity)
{
    m_CameraMatrix.SetIdentity();
    const EngineVector<TreePrototypeRenderData>& prototypes = database.GetRenderData();
    dynamic_array<float> aspects(kMemTempAlloc);
    for (const TreePrototypeRenderData& data : prototypes)
        aspects.push_back(data.treeAspectRatio);
    m_Rects.resize_zeroed(aspects.size());
    m_TextureWidth = ComputeLayout(aspects.data(), int(aspects.size()), m_Rects.data());

    m_Texture = NewResetObject<RenderTexture>(kMemTerrain);
    m_Texture->SetHideFlags(4);
    m_Texture->SetWidth(m_TextureWidth);
    m_Texture->SetHeight(kTextureHeight);
    m_Texture->SetColorFormat(RenderTextureFormat(0));
    m_Texture->SetDepthFormat(1);
    m_Texture->SetIsCubemap(false);
    m_Texture->SetMipMap(true);
    m_Texture->SetMipMapBias(-1.0f);
    m_Texture->SetName("Tree Imposter Texture");
    m_Texture->AwakeObject(kAwakeFromCode);

    // The camera renders only when asked: it is disabled, and culls every layer so the clear is all it draws.
    if (Object::FindClassRecord(kClassIDCamera) == nullptr)
        return;
    GameObject* object = NewResetObject<GameObject>(kMemTerrain);
    object->SetName("Imposter Camera");
    object->SetHideFlags(13);
    object->AwakeObject(kAwakeFromCode);
    // UpdateImposters and RenderPrototype rely on this transform to aim and place the camera.
    AddComponentWithRequirements(*object, kClassIDTransform, nullptr, nullptr);
    m_Camera = static_cast<Camera*>(AddComponentWithRequirements(*object, kClassIDCamera, nullptr, nullptr));
    if (m_Camera == nullptr)
        return;
    m_Camera->SetTargetTexture(m_Texture);
    m_Camera->SetClearFlags(2);
    m_Camera->SetBackgroundColor(ColorRGBA(0.2f, 0.2f, 0.2f, 0.0f));
    m_Camera->SetOrthographic(true);
    m_Camera->SetCullingMask(0);
    m_Camera->SetEnabled(false);
}

ImposterRenderTexture::~ImposterRenderTexture()
{
    // The camera goes before the texture because it still has it as its target.
    if (m_Camera != nullptr)
        DestroyGameObjectHierarchy(m_Camera->GetGameObject());
    if (m_Texture != nullptr)
        DestroyObjectImmediately(m_Texture);
}

void ImposterRenderTexture::InvalidateImposters()
{
    // TurnedEnough treats infinity as a turn, so the next UpdateImposters redraws whatever the
    // angles are.
    m_LastPitch = m_LastYaw = kInfinity;
}

// Needs a pitch recorded by UpdateImposters, because the infinity set at construction or by
// InvalidateImposters has no cosine.
void ImposterRenderTexture::GetBillboardFactors(float& c, float& v) const
{
    float degrees = m_LastPitch * 57.295776f;
    // Brings a downward or upward tilt near zero: 350 degrees becomes -10.
    if (degrees > 90.0f)
        degrees -= 360.0f;
    c = 1.0f - std::cos(degrees / 57.295776f);
    // A smooth step from 40 to 90 degrees of tilt: 65 degrees gives t = 0.5 and v = 0.5. The floor
    // of 0.1 below applies to small tilts too.
    const float t = std::clamp((std::fabs(degrees) - 40.0f) / 50.0f, 0.0f, 1.0f);
    v = std::fabs(degrees) < 40.0f ? 0.0f : t * t * (3.0f - 2.0f * t);
    v = std::max(v, 0.1f);
}

bool ImposterRenderTexture::UpdateImposters(Camera& camera)
{
    const Transform* transform = camera.GetGameObject().FindComponent<Transform>();
    const Vector3f angles =
        transform != nullptr ? EulerAnglesFromQuaternion(transform->GetRotation()) : Vector3f(0, 0, 0);
    return UpdateImposters(&camera, angles.x, angles.y);
}

bool ImposterRenderTexture::TurnedEnough(float lastPitch, float lastYaw, float pitch, float yaw)
{
    // Infinity must be tested first: fmod would turn it into NaN, whose comparisons are false, and
    // the images would never be redrawn.
    return std::isinf(lastPitch) || std::isinf(lastYaw) ||
           std::fabs(AngleDifference(lastPitch, pitch)) >= kRerenderAngle ||
           std::fabs(AngleDifference(lastYaw, yaw)) >= kRerenderAngle;
}

bool ImposterRenderTexture::UpdateImposters(Camera* camera, float pitch, float yaw)
{
    // A texture that is not created holds no images, so it forces a redraw even when the angles
    // are unchanged.
    const bool lost = m_Texture == nullptr || !m_Texture->IsCreated();
    if (!lost && !TurnedEnough(m_LastPitch, m_LastYaw, pitch, yaw))
        return false;
    m_LastPitch = pitch;
    m_LastYaw = yaw;
    if (m_Texture != nullptr && !m_Texture->IsCreated())
        m_Texture->Create();
    if (m_Camera == nullptr)
        return true;
    Transform* transform = m_Camera->GetGameObject().FindComponent<Transform>();
    transform->SetRotation(QuaternionFromEulerAngles(Vector3f(pitch, yaw, 0.0f)));
    transform->GetLocalToWorldMatrix(m_CameraMatrix);

    RenderManager* manager = RenderManager::Instance();
    // Remembered so that the viewer's camera can be made current again after the imposter renders.
    Camera* previous = manager != nullptr ? manager->GetCurrentCamera() : camera;
    // RenderPrototype leaves its own rectangle and clear flags on the camera, so both are reset
    // for the clear of the whole texture.
    m_Camera->SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
    m_Camera->SetClearFlags(2);
    // The flag makes the imposter texture current: without it the images would land in whatever target is bound.
    m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    const EngineVector<TreePrototypeRenderData>& prototypes = m_Database.GetRenderData();
    // The rectangles were laid out at construction, so prototypes added to the database since then
    // have none and are left out.
    for (std::size_t i = 0; i < prototypes.size() && i < m_Rects.size(); ++i)
        RenderPrototype(m_Rects[i], prototypes[i]);
    if (manager != nullptr)
        manager->SetCurrentCamera(previous);
    if (previous != nullptr)
        previous->SetupCurrent();
    return true;
}

void ImposterRenderTexture::RenderPrototype(const Rectf& rect, const TreePrototypeRenderData& data)
{
    Mesh* mesh = PPtr<Mesh>(data.mesh);
    if (data.imposterMaterials.empty() || mesh == nullptr)
        return;
    Transform* transform = m_Camera->GetGameObject().FindComponent<Transform>();
    // The camera backs away from the tree's middle along its own view axis. With width 4 and both
    // heights 10, the middle is at y = 5 and the camera 28 units away; being orthographic, it
    // shows the tree at the same size from any distance.
    const Vector3f centre(0.0f, data.treeVisibleHeight - data.treeHeight * 0.5f, 0.0f);
    const Vector3f back = transform->TransformDirection(Vector3f(0, 0, -2.0f * (data.treeWidth + data.treeHeight)));
    transform->SetPosition(centre + back);
    m_Camera->SetClearFlags(4);
    m_Camera->SetNormalizedViewportRect(rect);
    m_Camera->SetAspect(std::min(data.treeAspectRatio, 1.0f));
    // This is half the view height: the same tree gets 5, a view 10 units high and, at aspect 0.4,
    // 4 units wide.
    m_Camera->SetOrthographicSize(std::max(data.treeWidth, data.treeHeight) * 0.5f);
    // Culls every layer, so it draws no objects; it sets up the view and rectangle that the direct
    // mesh draws below depend on.
    m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());

    static const StaticPropertyName kColor("_Color"), kHalfOverCutoff("_HalfOverCutoff"),
        kBendTree("_TerrainEngineBendTree");
    GfxDevice& device = CurrentGfxDevice();
    device.SetWorldMatrixAndKind(Matrix4x4f::identity.GetPtr(), 1);
    const int submeshes = mesh->GetSubMeshCount();
    // Material i draws submesh i and takes its colour and cutoff from the same index, so those
    // arrays must be at least as long as the material list.
    for (std::size_t i = 0; i < data.imposterMaterials.size(); ++i)
    {
        Material* material = data.imposterMaterials[i];
        if (material == nullptr)
            continue;
        material->SetColor(kColor, data.materialColors[i]);
        material->SetFloat(kHalfOverCutoff, data.halfOverCutoff[i]);
        material->SetMatrix(kBendTree, Matrix4x4f::identity);
        for (int pass = 0; pass < material->GetPassCount(); ++pass)
        {
            if (!PassAllowedByQuality(pass, *material))
                continue;
            const VertexChannelBindings* channels = material->SetPass(pass, 0, true);
            if (channels != nullptr && int(i) < submeshes)
                DrawMeshSubsetRaw(*channels, *mesh, int(i));
        }
    }
}
