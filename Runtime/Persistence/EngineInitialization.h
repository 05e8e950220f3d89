#pragma once
// Engine start-up and shutdown: bringing the object system, messages, managers and built-in resources up before
// the first scene, and taking every object down in order at quit. The player shell decides when these run:
// InitializeEngine, PreloadGlobalManagers (GlobalManagers.h), the window and device, InitializeEngineGraphics,
// PlayerLoadGlobalManagers, the scenes, ShutdownEngine. Main thread only.
//
// Several steps belong to libraries above this one (the class list, render buffers, screen manager, event queue,
// GUI clip state, shader system, text meshes, game-object destruction). The player shell, which links them all,
// registers EngineStartupHooks before InitializeEngine; with nothing registered (or a null entry) a step does
// nothing, so the engine starts and stops with only what is built. A library that comes to own some of these steps
// moves them into a table of its own.

class Object;

struct EngineStartupHooks
{
    // --- InitializeEngine ---
    // Registers every class the player is built with.
    void (*RegisterAllClasses)();
    // Creates the render buffer manager.
    void (*CreateRenderBufferManager)();
    // Sets the screen manager up.
    void (*InitScreenManager)();
    // Creates the input event queue.
    void (*CreateEventQueue)();
    // Creates the GUI clip state.
    void (*CreateGUIClipState)();
    // --- InitializeEngineGraphics ---
    // Creates the global shader property sheet.
    void (*CreateGlobalPropertySheet)();
    // Builds the default shader.
    void (*BuildDefaultShader)();
    // --- ShutdownEngine and UnloadAllObjects ---
    // Waits until the GPU has finished the work queued so far.
    void (*WaitForGPU)();
    // Flushes the text mesh generator's cache.
    void (*FlushTextMeshGenerator)();
    // Destroys a game object with its components and children, sending the usual destruction messages.
    void (*DestroyObjectImmediately)(Object* gameObject);
    // Destroys the renderers' default Transform.
    void (*DestroyRendererDefaultTransform)();
    // Releases the render buffers' contents.
    void (*CleanupRenderBuffers)();
    // Resets the grab-pass textures.
    void (*ResetGrabTextures)();
    // Takes the shader system down.
    void (*ShaderSystemCleanup)();
    // Deletes the render buffer manager.
    void (*DestroyRenderBufferManager)();
    // Deletes the input event queue.
    void (*DestroyEventQueue)();
    // Deletes the GUI clip state.
    void (*DestroyGUIClipState)();
    // Takes the screen manager down.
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
