#pragma once
// AnimationEvent: a named script call placed at a time in a clip. When a playing state passes the time, every
// script behaviour on the animated game object that has a method of that name is called, with no argument or one
// taken from the record by the method's parameter type (float, int, enum, string, an Object, or the event itself).
//
// The record is stored with its clip ("m_Events", sorted by time); animationState is set only while the event is
// being delivered and is never stored.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/EngineString.h"

class AnimationState;
class Component;
class MonoBehaviour;

struct AnimationEvent
{
    static const char* GetTypeString() { return "AnimationEvent"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    float time = 0.0f;
    EngineString functionName;
    EngineString data; // the string parameter
    PPtr<Object> objectReferenceParameter;
    float floatParameter = 0.0f;
    SInt32 intParameter = 0;
    SInt32 messageOptions = 0; // kept for scripts; delivery does not consult it
    AnimationState* animationState = nullptr;
};

// The argument list of one script method for an event.
struct AnimationEventArgument
{
    SInt32 intValue = 0;
    float floatValue = 0.0f;
    void* passed = nullptr;            // what the argument list holds: a value's address or a managed object
    bool hasArgument = false;          // false: the method takes none
    MonoObject* eventObject = nullptr; // the managed AnimationEvent made for the call, if any
};

// Chooses the argument by the method's parameters: none; one float, int, enum (the int parameter), string (the
// data string), AnimationEvent (a managed object pointing at the record, with animationState set to state) or
// engine Object (the wrapper of objectReferenceParameter). False when the method takes anything else.
bool BuildAnimationEventArgument(MonoMethod* method, AnimationEvent& event, AnimationState* state,
                                 AnimationEventArgument& argument);

// Calls the event's method on every script behaviour of the component's game object, in component order (the list
// is re-read after every call: a script may add, remove or destroy components, its game object too). False when the
// game object is missing or inactive; nothing is called then. Methods see a copy of the event, which they can only
// read, so a script may change or destroy the clip during its call.
bool InvokeAnimationEvent(const AnimationEvent& event, AnimationState* state, Component& animation);

// The managed AnimationEvent's link to its record (the managed runtime's layout of m_Ptr, the class's first field).
AnimationEvent* GetAnimationEventRecord(MonoObject* managedEvent);
void SetAnimationEventRecord(MonoObject* managedEvent, AnimationEvent* record);
