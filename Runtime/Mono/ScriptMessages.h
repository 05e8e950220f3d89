#pragma once
// Messages that scripts send by method name (SendMessage, BroadcastMessage, SendMessageUpwards): the named method of
// every script on a game object is called with one value, on the game object alone, down its hierarchy or up to
// its root. Unlike engine messages nothing is registered: a script method of that name is all a receiver needs,
// and a disabled behaviour receives the message too. A method that returns an enumerator runs as a coroutine.
// Main thread only.

#include "Runtime/Mono/MonoTypes.h"

class GameObject;

// Calls the method on every script behaviour of the game object (component order) that has it; false for an
// inactive game object. True when at least one behaviour had the method.
bool SendMessageToScripts(GameObject& gameObject, const char* methodName, MonoObject* value);
// The game object, then its Transform's descendants depth first in child order; an inactive game object does not
// stop the descent. True when any of them had a receiver.
bool BroadcastMessageManaged(GameObject& gameObject, const char* methodName, MonoObject* value);
// The game object, then each game object up its Transform's parents to the root. True when any had a receiver.
bool SendMessageUpwardsManaged(GameObject& gameObject, const char* methodName, MonoObject* value);
