/*
 * Runs a fake tray panel and desktop notification service on its own sd-bus connection and thread.
 * Start opens the bus, exports the watcher object and optionally the notifications object, takes
 * their names, creates an eventfd and starts Run. Run drains bus messages, runs tasks queued by
 * Post, then polls the eventfd and the bus fd. Bus callbacks run on that thread, record calls into
 * vectors under mutex_ and wake cv_, so test threads read copies or block in the WaitFor methods.
 * Stop posts a task that sets stop_, joins the thread, then closes the bus and the eventfd.
 */
#include "tests/desktop/tray_host_fixture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trayhost {

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

}  // namespace

TrayHost::~TrayHost() {
    Stop();
}

// Each step runs only while r is non-negative, so the first failing call's negative errno becomes
// the text in why.
bool TrayHost::Start(const std::string& address, const TrayHostOptions& options, std::string* why) {
    options_ = options;
    int r = 0;
    if (address.empty()) {
        r = sd_bus_open_user(&bus_);
    } else {
        r = sd_bus_new(&bus_);
        if (r >= 0)
            r = sd_bus_set_address(bus_, address.c_str());
        if (r >= 0)
            r = sd_bus_set_bus_client(bus_, 1);
        if (r >= 0)
            r = sd_bus_start(bus_);
    }
    if (r >= 0)
        sd_bus_set_method_call_timeout(bus_, 2'000'000);

    // The tables are static because sd-bus keeps pointers to them after this call, and userdata is
    // this, which each static callback casts back to reach the host.
    static const sd_bus_vtable watcher[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", OnRegisterItem, 0),
        SD_BUS_METHOD("RegisterStatusNotifierHost", "s", "", OnRegisterHost, 0),
        SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", GetWatcherProperty, 0, 0),
        SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", GetWatcherProperty, 0, 0),
        SD_BUS_PROPERTY("ProtocolVersion", "i", GetWatcherProperty, 0, 0),
        SD_BUS_SIGNAL("StatusNotifierItemRegistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierItemUnregistered", "s", 0),
        SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
        SD_BUS_VTABLE_END};
    static const sd_bus_vtable notifications[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", OnNotify, 0),
        SD_BUS_METHOD("CloseNotification", "u", "", OnCloseNotification, 0),
        SD_BUS_METHOD("GetCapabilities", "", "as", OnGetCapabilities, 0),
        SD_BUS_METHOD("GetServerInformation", "", "ssss", OnGetServerInformation, 0),
        SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
        SD_BUS_SIGNAL("ActionInvoked", "us", 0),
        SD_BUS_VTABLE_END};
    if (r >= 0)
        r = sd_bus_add_object_vtable(bus_, nullptr, kWatcherPath, kWatcher, watcher, this);
    if (r >= 0)
        r = sd_bus_request_name(bus_, kWatcher, 0);
    if (r >= 0 && options.notifications) {
        r = sd_bus_add_object_vtable(bus_, nullptr, kNotificationsPath, kNotifications,
                                     notifications, this);
        if (r >= 0)
            r = sd_bus_request_name(bus_, kNotifications, 0);
    }
    if (r >= 0) {
        // Non-blocking, so Run's read returns at once when nothing was posted.
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0)
            r = -errno;
    }
    if (r < 0) {
        *why = std::string("tray host: ") + std::strerror(-r);
        // sd_bus_flush_close_unref returns null, so bus_ is reset and a later Stop skips it.
        bus_ = sd_bus_flush_close_unref(bus_);
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

void TrayHost::Stop() {
    if (thread_.joinable()) {
        // stop_ is set by a task on the host thread, so only that thread writes and reads it.
        Post([this] { stop_ = true; });
        thread_.join();
    }
    // This also holds when Start failed or was never called: bus_ is null and wakeFd_ is -1.
    if (bus_)
        bus_ = sd_bus_flush_close_unref(bus_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
    wakeFd_ = -1;
}

void TrayHost::Run() {
    while (!stop_) {
        int r = 0;
        // A test bus carries a handful of messages; the loop ends when none is left.
        do {
            // A positive result means a message was handled; 0 means nothing is pending.
            r = sd_bus_process(bus_, nullptr);
        } while (r > 0);
        // A bus error ends the thread; Stop's join still returns.
        if (r < 0)
            break;
        std::vector<std::function<void()>> tasks;
        uint64_t counter = 0;
        // Reading before taking the queue matters: a Post after the swap re-arms the counter and
        // wakes the next poll, while one before the read only leaves an extra wake-up.
        [[maybe_unused]] ssize_t got = read(wakeFd_, &counter, sizeof counter);
        {
            std::lock_guard lock(mutex_);
            // The tasks run after the lock is released, so a task may call Post or take mutex_
            // itself.
            tasks.swap(tasks_);
        }
        for (auto& task : tasks)
            task();
        if (stop_)
            break;
        // sd_bus_get_timeout gives an absolute CLOCK_MONOTONIC time in microseconds; it is turned
        // into milliseconds rounded up and capped at 1000. For example, 2500 µs ahead gives
        // 2500/1000+1 = 3 ms, a time already past gives 0.
        uint64_t until = UINT64_MAX;
        sd_bus_get_timeout(bus_, &until);
        int timeoutMs = 1000;
        if (until != UINT64_MAX) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const uint64_t now = uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
            timeoutMs = until > now ? int(std::min<uint64_t>((until - now) / 1000 + 1, 1000)) : 0;
        }
        // The bus fd is watched for whatever events sd-bus currently asks for.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0},
                         {sd_bus_get_fd(bus_), short(sd_bus_get_events(bus_)), 0}};
        poll(fds, 2, timeoutMs);
    }
}

