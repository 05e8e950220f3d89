#pragma once
// Collects what the log writes to its output while it lives, so that a test can check which messages were logged.

#include <gtest/gtest.h>

#include <string>

class LogCapture
{
public:
    LogCapture() { testing::internal::CaptureStdout(); }
    ~LogCapture()
    {
        if (!m_Taken)
            testing::internal::GetCapturedStdout();
    }
    // Whether the text holds an entry with this message logged at this source position.
    static bool HasEntry(const std::string& text, const std::string& message, const std::string& file, int line)
    {
        const std::string position = "Filename: " + file + " Line: " + std::to_string(line) + ")";
        for (std::size_t at = text.find(position); at != std::string::npos; at = text.find(position, at + 1))
        {
            const std::size_t messageAt = text.rfind(message, at);
            if (messageAt != std::string::npos && text.find("(Filename:", messageAt) == text.rfind("(", at))
                return true;
        }
        return false;
    }
    // Ends the capture and returns the text.
    std::string Take()
    {
        m_Taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool m_Taken = false;
};
