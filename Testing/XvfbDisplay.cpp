/*
 * Searches the search path for programs and runs one Xvfb child for the lifetime of an object. The
 * constructor forks, lets the server pick a display and reads its number back through a pipe;
 * m_Name is set only once a whole line has arrived, and Started() and Export() depend on it. The
 * destructor goes by m_Pid instead, so a child that never reported a display is stopped and reaped
 * too.
 */
#include "Testing/XvfbDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kStartTimeoutMs = 20000;
}

std::filesystem::path FindProgram(std::string_view name)
{
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size())
    {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        // An empty entry, as in "/usr/bin::/bin", is skipped rather than taken as the current
        // folder.
        if (end > start)
        {
            const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool XvfbDisplay::Available()
{
    return !FindProgram("Xvfb").empty();
}

XvfbDisplay::XvfbDisplay()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t pid = fork();
    if (pid < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid == 0)
    {
        // The server writes the display number it chose to this descriptor once it takes connections.
        fcntl(fds[1], F_SETFD, 0);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
        {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // _exit skips the exit handlers and the buffered output that the child copied from the
        // test process.
        _exit(127);
    }
    // With the parent's write end closed, a server that dies early ends the read at once instead
    // of after the timeout.
    close(fds[1]);
    m_Pid = pid;
    std::string number;
    pollfd wait = {fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&wait, 1, kStartTimeoutMs) > 0)
    {
        char buffer[16];
        const ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got <= 0)
            break;
        number.append(buffer, std::size_t(got));
    }
    close(fds[0]);
    const std::size_t end = number.find('\n');
    if (end == std::string::npos || end == 0)
        return;
    m_Name = ":" + number.substr(0, end);
}

XvfbDisplay::~XvfbDisplay()
{
    // Still -1 when the pipe or the fork failed; kill(-1) would signal every process this user may
    // signal.
    if (m_Pid <= 0)
        return;
    kill(m_Pid, SIGTERM);
    int status = 0;
    while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}

void XvfbDisplay::Export() const
{
    if (!Started())
        return;
    setenv("DISPLAY", m_Name.c_str(), 1);
    // The private server has no session bus; left unset, the bus library would start one for it on first use and
    // leave it running.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}
