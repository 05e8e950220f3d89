/*
 * Starts the script runtime with the engine classes the probes need, calls managed probe methods
 * from C++ and copies their results into plain vectors. Call finds a static probe and passes it to
 * CallMethod, which invokes it and turns a managed exception into text in m_LastException. Floats
 * and Ints unpack the array that comes back.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Tests/TransformTestSupport.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ManagedExceptionReport.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Persistence/ResourceManager.h"

#include <cstring>

namespace bindingtest
{
namespace
{
// T must have the size and layout of the managed element type, since the bytes are copied
// unchecked: three Int32 elements become 12 bytes. Null gives an empty vector just as an empty
// array does, so only m_LastException tells a throwing probe from one that returned nothing.
template <class T> std::vector<T> ArrayValues(MonoObject* result)
{
    std::vector<T> values;
    if (result == nullptr)
        return values;
    MonoArray* array = reinterpret_cast<MonoArray*>(result);
    const std::int32_t count = GetManagedArrayLength(array);
    values.resize(static_cast<std::size_t>(count));
    // An empty vector may have no storage, and copying to a null pointer is undefined even for no bytes.
    if (!values.empty())
        std::memcpy(values.data(), reinterpret_cast<const char*>(array) + MonoObjectLayout::kArrayDataOffset,
                    values.size() * sizeof(T));
    return values;
}
} // namespace

void BindingTest::SetUp()
{
    // A fatal assertion leaves only the function it is in; the macro makes SetUp stop too, before
    // managers are made on a failed start.
    ASSERT_NO_FATAL_FAILURE(
        StartScriptTest({.installer = &InstallInternalCallTables,
                         .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings, &Texture::Register,
                                     &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                                     &RegisterClass_PlayerSettings, &RegisterClass_ResourceManager},
                         .messages = true}));

    m_Time.Make(kTimeManagerSlot);
    m_Settings.Make(kBuildSettingsSlot);
    ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
}

void BindingTest::TearDown()
{
    // Both managers go before the script environment they were created in is stopped.
    m_Time.Reset();
    m_Settings.Reset();
    StopScriptTest();
}

MonoObject* BindingTest::Call(const char* name, std::vector<void*> arguments)
{
    // The lookup uses name and argument count, so probe overloads need different counts. If none
    // is found, CallMethod is not reached and m_LastException keeps its earlier text.
    MonoMethod* method = StaticMethod("Probes", "Probe", name, static_cast<int>(arguments.size()));
    EXPECT_NE(method, nullptr) << name;
    return method != nullptr ? CallMethod(method, nullptr, std::move(arguments)) : nullptr;
}

MonoObject* BindingTest::CallMethod(MonoMethod* method, MonoObject* instance, std::vector<void*> arguments)
{
    MonoObject* exception = nullptr;
    // Cleared before the invoke, so an empty string afterwards means this call did not throw, even
    // if it returned null.
    m_LastException.clear();
    MonoObject* result = gMono.mono_runtime_invoke(method, instance, arguments.data(), &exception);
    if (exception != nullptr)
    {
        // Logged as the engine logs the exceptions of its own calls.
        ReportManagedException(exception, 0, "");
        MonoClass* klass = gMono.mono_object_get_class(exception);
        // The invoke does no virtual dispatch, so this runs the getter of System.Exception even
        // when the thrown class overrides Message.
        MonoProperty* property = gMono.mono_class_get_property_from_name(CorlibClass("System", "Exception"), "Message");
        MonoString* message = reinterpret_cast<MonoString*>(
            gMono.mono_runtime_invoke(gMono.mono_property_get_get_method(property), exception, nullptr, nullptr));
        // An empty message still leaves the colon and space, as in "System.NullReferenceException:
        // ", which tests compare exactly.
        m_LastException = std::string(ManagedClassNamespace(klass).c_str()) + "." + ManagedClassName(klass).c_str() +
                          ": " + ManagedStringToUtf8(message).c_str();
        return nullptr;
    }
    return result;
}

std::vector<float> BindingTest::Floats(const char* name, std::initializer_list<void*> arguments)
{
    return FloatsOf(Call(name, arguments));
}

std::vector<float> BindingTest::FloatsOf(MonoObject* array)
{
    return ArrayValues<float>(array);
}

std::vector<int> BindingTest::Ints(const char* name, std::initializer_list<void*> arguments)
{
    return ArrayValues<int>(Call(name, arguments));
}

Transform* BindingTest::NewTransform(const char* name, Transform* parent, const Vector3f& localPosition)
{
    Transform* transform = transformtest::TransformTest::NewTransform(name, parent);
    // Set once the parent is known, so the position is relative to it: under an unrotated,
    // unscaled parent at x 1, a local x of 2 lies at world x 3.
    transform->SetLocalPosition(localPosition);
    return transform;
}

MonoArray* BindingTest::FloatArray(const std::vector<float>& values)
{
    // System.Single matches float in size and holds no references, so the elements can be filled
    // by a raw copy.
    MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), CorlibClass("System", "Single"), values.size());
    if (!values.empty())
        std::memcpy(reinterpret_cast<char*>(array) + MonoObjectLayout::kArrayDataOffset, values.data(),
                    values.size() * sizeof(float));
    return array;
}
} // namespace bindingtest
