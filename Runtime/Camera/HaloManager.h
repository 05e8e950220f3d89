#pragma once
// HaloManager: the scene's manager (slot 20) of halos, the camera-facing glows that Halo components and lights put
// around a point. Each halo is a record under a handle; the manager draws them all in one strip as the render queue
// renderable at queue 3000, so they come after the objects of queues 2501 to 2999 and before those of 3000.
//
// A halo is a square twice its size on a side, split into eight triangles around its centre, faded out as its centre
// comes closer to the camera than twice its size. Records stay in ascending handle order; only the first 3120 are
// drawn, which keeps one strip within 65520 vertices. Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineContainers.h"

class Camera;

struct HaloRecord
{
    Vector3f position{0.0f, 0.0f, 0.0f}; // world space
    ColorRGBA32 color{0, 0, 0, 255};
    float size = 1.0f; // half the square's side
    int handle = 0;
    UInt32 layerMask = 1; // 1 shifted left by the owner's layer
};

class HaloManager : public LevelGameManager, private QueueRenderable
{
    TAVIX_DECLARE_OBJECT_CLASS(HaloManager, LevelGameManager, kClassIDHaloManager)
    TAVIX_DECLARE_TRANSFER(HaloManager)
public:
    enum
    {
        kRenderQueue = 3000,
        kMaxHalos = 3120,      // 21 vertices each: one strip stays within 16-bit vertex counts
        kVerticesPerHalo = 21, // a doubled centre at both ends joins halos by degenerate triangles
    };

    HaloManager(MemLabel label, SInt32 creationMode);

    // The manager in slot 20, or null.
    static HaloManager* Instance();

    // Joins the render manager's renderables and makes the process's halo material when it is missing.
    void AwakeObject(AwakeMode awakeMode) override;

    // A new record (position 0, colour (0, 0, 0, 255), size 1, layer mask 1) under the last handle + 1, or 1.
    int AddHalo();
    // The record of the handle gets the values; an unknown handle changes nothing.
    void UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size, UInt32 layerMask);
    // The record of the handle goes, later ones moving down; an unknown handle changes nothing.
    void DeleteHalo(int handle);
    const EngineVector<HaloRecord>& GetHalos() const { return m_Halos; }

    // Draws the halos the render manager's current camera sees, in one strip; nothing without records, a material or
    // a chunk. Leaves the device's view and world matrices as it found them.
    void RenderHalos();

    // Writes the strip of the records for a camera with the world-to-camera matrix and culling mask into out (21
    // vertices a halo at most); the number of halos written.
    static int WriteHaloStrip(const EngineVector<HaloRecord>& halos, const Matrix4x4f& worldToCamera,
                              UInt32 cullingMask, bool swapRedBlue, void* out);

protected:
    ~HaloManager() override;

private:
    void Render() override { RenderHalos(); }

    EngineVector<HaloRecord> m_Halos;
    bool m_Registered = false;
};

void RegisterClass_HaloManager();
