#pragma once
// The engine's manager singletons. GameManager adds ten hooks that the player loop, the scene clean-up and the
// application-quit code call on the managers that need them (physics, network); each does nothing by default.
// GlobalGameManager: one per run, stored in the global settings. LevelGameManager: one per scene, stored with it.
// Every manager sits in one fixed slot of the manager table (GameManagerTable.h) and clears that slot when it is
// destroyed. A manager is named after its class.

#include "Runtime/BaseClasses/ObjectDefines.h"

class Ray;

class GameManager : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(GameManager, Object, kClassIDGameManager)
public:
    GameManager(MemLabel label, SInt32 creationMode) : Object(label, creationMode) {}

    // The class name: every manager is named after its class.
    const char* GetName() const override { return Object::ClassNameOfObject(this); }

    // --- Manager hooks, in slot order ---
    // Each frame after the per-frame behaviour callbacks and their delayed calls.
    virtual void AfterUpdate() {}
    // Before the first fixed step of a frame.
    virtual void BeforeFixedSteps() {}
    // Before renderers are updated for drawing, while the game plays and the render device is usable.
    virtual void BeforeRendering() {}
    // Once per fixed step.
    virtual void FixedStep() {}
    // After the fixed-step loop.
    virtual void AfterFixedSteps() {}
    // When the scene is cleaned up before a load.
    virtual void ResetForSceneLoad() {}
    // Whether a ray hits anything on the layers of the mask within the distance.
    virtual bool RaycastAny(const Ray& ray, float maxDistance, SInt32 layerMask)
    {
        (void)ray, (void)maxDistance, (void)layerMask;
        return false;
    }
    // Instead of fixed steps while the absolute time scale is below 0.000001.
    virtual void ZeroTimeStep() {}
    // When the application quits.
    virtual void ApplicationQuit() {}
    // Each frame after AfterUpdate.
    virtual void NetworkUpdate() {}

protected:
    // Clears every manager-table slot that refers to this manager.
    ~GameManager() override;
};

// A manager of the current scene (slots 18..22).
class LevelGameManager : public GameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(LevelGameManager, GameManager, kClassIDLevelGameManager)
public:
    LevelGameManager(MemLabel label, SInt32 creationMode) : GameManager(label, creationMode) {}

protected:
    ~LevelGameManager() override = default;
};

// A manager kept for the whole run (slots 0..17).
class GlobalGameManager : public GameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(GlobalGameManager, GameManager, kClassIDGlobalGameManager)
public:
    GlobalGameManager(MemLabel label, SInt32 creationMode) : GameManager(label, creationMode) {}

protected:
    ~GlobalGameManager() override = default;
};

// Register the classes with the class registry (declare hooks only).
void RegisterClass_GameManager();
void RegisterClass_LevelGameManager();
void RegisterClass_GlobalGameManager();

// Whether the game is playing (as opposed to being edited): always true in the player.
inline bool IsGamePlaying()
{
    return true;
}
