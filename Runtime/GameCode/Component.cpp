/*
 * Answers for a component's name, active state and sibling messages by asking the game object that
 * m_GameObject resolves to, with a neutral result when there is none. CheckConsistency mends a
 * link that holds on one side only: the component names an owner whose list lacks it.
 */
#include "Runtime/GameCode/Component.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Utilities/LogAssert.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(Component, kConcreteClass)

Component::~Component()
{
    NotifyObservers(kOnDestroyedComponent, this);
}

GameObject* Component::ResolveGameObject() const
{
    return m_GameObject.Get();
}

bool Component::IsActive() const
{
    GameObject* gameObject = m_GameObject.Get();
    return gameObject != nullptr && gameObject->IsActive();
}

const char* Component::GetName() const
{
    if (GameObject* gameObject = m_GameObject.Get())
        return gameObject->GetName();
    return Object::ClassNameOfObject(this);
}

void Component::SetName(const char* name)
{
    // The name is stored on the game object, so setting it through one component also changes what
    // GetName here returns for the others attached to it.
    if (GameObject* gameObject = m_GameObject.Get())
        gameObject->SetName(name);
}

void Component::ClearAfterCopy()
{
    EditorExtension::ClearAfterCopy();
    m_GameObject = nullptr;
}

void Component::SendMessageToSiblings(const MessageIdentifier& message, MessageArgument& argument)
{
    if (GameObject* gameObject = m_GameObject.Get())
        gameObject->SendMessageToComponents(message, argument);
}

void Component::CheckConsistency()
{
    EditorExtension::CheckConsistency();
    GameObject* gameObject = m_GameObject.Get();
    // An index of -1 means the list lacks this component; an unattached component has nothing to
    // mend.
    if (gameObject == nullptr || gameObject->IndexOfComponent(this) != -1)
        return;
    EngineString message = EngineString("CheckConsistency: GameObject does not reference component ") +
                           Object::ClassNameOfObject(this) + ". Fixing.";
    ErrorStringObject(message, gameObject);
    gameObject->AttachComponent(*this);
}
