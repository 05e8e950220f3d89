/*
 * Feeds wind to the shaders of a single tree object. A class-wide message handler forwards the
 * will-render message to the component, which samples the wind over its mesh renderer's world
 * bounds and leaves the result in that renderer's property block.
 */
#include "Runtime/Terrain/Tree.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/GfxDevice/StaticPropertyName.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Terrain/WindZone.h"

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(Tree, kConcreteClass, &Tree::InitializeClass, nullptr)

template <class TransferFunction> void Tree::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(Tree)

namespace
{
void OnWillRenderObjectMessage(Object* receiver, int, MessageArgument*)
{
    static_cast<Tree*>(receiver)->OnWillRenderObject();
}
} // namespace

void Tree::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnWillRenderObject, &OnWillRenderObjectMessage, MessageIdentifier::kNoParameter);
}

void Tree::OnWillRenderObject()
{
    static const StaticPropertyName kWind("_Wind");
    MeshRenderer* renderer = static_cast<MeshRenderer*>(GetGameObject().FindComponentExact(kClassIDMeshRenderer));
    // A tree object without a mesh renderer has no block to fill, so the message is ignored.
    if (renderer == nullptr)
        return;
    AABB bounds;
    renderer->GetWorldAABB(bounds);
    const Vector4f wind = WindManager::ComputeWindForce(bounds);
    MaterialPropertyBlock& block = renderer->GetPropertyBlock();
    // Clearing drops whatever else was set on this block, so after the message it holds the wind
    // alone.
    block.Clear();
    block.AddVector(kWind, wind);
}
