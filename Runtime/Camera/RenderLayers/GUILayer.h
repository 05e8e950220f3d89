#pragma once
// GUILayer: the component that makes the camera on its game object draw the screen-space GUI elements after the
// scene, lowest z first, and answer which element lies under a screen point. Every camera with an enabled layer
// draws every registered element its culling mask admits.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/TransferMacros.h"

class Camera;
class GUIElement;

class GUILayer : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(GUILayer, Behaviour, kClassIDGUILayer)
    TAVIX_DECLARE_TRANSFER(GUILayer)
public:
    GUILayer(MemLabel label, SInt32 creationMode);

    // The layer takes no part in the player loop's phases.
    void JoinUpdateLists() override {}
    void LeaveUpdateLists() override {}

    // Draws the elements for the camera of this game object.
    void RenderGUIElements();
    // The topmost element under the screen point that the camera can hit (layer 2 never); null for none.
    GUIElement* HitTest(const Vector2f& screenPoint);

    // Forgets the element registry.
    static void CleanupClass();

protected:
    ~GUILayer() override = default;

private:
    Camera* GetCamera() const;
};

// The camera's hook: draws the GUI elements when the camera's game object has an enabled GUI layer.
void RenderCameraGUILayer(Camera& camera);

void RegisterClass_GUILayer();
