/*
 * Turns plain cloth descriptions into live engine objects. Each public function creates and resets
 * its object, returns null when creation fails, and then copies the description over the reset
 * values through setters. The settings shared by both kinds of cloth go through one helper.
 * Meshes, colliders and materials are stored as persistent pointers to the caller's objects, not
 * as copies.
 */
#include "Tools/DataForge/ForgeCloth.h"

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Dynamics/ClothRendering/ClothRenderer.h"
#include "Runtime/Dynamics/ClothRendering/SkinnedCloth.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/InteractiveCloth.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// Works on the two base types, so one body serves interactive and skinned cloth alike. A field
// added to ClothForge has to be passed on here, or neither kind will receive it.
void ApplyClothForge(const ClothForge& description, Cloth& cloth)
{
    cloth.SetEnabled(description.enabled);
    cloth.SetBendingStiffness(description.bendingStiffness);
    cloth.SetStretchingStiffness(description.stretchingStiffness);
    cloth.SetDamping(description.damping);
    cloth.SetThickness(description.thickness);
    cloth.SetUseGravity(description.useGravity);
    cloth.SetSelfCollision(description.selfCollision);
    cloth.SetExternalAcceleration(description.externalAcceleration);
    cloth.SetRandomAcceleration(description.randomAcceleration);
}
} // namespace

InteractiveCloth* ForgeInteractiveCloth(const InteractiveClothForge& description)
{
    InteractiveCloth* cloth = NewResetObject<InteractiveCloth>();
    if (cloth == nullptr)
        return nullptr;
    ApplyClothForge(description, *cloth);
    cloth->SetMesh(PPtr<Mesh>(description.mesh));
    cloth->SetFriction(description.friction);
    cloth->SetDensity(description.density);
    cloth->SetPressure(description.pressure);
    cloth->SetCollisionResponse(description.collisionResponse);
    cloth->SetTearFactor(description.tearFactor);
    cloth->SetAttachmentTearFactor(description.attachmentTearFactor);
    cloth->SetAttachmentResponse(description.attachmentResponse);
    // Attachments keep the description's order. An entry whose collider is null is stored like the
    // others, not dropped.
    for (const ClothAttachmentForge& attachment : description.attachments)
    {
        ClothAttachment stored;
        stored.m_Collider = PPtr<Collider>(attachment.collider);
        stored.m_Tearable = attachment.tearable;
        stored.m_TwoWayInteraction = attachment.twoWayInteraction;
        cloth->GetAttachedColliders().push_back(stored);
    }
    return cloth;
}

SkinnedCloth* ForgeSkinnedCloth(const SkinnedClothForge& description)
{
    SkinnedCloth* cloth = NewResetObject<SkinnedCloth>();
    if (cloth == nullptr)
        return nullptr;
    ApplyClothForge(description, *cloth);
    cloth->SetWorldVelocityScale(description.worldVelocityScale);
    cloth->SetWorldAccelerationScale(description.worldAccelerationScale);
    return cloth;
}

ClothRenderer* ForgeClothRenderer(const ClothRendererForge& description)
{
    ClothRenderer* renderer = NewResetObject<ClothRenderer>();
    if (renderer == nullptr)
        return nullptr;
    // Without a material the renderer keeps the material list its reset gave it. Otherwise the
    // count is set first, so that slot 0 exists when the material is put into it.
    if (description.material != nullptr)
    {
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(description.material), 0);
    }
    renderer->SetPauseWhenNotVisible(description.pauseWhenNotVisible);
    return renderer;
}
