#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/process/standard_streams.h"

namespace plat {

void PrepareStandardStreams() {
    ::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open returns the lowest free number, which is this one.
        int opened = ::open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd)
            ::close(opened);  // cannot happen unless a lower one was closed meanwhile
    }
}

bool StandardOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::optional<std::string> EnvironmentValue(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

void RemoveEnvironmentValue(const std::string& name) {
    ::unsetenv(name.c_str());
}

void KeepOnlyEnvironmentValues(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (const std::string& name : names)
        if (const char* value = std::getenv(name.c_str()))
            kept.emplace_back(name, value);
    ::clearenv();
    for (const auto& [name, value] : kept)
        ::setenv(name.c_str(), value.c_str(), 1);
}

void SetEnvironmentValue(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace plat
