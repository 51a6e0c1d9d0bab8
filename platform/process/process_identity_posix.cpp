/*
 * Wrappers over POSIX and Linux calls for a program acting as root for the user who started it.
 * They cover the user and group ids, the file mask, limits and terminal signals inherited from
 * that user, and reading another process's program file through /proc. They also cover account
 * lookups and a timed, bounded read of one line from standard input. The functions share no state;
 * failures come back as false or an empty value, and DetachFromStartingUser ignores them.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/process/process_identity.h"

namespace plat {

uint32_t RealUserId() {
    return static_cast<uint32_t>(::getuid());
}

void DetachFromStartingUser() {
    ::umask(022);
    // Each limit is set on its own, so one that cannot be lifted does not stop the others.
    for (const int resource : {RLIMIT_FSIZE, RLIMIT_CPU, RLIMIT_AS, RLIMIT_DATA}) {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(resource, &unlimited);
    }
    rlimit files{};
    // The open-file limit is only ever raised, never lowered. The hard limit is raised as well
    // when it sits below 4096.
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 4096) {
        files.rlim_cur = 4096;
        if (files.rlim_max < files.rlim_cur)
            files.rlim_max = files.rlim_cur;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    for (const int terminalSignal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP})
        ::signal(terminalSignal, SIG_IGN);
}

bool OwnProgramIsSetId() {
    struct stat st {};
    // stat follows the /proc link to the program file itself, whose mode holds the set-id bits.
    return ::stat("/proc/self/exe", &st) == 0 && (st.st_mode & (S_ISUID | S_ISGID)) != 0;
}

bool BecomeRootWholly() {
    // Supplementary groups and group ids change first, and each step runs only when the one before
    // succeeded.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(0, 0, 0) == 0 && ::setresuid(0, 0, 0) == 0;
}

bool UseGroupForNewFiles(uint32_t gid) {
    // Passing -1 leaves the real and saved group ids as they are, so only the effective id
    // changes.
    return ::setresgid(gid_t(-1), gid_t(gid), gid_t(-1)) == 0;
}

bool ReadProcessImage(int pid, size_t maxBytes, std::vector<uint8_t>& out, uint32_t* owner,
                      uint32_t* mode) {
    if (pid <= 0)
        return false;
    // The link in /proc names the very file the process was started from, even if its name has
    // been replaced since.
    const std::string image = "/proc/" + std::to_string(pid) + "/exe";
    const int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Size and type are checked before anything is read, so a larger or non-regular file costs no
    // read.
    bool done = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
                static_cast<uint64_t>(st.st_size) <= maxBytes;
    if (done) {
        out.assign(static_cast<size_t>(st.st_size), 0);
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        uint8_t extra = 0;
        // The extra read must report end of file, so a file that grew after fstat is rejected, as
        // is a short read. The owner and mode are still stored whenever the size check passed.
        done = got == out.size() && ::read(fd, &extra, 1) == 0;
        *owner = st.st_uid;
        *mode = st.st_mode & 07777;
    }
    ::close(fd);
    return done;
}

int ParentProcessId() {
    return static_cast<int>(::getppid());
}

std::optional<uint32_t> GroupIdByName(const std::string& name) {
    group entry{};
    group* found = nullptr;
    // An entry larger than this buffer makes getgrnam_r fail, which gives no group.
    std::vector<char> buffer(16384);
    if (name.empty() ||
        ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return static_cast<uint32_t>(found->gr_gid);
}

std::string HomeFolderOfUser(uint32_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // Only an absolute home folder is returned; an empty or relative one counts as unknown.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

std::optional<std::string> ReadStandardInputLine(size_t maxBytes, uint32_t milliseconds) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so the limit covers the whole line rather than each byte.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::string line;
    // A line may hold exactly maxBytes characters. With maxBytes 3, "abc\n" returns "abc", while
    // "abcd" fails after its fourth byte.
    while (line.size() <= maxBytes) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd wait{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        // One byte at a time: nothing after the line end is taken from whoever shares the input.
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of zero bytes means the input ended before a line end.
        if (got <= 0)
            return std::nullopt;
        // Only '\n' ends the line, so a '\r' before it stays in the result.
        if (c == '\n')
            return line;
        line.push_back(c);
    }
    return std::nullopt;
}

}  // namespace plat
