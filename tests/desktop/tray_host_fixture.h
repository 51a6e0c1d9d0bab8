#pragma once
// A panel and a notification service for the tray icon's tests, on a real bus: it owns the status
// notifier watcher (org.kde.StatusNotifierWatcher) and, when asked, the desktop notification
// service (org.freedesktop.Notifications), records what the icon sends and answers as a desktop
// would. No gtest here: the tray-host program runs it too.
#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trayhost {

struct NotifyCall {
    std::string appName;
    uint32_t replacesId = 0;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    int32_t expireTimeout = 0;
    uint32_t id = 0;  // what the service answered
};

// How the notification service meets a Notify call.
enum class BalloonAnswer {
    None,     // answers with an id and then stays silent
    Click,    // answers, then reports the default action and the close
    Close,    // answers, then reports the notification closed
    NoReply,  // never answers the call
};

struct TrayHostOptions {
    bool notifications = true;
    BalloonAnswer answer = BalloonAnswer::None;
    // The watcher answers every registration with an error.
    bool refuseItems = false;
};

class TrayHost {
public:
    ~TrayHost();

    // Called on the host's thread for each event: "registered NAME", "notify SUMMARY|BODY",
    // "close ID". Set before Start.
    std::function<void(const std::string&)> onEvent;

    // Connects to the bus at address (empty: the session bus of the environment) and takes the
    // names. False, with why, when it cannot.
    bool Start(const std::string& address, const TrayHostOptions& options, std::string* why);
    void Stop();

    std::vector<std::string> Registered();
    std::vector<NotifyCall> Notifies();
    std::vector<uint32_t> CloseRequests();

    bool WaitForNotifies(size_t count, std::chrono::milliseconds limit);
    bool WaitForCloseRequests(size_t count, std::chrono::milliseconds limit);

    // Emits the service's signals, as a desktop does when the user clicks or the balloon goes.
    void EmitClosed(uint32_t id, uint32_t reason);
    void EmitAction(uint32_t id, const std::string& key);

private:
    // Waits until pred (called under the host's lock) holds or the time is up.
    bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit);
    void Run();
    void Post(std::function<void()> task);
    void Event(const std::string& line);

    static int OnRegisterItem(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnRegisterHost(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int GetWatcherProperty(sd_bus*, const char*, const char*, const char* property,
                                  sd_bus_message* reply, void* userdata, sd_bus_error*);
    static int OnNotify(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnCloseNotification(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnGetCapabilities(sd_bus_message* m, void* userdata, sd_bus_error*);
    static int OnGetServerInformation(sd_bus_message* m, void* userdata, sd_bus_error*);

    TrayHostOptions options_;
    sd_bus* bus_ = nullptr;
    int wakeFd_ = -1;
    bool stop_ = false;
    std::thread thread_;
    uint32_t nextId_ = 1;

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::function<void()>> tasks_;
    std::vector<std::string> registered_;
    std::vector<NotifyCall> notifies_;
    std::vector<uint32_t> closeRequests_;
};

}  // namespace trayhost
