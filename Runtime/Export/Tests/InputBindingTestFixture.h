#pragma once
// The binding fixture with an input manager (default axes) in its slot, and readers of the probes' text results.

#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Input/InputManager.h"

#include <string>
#include <vector>

namespace bindingtest
{
class InputBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override;
    void SetUp() override;
    void TearDown() override;

    // The probe's string result ("" for null).
    std::string Text(const char* name, std::initializer_list<void*> arguments = {});
    // The probe's string array result.
    std::vector<std::string> Texts(const char* name, std::initializer_list<void*> arguments = {});
    std::vector<double> Doubles(const char* name, std::initializer_list<void*> arguments = {});

    ScopedManager<InputManager> m_Input;
};
} // namespace bindingtest
