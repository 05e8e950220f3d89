/*
 * Draws the registered GUI elements for one camera and finds the element under a point.
 * RenderCameraGUILayer enters from the camera and calls RenderGUIElements, which merges queued
 * registry changes, sorts by local z and draws what the culling mask admits. HitTest walks the
 * same registry but does not merge the queue, so it answers from the state the last merge left.
 * Elements are handled as instance IDs and resolved just before use.
 */
#include "Runtime/Camera/RenderLayers/GUILayer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Elements of this layer are drawn but never hit.
constexpr UInt32 kIgnoreRaycastLayerBit = 1u << 2;

// Gives null when the ID no longer finds an object or finds one of another type, so callers must
// check.
GUIElement* ResolveElement(SInt32 instanceID)
{
    return dynamic_cast<GUIElement*>(Object::FindByInstanceID(instanceID));
}

// A layer number selects one mask bit: layer 5 tests 1 << 5 = 32. An element without a game object
// counts as invisible.
bool LayerVisible(GUIElement& element, UInt32 mask)
{
    GameObject* gameObject = element.ResolveGameObject();
    return gameObject != nullptr && (mask & (1u << gameObject->GetLayer())) != 0;
}

float LocalZ(GUIElement& element)
{
    GameObject* gameObject = element.ResolveGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}
} // namespace

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(GUILayer, kConcreteClass, nullptr, &GUILayer::CleanupClass)

GUILayer::GUILayer(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

template <class TransferFunction> void GUILayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(GUILayer)

void GUILayer::CleanupClass()
{
    GUIElementRegistry::Clear();
}

Camera* GUILayer::GetCamera() const
{
    GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr ? gameObject->FindComponent<Camera>() : nullptr;
}

void GUILayer::RenderGUIElements()
{
    GUIElementRegistry::ApplyPending();
    const std::vector<SInt32>& registered = GUIElementRegistry::Registered();
    if (registered.empty())
        return;
    // The z values and IDs are copied, so drawing runs over its own list even if the registry
    // changes meanwhile.
    std::vector<std::pair<float, SInt32>> sorted;
    sorted.reserve(registered.size());
    for (SInt32 id : registered)
    {
        if (GUIElement* element = ResolveElement(id))
            sorted.emplace_back(LocalZ(*element), id);
    }
    // Ascending z puts the highest element last, on top; equal z values get no guaranteed order.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    Camera* camera = GetCamera();
    if (camera == nullptr)
        return;
    const UInt32 mask = camera->GetCullingMask();
    const Rectf pixelRect = camera->GetPixelRect();
    // Drawing may destroy elements (a material's pass calling back into scripts is not excluded): look each up again.
    for (const auto& entry : sorted)
    {
        GUIElement* element = ResolveElement(entry.second);
        if (element != nullptr && LayerVisible(*element, mask))
            element->DrawElement(pixelRect);
    }
}

GUIElement* GUILayer::HitTest(const Vector2f& screenPoint)
{
    Camera* camera = GetCamera();
    if (camera == nullptr)
        return nullptr;
    const Vector3f viewport = camera->ScreenToViewportPoint(Vector3f(screenPoint.x, screenPoint.y, 0.0f));
    // The upper bounds are exclusive: a viewport x of 1.0 already lies outside the camera.
    if (viewport.x < 0.0f || viewport.x >= 1.0f || viewport.y < 0.0f || viewport.y >= 1.0f)
        return nullptr;
    RenderManager* manager = RenderManager::Instance();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf();
    const Vector2f point(viewport.x * window.width, viewport.y * window.height);
    const Rectf pixelRect = camera->GetPixelRect();
    // Clearing bit 2 turns a full mask 0xFFFFFFFF into 0xFFFFFFFB.
    const UInt32 mask = camera->GetCullingMask() & ~kIgnoreRaycastLayerBit;

    GUIElement* best = nullptr;
    float bestZ = -std::numeric_limits<float>::max();
    for (SInt32 id : GUIElementRegistry::Registered())
    {
        GUIElement* element = ResolveElement(id);
        if (element == nullptr || !LayerVisible(*element, mask))
            continue;
        const float z = LocalZ(*element);
        // The strict comparison keeps the first of equal z values, which is the lowest instance ID
        // because the registry is ascending.
        if (element->HitTest(point, pixelRect) && z > bestZ)
        {
            best = element;
            bestZ = z;
        }
    }
    return best;
}

void RenderCameraGUILayer(Camera& camera)
{
    GameObject* gameObject = camera.ResolveGameObject();
    GUILayer* layer = gameObject != nullptr ? gameObject->FindComponent<GUILayer>() : nullptr;
    if (layer != nullptr && layer->GetEnabled())
        layer->RenderGUIElements();
}
