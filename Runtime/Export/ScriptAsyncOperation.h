#pragma once
// Requests handed to scripts: a managed AsyncOperation holds one reference to its request (AsyncOperation.h) from
// the moment it is made until its finalizer releases it.

#include "Runtime/Mono/MonoTypes.h"

class AsyncOperation;

// A new managed AsyncOperation (or an object of the given class derived from it) that takes over the caller's
// reference to the request; null (and the reference dropped) for a null request or when the object cannot be made.
MonoObject* AsyncOperationToManaged(AsyncOperation* operation, MonoClass* managedClass = nullptr);
// The finalizer's release: the reference is dropped on the main thread, where requests finish and are deleted.
void ReleaseAsyncOperationFromFinalizer(AsyncOperation* operation);
