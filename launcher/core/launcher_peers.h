#pragma once
// The other launchers of this installation: which processes they are, what they answer when
// asked whether they download silently, and how this launcher answers them. A launcher is another
// process of this user running this very program file; launchers of other users and of other
// installations (another program file) never count.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window_system/window.h"

// How long a launcher that is asked may take to take the question, and to answer it.
inline constexpr uint32_t kLauncherQuestionLimitMs = 5000;
inline constexpr uint32_t kLauncherAnswerLimitMs = 1000;
// How long the asked launcher itself waits to hand its answer over. The asker's pipe is new and
// waits for this one answer, so a free place and room for one byte are there at once; a pipe that
// makes the answer wait is not the asker's, and its questions may come in floods that would hold
// the asked launcher's window for this long each.
inline constexpr uint32_t kLauncherAnswerWaitMs = 50;

// Other processes of this user whose program file is `program` (byte-exact: two installations may
// differ only in case), in pid order.
std::vector<int> OtherLaunchersOf(const std::filesystem::path& program);

// The top-level windows that process `pid` lists.
std::vector<plat::WindowHandle> TopLevelWindowsOf(int pid);

// "\\.\pipe\launcher_silent_<pid>": the pipe the launcher `pid` answers on.
std::string SilentAnswerPipeName(int pid);

using PeerLog = std::function<void(const std::string& line)>;

// Asks the window of launcher `pid` whether that launcher downloads silently: true or false as it
// answered, nothing when it did not take the question in time or gave no single byte.
std::optional<bool> AskLauncherWindow(int pid, plat::WindowHandle window, const PeerLog& log);

// The asked side: writes the one byte (1 when this launcher downloads silently) on its pipe.
bool AnswerLauncherQuestion(bool silentDownloadActive, const PeerLog& log);

// The asked side as a launcher runs it: once an answer did not go through, the questions of the
// next kLauncherAnswerLimitMs are not answered, so that a flood of questions (any process of the
// user may post them) holds the window a few milliseconds a second at most. A real asker is
// never turned away by that: starting launchers ask one after another, each with a new pipe.
class LauncherQuestionAnswerer {
public:
    // False when no answer went out (also when the question came during the quiet time).
    bool Answer(bool silentDownloadActive, const PeerLog& log);

private:
    std::chrono::steady_clock::time_point quietUntil_{};
    bool droppedLogged_ = false;
};

// Requests of other processes whose handling may wait on yet others (a hung game's window answers
// each search only after its time limit): after one was handled, the next ones are dropped for four
// times as long as it took, so that a flood of them holds the window a fifth of the time at most.
// A quick handling drops next to nothing.
class PeerRequestPacer {
public:
    // Runs `handle` unless the request comes within the pause; false when it was dropped (the
    // first drop of a pause is logged).
    bool Handle(const std::function<void()>& handle, const PeerLog& log);

private:
    std::chrono::steady_clock::time_point quietUntil_{};
    bool droppedLogged_ = false;
};

// The lock that makes launchers of one program decide one after another whether they run: held
// from before the question until this launcher's window is listed, so that two launchers started
// together do not both see a launcher without a window and both end.
std::wstring LauncherStartLockName(const std::filesystem::path& program);
