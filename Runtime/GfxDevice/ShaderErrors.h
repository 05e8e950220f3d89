#pragma once
// ShaderErrors: the problems reported while one shader text is parsed and built (scanner directives, parse
// errors, channel bindings, fallbacks, GPU program creation in the back ends), one list per parse. It lives with
// the device because the back ends write into it when a program text fails.
//
// Entries are ordered by line, then by message bytes; a second report with the same line and text is dropped (the
// first one's warning flag stays). Any entry that is not a warning makes the text unusable.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

struct ShaderErrorMessage
{
    EngineString message;
    int line = 0; // -1: no line; 0: reported outside the text scan
    bool warning = false;

    friend bool operator<(const ShaderErrorMessage& a, const ShaderErrorMessage& b)
    {
        if (a.line != b.line)
            return a.line < b.line;
        return a.message < b.message;
    }
};

class ShaderErrors
{
public:
    using Container = EngineSet<ShaderErrorMessage>;

    ShaderErrors();

    // Enters the report unless one with the same line and text exists.
    void Add(const EngineString& message, int line, bool warning);
    void Add(const char* message, int line, bool warning) { Add(EngineString(message), line, warning); }
    // True when any entry is not a warning.
    bool HasErrors() const;
    // Empties the list (every entry comes from Add), so it holds the last parse only.
    void ClearParseMessages() { m_Errors.clear(); }

    const Container& GetErrors() const { return m_Errors; }

private:
    Container m_Errors;
};
