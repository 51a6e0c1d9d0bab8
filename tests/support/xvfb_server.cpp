#include "tests/support/xvfb_server.h"

#include "tests/support/scoped_environment.h"
#include "tests/support/tool_run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testenv {

namespace {

std::string LockFile(int number) {
    return "/tmp/.X" + std::to_string(number) + "-lock";
}
std::string SocketFile(int number) {
    return "/tmp/.X11-unix/X" + std::to_string(number);
}

// The pid an X server wrote into its display's lock file; 0 when there is none to read.
int LockHolder(int number) {
    std::ifstream lock(LockFile(number));
    int pid = 0;
    return lock >> pid ? pid : 0;
}

// Removes the files a killed server of this number left behind, when the lock names `pid`.
void RemoveServerFiles(int number, int pid) {
    if (pid <= 0 || LockHolder(number) != pid)
        return;
    ::unlink(SocketFile(number).c_str());
    ::unlink(LockFile(number).c_str());
}

bool DisplayTaken(int number) {
    // A server killed outright leaves its lock and socket; the number is free again once the
    // process the lock names is gone. Without this, every killed server would cost a number.
    const int holder = LockHolder(number);
    if (holder > 0 && ::kill(holder, 0) != 0 && errno == ESRCH)
        RemoveServerFiles(number, holder);
    struct stat st {};
    return lstat(SocketFile(number).c_str(), &st) == 0 || lstat(LockFile(number).c_str(), &st) == 0;
}

}  // namespace

bool ProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

XvfbServer::XvfbServer(const std::string& screen) {
    if (!ProgramOnPath("Xvfb")) {
        error_ = "Xvfb is not installed";
        return;
    }
    // Numbers far from the usual ones; another test's server may hold one meanwhile.
    for (int number = 90 + int(getpid() % 400); number < 1000; ++number) {
        // Windowed launcher runs of other tests name the display that must not exist: a server
        // there would show them real windows that nobody answers.
        if (DisplayTaken(number) || ":" + std::to_string(number) == kTestDisplay)
            continue;
        name_ = ":" + std::to_string(number);
        process_ = plat::SpawnProcess(
            std::vector<std::string>{"Xvfb", name_, "-screen", "0", screen, "-nolisten", "tcp"});
        if (!process_) {
            error_ = "cannot start Xvfb";
            return;
        }
        const std::string socket = SocketFile(number);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (process_->Wait(0))
                break;
            // The socket appears once the server listens. Two tests may start a server on the same
            // number at once: the one whose pid the lock file names has it, the other moves on.
            if (std::filesystem::exists(socket)) {
                if (LockHolder(number) == process_->Pid())
                    return;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Lost the number to another server, or too slow: try the next one.
        if (!process_->Wait(0))
            process_->Kill();
        process_.reset();
    }
    error_ = "no X display number could be taken";
}

XvfbServer::~XvfbServer() {
    if (process_) {
        const int pid = process_->Pid();
        process_->Kill();
        if (process_->Wait(5000))
            RemoveServerFiles(std::stoi(name_.substr(1)), pid);
    }
}

ToolRun XvfbServer::RunClient(const std::vector<std::string>& argv) const {
    std::string command = "DISPLAY=" + ShellQuote(name_) + " timeout 10";
    for (const std::string& arg : argv)
        command += " " + ShellQuote(arg);
    return RunShellCommand(command);
}

}  // namespace testenv
