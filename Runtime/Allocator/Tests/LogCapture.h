#pragma once
// Points the log output at a temporary file for its lifetime and reads back what was written.

#include "Runtime/Utilities/LogFile.h"

#include <cstdio>
#include <string>

class LogCapture
{
public:
    LogCapture() : m_File(std::tmpfile()) { SetLogOutputOverride(m_File); }
    ~LogCapture()
    {
        SetLogOutputOverride(nullptr);
        std::fclose(m_File);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::fflush(m_File);
        std::string text;
        std::rewind(m_File);
        char buffer[4096];
        for (std::size_t read; (read = std::fread(buffer, 1, sizeof(buffer), m_File)) != 0;)
            text.append(buffer, read);
        return text;
    }

private:
    std::FILE* m_File;
};
