#pragma once
// Records every message given to the log call while it lives; the log's own output goes to a temporary file, so a
// test that provokes errors on purpose keeps its output quiet. LogCapture (beside it) reads that output instead,
// when a test needs the source positions.

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/LogFile.h"

#include <cstdio>
#include <string>
#include <vector>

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
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    const std::vector<std::string>& Messages() const { return s_Messages; }
    // The number of messages that are exactly this text.
    int Count(const std::string& message) const
    {
        int count = 0;
        for (const std::string& logged : s_Messages)
            count += logged == message;
        return count;
    }
    // The number of messages that hold this text.
    int CountContaining(const std::string& text) const
    {
        int count = 0;
        for (const std::string& logged : s_Messages)
            count += logged.find(text) != std::string::npos;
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
