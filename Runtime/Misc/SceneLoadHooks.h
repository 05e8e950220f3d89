#pragma once
// The calls scene loading makes into libraries beside or above the player library: the managed runtime (the loading
// thread's attach), the render device, the lightmaps and the shell's immediate destruction. The player shell, which
// links them all, registers them at start-up; with nothing registered (or a null entry) a call does nothing, except
// DestroyObjectImmediately, whose stand-in destroys a game object with its components.

#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class Object;

struct SceneLoadHooks
{
    // The managed domain the loading thread attaches to (read on the main thread when the thread starts).
    void* (*GetManagedDomain)();
    // Attaches the calling thread to the domain.
    void (*AttachManagedThread)(void* domain);
    // Detaches the calling thread from the domain again.
    void (*DetachManagedThread)();
    // Forgets the render device's cached state.
    void (*InvalidateDeviceState)();
    // Destroys an object at once; a game object goes with its components.
    void (*DestroyObjectImmediately)(Object* object);
    // Frees the GUI text layouts cached for the old scene's texts.
    void (*FlushTextMeshGenerator)();
    // Takes the lightmaps of an additively loaded scene, whose objects have these instance IDs, into the current
    // scene's list.
    void (*TakeOverAdditiveLightmaps)(const dynamic_array<SInt32>& loadedObjectIDs);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetSceneLoadHooks(const SceneLoadHooks* hooks);
// The registered hooks; every entry null when none are.
const SceneLoadHooks& GetSceneLoadHooks();
// The registered immediate destruction, or the stand-in.
void DestroyObjectImmediatelyForSceneLoad(Object* object);
