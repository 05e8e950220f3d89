/*
 * Reports go into a set whose ordering alone drops duplicates, and whether the text is usable is
 * answered by scanning for the first non-warning.
 */
#include "Runtime/GfxDevice/ShaderErrors.h"

ShaderErrors::ShaderErrors() : m_Errors(Container::allocator_type(kMemSTL)) {}

void ShaderErrors::Add(const EngineString& message, int line, bool warning)
{
    ShaderErrorMessage entry;
    entry.message = message;
    entry.line = line;
    entry.warning = warning;
    m_Errors.insert(std::move(entry));
}

bool ShaderErrors::HasErrors() const
{
    for (const ShaderErrorMessage& entry : m_Errors)
        if (!entry.warning)
            return true;
    return false;
}
