#pragma once
// Finding methods of managed classes by name, and what a method returns. Each search walks the class's own methods,
// then its base classes' in turn; names compare byte for byte.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/EngineContainers.h"

struct CommonScriptingClasses;

// The first method of that name that is static (isStatic) or an instance method (!isStatic); null if none.
MonoMethod* FindManagedMethod(MonoClass* klass, const char* name, bool isStatic);
// The first instance method whose name ends with the text; null if none.
MonoMethod* FindManagedInstanceMethodBySuffix(MonoClass* klass, const char* suffix);
// The first instance method of that name without parameters; null if none.
MonoMethod* FindManagedInstanceMethodWithoutParameters(MonoClass* klass, const char* name);
// Whether the method returns the IEnumerator class of the table; false for a method without return type.
bool IsEnumeratorMethod(MonoMethod* method, const CommonScriptingClasses& classes);
// The class of the method's return type, null when it returns nothing (void).
MonoClass* ManagedMethodReturnClass(MonoMethod* method);
// The method's name.
const char* ManagedMethodName(MonoMethod* method);
// The method's parameter types, in order; none when the runtime cannot read its signature.
EngineVector<MonoType*> ManagedMethodParameterTypes(MonoMethod* method);
