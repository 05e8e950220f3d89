#pragma once
// An environment variable set for the object's life: the old value (or its absence) comes back afterwards, so a case
// that points the engine at folders of its own leaves the next case of its process the environment it found.

#include <cstdlib>
#include <string>

class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable(const char* name, const char* value) : m_Name(name)
    {
        const char* old = std::getenv(name);
        m_HadOld = old != nullptr;
        m_Old = old != nullptr ? old : "";
        ::setenv(name, value, 1);
    }
    ~ScopedEnvironmentVariable()
    {
        if (m_HadOld)
            ::setenv(m_Name.c_str(), m_Old.c_str(), 1);
        else
            ::unsetenv(m_Name.c_str());
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string m_Name;
    std::string m_Old;
    bool m_HadOld = false;
};
