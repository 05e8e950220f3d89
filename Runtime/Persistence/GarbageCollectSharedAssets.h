#pragma once
// Unloading unused assets: a mark and sweep over every live object. The roots are the scene's game objects, the
// objects kept across scene loads (hide flag 4), asset bundles and the managers in their slots; references are
// followed through each object's remap transfer, to live objects only, so the walk loads nothing but components and
// scripts that are still only instance IDs. Objects that skip dependency tracking (textures, meshes, scripts, ...)
// count as used without their references being followed, and a scene game object's Transform is not walked, so the
// walk never crosses whole hierarchies. What is not reached is deleted (a file object keeps its instance ID and loads
// again when referenced), then the serialized files that serve nothing are closed.
//
// Main thread only, inside a preload operation's main-thread step (the loading thread then waits). Objects are deleted
// under the object-registry lock; reloading behaviours from disk and closing files come after it is released, so the
// persistent manager's lock order (file table, then registry) holds.

class Object;

// The managed runtime's part of the walk, registered by the scripting host; entries left null behave as without a
// managed runtime (no collection, every behaviour has its script, behaviours may always be unloaded).
struct UnloadUnusedAssetsScriptHooks
{
    // Runs a full managed collection, so wrappers that scripts no longer hold are collected.
    void (*collectManagedGarbage)() = nullptr;
    // Whether a script behaviour has its script, resolving (and loading) its script reference.
    bool (*behaviourHasScript)(Object& behaviour) = nullptr;
    // Makes a new managed instance for a script behaviour whose instance the runtime collected.
    void (*rebuildScriptInstance)(Object& behaviour) = nullptr;
    // Whether a script behaviour without its script may be deleted now.
    bool (*prepareUnload)(Object& behaviour) = nullptr;
};
UnloadUnusedAssetsScriptHooks& GetUnloadUnusedAssetsScriptHooks();

// Deletes every object that nothing reaches any more and closes unused files, then prints how many went. With
// keepScriptReferencedObjects, objects whose managed wrappers survive a managed collection count as reached (every
// caller passes true).
void GarbageCollectSharedAssets(bool keepScriptReferencedObjects);
