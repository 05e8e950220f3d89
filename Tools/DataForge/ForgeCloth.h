#pragma once
// Cloth for data files: interactive and skinned cloth and the cloth renderer made from plain descriptions into live
// engine objects that a DataForge writes like any other. Like the colliders of ForgePhysics.h they are made without a
// game object, so no kit cloth is made while forging; the caller attaches them and destroys them after writing.
//
//     InteractiveClothForge flag;
//     flag.mesh = &flagMesh;
//     flag.attachments.push_back({&poleCollider, false, true});
//     flagObject.AttachComponent(*ForgeInteractiveCloth(flag));

#include "Runtime/Math/Vector3.h"

#include <vector>

class ClothRenderer;
class Collider;
class InteractiveCloth;
class Material;
class Mesh;
class SkinnedCloth;

// What both kinds of cloth store.
struct ClothForge
{
    bool enabled = true;
    float bendingStiffness = 0.0f;
    float stretchingStiffness = 1.0f;
    float damping = 0.0f;
    float thickness = 0.2f;
    bool useGravity = true;
    bool selfCollision = false;
    Vector3f externalAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f randomAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
};

// A collider the cloth hangs from: its particles inside the collider when the cloth is made.
struct ClothAttachmentForge
{
    Collider* collider = nullptr;
    bool tearable = false;
    bool twoWayInteraction = false;
};

struct InteractiveClothForge : ClothForge
{
    Mesh* mesh = nullptr;
    float friction = 0.5f;
    float density = 1.0f;
    float pressure = 0.0f;
    float collisionResponse = 0.0f;
    float tearFactor = 0.0f;
    float attachmentTearFactor = 0.5f;
    float attachmentResponse = 0.2f;
    std::vector<ClothAttachmentForge> attachments;
};

// The coefficients are not forged: a skinned cloth pads its own to its particles when it is made.
struct SkinnedClothForge : ClothForge
{
    float worldVelocityScale = 0.5f;
    float worldAccelerationScale = 1.0f;
};

struct ClothRendererForge
{
    Material* material = nullptr;
    bool pauseWhenNotVisible = true;
};

InteractiveCloth* ForgeInteractiveCloth(const InteractiveClothForge& description);
SkinnedCloth* ForgeSkinnedCloth(const SkinnedClothForge& description);
ClothRenderer* ForgeClothRenderer(const ClothRendererForge& description);