void TrayHost::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // The eventfd counter adds up, so several Posts before one read still cost a single wake-up.
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
}

void TrayHost::Event(const std::string& line) {
    if (onEvent)
        onEvent(line);
}

// Returns a copy taken under the lock, as the host thread may append at any time.
std::vector<std::string> TrayHost::Registered() {
    std::lock_guard lock(mutex_);
    return registered_;
}

std::vector<NotifyCall> TrayHost::Notifies() {
    std::lock_guard lock(mutex_);
    return notifies_;
}

std::vector<uint32_t> TrayHost::CloseRequests() {
    std::lock_guard lock(mutex_);
    return closeRequests_;
}

bool TrayHost::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under mutex_ on every notify_all; the result is its last value, so
    // a count reached at the deadline still gives true.
    return cv_.wait_for(lock, limit, pred);
}

bool TrayHost::WaitForNotifies(size_t count, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return notifies_.size() >= count; }, limit);
}

bool TrayHost::WaitForCloseRequests(size_t count, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return closeRequests_.size() >= count; }, limit);
}

void TrayHost::EmitClosed(uint32_t id, uint32_t reason) {
    // Emission is posted so that bus_ is only used on the host thread; key is copied into the
    // task, so the caller's string need not live on.
    Post([this, id, reason] {
        sd_bus_emit_signal(bus_, kNotificationsPath, kNotifications, "NotificationClosed", "uu", id,
                           reason);
    });
}

void TrayHost::EmitAction(uint32_t id, const std::string& key) {
    Post([this, id, key] {
        sd_bus_emit_signal(bus_, kNotificationsPath, kNotifications, "ActionInvoked", "us", id,
                           key.c_str());
    });
}

int TrayHost::OnRegisterItem(sd_bus_message* m, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<TrayHost*>(userdata);
    const char* name = nullptr;
    int r = sd_bus_message_read(m, "s", &name);
    if (r < 0)
        return r;
    // A refused name is not recorded, and the returned negative value makes sd-bus send the error
    // reply.
    if (self->options_.refuseItems)
        return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "no icons here");
    {
        std::lock_guard lock(self->mutex_);
        self->registered_.emplace_back(name);
        self->cv_.notify_all();
    }
    // The event and the signal follow the locked block, so onEvent runs without mutex_ held.
    self->Event(std::string("registered ") + name);
    sd_bus_emit_signal(sd_bus_message_get_bus(m), kWatcherPath, kWatcher,
                       "StatusNotifierItemRegistered", "s", name);
    return sd_bus_reply_method_return(m, "");
}

