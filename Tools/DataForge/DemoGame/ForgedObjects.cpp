/*
 * Creates game objects through the owning list and destroys everything on that list, newest first,
 * when the owner goes away.
 */
#include "Tools/DataForge/DemoGame/ForgedObjects.h"

#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"

ForgedObjects::~ForgedObjects()
{
    for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
        DestroyObjectInstance(*it);
}

Transform* ForgedObjects::AddGameObject(const char* name, Transform* parent, const Vector3f& position,
                                        const Vector3f& scale)
{
    GameObject* gameObject = Make<GameObject>();
    gameObject->SetName(name);
    // Made after its game object, so the reverse walk in the destructor reaches the transform
    // first.
    Transform* transform = Make<Transform>();
    gameObject->AttachComponent(*transform);
    transform->SetParent(parent, kKeepLocalValues);
    transform->SetLocalPosition(position);
    transform->SetLocalScale(scale);
    // Activated last, once the transform is attached, parented and placed.
    gameObject->MakeActive();
    return transform;
}
