/*
 * Connects script behaviours to rendering through two hook tables. When a behaviour joins, its
 * script's methods decide whether it becomes an image filter on its game object's camera, a node
 * in the render manager's render-object list, or both. Later the filter's render function and the
 * render-object hook lead back into the behaviour; leaving takes the filter off the camera.
 */
#include "Runtime/Export/ScriptRenderHooks.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"

namespace
{
void RenderScriptFilter(Object* component, RenderTexture* source, RenderTexture* destination)
{
    // The cast holds because FilterOf pairs this function only with a MonoBehaviour.
    RenderImageFilter(*static_cast<MonoBehaviour*>(component), source, destination);
}

Camera* CameraOf(MonoBehaviour& behaviour)
{
    GameObject* gameObject = behaviour.ResolveGameObject();
    return gameObject != nullptr ? static_cast<Camera*>(gameObject->FindComponentDerived(kClassIDCamera)) : nullptr;
}

// Joined and Left both build their filter here, so component and render function agree. Left does
// not set the two attribute flags, so removal must not depend on them.
ImageFilter FilterOf(MonoBehaviour& behaviour)
{
    ImageFilter filter;
    filter.component = &behaviour;
    filter.render = &RenderScriptFilter;
    return filter;
}

void Joined(MonoBehaviour& behaviour)
{
    if (MonoMethod* method = behaviour.GetMethod(kOnRenderImageSlot))
    {
        // Without a camera on the same game object the method is left unregistered.
        if (Camera* camera = CameraOf(behaviour))
        {
            const CommonScriptingClasses& classes = MonoManager::Instance().GetCommonClasses();
            ImageFilter filter = FilterOf(behaviour);
            // Both attributes are read once, on joining, and travel with the filter.
            filter.transformsToLDR = MethodHasAttribute(method, classes.imageEffectTransformsToLDR);
            filter.afterOpaque = MethodHasAttribute(method, classes.imageEffectOpaque);
            camera->AddImageFilter(filter);
        }
    }
    if (behaviour.GetMethod(kOnRenderObjectSlot) != nullptr)
    {
        if (RenderManager* manager = RenderManager::Instance())
            manager->GetOnRenderObjectList().Append(behaviour.GetRenderObjectNode());
    }
}

void Left(MonoBehaviour& behaviour)
{
    // Removing a filter that was never added changes nothing, so the script's methods need not be asked again.
    if (Camera* camera = CameraOf(behaviour))
        camera->RemoveImageFilter(FilterOf(behaviour));
}

void InvokeOnRenderObject(Behaviour& behaviour)
{
    // Requires a MonoBehaviour; Joined appends only nodes that belong to one.
    static_cast<MonoBehaviour&>(behaviour).CallMethod(kOnRenderObjectSlot);
}

// Static storage keeps both tables valid while their addresses are registered.
const MonoBehaviourRenderHooks kBehaviourHooks = {&Joined, &Left};
const RenderObjectHooks kRenderObjectHooks = {&InvokeOnRenderObject};
} // namespace

void InstallScriptRenderHooks()
{
    SetMonoBehaviourRenderHooks(&kBehaviourHooks);
    SetRenderObjectHooks(&kRenderObjectHooks);
}

void UninstallScriptRenderHooks()
{
    SetMonoBehaviourRenderHooks(nullptr);
    SetRenderObjectHooks(nullptr);
}
