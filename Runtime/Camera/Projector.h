#pragma once
// Projector: throws a material onto the renderers around it, like a slide projector (blob shadows, decals, light
// spots), through its own perspective or orthographic frustum. While it is in the update lists it is the render
// manager's renderable at its material's queue (fixed when it joins; 2000 becomes 2501, after every opaque object).
// When a camera reaches that queue the projector culls the scene again for that camera, leaving out its ignored
// layers, and draws every visible renderer once more with each pass of its material, with "_Projector",
// "_ProjectorDistance" and "_ProjectorClip" mapping the renderer's space into the projector's texture space, distance
// and clip range. Receivers whose shader ignores projectors are skipped slot by slot. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferMacros.h"

class Material;

class Projector : public Behaviour, private QueueRenderable
{
    TAVIX_DECLARE_OBJECT_CLASS(Projector, Behaviour, kClassIDProjector)
    TAVIX_DECLARE_TRANSFER(Projector)
public:
    Projector(MemLabel label, SInt32 creationMode);

    // Near 0.1, far 100, field of view 60, aspect 1, perspective, size 10, no ignored layers; the material stays.
    void Reset() override;
    // Joins the render manager's renderables again at the material's queue.
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;
    // Registers the old names of the orthographic fields.
    static void InitializeClass();

    // --- Settings (plain: no re-registration; a new material takes effect at the next joining) ---
    float GetNearClipPlane() const { return m_NearClipPlane; }
    void SetNearClipPlane(float value) { m_NearClipPlane = value; }
    float GetFarClipPlane() const { return m_FarClipPlane; }
    void SetFarClipPlane(float value) { m_FarClipPlane = value; }
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float value) { m_FieldOfView = value; }
    float GetAspectRatio() const { return m_AspectRatio; }
    void SetAspectRatio(float value) { m_AspectRatio = value; }
    bool GetOrthographic() const { return m_Orthographic; }
    void SetOrthographic(bool value) { m_Orthographic = value; }
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value) { m_OrthographicSize = value; }
    UInt32 GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
    void SetIgnoreLayers(UInt32 layers) { m_IgnoreLayers.m_Bits = layers; }
    PPtr<Material> GetMaterial() const { return m_Material; }
    void SetMaterial(PPtr<Material> material) { m_Material = material; }

    // The projection of the frustum.
    Matrix4x4f GetProjectionMatrix() const;
    // World space to texture space (x, y in 0..1 across the frustum), to distance (x = depth / far) and to clip range
    // (x = (depth - near) / (far - near)), for the given world-to-projector matrix.
    void ComputeMatrices(const Matrix4x4f& worldToLocal, Matrix4x4f& projector, Matrix4x4f& distance,
                         Matrix4x4f& clip) const;
    // The queue the projector draws at: the material's, 2000 moved to 2501; 2501 without a material.
    int GetRenderQueue() const;

protected:
    ~Projector() override;

private:
    void Render() override;

    float m_NearClipPlane = 0.1f;
    float m_FarClipPlane = 100.0f;
    float m_FieldOfView = 60.0f;
    float m_AspectRatio = 1.0f;
    bool m_Orthographic = false;
    float m_OrthographicSize = 10.0f;
    BitField m_IgnoreLayers{0u};
    PPtr<Material> m_Material;
    bool m_Registered = false;
};

void RegisterClass_Projector();
