#pragma once
// Calling managed methods from engine code. Every call returns the managed result or null; a managed exception that
// escapes the call never reaches engine code: it is reported once (ReportManagedException) and the result is null.
// Failures before the call (no method, no instance, an argument that does not fit) are logged as errors in the name
// of the engine object the call is made for. Main thread, or a thread attached to the runtime.

#include "Runtime/Mono/MonoTypes.h"

class Object;

// Calls a static method with the arguments (null for none). An exception is reported with object 0, stored in
// *exception (when given) and gives null.
MonoObject* CallManagedMethodUnchecked(MonoMethod* method, void** arguments, MonoObject** exception);
// The same, the exception kept inside.
MonoObject* CallStaticManagedMethod(MonoMethod* method, void** arguments);
// A static method of the engine namespaces found by class and method name, called as above; a missing method is
// logged and gives null.
MonoObject* CallStaticManagedMethodByName(const char* className, const char* methodName, void** arguments);

// Calls a method with no argument or one optional argument, checking the argument against the method's parameter.
// An instance method runs on the instance (class ignored), a static one on the class (instance ignored). An argument
// whose type the native call cannot pass as it is goes through the engine assembly's reflection helpers instead.
MonoObject* CallManagedMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                     const Object* context);
// An instance method of that name on the instance's class or its bases, called as CallManagedMethodChecked.
MonoObject* CallManagedMethodByName(MonoObject* instance, const char* methodName, MonoObject* argument,
                                    const Object* context);
