#pragma once
// MeshFilter: the component that says which mesh its game object shows. It keeps one persistent reference to a mesh
// (the mesh is an asset of the object system; the filter never owns it) and hands that reference to the drawing and
// emitting components of the same game object: the mesh renderer (exactly class 23) and the first component derived
// from the mesh particle emitter (class 87). Both live in libraries above this one and are reached through the hooks
// below; with nothing registered the hand-off does nothing and the filter only keeps its reference.
//
// The hand-off runs on every SetSharedMesh (also when the mesh did not change, so the renderer is refreshed), and on
// the filter's awake and "OnDidAddComponent" only where a receiver disagrees with the filter. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Component.h"

class Mesh;

class MeshFilter : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(MeshFilter, Component, kClassIDMeshFilter)
    TAVIX_DECLARE_TRANSFER(MeshFilter)
public:
    MeshFilter(MemLabel label, SInt32 creationMode);

    // Hands the mesh to the renderer and the emitter where they disagree, whatever the awake mode.
    void AwakeObject(AwakeMode awakeMode) override;

    // The reference as stored; resolving it may load the mesh.
    PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
    // Stores the reference and hands it to the renderer and the emitter of the game object, if any.
    void SetSharedMesh(PPtr<Mesh> mesh);
    // SetSharedMesh with the mesh (null: no mesh).
    void SetInstantiatedMesh(Mesh* mesh);
    // The filter's own copy of its mesh, made on first call (an empty mesh named after the game object when the
    // filter has none) and assigned as the shared mesh; later calls return it without making another.
    Mesh* GetInstantiatedMesh();
    // Gives the renderer and the emitter the filter's mesh where their reference differs; nothing unattached.
    void AssignMeshToRenderer();

    // Registers the stored-form renames and the "OnDidAddComponent" handler.
    static void InitializeClass();

protected:
    ~MeshFilter() override = default;

private:
    PPtr<Mesh> m_Mesh;
};

// The components the filter feeds, which live in the rendering library. Registered there; with nothing registered
// (or a null entry) the renderer is left alone.
struct MeshFilterRendererHooks
{
    // The instance ID of the mesh the renderer (class 23) draws; 0 for none.
    SInt32 (*GetRendererMesh)(Component& renderer);
    // The renderer's set-shared-mesh operation with the mesh's instance ID (0: none).
    void (*SetRendererMesh)(Component& renderer, SInt32 meshInstanceID);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetMeshFilterRendererHooks(const MeshFilterRendererHooks* hooks);

// The same for the legacy mesh particle emitter (a component derived from class 87), in the particle library.
struct MeshFilterEmitterHooks
{
    // The instance ID of the mesh the emitter emits from; 0 for none.
    SInt32 (*GetEmitterMesh)(Component& emitter);
    // Stores the mesh (its instance ID, 0: none) as the one the emitter emits from.
    void (*SetEmitterMesh)(Component& emitter, SInt32 meshInstanceID);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetMeshFilterEmitterHooks(const MeshFilterEmitterHooks* hooks);

// Registers the class with the class registry (declare and initialize hooks).
void RegisterClass_MeshFilter();
