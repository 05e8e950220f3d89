#pragma once
// A named pipe put where a data file belongs, watched while the test runs: an open of it for reading is noticed and
// answered with the end of the data at once, so code that would wait on the pipe for good fails its test instead of
// hanging it.

#include "PlatformDependent/PlatformFileSystem.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class NamedPipeWatch
{
public:
    explicit NamedPipeWatch(std::string path)
        : m_Path(std::move(path)), m_Created(PlatformMakeNamedPipe(m_Path.c_str())), m_Watcher([this] { Watch(); })
    {
    }
    ~NamedPipeWatch()
    {
        m_Stop.store(true);
        m_Watcher.join();
    }
    NamedPipeWatch(const NamedPipeWatch&) = delete;
    NamedPipeWatch& operator=(const NamedPipeWatch&) = delete;

    bool Created() const { return m_Created; }
    // Whether anything opened the pipe for reading while it was watched.
    bool WasOpened() const { return m_Opened.load(); }

private:
    void Watch()
    {
        while (!m_Stop.load())
        {
            if (m_Created && PlatformNamedPipeHasReader(m_Path.c_str()))
                m_Opened.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::string m_Path;
    bool m_Created;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Opened{false};
    std::thread m_Watcher; // last: it starts once everything it reads is set
};
