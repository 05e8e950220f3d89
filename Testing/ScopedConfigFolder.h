#pragma once
// A configuration folder of the test's own: while the object lives, XDG_CONFIG_HOME names a new temporary folder,
// so the preferences store never touches the user's real one. Afterwards the old value comes back and the folder
// is removed. A test that keeps unwritten preferences flushes them before the object goes.

#include "Testing/ScopedEnvironmentVariable.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

class ScopedConfigFolder
{
public:
    // The folder is made under /tmp with the given name prefix ("tavix-prefs").
    explicit ScopedConfigFolder(const char* prefix)
    {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        m_Path = pattern;
        m_Variable = std::make_unique<ScopedEnvironmentVariable>("XDG_CONFIG_HOME", m_Path.c_str());
    }
    ~ScopedConfigFolder()
    {
        if (m_Path.empty())
            return;
        m_Variable.reset();
        std::error_code error;
        std::filesystem::remove_all(m_Path, error);
    }
    ScopedConfigFolder(const ScopedConfigFolder&) = delete;
    ScopedConfigFolder& operator=(const ScopedConfigFolder&) = delete;

    // Whether the folder was made (and XDG_CONFIG_HOME names it).
    bool Made() const { return !m_Path.empty(); }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
    std::unique_ptr<ScopedEnvironmentVariable> m_Variable;
};
