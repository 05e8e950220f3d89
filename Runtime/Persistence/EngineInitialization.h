#pragma once
// Engine start-up and shutdown: bringing the object system, messages, managers and built-in resources up before
// the first scene, and taking every object down in order at quit. The player shell decides when these run:
// InitializeEngine, PreloadGlobalManagers (GlobalManagers.h), the window and device, InitializeEngineGraphics,
// PlayerLoadGlobalManagers, the scenes, ShutdownEngine. Main thread only.
//
// Several steps belong to libraries above this one (the class list, render buffers, screen manager, event queue,
// GUI clip state, shader system, text meshes, game-object destruction). Those libraries fill EngineStartupHooks at
// their start-up; a hook left null does nothing, so the engine starts and stops with only what is built.

class Object;

struct EngineStartupHooks
{
    // --- InitializeEngine ---
    void (*RegisterAllClasses)();
    void (*CreateRenderBufferManager)();
    void (*InitScreenManager)();
    void (*CreateEventQueue)();
    void (*CreateGUIClipState)();
    // --- InitializeEngineGraphics ---
    void (*CreateGlobalPropertySheet)();
    void (*BuildDefaultShader)();
    // --- ShutdownEngine and UnloadAllObjects ---
    void (*WaitForGPU)();
    void (*FlushTextMeshGenerator)();
    // Destroys a game object with its components and children, sending the usual destruction messages.
    void (*DestroyObjectImmediately)(Object* gameObject);
    void (*DestroyRendererDefaultTransform)();
    void (*CleanupRenderBuffers)();
    void (*ResetGrabTextures)();
    void (*ShaderSystemCleanup)();
    void (*DestroyRenderBufferManager)();
    void (*DestroyEventQueue)();
    void (*DestroyGUIClipState)();
    void (*DestroyScreenManager)();
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetEngineStartupHooks(const EngineStartupHooks* hooks);

// Once per run (true): temporary allocator, main thread, classes, messages, manager class IDs, tags and layers.
bool InitializeEngine();
// Once per run (true): jobs, class initialize hooks, the message matrix and the built-in resource table.
bool InitializeEngineGraphics();
bool IsEngineInitialized();
bool IsEngineGraphicsInitialized();
// Destroys every object and takes down what start-up built; afterwards the engine may be started again.
void ShutdownEngine();
// Destroys and deletes every object: game objects first, then everything but managers, then the managers from
// slot 22 down, then whatever is left.
void UnloadAllObjects();
