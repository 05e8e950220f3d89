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
    // Ends the capture and returns the text.
    std::string Take()
    {
        m_Taken = true;
        return testing::internal::GetCapturedStdout();
    }

private:
    bool m_Taken = false;
};
