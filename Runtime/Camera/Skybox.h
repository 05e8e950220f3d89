#pragma once
// Skybox: the component that gives the camera on its game object a skybox material of its own, in place of the render
// settings' one. It only holds the reference (kept as an instance ID, resolved on use) and does nothing by itself:
// Camera::GetSkyboxMaterial asks it at every draw, and uses it while it is enabled and its material resolves.
//
// Skybox::RenderSkybox draws a skybox material for a camera: a cube ten times the far distance across, centred on the
// camera and pushed to the back of the depth range, so it lies behind everything else. A shader whose first subshader
// has six passes draws one face per pass (+Z, -Z, +X, -X, +Y, -Y) with 2D texture coordinates; any other shader draws
// the whole cube once per pass with the cube position as a direction texture coordinate on every unit. Main thread.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Serialize/TransferMacros.h"

class Camera;
class Material;

class Skybox : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(Skybox, Behaviour, kClassIDSkybox)
    TAVIX_DECLARE_TRANSFER(Skybox)
public:
    // Enabled, with no material.
    Skybox(MemLabel label, SInt32 creationMode);

    // The component takes no part in the player loop's phases.
    void JoinUpdateLists() override {}
    void LeaveUpdateLists() override {}

    // The custom material, loaded when it is not in memory; null for none or one that cannot be found.
    Material* GetMaterial() const;
    // Stores the material's instance ID (0 for null).
    void SetMaterial(Material* material);

    // Draws the material as a cube around the camera with the view matrix the caller loaded; nothing for a null
    // material. Sets no target, viewport, clear, depth or colour state of its own (the passes do) and leaves the
    // device's view, world and projection matrices as it found them.
    static void RenderSkybox(Material* material, const Camera& camera);

protected:
    ~Skybox() override;

private:
    PPtr<Material> m_CustomSkybox;
};

void RegisterClass_Skybox();
