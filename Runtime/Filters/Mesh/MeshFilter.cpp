#include "Runtime/Filters/Mesh/MeshFilter.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"

namespace
{
// Carried into trees and files unchanged; the reader does not act on it.
constexpr TransferMetaFlags kMeshMetaFlags = TransferMetaFlags(0x800);

const MeshFilterRendererHooks* gRendererHooks = nullptr;
const MeshFilterEmitterHooks* gEmitterHooks = nullptr;

// The receivers on the game object: the renderer of exactly its class (a skinned renderer derives from it but takes
// its mesh elsewhere), and the first emitter of any class derived from the mesh emitter.
Component* FindRenderer(GameObject& gameObject)
{
    return gameObject.FindComponentExact(kClassIDMeshRenderer);
}
Component* FindEmitter(GameObject& gameObject)
{
    return gameObject.FindComponentDerived(kClassIDMeshParticleEmitter);
}

void SetRendererMesh(Component& renderer, SInt32 mesh)
{
    if (gRendererHooks != nullptr && gRendererHooks->SetRendererMesh != nullptr)
        gRendererHooks->SetRendererMesh(renderer, mesh);
}
void SetEmitterMesh(Component& emitter, SInt32 mesh)
{
    if (gEmitterHooks != nullptr && gEmitterHooks->SetEmitterMesh != nullptr)
        gEmitterHooks->SetEmitterMesh(emitter, mesh);
}
// Without a way to ask, a receiver is taken to agree, so an awake never refreshes what it cannot compare.
bool RendererDisagrees(Component& renderer, SInt32 mesh)
{
    return gRendererHooks != nullptr && gRendererHooks->GetRendererMesh != nullptr &&
           gRendererHooks->GetRendererMesh(renderer) != mesh;
}
bool EmitterDisagrees(Component& emitter, SInt32 mesh)
{
    return gEmitterHooks != nullptr && gEmitterHooks->GetEmitterMesh != nullptr &&
           gEmitterHooks->GetEmitterMesh(emitter) != mesh;
}

// A component joined the game object: it may be a receiver that does not know the mesh yet.
void OnDidAddComponent(Object* receiver, int, MessageArgument*)
{
    static_cast<MeshFilter*>(receiver)->AssignMeshToRenderer();
}
} // namespace

void SetMeshFilterRendererHooks(const MeshFilterRendererHooks* hooks)
{
    gRendererHooks = hooks;
}

void SetMeshFilterEmitterHooks(const MeshFilterEmitterHooks* hooks)
{
    gEmitterHooks = hooks;
}

MeshFilter::MeshFilter(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}

template <class TransferFunction> void MeshFilter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh", kMeshMetaFlags);
}

void MeshFilter::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    AssignMeshToRenderer();
}

void MeshFilter::SetSharedMesh(PPtr<Mesh> mesh)
{
    m_Mesh = mesh;
    GameObject* gameObject = ResolveGameObject();
    if (gameObject == nullptr)
        return;
    // Handed on even when unchanged: assigning the same mesh again is how a renderer is refreshed.
    const SInt32 meshID = m_Mesh.GetInstanceID();
    if (Component* renderer = FindRenderer(*gameObject))
        SetRendererMesh(*renderer, meshID);
    if (Component* emitter = FindEmitter(*gameObject))
        SetEmitterMesh(*emitter, meshID);
}

void MeshFilter::SetInstantiatedMesh(Mesh* mesh)
{
    SetSharedMesh(PPtr<Mesh>(mesh));
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* instance = Mesh::InstantiateForOwner(m_Mesh.Get(), *this);
    if (!(PPtr<Mesh>(instance) == m_Mesh))
        SetSharedMesh(PPtr<Mesh>(instance));
    return instance;
}

void MeshFilter::AssignMeshToRenderer()
{
    GameObject* gameObject = ResolveGameObject();
    if (gameObject == nullptr)
        return;
    const SInt32 meshID = m_Mesh.GetInstanceID();
    if (Component* renderer = FindRenderer(*gameObject); renderer != nullptr && RendererDisagrees(*renderer, meshID))
        SetRendererMesh(*renderer, meshID);
    if (Component* emitter = FindEmitter(*gameObject); emitter != nullptr && EmitterDisagrees(*emitter, meshID))
        SetEmitterMesh(*emitter, meshID);
}

void MeshFilter::InitializeClass()
{
    // Files of the level-of-detail era name the field and its type differently. The type rename is kept once: the
    // registry keeps every registration, and tests start the class more than once.
    SafeBinaryRead::RegisterRenamedField("MeshFilter", "m_LodMesh", "m_Mesh");
    if (!SafeBinaryRead::IsCompatibleType("PPtr<LodMesh>", "PPtr<Mesh>"))
        SafeBinaryRead::RegisterRenamedType("PPtr<LodMesh>", "PPtr<Mesh>");
    AddClassMessageHandler(kClassID, kOnDidAddComponent, &OnDidAddComponent, kClassIDComponent);
}

TAVIX_IMPLEMENT_TRANSFER(MeshFilter)
TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(MeshFilter, kConcreteClass, &MeshFilter::InitializeClass, nullptr)
