/*
 * Finds methods of managed classes and reads their signatures through the runtime's function
 * table. The three searches share FindMethodInHierarchy and differ only in the predicate they give
 * it, so a match in a derived class wins over one in its base. The remaining functions answer
 * questions about a method already found: its name, return class and parameter types.
 */
#include "Runtime/Mono/ManagedMethodLookup.h"

#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctionTable.h"

#include <cstring>

namespace
{
// The first method of the class or a base class that the predicate accepts.
template <typename Predicate> MonoMethod* FindMethodInHierarchy(MonoClass* klass, Predicate accepts)
{
    // A null class skips the loop and gives null.
    for (; klass != nullptr; klass = gMono.mono_class_get_parent(klass))
    {
        // The runtime keeps its place in the iterator, so it must start at null again for each
        // class.
        void* iterator = nullptr;
        while (MonoMethod* method = gMono.mono_class_get_methods(klass, &iterator))
        {
            if (accepts(method))
                return method;
        }
    }
    return nullptr;
}

bool IsInstanceMethod(MonoMethod* method)
{
    MonoMethodSignature* signature = gMono.mono_method_signature(method);
    // A method without a readable signature counts as not being an instance method.
    return signature != nullptr && gMono.mono_signature_is_instance(signature);
}
} // namespace

MonoMethod* FindManagedMethod(MonoClass* klass, const char* name, bool isStatic)
{
    return FindMethodInHierarchy(
        klass, [&](MonoMethod* method)
        { return std::strcmp(gMono.mono_method_get_name(method), name) == 0 && IsInstanceMethod(method) != isStatic; });
}

MonoMethod* FindManagedInstanceMethodBySuffix(MonoClass* klass, const char* suffix)
{
    const std::size_t suffixLength = std::strlen(suffix);
    return FindMethodInHierarchy(klass,
                                 [&](MonoMethod* method)
                                 {
                                     const char* name = gMono.mono_method_get_name(method);
                                     const std::size_t length = std::strlen(name);
                                     // For the suffix "Update" and the name "LateUpdate" the
                                     // comparison starts at index 10 - 6 = 4. The length test
                                     // comes first, since a shorter name would put the start
                                     // before the text.
                                     return length >= suffixLength &&
                                            std::strcmp(name + length - suffixLength, suffix) == 0 &&
                                            IsInstanceMethod(method);
                                 });
}

MonoMethod* FindManagedInstanceMethodWithoutParameters(MonoClass* klass, const char* name)
{
    return FindMethodInHierarchy(
        klass,
        [&](MonoMethod* method)
        {
            if (std::strcmp(gMono.mono_method_get_name(method), name) != 0 || !IsInstanceMethod(method))
                return false;
            // IsInstanceMethod has already proved the signature non-null. An overload with
            // parameters is passed over and the search goes on, into the base classes too.
            return gMono.mono_signature_get_param_count(gMono.mono_method_signature(method)) == 0;
        });
}

MonoClass* ManagedMethodReturnClass(MonoMethod* method)
{
    MonoMethodSignature* signature = gMono.mono_method_signature(method);
    MonoType* returnType = signature != nullptr ? gMono.mono_signature_get_return_type(signature) : nullptr;
    if (returnType == nullptr || gMono.mono_type_get_type(returnType) == kMonoTypeVoid)
        return nullptr;
    return gMono.mono_class_from_mono_type(returnType);
}

bool IsEnumeratorMethod(MonoMethod* method, const CommonScriptingClasses& classes)
{
    MonoClass* returnClass = ManagedMethodReturnClass(method);
    // Only the very same class counts, not one that implements it. Without the null test a void
    // method would match a table whose iEnumerator is null.
    return returnClass != nullptr && returnClass == classes.iEnumerator;
}

const char* ManagedMethodName(MonoMethod* method)
{
    return gMono.mono_method_get_name(method);
}

EngineVector<MonoType*> ManagedMethodParameterTypes(MonoMethod* method)
{
    EngineVector<MonoType*> types;
    MonoMethodSignature* signature = gMono.mono_method_signature(method);
    if (signature == nullptr)
        return types;
    void* iterator = nullptr;
    while (MonoType* type = gMono.mono_signature_get_params(signature, &iterator))
        types.push_back(type);
    return types;
}
