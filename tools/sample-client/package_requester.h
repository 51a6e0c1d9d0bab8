#pragma once
// The client's side of the download run mode: starts the launcher with "/download <window>",
// hands it package tasks over the pipe "launcher_<window>" and waits for its answers.
#include <string>
#include <vector>

struct RequesterOptions {
    std::string launcher;                   // the launcher to start
    std::vector<std::string> launcherArgs;  // added after "/download <window>"
    // Each task: package names separated by "|" (sent as UTF-16LE), or "hex:" and the exact bytes
    // to send, for damaged tasks.
    std::vector<std::string> tasks;
    unsigned answerWaitSeconds = 120;  // for each answer of the launcher, and for its end
};

// Prints one line per step ("pipe: ready", "task N: answer L", "launcher exit code C").
// Returns 0 when every task was answered as done (3), 1 when one was answered otherwise, 3 when
// the launcher could not be started, refused the pipe or did not answer in time, 2 for a task
// that cannot be sent.
int RunPackageRequester(const RequesterOptions& options);
