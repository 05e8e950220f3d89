#include "Runtime/Animation/AnimationEvent.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedCall.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedMethodLookup.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstring>

namespace
{
const CommonScriptingClasses* CommonClasses()
{
    GameManager* manager = GetManagerSlot(kMonoManagerSlot);
    return manager != nullptr ? &static_cast<MonoManager*>(manager)->GetCommonClasses() : nullptr;
}
} // namespace

AnimationEvent* GetAnimationEventRecord(MonoObject* managedEvent)
{
    AnimationEvent* record = nullptr;
    if (managedEvent != nullptr)
        std::memcpy(&record, reinterpret_cast<unsigned char*>(managedEvent) + MonoObjectLayout::kNativeRecordOffset,
                    sizeof(record));
    return record;
}

void SetAnimationEventRecord(MonoObject* managedEvent, AnimationEvent* record)
{
    if (managedEvent != nullptr)
        std::memcpy(reinterpret_cast<unsigned char*>(managedEvent) + MonoObjectLayout::kNativeRecordOffset, &record,
                    sizeof(record));
}

bool BuildAnimationEventArgument(MonoMethod* method, AnimationEvent& event, AnimationState* state,
                                 AnimationEventArgument& argument)
{
    argument = AnimationEventArgument();
    const EngineVector<MonoType*> parameters = ManagedMethodParameterTypes(method);
    if (parameters.empty())
        return true;
    if (parameters.size() != 1)
        return false;

    argument.hasArgument = true;
    MonoType* type = parameters[0];
    switch (gMono.mono_type_get_type(type))
    {
    case kMonoTypeR4:
        argument.floatValue = event.floatParameter;
        argument.passed = &argument.floatValue;
        return true;
    case kMonoTypeI4:
        argument.intValue = event.intParameter;
        argument.passed = &argument.intValue;
        return true;
    case kMonoTypeString:
        argument.passed = CreateManagedStringFromBytes(event.data.data(), event.data.size());
        return true;
    case kMonoTypeValueType:
    {
        // An enum takes the int parameter; any other value type cannot be made from an event.
        MonoClass* klass = gMono.mono_class_from_mono_type(type);
        if (klass == nullptr || !gMono.mono_class_is_enum(klass))
            return false;
        argument.intValue = event.intParameter;
        argument.passed = &argument.intValue;
        return true;
    }
    case kMonoTypeClass:
    {
        MonoClass* klass = gMono.mono_class_from_mono_type(type);
        const CommonScriptingClasses* classes = CommonClasses();
        if (klass == nullptr || classes == nullptr)
            return false;
        if (classes->animationEvent != nullptr && klass == classes->animationEvent)
        {
            // Made without its constructor: the object only points at the record for the length of the call.
            MonoObject* managed = gMono.mono_object_new(gMono.mono_domain_get(), klass);
            if (managed == nullptr)
                return false;
            SetAnimationEventRecord(managed, &event);
            event.animationState = state;
            argument.eventObject = managed;
            argument.passed = managed;
            return true;
        }
        if (classes->engineObject != nullptr &&
            (klass == classes->engineObject || gMono.mono_class_is_subclass_of(klass, classes->engineObject, false)))
        {
            argument.passed = InstanceIDToScriptWrapper(event.objectReferenceParameter.GetInstanceID());
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool InvokeAnimationEvent(const AnimationEvent& clipEvent, AnimationState* state, Component& animation)
{
    GameObject* gameObject = animation.ResolveGameObject();
    if (gameObject == nullptr || !gameObject->IsActive())
        return false;
    // Scripts see the event read-only, so they are handed a copy: a script that changes or destroys the clip
    // during its call cannot leave the walk, or the managed event, pointing into a freed event list.
    AnimationEvent event = clipEvent;
    // A script may add, remove or destroy components (and its game object) during its call; the walk re-reads the
    // list after every call and ends when the game object is gone.
    gameObject->VisitComponents(
        [&](const ComponentEntry& entry)
        {
            if (entry.classID != MonoBehaviour::kClassID)
                return false;
            MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(entry.component.Get());
            if (behaviour == nullptr || behaviour->GetClassID() != MonoBehaviour::kClassID ||
                behaviour->GetInstance() == nullptr)
                return false;
            MonoMethod* method = behaviour->FindCachedMethod(event.functionName.c_str());
            if (method == nullptr)
                return false;

            AnimationEventArgument argument;
            if (!BuildAnimationEventArgument(method, event, state, argument))
            {
                EngineString message = FormatString(
                    "Failed to call AnimationEvent %s of class %s.\nThe function must have either 0 or 1 parameters "
                    "and the parameter can only be: string, float, int, enum, Object and AnimationEvent.",
                    gMono.mono_method_get_name(method), behaviour->GetScriptClassName().c_str());
                ErrorStringObject(message.c_str(), behaviour);
                return false;
            }

            const SInt32 instanceID = behaviour->GetInstanceID();
            void* arguments[] = {argument.passed};
            MonoObject* result = CallManagedMethodFor(instanceID, method, behaviour->GetInstance(),
                                                      argument.hasArgument ? arguments : nullptr);
            if (argument.eventObject != nullptr)
            {
                // The record outlives the call only inside its clip: the script's object must not reach it later.
                event.animationState = nullptr;
                SetAnimationEventRecord(argument.eventObject, nullptr);
            }
            MonoBehaviour::StartCoroutineAfterCall(instanceID, method, result);
            return true;
        });
    return true;
}
