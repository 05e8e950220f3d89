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

// The managed runtime's collector, which the walk and scene loading run. The scripting host registers it while its
// runtime runs (its behaviour rules below live as long as their class instead); with nothing registered (or a null
// entry) nothing is collected.
struct ManagedGarbageHooks
{
    // Runs a full managed collection, so wrappers that scripts no longer hold are collected.
    void (*CollectManagedGarbage)();
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetManagedGarbageHooks(const ManagedGarbageHooks* hooks);
// Runs the registered collection; nothing without one.
void CollectManagedGarbage();

// The script behaviours' part of the walk, registered by the scripting host with its behaviour class; with nothing
// registered (or a null entry) the walk behaves as without a managed runtime (every behaviour has its script,
// behaviours may always be unloaded).
struct UnloadUnusedAssetsScriptHooks
{
    // Whether a script behaviour has its script, resolving (and loading) its script reference.
    bool (*BehaviourHasScript)(Object& behaviour);
    // Makes a new managed instance for a script behaviour whose instance the runtime collected.
    void (*RebuildScriptInstance)(Object& behaviour);
    // Whether a script behaviour without its script may be deleted now.
    bool (*PrepareUnload)(Object& behaviour);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetUnloadUnusedAssetsScriptHooks(const UnloadUnusedAssetsScriptHooks* hooks);

// Deletes every object that nothing reaches any more and closes unused files, then prints how many went. With
// keepScriptReferencedObjects, objects whose managed wrappers survive a managed collection count as reached (every
// caller passes true).
void GarbageCollectSharedAssets(bool keepScriptReferencedObjects);