// Host registrations are accepted but not recorded; the watcher always reports a host as
// registered.
int TrayHost::OnRegisterHost(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

int TrayHost::GetWatcherProperty(sd_bus*, const char*, const char*, const char* property,
                                 sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TrayHost*>(userdata);
    const std::string name(property);
    if (name == "IsStatusNotifierHostRegistered")
        return sd_bus_message_append(reply, "b", 1);
    if (name == "ProtocolVersion")
        return sd_bus_message_append(reply, "i", 0);
    // A failed append stops further appends and its code is returned.
    std::lock_guard lock(self->mutex_);
    int r = sd_bus_message_open_container(reply, 'a', "s");
    for (const std::string& item : self->registered_)
        if (r >= 0)
            r = sd_bus_message_append(reply, "s", item.c_str());
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r;
}

int TrayHost::OnNotify(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TrayHost*>(userdata);
    NotifyCall call;
    const char *appName = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    char** actions = nullptr;
    // The icon is read to move past it but is not kept.
    int r = sd_bus_message_read(m, "susss", &appName, &call.replacesId, &icon, &summary, &body);
    if (r >= 0)
        r = sd_bus_message_read_strv(m, &actions);
    if (r >= 0)
        r = sd_bus_message_skip(m, "a{sv}");
    if (r >= 0)
        r = sd_bus_message_read(m, "i", &call.expireTimeout);
    // read_strv allocates the list and its strings; they are freed here even when a later read
    // failed.
    for (char** action = actions; action && *action; ++action) {
        call.actions.emplace_back(*action);
        free(*action);
    }
    free(actions);
    if (r < 0)
        return r;
    call.appName = appName;
    call.summary = summary;
    call.body = body;
    // A non-zero replaces id is echoed back; otherwise ids count up from 1 on the host thread. Two
    // fresh calls get 1 and 2; a third replacing 1 answers 1 and leaves nextId_ at 3.
    call.id = call.replacesId ? call.replacesId : self->nextId_++;
    {
        std::lock_guard lock(self->mutex_);
        self->notifies_.push_back(call);
        self->cv_.notify_all();
    }
    self->Event("notify " + call.summary + "|" + call.body);
    // Returning without a reply leaves the caller waiting, as a hung service would.
    if (self->options_.answer == BalloonAnswer::NoReply)
        return 1;
    // The reply goes out before the signals, so the caller holds the id before any signal about it
    // arrives; signal failures are ignored and only the reply's result is returned.
    r = sd_bus_reply_method_return(m, "u", call.id);
    sd_bus* bus = sd_bus_message_get_bus(m);
    if (self->options_.answer == BalloonAnswer::Click) {
        sd_bus_emit_signal(bus, kNotificationsPath, kNotifications, "ActionInvoked", "us", call.id,
                           "default");
        sd_bus_emit_signal(bus, kNotificationsPath, kNotifications, "NotificationClosed", "uu",
                           call.id, 2u);
    } else if (self->options_.answer == BalloonAnswer::Close) {
        sd_bus_emit_signal(bus, kNotificationsPath, kNotifications, "NotificationClosed", "uu",
                           call.id, 2u);
    }
    return r;
}

int TrayHost::OnCloseNotification(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* self = static_cast<TrayHost*>(userdata);
    uint32_t id = 0;
    int r = sd_bus_message_read(m, "u", &id);
    if (r < 0)
        return r;
    {
        std::lock_guard lock(self->mutex_);
        self->closeRequests_.push_back(id);
        self->cv_.notify_all();
    }
    self->Event("close " + std::to_string(id));
    // Closed by a call: reason 3.
    sd_bus_emit_signal(sd_bus_message_get_bus(m), kNotificationsPath, kNotifications,
                       "NotificationClosed", "uu", id, 3u);
    return sd_bus_reply_method_return(m, "");
}

int TrayHost::OnGetCapabilities(sd_bus_message* m, void*, sd_bus_error*) {
    // The array is passed as its length, 2, followed by the strings.
    return sd_bus_reply_method_return(m, "as", 2, "actions", "body");
}

int TrayHost::OnGetServerInformation(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "ssss", "tray-host", "tests", "1", "1.2");
}

}  // namespace trayhost
