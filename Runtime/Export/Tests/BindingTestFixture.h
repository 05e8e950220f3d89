#pragma once
// The fixture of the binding tests: the script fixture's start with every internal call registered and the engine
// classes the bindings reach, a MonoManager that loaded TavixEngine.dll and the
// probe scripts (Scripts/BindingProbes.cs, m_Image), the time manager and build settings in their slots, and helpers
// that call a probe and read its result.

#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Testing/ScopedManager.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/StandInClasses.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

class Transform;

namespace bindingtest
{
// An engine class with a managed twin (TavixEngine.Texture) and no bindings of its own.
using Texture = StandIn<NamedObject, kClassIDTexture, "Texture">;

class BindingTest : public ScriptTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Calls the method on the instance (null for a static method); the result object, or null after a managed
    // exception (recorded in m_LastException as "Namespace.Class: message").
    MonoObject* CallMethod(MonoMethod* method, MonoObject* instance, std::vector<void*> arguments);
    // Calls Probes.Probe.<name> with the arguments (pointers to values, or managed objects); the result object, or
    // null after a managed exception (recorded in m_LastException as "Namespace.Class: message").
    MonoObject* Call(const char* name, std::vector<void*> arguments);
    MonoObject* Call(const char* name, std::initializer_list<void*> arguments = {})
    {
        return Call(name, std::vector<void*>(arguments));
    }
    std::vector<float> Floats(const char* name, std::initializer_list<void*> arguments = {});
    // The elements of a managed float array (none for null).
    static std::vector<float> FloatsOf(MonoObject* array);
    std::vector<int> Ints(const char* name, std::initializer_list<void*> arguments = {});
    MonoArray* FloatArray(const std::vector<float>& values);
    // The transform of a new active game object of the name, at the local position under the parent (none for null).
    Transform* NewTransform(const char* name, Transform* parent, const Vector3f& localPosition);

    ScopedManager<TimeManager> m_Time;
    ScopedManager<BuildSettings> m_Settings;
    std::string m_LastException;
};
} // namespace bindingtest
