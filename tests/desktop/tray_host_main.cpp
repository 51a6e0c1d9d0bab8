// tray-host: a panel and a notification service on the current session bus, for end-to-end tests
// of the launcher's tray icon. It owns org.kde.StatusNotifierWatcher and, unless told otherwise,
// org.freedesktop.Notifications, and prints one line per event to stdout, flushed at once:
//   registered NAME        an icon registered with the watcher under the bus name NAME
//   notify SUMMARY|BODY    a balloon was shown
//   close ID               the icon took its balloon off the screen
// After taking the names it prints "ready". It ends on SIGTERM or SIGINT, or after --seconds.
//
// Options:
//   --seconds N            end after N seconds (default: run until a signal)
//   --no-notifications     own only the watcher: the desktop shows no balloons
//   --balloon-answer WHAT  how each balloon ends: none (the service never says; default),
//                          click (the default action, then closed), close (closed unclicked),
//                          no-reply (the service never answers Notify)
// Exit status: 0 at the end, 1 when the names cannot be taken, 2 on a wrong option.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "tests/desktop/tray_host_fixture.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tray-host [--seconds N] [--no-notifications]"
                 " [--balloon-answer none|click|close|no-reply]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    trayhost::TrayHostOptions options;
    long seconds = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtol(argv[++i], &end, 10);
            if (*end || seconds < 0 || seconds > 86400)
                return Usage();
        } else if (arg == "--no-notifications") {
            options.notifications = false;
        } else if (arg == "--balloon-answer" && i + 1 < argc) {
            const std::string what = argv[++i];
            if (what == "none")
                options.answer = trayhost::BalloonAnswer::None;
            else if (what == "click")
                options.answer = trayhost::BalloonAnswer::Click;
            else if (what == "close")
                options.answer = trayhost::BalloonAnswer::Close;
            else if (what == "no-reply")
                options.answer = trayhost::BalloonAnswer::NoReply;
            else
                return Usage();
        } else {
            return Usage();
        }
    }

    // The signals are taken by sigtimedwait below, not by a handler.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    std::mutex outputMutex;
    auto print = [&](const std::string& line) {
        std::lock_guard lock(outputMutex);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    };
    trayhost::TrayHost host;
    host.onEvent = print;
    std::string why;
    if (!host.Start("", options, &why)) {
        std::fprintf(stderr, "tray-host: %s\n", why.c_str());
        return 1;
    }
    print("ready");
    timespec limit = {seconds >= 0 ? time_t(seconds) : time_t(86400), 0};
    // Without --seconds, a day at a time until a signal comes.
    while (sigtimedwait(&ending, nullptr, &limit) < 0 && (errno == EINTR || seconds < 0))
        limit = {seconds >= 0 ? limit.tv_sec : time_t(86400), 0};
    host.Stop();
    return 0;
}
