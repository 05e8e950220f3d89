#pragma once
// Shared by the file-cache and resource-image tests: the temporary folder (Testing/TemporaryFolder.h), a byte
// pattern, and a recorder of the messages the log call receives.

#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/LogFile.h"
#include "Testing/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Bytes 0, 1, 2, ... wrapping at 251, so no two nearby positions hold the same value.
inline std::vector<std::uint8_t> PatternBytes(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i % 251);
    return bytes;
}

// Records every message given to the log call while it lives; the log output goes to a temporary file.
class LogRecorder
{
public:
    LogRecorder()
    {
        s_Messages.clear();
        m_Output = std::tmpfile();
        SetLogOutputOverride(m_Output);
        SetScriptLogCallback(&Record, true);
    }
    ~LogRecorder()
    {
        SetScriptLogCallback(nullptr, false);
        SetLogOutputOverride(nullptr);
        if (m_Output != nullptr)
            std::fclose(m_Output);
    }
    const std::vector<std::string>& Messages() const { return s_Messages; }
    int Count(const std::string& message) const
    {
        int count = 0;
        for (const std::string& logged : s_Messages)
            count += logged == message;
        return count;
    }

private:
    static void Record(const EngineString& message, const EngineString&, int)
    {
        s_Messages.emplace_back(message.c_str());
    }
    static inline std::vector<std::string> s_Messages;
    std::FILE* m_Output;
};

inline std::string CorruptedMessage(const std::string& path)
{
    return "The file '" + path + "' is corrupted! Remove it and launch tavix again!\n[Position out of bounds!]";
}
