#pragma once
// The services of libraries above the player library that scene loading calls: the managed runtime (the loading
// thread's attach), the render device and the shell's immediate destruction. The player shell registers them at
// start-up; an entry left null does nothing, except DestroyObjectImmediately, whose stand-in destroys a game object
// with its components.

class Object;

struct SceneLoadServices
{
    // The managed domain the loading thread attaches to (read on the main thread when the thread starts).
    void* (*GetManagedDomain)();
    // Attaches the calling thread to the domain / detaches it again.
    void (*AttachManagedThread)(void* domain);
    void (*DetachManagedThread)();
    // Forgets the render device's cached state.
    void (*InvalidateDeviceState)();
    // Destroys an object at once; a game object goes with its components.
    void (*DestroyObjectImmediately)(Object* object);
};

// Registers the services (the table must outlive its use); null removes them.
void SetSceneLoadServices(const SceneLoadServices* services);
// The registered services; every entry null when none are.
const SceneLoadServices& GetSceneLoadServices();
// The registered immediate destruction, or the stand-in.
void DestroyObjectImmediatelyForSceneLoad(Object* object);
