#pragma once
// Sends the log output to a temporary file for the lifetime of the capture, so tests can read exactly what was
// logged, source position included.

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

    // Everything logged since the capture began.
    std::string Text()
    {
        std::fflush(m_File);
        std::rewind(m_File);
        std::string text;
        char buffer[512];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof(buffer), m_File)) > 0)
            text.append(buffer, got);
        return text;
    }
    // Whether an entry with this message was logged from this source position. Tests take the line from __LINE__
    // beside a call of their own; engine lines move with every edit, so they are not written into tests.
    bool Holds(const std::string& message, const std::string& source, int line)
    {
        return CountAt(message, "(Filename: " + source + " Line: " + std::to_string(line) + ")") != 0;
    }
    // Whether an entry with this message was logged from this source file (without its extension), at any line.
    bool Holds(const std::string& message, const std::string& source) { return Count(message, source) != 0; }
    // The number of entries with this message logged from this source file, at any line.
    std::size_t Count(const std::string& message, const std::string& source)
    {
        return CountAt(message, "(Filename: " + source + " Line: ");
    }
    // The number of entries logged since the capture began.
    std::size_t Entries()
    {
        std::string text = Text();
        std::size_t entries = 0;
        for (std::size_t at = text.find("(Filename:"); at != std::string::npos; at = text.find("(Filename:", at + 1))
            ++entries;
        return entries;
    }

private:
    // Occurrences of the message whose entry's position starts with the text given.
    std::size_t CountAt(const std::string& message, const std::string& position)
    {
        std::string text = Text();
        std::size_t count = 0;
        for (std::size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
        {
            std::size_t end = text.find("(Filename:", at);
            if (end != std::string::npos && text.compare(end, position.size(), position) == 0)
                ++count;
        }
        return count;
    }

    std::FILE* m_File;
};
