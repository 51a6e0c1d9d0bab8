/*
 * Forks a child that switches to another uid, runs the work and writes its int result into a
 * close-on-exec pipe. The child then waits until the parent kills it. The parent keeps only the
 * read end, reads the result once and caches it.
 */
#include "tests/support/other_user.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

bool OtherUserProcess::Possible() {
    // Only an effective uid of 0 can switch to an arbitrary uid.
    return geteuid() == 0;
}

OtherUserProcess::OtherUserProcess(std::function<int()> work, unsigned uid) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int result = -1;
        const bool dropped =
            uid == geteuid() || (setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 &&
                                 setresuid(uid, uid, uid) == 0);
        if (dropped)
            result = work();
        if (write(fds[1], &result, sizeof result) != sizeof result)
            _exit(1);
        // The child stays alive so that whatever work opened stays held; only the destructor's
        // SIGKILL ends it.
        for (;;)
            pause();
    }
    close(fds[1]);
    resultFd_ = fds[0];
}

OtherUserProcess::~OtherUserProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (resultFd_ >= 0)
        close(resultFd_);
}

int OtherUserProcess::Result(int timeoutMs) {
    // -2 means not yet read. The first call caches its outcome, so a timeout stays -1 on later
    // calls.
    if (result_ != -2)
        return result_;
    result_ = -1;
    pollfd wait{resultFd_, POLLIN, 0};
    int value = -1;
    if (resultFd_ >= 0 && poll(&wait, 1, timeoutMs) > 0 &&
        read(resultFd_, &value, sizeof value) == sizeof value)
        result_ = value;
    return result_;
}

}  // namespace testenv
