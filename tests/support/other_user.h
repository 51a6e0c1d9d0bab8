#pragma once
// A child process that runs as another local user, for tests of what such a user can do to ours.
// Needs root; tests GTEST_SKIP when OtherUserProcess::Possible() is false.
#include <functional>

namespace testenv {

constexpr unsigned kNobodyUid = 65534;

class OtherUserProcess {
public:
    // Forks, drops to uid (and the same gid, no supplementary groups; nothing changes when uid is
    // our own), runs work and reports its result, then stays alive (holding whatever work opened)
    // until destroyed.
    explicit OtherUserProcess(std::function<int()> work, unsigned uid = kNobodyUid);
    ~OtherUserProcess();
    OtherUserProcess(const OtherUserProcess&) = delete;
    OtherUserProcess& operator=(const OtherUserProcess&) = delete;

    static bool Possible();
    // What work returned; -1 when the child could not change user or gave no answer within
    // timeoutMs.
    int Result(int timeoutMs = 10000);

private:
    int pid_ = -1;
    int resultFd_ = -1;
    int result_ = -2;
};

}  // namespace testenv
