/*
 * Puts an input manager in its slot around each test and turns the managed results of probes into
 * standard C++ values. The readers all go through Call and check for a null result before touching
 * managed memory.
 */
#include "Runtime/Export/Tests/InputBindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Mono/ManagedConversions.h"

#include <cstring>

namespace bindingtest
{
void InputBindingTest::RegisterMoreClasses()
{
    RegisterClass_InputManager();
}

void InputBindingTest::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(BindingTest::SetUp());
    ASSERT_NE(m_Input.Make(kInputManagerSlot), nullptr);
}

void InputBindingTest::TearDown()
{
    // The manager leaves its slot before the base fixture shuts down, the reverse of SetUp.
    m_Input.Reset();
    BindingTest::TearDown();
}

std::string InputBindingTest::Text(const char* name, std::initializer_list<void*> arguments)
{
    MonoObject* result = Call(name, arguments);
    return result != nullptr ? std::string(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str()) : "";
}

std::vector<std::string> InputBindingTest::Texts(const char* name, std::initializer_list<void*> arguments)
{
    std::vector<std::string> texts;
    MonoArray* array = reinterpret_cast<MonoArray*>(Call(name, arguments));
    // A null result gives the same empty vector as an empty array; m_LastException helps tell them
    // apart.
    if (array == nullptr)
        return texts;
    MonoString* const* strings = static_cast<MonoString* const*>(ManagedArrayData(array));
    // A null element becomes "(null)", so it cannot pass for an empty string.
    for (std::size_t i = 0; i < ManagedArrayLength(array); ++i)
        texts.push_back(strings[i] != nullptr ? ManagedStringToUtf8(strings[i]).c_str() : "(null)");
    return texts;
}

std::vector<double> InputBindingTest::Doubles(const char* name, std::initializer_list<void*> arguments)
{
    std::vector<double> values;
    MonoArray* array = reinterpret_cast<MonoArray*>(Call(name, arguments));
    if (array == nullptr)
        return values;
    values.resize(ManagedArrayLength(array));
    // Copies raw elements, so the probe must return an array of doubles.
    std::memcpy(values.data(), ManagedArrayData(array), values.size() * sizeof(double));
    return values;
}
} // namespace bindingtest
