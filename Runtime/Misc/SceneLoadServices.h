#pragma once
// The services of libraries above the player library that scene loading calls: the managed runtime (the loading
// thread's attach, the full collection after a switch), the render device, the unloading of unused assets and the
// shell's immediate destruction. The player shell registers them at start-up; an entry left null does nothing,
// except DestroyObjectImmediately, whose stand-in destroys a game object with its components.

class Object;

struct SceneLoadServices
{
    // The managed domain the loading thread attaches to (read on the main thread when the thread starts).
    void* (*GetManagedDomain)();
    // Attaches the calling thread to the domain / detaches it again.
    void (*AttachManagedThread)(void* domain);
    void (*DetachManagedThread)();
    // A full managed garbage collection.
    void (*CollectManagedGarbage)();
    // Forgets the render device's cached state.
    void (*InvalidateDeviceState)();
    // Deletes every asset nothing refers to any more, then closes the files that serve nothing.
    void (*GarbageCollectSharedAssets)(bool keepObjectsReferencedByScripts);
    // Destroys an object at once; a game object goes with its components.
    void (*DestroyObjectImmediately)(Object* object);
};

// Registers the services (the table must outlive its use); null removes them.
void SetSceneLoadServices(const SceneLoadServices* services);
// The registered services; every entry null when none are.
const SceneLoadServices& GetSceneLoadServices();
// The registered immediate destruction, or the stand-in.
void DestroyObjectImmediatelyForSceneLoad(Object* object);
