#pragma once
// FlareManager: the one process-wide list of lens flares (of LensFlare components and of lights with a flare) and the
// fade of each flare for each camera that draws flares (one with an enabled FlareLayer). Each frame such a camera
// draws, after its scene, every flare it has faded in: a flare fades in while it is on screen and no collider lies
// between it and the camera (physics raycast), and out otherwise, by the camera's frames times delta time.
//
// Records are reused by index once deleted; per-camera fade arrays stay as long as the records. Created on first use
// and kept for the run. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/EngineContainers.h"

class Camera;
class Flare;
class Material;

struct FlareRecord
{
    ColorRGBA color{0.0f, 0.0f, 0.0f, 0.0f};
    Vector3f position{0.0f, 0.0f, 0.0f}; // or direction, for directional flares
    SInt32 flare = 0;                    // instance ID of the Flare asset
    UInt32 layerMask = 0xFFFFFFFFu;      // 1 shifted by the owner's layer
    UInt32 ignoreLayers = 0xFFFFFFFFu;   // layers whose colliders do not hide it
    float brightness = 0.0f;
    bool directional = false;
    bool used = true;
};

class FlareManager
{
public:
    static FlareManager& Get();

    // The first unused record (its fades back to 0), else a new one; its index.
    int AddFlare();
    void UpdateFlare(int index, Flare* flare, const Vector3f& positionOrDirection, bool directional, float brightness,
                     const ColorRGBA& color, UInt32 layerMask, UInt32 ignoreLayers);
    void DeleteFlare(int index);
    // The camera's fades become record-count zeros.
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);

    // Moves the camera's fades by the frame's delta time towards whether each flare is seen.
    void UpdateFlareVisibility(Camera& camera, float deltaTime);
    // Fades, then draws the flares the camera sees with the flare material; nothing without it.
    void RenderFlares(Camera& camera);

    const EngineVector<FlareRecord>& GetRecords() const { return m_Records; }
    // The camera's fades, or null when it draws no flares.
    const EngineVector<float>* GetFades(const Camera& camera) const;
    // Forgets every record and camera (tests).
    void Clear();

private:
    EngineVector<FlareRecord> m_Records;
    EngineMap<SInt32, EngineVector<float>> m_Fades; // by camera instance ID
    PPtr<Material> m_Material;
};

// The camera's flares when its game object has an enabled flare layer (the cameras' after-scene hook).
void RenderCameraLensFlares(Camera& camera);
