/*
 * Runs a dbus-daemon as a child process on a socket in a fresh temporary folder and points
 * DBUS_SESSION_BUS_ADDRESS at it. Start writes the bus configuration, forks the daemon with a pipe
 * on its descriptor 3, and reads the address it prints there, waiting at most 10 seconds. Stop
 * undoes whatever Start got through: it restores or removes the variable, ends the daemon and
 * deletes the files. Each part is reset once it has been undone, so the destructor's Stop after an
 * explicit Stop does nothing.
 */
#include "tests/desktop/session_bus_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace trayhost {

bool PrivateSessionBus::Start(std::string* why) {
    char folder[] = "/tmp/tray-bus-XXXXXX";
    if (!mkdtemp(folder)) {
        *why = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    // Recorded before anything else can fail, so Stop removes the folder even when Start gives up
    // later.
    folder_ = folder;
    // A configuration of our own: no service folders, so nothing is started on demand.
    const std::string config = folder_ + "/bus.conf";
    {
        std::ofstream out(config);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << folder_ << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            << "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            << "<allow own=\"*\"/></policy></busconfig>\n";
    }
    int fds[2];
    if (pipe(fds) != 0) {
        *why = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string configArg = "--config-file=" + config;
    const char* argv[] = {"dbus-daemon", "--nofork", configArg.c_str(), "--print-address=3",
                          nullptr};
    daemon_ = fork();
    if (daemon_ == 0) {
        // Puts the pipe's write end on descriptor 3, where --print-address=3 makes the daemon
        // write its address. If the read end was itself 3, dup2 has already replaced it, hence the
        // check below.
        dup2(fds[1], 3);
        // Its complaints about limits it may not raise are noise in the tests' output.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        if (fds[0] != 3)
            close(fds[0]);
        execvp(argv[0], const_cast<char**>(argv));
        // Reached only when exec failed; _exit skips atexit handlers and the stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's write end closed, read sees end of file once the child exits, instead of
    // waiting out the deadline.
    close(fds[1]);
    if (daemon_ < 0) {
        close(fds[0]);
        *why = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // The daemon prints its address once it listens.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p = {fds[0], POLLIN, 0};
        // Short polls let the deadline be checked while the daemon stays silent.
        if (poll(&p, 1, 200) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        // End of file or an error means the daemon closed its end before writing a whole line.
        if (n <= 0)
            break;
        line.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (line.find('\n') == std::string::npos) {
        *why = "dbus-daemon printed no address";
        return false;
    }
    // Only the first line is kept, without its newline.
    address_ = line.substr(0, line.find('\n'));
    if (const char* old = getenv("DBUS_SESSION_BUS_ADDRESS"))
        savedAddress_ = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    started_ = true;
    return true;
}

void PrivateSessionBus::Stop() {
    if (started_) {
        if (savedAddress_)
            setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress_->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        started_ = false;
    }
    if (daemon_ > 0) {
        // The daemon is reaped before its socket file is removed.
        kill(daemon_, SIGTERM);
        int status = 0;
        waitpid(daemon_, &status, 0);
        daemon_ = -1;
    }
    // Only what Start made.
    if (!folder_.empty()) {
        unlink((folder_ + "/bus").c_str());
        unlink((folder_ + "/bus.conf").c_str());
        rmdir(folder_.c_str());
        folder_.clear();
    }
}

}  // namespace trayhost
