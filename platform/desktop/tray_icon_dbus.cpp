/*
 * Puts a tray icon on the session bus as a StatusNotifierItem with a dbusmenu menu, and shows
 * balloons through the notifications service, all through sd-bus. TrayIcon::Show opens the user
 * bus, checks that a watcher owns its name, builds a DbusTrayIcon, and Publish exports both
 * objects, takes a per-process name and registers it with the watcher; Start then launches the bus
 * thread. After Start the owner's calls only store requests in a Pending record under mutex_ and
 * write an eventfd. The bus thread's Run loop dispatches bus messages, takes those requests,
 * applies them and polls. Menu, tooltip and balloon state is touched by that thread and by bus
 * callbacks dispatched from its sd_bus_process calls, and every bus wait is bounded by
 * kBusWaitUsec.
 */
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/desktop/dbusmenu_layout.h"
#include "platform/desktop/tray_icon.h"
#include "platform/desktop/tray_text.h"

namespace plat {

namespace {

using desktop::CutToUtf8;
using desktop::MenuEntry;

// No call on the bus waits longer: a stuck peer must not stop the launcher or its icon.
constexpr uint64_t kBusWaitUsec = 2'000'000;
// A balloon whose server reports nothing is given up this long after its own time.
constexpr uint64_t kBalloonGraceUsec = 5'000'000;
// Messages handled in a row before the requests of the owner get their turn.
constexpr int kMessagesPerRound = 64;
// The biggest icon image put on the bus; panels show 16 to 64 pixels.
constexpr int kMaxImageSide = 512;

// Limits in code points handed to CutToUtf8; the tooltip's title and text both use the first, and
// the item's Title property is cut to it as well.
constexpr size_t kMaxTooltipCodePoints = 127;
constexpr size_t kMaxBalloonTitleCodePoints = 63;
constexpr size_t kMaxBalloonTextCodePoints = 255;

// Publish exports the item and the menu at these paths, and the item's Menu property points hosts
// at kMenuPath.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The watcher and the notifications service are called with their bus name doubling as the
// interface name, as RegisterStatusNotifierItem and Notify show.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kNotificationsName = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";

// Microseconds on CLOCK_MONOTONIC: tv_sec 3 and tv_nsec 250000000 give 3,250,000.
uint64_t NowUsec() {
    // sd-bus states its time-outs on this clock.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
}

// A deadline already passed yields 1 µs, not 0, because sd_bus_call reads a zero time-out as its
// default one and would wait that long instead.
uint64_t UsecUntil(uint64_t deadline) {
    const uint64_t now = NowUsec();
    return deadline > now ? deadline - now : 1;
}

// Deleter so a MessagePtr drops its message reference on every way out of a function.
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// Frees the error's name and message however the function returns.
struct ScopedError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ScopedError() { sd_bus_error_free(&error); }
};

// Prefers the error the peer sent (name, then ": message" if any); otherwise the text for the
// negated errno, so -ETIMEDOUT gives the usual "timed out" text.
std::string ErrorText(int r, const sd_bus_error& error) {
    if (sd_bus_error_is_set(&error))
        return std::string(error.name) + (error.message ? std::string(": ") + error.message : "");
    return std::strerror(-r);
}

// Drives the connection's authentication and hello until the deadline: sd_bus_call would wait
// for them under the library's own limit (a minute and more), so a peer that takes the connection
// and never speaks would hold the caller that long.
int WaitUntilRunning(sd_bus* bus, uint64_t deadline) {
    // sd_bus_is_ready returns 1 once the connection runs and a negative errno on failure; both end
    // the loop.
    for (;;) {
        int r = sd_bus_is_ready(bus);
        if (r != 0)
            return r;
        // A positive result means a step of the handshake was made, so the loop tries again at
        // once without sleeping.
        r = sd_bus_process(bus, nullptr);
        if (r < 0)
            return r;
        if (r > 0)
            continue;
        // Nothing to do right now: give up if the time is spent, else sleep on the socket for what
        // is left.
        if (NowUsec() >= deadline)
            return -ETIMEDOUT;
        r = sd_bus_wait(bus, UsecUntil(deadline));
        if (r < 0)
            return r;
    }
}

// A method call that waits for its reply until the deadline at the latest.
int CallUntil(sd_bus* bus, const char* destination, const char* path, const char* interface,
              const char* member, uint64_t deadline, MessagePtr* reply, std::string* why,
              const char* types = nullptr, const char* argument = nullptr) {
    // The call is wrapped at once, so it is released even when building it fails.
    sd_bus_message* raw = nullptr;
    int r = sd_bus_message_new_method_call(bus, &raw, destination, path, interface, member);
    MessagePtr call(raw);
    // Only one argument can be appended here; a call with more must build its own message.
    if (r >= 0 && types)
        r = sd_bus_message_append(call.get(), types, argument);
    if (r < 0) {
        *why = std::strerror(-r);
        return r;
    }
    // Running the handshake first means the call's own time-out below covers only the reply, and
    // together they still end at the deadline.
    r = WaitUntilRunning(bus, deadline);
    if (r < 0) {
        *why = std::strerror(-r);
        return r;
    }
    ScopedError error;
    sd_bus_message* answer = nullptr;
    r = sd_bus_call(bus, call.get(), UsecUntil(deadline), &error.error, &answer);
    // The reply is taken even on failure, when it is null, so it is always owned.
    reply->reset(answer);
    if (r < 0)
        *why = ErrorText(r, error.error);
    return r;
}

// Whether someone owns the name; a negative errno (and why) when the bus did not say.
int NameHasOwner(sd_bus* bus, const char* name, uint64_t deadline, std::string* why) {
    // Asks the bus daemon; 1 owned, 0 not owned, negative errno when the call or its reply failed.
    MessagePtr reply;
    int r = CallUntil(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "NameHasOwner", deadline, &reply, why, "s", name);
    if (r < 0)
        return r;
    int has = 0;
    r = sd_bus_message_read(reply.get(), "b", &has);
    if (r < 0) {
        *why = std::strerror(-r);
        return r;
    }
    return has ? 1 : 0;
}

// Icon images go on the bus as ARGB32 in network byte order.
std::vector<uint8_t> PixmapBytes(const TrayIconImage& image) {
    // An empty, oversized or mismatched image gives no bytes, and AppendPixmap then sends an empty
    // pixmap list; 16×16 needs exactly 256 pixels and yields 1024 bytes.
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide || image.argb.size() != size_t(image.width) * image.height)
        return {};
    std::vector<uint8_t> bytes;
    bytes.reserve(image.argb.size() * 4);
    // Bytes go out highest first whatever the host's order: 0xAARRGGBB becomes AA RR GG BB.
    for (uint32_t pixel : image.argb) {
        bytes.push_back(uint8_t(pixel >> 24));
        bytes.push_back(uint8_t(pixel >> 16));
        bytes.push_back(uint8_t(pixel >> 8));
        bytes.push_back(uint8_t(pixel));
    }
    return bytes;
}

// Counts icons made in this process so each bus name differs; atomic so icons made on different
// threads still get different numbers.
std::atomic<unsigned> g_iconCount{0};

// One published tray icon; it owns the bus connection, the wake eventfd and the bus thread, and
// every bus callback gets it as userdata.
class DbusTrayIcon final : public TrayIcon {
public:
    // The tooltip starts out as the title, so hosts have something to show before any SetTooltip;
    // pixmap_ is empty when the image was rejected.
    DbusTrayIcon(sd_bus* bus, const std::string& id, const std::wstring& title,
                 const TrayIconImage& image, TrayIconCallbacks callbacks)
        : bus_(bus),
          callbacks_(std::move(callbacks)),
          id_(id),
          title_(CutToUtf8(title, kMaxTooltipCodePoints)),
          pixmap_(PixmapBytes(image)),
          pixmapWidth_(image.width),
          pixmapHeight_(image.height),
          tipTitle_(title_) {}

    // The thread is joinable only after Start; stop is set under the lock and followed by Wake so
    // Run sees it after its poll.
    ~DbusTrayIcon() override {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                pending_.stop = true;
            }
            Wake();
            // Joined before CloseBus because the thread uses bus_ until it ends.
            thread_.join();
        }
        CloseBus();
        // Closed last, since Wake writes to it up to the join.
        if (wakeFd_ >= 0)
            close(wakeFd_);
    }

    // Exports the objects, takes a name and registers it with the watcher; false and why not.
    bool Publish(uint64_t deadline, std::string* why) {
        // Non-blocking so Run's read returns at once on a zero counter and Wake's write never
        // blocks on a full one.
        wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd_ < 0) {
            *why = std::string("cannot make the tray thread's event: ") + std::strerror(errno);
            return false;
        }
        // The vtables carry this as userdata; every slot made here is released in CloseBus before
        // the connection goes.
        int r = sd_bus_add_object_vtable(bus_, &itemSlot_, kItemPath, kItemInterface, kItemVtable,
                                         this);
        if (r >= 0)
            r = sd_bus_add_object_vtable(bus_, &menuSlot_, kMenuPath, kMenuInterface, kMenuVtable,
                                         this);
        // The balloons' answers; the rules go to the bus ahead of any Notify call.
        if (r >= 0)
            r = sd_bus_match_signal_async(bus_, &closedSlot_, nullptr, kNotificationsPath,
                                          kNotificationsName, "NotificationClosed",
                                          &DbusTrayIcon::OnNotificationClosed, nullptr, this);
        // Same rule for clicks on a balloon; each handler checks id and sender before acting.
        if (r >= 0)
            r = sd_bus_match_signal_async(bus_, &actionSlot_, nullptr, kNotificationsPath,
                                          kNotificationsName, "ActionInvoked",
                                          &DbusTrayIcon::OnActionInvoked, nullptr, this);
        // A failure at any of the four steps lands here with that step's errno.
        if (r < 0) {
            *why = std::string("cannot export the tray icon: ") + std::strerror(-r);
            return false;
        }

        // Pid 4242 and the third icon give "org.kde.StatusNotifierItem-4242-3".
        busName_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                   std::to_string(++g_iconCount);
        MessagePtr reply;
        std::string error;
        // Flags 4: fail rather than wait in the queue for the name.
        sd_bus_message* raw = nullptr;
        // Built here because CallUntil appends one argument and RequestName takes a name and
        // flags; the handshake already ran in Show's NameHasOwner, so the call goes straight out.
        r = sd_bus_message_new_method_call(bus_, &raw, "org.freedesktop.DBus",
                                           "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "RequestName");
        MessagePtr call(raw);
        if (r >= 0)
            r = sd_bus_message_append(call.get(), "su", busName_.c_str(), 4u);
        ScopedError callError;
        sd_bus_message* answer = nullptr;
        if (r >= 0)
            r = sd_bus_call(bus_, call.get(), UsecUntil(deadline), &callError.error, &answer);
        reply.reset(answer);
        uint32_t result = 0;
        if (r >= 0)
            r = sd_bus_message_read(reply.get(), "u", &result);
        // Only reply 1, primary owner, counts; a queued, existing or already owned name fails,
        // with no errno text since the call itself worked.
        if (r < 0 || result != 1) {
            *why = "cannot take the name " + busName_ + " on the session bus" +
                   (r < 0 ? ": " + ErrorText(r, callError.error) : std::string());
            return false;
        }

        // Error text comes from CallUntil and names the peer's error when it sent one.
        r = CallUntil(bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                      deadline, &reply, &error, "s", busName_.c_str());
        if (r < 0) {
            *why = "the status notifier watcher refused the icon: " + error;
            return false;
        }
        // On any false above the caller drops the icon, whose destructor skips the join, since no
        // thread started, and closes the bus.
        return true;
    }

    // Needs a successful Publish first: Run uses wakeFd_ and the exported objects.
    void Start() {
        thread_ = std::thread([this] { Run(); });
    }

    // Callable from any thread; a later tooltip replaces one the bus thread has not taken yet.
    void SetTooltip(const std::wstring& title, const std::wstring& text) override {
        {
            std::lock_guard lock(mutex_);
            pending_.tooltip.emplace(CutToUtf8(title, kMaxTooltipCodePoints),
                                     CutToUtf8(text, kMaxTooltipCodePoints));
        }
        Wake();
    }

    // The entries are built on the caller's thread; the bus thread only swaps them in and signals
    // the new revision.
    void SetMenu(std::vector<TrayMenuItem> items) override {
        {
            std::lock_guard lock(mutex_);
            pending_.menu = desktop::BuildMenuEntries(items);
        }
        Wake();
    }

    // Serialised so only one balloon request waits in pending_ at a time; a second would otherwise
    // replace the first before the thread took it.
    bool ShowBalloon(const std::wstring& title, const std::wstring& text,
                     uint32_t timeoutMs) override {
        std::lock_guard serial(balloonCallMutex_);
        auto request = std::make_shared<BalloonRequest>();
        request->title = CutToUtf8(title, kMaxBalloonTitleCodePoints);
        request->text = CutToUtf8(text, kMaxBalloonTextCodePoints);
        request->timeoutMs = timeoutMs;
        {
            std::lock_guard lock(mutex_);
            // Once the thread has ended nobody would answer, so fail without waiting.
            if (threadEnded_)
                return false;
            pending_.balloon = request;
        }
        Wake();
        // The bus thread answers after one bounded call; the margin covers its current round.
        std::unique_lock lock(mutex_);
        // Waits up to 4 s; on a time-out the shared request may still be written by the thread
        // after this returns, which the shared_ptr keeps valid.
        cv_.wait_for(lock, std::chrono::microseconds(2 * kBusWaitUsec),
                     [&] { return request->done || threadEnded_; });
        return request->done && request->shown;
    }

    // The owner's hide is not reported through balloonEnded; Run applies it before a balloon taken
    // in the same round.
    void HideBalloon() override {
        {
            std::lock_guard lock(mutex_);
            pending_.hideBalloon = true;
        }
        Wake();
    }

private:
    struct BalloonRequest {
        std::string title;
        std::string text;
        // In milliseconds, as given to ShowBalloon.
        uint32_t timeoutMs = 0;
        bool done = false;  // under mutex_
        // Written with done by the bus thread, read by the waiting caller.
        bool shown = false;
    };

    // What the owner asked for since the bus thread last looked: only the latest tooltip and
    // menu count, so the queue cannot grow.
    struct Pending {
        // The tooltip's title and text, both already cut.
        std::optional<std::pair<std::string, std::string>> tooltip;
        std::optional<std::vector<MenuEntry>> menu;
        bool hideBalloon = false;
        std::shared_ptr<BalloonRequest> balloon;
        // Set only by the destructor; Run leaves its loop on it before applying anything else
        // taken in that round.
        bool stop = false;
    };

    void Wake() {
        const uint64_t one = 1;
        // A full counter already wakes the thread.
        [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    }

    // The bus thread's loop: dispatch messages, take requests, apply them, handle a balloon's
    // expiry, sleep.
    void Run() {
        bool more = false;
        for (;;) {
            if (busAlive_) {
                more = false;
                // At most 64 messages a round so the owner's requests are not starved by a busy
                // bus.
                for (int i = 0; i < kMessagesPerRound; ++i) {
                    const int r = sd_bus_process(bus_, nullptr);
                    if (r < 0) {
                        // The bus went away: the icon is gone, requests are still answered.
                        busAlive_ = false;
                        // The owner hears that the open balloon ended, not clicked; with the bus
                        // gone nothing is sent.
                        EndBalloon(false, false);
                        break;
                    }
                    if (r == 0)
                        break;
                    // If all 64 dispatches did work there may be more queued, so the next Wait
                    // polls without sleeping; 10 then a zero leaves more false.
                    more = i + 1 == kMessagesPerRound;
                }
            }
            // Draining the counter before taking the requests means a Wake after this read always
            // leaves the eventfd readable for the next poll, so no request is left waiting.
            uint64_t counter = 0;
            [[maybe_unused]] ssize_t got = read(wakeFd_, &counter, sizeof counter);
            Pending pending;
            {
                std::lock_guard lock(mutex_);
                // Taken under the lock and applied outside it, so callers never wait on bus
                // traffic.
                pending = std::move(pending_);
                pending_ = Pending();
            }
            // Requests taken with stop are dropped; a balloon caller among them is released by
            // threadEnded_ below.
            if (pending.stop)
                break;
            if (pending.hideBalloon)
                HideBalloonNow();
            if (pending.tooltip)
                SetTooltipNow(pending.tooltip->first, pending.tooltip->second);
            if (pending.menu)
                SetMenuNow(std::move(*pending.menu));
            // Result and done are set under the lock the caller waits on, then every waiter is
            // woken.
            if (pending.balloon) {
                const bool shown = ShowBalloonNow(*pending.balloon);
                std::lock_guard lock(mutex_);
                pending.balloon->shown = shown;
                pending.balloon->done = true;
                cv_.notify_all();
            }
            // A balloon whose server never reported an end is closed and reported as not clicked.
            if (balloonOpen_ && NowUsec() >= balloonDeadline_)
                EndBalloon(false, true);
            Wait(more);
        }
        {
            std::lock_guard lock(mutex_);
            threadEnded_ = true;
            cv_.notify_all();
        }
    }

    // Sleeps until the eventfd, the bus socket, the bus's next time-out or the balloon's deadline,
    // whichever comes first.
    void Wait(bool more) {
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
        uint64_t until = UINT64_MAX;
        if (busAlive_) {
            const int fd = sd_bus_get_fd(bus_);
            const int events = sd_bus_get_events(bus_);
            if (fd >= 0 && events >= 0)
                fds[1] = {fd, short(events), 0};
            uint64_t busTimeout = UINT64_MAX;
            // sd-bus gives an absolute CLOCK_MONOTONIC time here, or UINT64_MAX when it waits for
            // nothing.
            if (sd_bus_get_timeout(bus_, &busTimeout) >= 0)
                until = busTimeout;
        }
        if (balloonOpen_)
            until = std::min(until, balloonDeadline_);
        int timeoutMs = -1;
        if (more) {
            timeoutMs = 0;
        } else if (until != UINT64_MAX) {
            const uint64_t now = NowUsec();
            // Rounded up so poll does not wake just before the deadline and spin: 1,500 µs left
            // gives 2 ms, a passed deadline 0.
            const uint64_t ms = until > now ? (until - now + 999) / 1000 : 0;
            timeoutMs = int(std::min<uint64_t>(ms, INT_MAX));
        }
        // With the bus gone only the eventfd is watched; the result is not needed since Run
        // rechecks everything each round.
        poll(fds, fds[1].fd >= 0 ? 2 : 1, timeoutMs);
    }

    // Hosts read the ToolTip property again after NewToolTip, which carries no arguments.
    void SetTooltipNow(const std::string& title, const std::string& text) {
        tipTitle_ = title;
        tipText_ = text;
        if (busAlive_)
            sd_bus_emit_signal(bus_, kItemPath, kItemInterface, "NewToolTip", nullptr);
    }

    void SetMenuNow(std::vector<MenuEntry> entries) {
        menu_ = std::move(entries);
        // The revision starts at 1, so the first menu is announced as 2 and GetLayout returns the
        // same number.
        ++menuRevision_;
        // Parent 0 tells hosts the whole layout from the root changed.
        if (busAlive_)
            sd_bus_emit_signal(bus_, kMenuPath, kMenuInterface, "LayoutUpdated", "ui",
                               menuRevision_, int32_t(0));
    }

    bool ShowBalloonNow(const BalloonRequest& request) {
        if (!busAlive_)
            return false;
        std::string why;
        // No service on the bus, or no answer in 2 s, means no balloon; this call blocks the bus
        // thread for that long at most.
        if (NameHasOwner(bus_, kNotificationsName, NowUsec() + kBusWaitUsec, &why) <= 0)
            return false;
        // A balloon still open is replaced on the screen and has ended for the caller. One hidden
        // before its server gave its id is left to the server's own time-out.
        const uint32_t replaces = balloonOpen_ ? balloonId_ : 0;
        // The earlier balloon is reported as ended, not clicked, and its pending Notify reply is
        // dropped.
        EndBalloon(false, false);
        // Drops the reply slot of a balloon hidden before its id came, which EndBalloon does not
        // touch since that balloon is no longer open.
        notifySlot_ = sd_bus_slot_unref(notifySlot_);
        closeOnReply_ = false;
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_call(bus_, &raw, kNotificationsName, kNotificationsPath,
                                               kNotificationsName, "Notify");
        MessagePtr call(raw);
        // The time-out is clamped to the signed field: 0xFFFFFFFF ms goes out as INT32_MAX.
        const int32_t expire = int32_t(std::min<uint32_t>(request.timeoutMs, INT32_MAX));
        if (r >= 0)
            r = sd_bus_message_append(call.get(), "susss", title_.c_str(), replaces, "",
                                      request.title.c_str(), request.text.c_str());
        // One action, key "default" with an empty label, so a click on the balloon comes back as
        // ActionInvoked with that key.
        if (r >= 0)
            r = sd_bus_message_append(call.get(), "as", 2, "default", "");
        if (r >= 0)
            r = sd_bus_message_append(call.get(), "a{sv}", 0);
        if (r >= 0)
            r = sd_bus_message_append(call.get(), "i", expire);
        // Asynchronous so the bus thread keeps dispatching; OnNotifyReply gets the id or an error,
        // at the latest after 2 s.
        if (r >= 0)
            r = sd_bus_call_async(bus_, &notifySlot_, call.get(), &DbusTrayIcon::OnNotifyReply,
                                  this, kBusWaitUsec);
        if (r < 0)
            return false;
        balloonOpen_ = true;
        closeOnReply_ = false;
        balloonId_ = 0;
        balloonService_.clear();
        // Expiry for the balloon's own time plus the grace: 5000 ms gives now plus 10 s.
        balloonDeadline_ = NowUsec() + uint64_t(request.timeoutMs) * 1000 + kBalloonGraceUsec;
        return true;
    }

    // Takes the balloon off the screen without reporting it to the owner.
    void HideBalloonNow() {
        if (!balloonOpen_)
            return;
        balloonOpen_ = false;
        if (balloonId_ != 0)
            CloseNotification(balloonId_);
        else if (notifySlot_)
            closeOnReply_ = true;  // the id is on its way
    }

    // The open balloon ends: reported once, and taken off the screen when asked.
    void EndBalloon(bool clicked, bool close) {
        // Ending twice reports once: a closed balloon is no longer open.
        if (!balloonOpen_)
            return;
        balloonOpen_ = false;
        if (close && balloonId_ != 0)
            CloseNotification(balloonId_);
        // Releasing the slot means a late Notify reply cannot touch an ended balloon.
        notifySlot_ = sd_bus_slot_unref(notifySlot_);
        // Runs on the bus thread, inside sd_bus_process when reached from a bus callback.
        if (callbacks_.balloonEnded)
            callbacks_.balloonEnded(clicked);
    }

    // Sent without a slot, so the reply is not tracked and nothing waits for it.
    void CloseNotification(uint32_t id) {
        if (busAlive_)
            sd_bus_call_method_async(bus_, nullptr, kNotificationsName, kNotificationsPath,
                                     kNotificationsName, "CloseNotification", nullptr, nullptr, "u",
                                     id);
    }

    // Runs on the bus thread for the Notify reply or its time-out error.
    static int OnNotifyReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        // Cleared first: from here no reply is outstanding, which ShowBalloonNow and
        // HideBalloonNow rely on.
        self->notifySlot_ = sd_bus_slot_unref(self->notifySlot_);
        uint32_t id = 0;
        // An error, an unreadable reply or id 0 counts as failure.
        const bool ok = !sd_bus_message_is_method_error(m, nullptr) &&
                        sd_bus_message_read(m, "u", &id) > 0 && id != 0;
        // The balloon was hidden while the id was on its way: close it if one came, and report
        // nothing, since the hide was the owner's.
        if (self->closeOnReply_) {
            self->closeOnReply_ = false;
            if (ok)
                self->CloseNotification(id);
            return 0;
        }
        if (!ok) {
            // Reported to the owner as ended, not clicked.
            self->EndBalloon(false, false);
            return 0;
        }
        // The id and the answering connection's unique name are what the signal handlers match
        // against.
        if (self->balloonOpen_) {
            self->balloonId_ = id;
            const char* sender = sd_bus_message_get_sender(m);
            self->balloonService_ = sender ? sender : "";
        }
        return 0;
    }

    // Any peer of the bus may send the service's signals: only the connection that gave the id
    // ends our balloon.
    bool FromBalloonService(sd_bus_message* m) const {
        const char* sender = sd_bus_message_get_sender(m);
        // Before the reply the service name is empty, so no signal matches then.
        return sender && !balloonService_.empty() && balloonService_ == sender;
    }

    // The close reason is not used: any closure of our id ends the balloon unclicked, with no
    // second close sent.
    static int OnNotificationClosed(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        uint32_t id = 0, reason = 0;
        if (sd_bus_message_read(m, "uu", &id, &reason) > 0 && self->balloonOpen_ &&
            self->balloonId_ != 0 && id == self->balloonId_ && self->FromBalloonService(m))
            self->EndBalloon(false, false);
        return 0;
    }

    static int OnActionInvoked(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        uint32_t id = 0;
        const char* key = nullptr;
        // key is set whenever the read succeeds; only the key "default" counts as a click, and a
        // close request is sent either way.
        if (sd_bus_message_read(m, "us", &id, &key) > 0 && self->balloonOpen_ &&
            self->balloonId_ != 0 && id == self->balloonId_ && self->FromBalloonService(m))
            self->EndBalloon(std::string_view(key) == "default", true);
        return 0;
    }

    // Writes what is still queued and closes the connection, so that the name goes and hosts
    // drop the icon; bounded like every other wait.
    void CloseBus() {
        // Returns at once once the connection has been released.
        if (!bus_)
            return;
        // An on-screen balloon with a known id is closed; the owner gets no report.
        if (busAlive_ && balloonOpen_ && balloonId_ != 0)
            CloseNotification(balloonId_);
        // Every slot goes before the connection closes, so no callback can reach this object
        // afterwards.
        notifySlot_ = sd_bus_slot_unref(notifySlot_);
        itemSlot_ = sd_bus_slot_unref(itemSlot_);
        menuSlot_ = sd_bus_slot_unref(menuSlot_);
        closedSlot_ = sd_bus_slot_unref(closedSlot_);
        actionSlot_ = sd_bus_slot_unref(actionSlot_);
        // Flushing may take at most 1 s, half the usual bound.
        const uint64_t deadline = NowUsec() + kBusWaitUsec / 2;
        // POLLOUT among the wanted events means output is still queued.
        while (busAlive_ && (sd_bus_get_events(bus_) & POLLOUT) && NowUsec() < deadline) {
            if (sd_bus_process(bus_, nullptr) < 0)
                break;
            pollfd fd = {sd_bus_get_fd(bus_), POLLOUT, 0};
            // The extra millisecond keeps a sub-millisecond rest from becoming a zero wait: 1,999
            // µs gives 2 ms.
            poll(&fd, 1, int(UsecUntil(deadline) / 1000) + 1);
        }
        // Closing drops the connection and with it the name, so hosts remove the icon.
        sd_bus_close(bus_);
        bus_ = sd_bus_unref(bus_);
    }

    // The item's properties.
    static int GetItemProperty(sd_bus*, const char*, const char*, const char* property,
                               sd_bus_message* reply, void* userdata, sd_bus_error*) {
        // One getter serves every item property and switches on the name.
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        const std::string_view name(property);
        if (name == "Category")
            return sd_bus_message_append(reply, "s", "ApplicationStatus");
        if (name == "Id")
            return sd_bus_message_append(reply, "s", self->id_.c_str());
        if (name == "Title")
            return sd_bus_message_append(reply, "s", self->title_.c_str());
        if (name == "Status")
            return sd_bus_message_append(reply, "s", "Active");
        if (name == "WindowId")
            return sd_bus_message_append(reply, "i", int32_t(0));
        if (name == "ItemIsMenu")
            return sd_bus_message_append(reply, "b", 0);
        if (name == "Menu")
            return sd_bus_message_append(reply, "o", kMenuPath);
        if (name == "IconPixmap")
            return self->AppendPixmap(reply);
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
            return sd_bus_message_append(reply, "a(iiay)", 0);
        // Icon name empty, no pixmaps, then the current title and text.
        if (name == "ToolTip") {
            int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
            if (r >= 0)
                r = sd_bus_message_append(reply, "sa(iiay)ss", "", 0, self->tipTitle_.c_str(),
                                          self->tipText_.c_str());
            if (r >= 0)
                r = sd_bus_message_close_container(reply);
            return r;
        }
        // The names of themed icons, all empty: the icon is the pixmap.
        return sd_bus_message_append(reply, "s", "");
    }

    // An array with one (width, height, bytes) entry, or an empty array when the image was
    // rejected; the outer container is closed either way.
    int AppendPixmap(sd_bus_message* reply) const {
        int r = sd_bus_message_open_container(reply, 'a', "(iiay)");
        if (r >= 0 && !pixmap_.empty()) {
            r = sd_bus_message_open_container(reply, 'r', "iiay");
            if (r >= 0)
                r = sd_bus_message_append(reply, "ii", int32_t(pixmapWidth_),
                                          int32_t(pixmapHeight_));
            if (r >= 0)
                r = sd_bus_message_append_array(reply, 'y', pixmap_.data(), pixmap_.size());
            if (r >= 0)
                r = sd_bus_message_close_container(reply);
        }
        if (r >= 0)
            r = sd_bus_message_close_container(reply);
        return r;
    }

    static int OnActivate(sd_bus_message* m, void* userdata, sd_bus_error*) {
        // The click position arguments are not read; the callback runs on the bus thread.
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        if (self->callbacks_.activated)
            self->callbacks_.activated();
        return sd_bus_reply_method_return(m, "");
    }

    // Secondary clicks, context menu requests and scrolling mean nothing to the launcher: the
    // menu is shown by the host from /MenuBar.
    static int OnIgnoredInput(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "");
    }

    // The menu's methods.
    static int ReadNames(sd_bus_message* m, std::vector<std::string>* names) {
        // sd-bus allocates the list and every string; each is copied then freed, and a null list
        // adds nothing.
        char** list = nullptr;
        const int r = sd_bus_message_read_strv(m, &list);
        if (r < 0)
            return r;
        for (char** name = list; name && *name; ++name) {
            names->emplace_back(*name);
            free(*name);
        }
        free(list);
        return r;
    }

    static int OnGetLayout(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        // Id 0 is the root and always exists; any other parent must be in the menu, or the caller
        // gets InvalidArgs.
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        int32_t parent = 0, depth = 0;
        std::vector<std::string> names;
        int r = sd_bus_message_read(m, "ii", &parent, &depth);
        if (r >= 0)
            r = ReadNames(m, &names);
        if (r < 0)
            return r;
        if (parent != 0 && !desktop::FindMenuEntry(self->menu_, parent))
            return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No menu item %d",
                                     int(parent));
        sd_bus_message* raw = nullptr;
        // The reply is built and sent here with the current revision, so the layout and its number
        // always match.
        r = sd_bus_message_new_method_return(m, &raw);
        MessagePtr reply(raw);
        if (r >= 0)
            r = sd_bus_message_append(reply.get(), "u", self->menuRevision_);
        if (r >= 0)
            r = desktop::AppendMenuLayout(reply.get(), self->menu_, parent, depth, names);
        if (r >= 0)
            r = sd_bus_send(nullptr, reply.get(), nullptr);
        return r;
    }

    static int OnGetGroupProperties(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        // Reads ids as raw bytes; memcpy avoids reading an int32 from an unaligned address.
        const void* data = nullptr;
        size_t size = 0;
        std::vector<std::string> names;
        int r = sd_bus_message_read_array(m, 'i', &data, &size);
        if (r >= 0)
            r = ReadNames(m, &names);
        if (r < 0)
            return r;
        // Each item of ours once, however often and among whatever the caller names: the reply
        // stays the size of the menu.
        std::vector<int32_t> ids;
        // Unknown and repeated ids are dropped: [3, 3, 99, 0] with 99 unknown becomes [3, 0].
        for (size_t i = 0; i < size / sizeof(int32_t); ++i) {
            int32_t id = 0;
            std::memcpy(&id, static_cast<const char*>(data) + i * sizeof id, sizeof id);
            if ((id == 0 || desktop::FindMenuEntry(self->menu_, id)) &&
                std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        // No ids asks for every item.
        if (size == 0)
            for (const MenuEntry& entry : self->menu_)
                ids.push_back(entry.id);
        sd_bus_message* raw = nullptr;
        r = sd_bus_message_new_method_return(m, &raw);
        MessagePtr reply(raw);
        if (r >= 0)
            r = sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})");
        for (int32_t id : ids) {
            if (r < 0)
                break;
            if (id != 0 && !desktop::FindMenuEntry(self->menu_, id))
                continue;
            r = sd_bus_message_open_container(reply.get(), 'r', "ia{sv}");
            if (r >= 0)
                r = sd_bus_message_append(reply.get(), "i", id);
            // Only the property names the caller asked for are added, as AppendMenuProperties is
            // given names.
            if (r >= 0)
                r = desktop::AppendMenuProperties(reply.get(), self->menu_, id, names);
            if (r >= 0)
                r = sd_bus_message_close_container(reply.get());
        }
        if (r >= 0)
            r = sd_bus_message_close_container(reply.get());
        if (r >= 0)
            r = sd_bus_send(nullptr, reply.get(), nullptr);
        return r;
    }

    // An event for the item id; false when the menu has no such item.
    bool HandleMenuEvent(int32_t id, std::string_view event) {
        // The root, id 0, is accepted and does nothing; separators and events other than
        // "clicked", such as "hovered", are accepted with no action.
        const MenuEntry* entry = desktop::FindMenuEntry(menu_, id);
        if (!entry && id != 0)
            return false;
        if (entry && !entry->separator && event == "clicked" && callbacks_.menuCommand)
            callbacks_.menuCommand(entry->command);
        return true;
    }

    static int OnEvent(sd_bus_message* m, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        int32_t id = 0;
        const char* event = nullptr;
        uint32_t timestamp = 0;
        // The variant is skipped and the timestamp read but not used.
        int r = sd_bus_message_read(m, "is", &id, &event);
        if (r >= 0)
            r = sd_bus_message_skip(m, "v");
        if (r >= 0)
            r = sd_bus_message_read(m, "u", &timestamp);
        if (r < 0)
            return r;
        // Unknown ids get InvalidArgs, as in GetLayout.
        if (!self->HandleMenuEvent(id, event))
            return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "No menu item %d", int(id));
        return sd_bus_reply_method_return(m, "");
    }

    static int OnEventGroup(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        std::vector<int32_t> unknown;
        // Each entry is read like Event's arguments; unknown ids are collected instead of failing
        // the whole call.
        int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
        // No host sends more events at once than the menu has items.
        for (size_t n = 0; r >= 0 && n < desktop::kMaxMenuEntries; ++n) {
            r = sd_bus_message_enter_container(m, 'r', "isvu");
            // Zero means the array has no more entries.
            if (r <= 0)
                break;
            int32_t id = 0;
            const char* event = nullptr;
            uint32_t timestamp = 0;
            r = sd_bus_message_read(m, "is", &id, &event);
            if (r >= 0)
                r = sd_bus_message_skip(m, "v");
            if (r >= 0)
                r = sd_bus_message_read(m, "u", &timestamp);
            if (r >= 0)
                r = sd_bus_message_exit_container(m);
            if (r >= 0 && !self->HandleMenuEvent(id, event))
                unknown.push_back(id);
        }
        if (r < 0)
            return r;
        sd_bus_message* raw = nullptr;
        r = sd_bus_message_new_method_return(m, &raw);
        MessagePtr reply(raw);
        if (r >= 0)
            r = sd_bus_message_append_array(reply.get(), 'i', unknown.data(),
                                            unknown.size() * sizeof(int32_t));
        if (r >= 0)
            r = sd_bus_send(nullptr, reply.get(), nullptr);
        return r;
    }

    // The menu never changes when it opens: no update is needed.
    static int OnAboutToShow(sd_bus_message* m, void*, sd_bus_error*) {
        // False: hosts need not fetch the layout again.
        return sd_bus_reply_method_return(m, "b", 0);
    }

    static int OnAboutToShowGroup(sd_bus_message* m, void* userdata, sd_bus_error*) {
        // Replies with an empty list of items needing an update, then the ids that are not in the
        // menu; the root is never unknown.
        auto* self = static_cast<DbusTrayIcon*>(userdata);
        const void* data = nullptr;
        size_t size = 0;
        int r = sd_bus_message_read_array(m, 'i', &data, &size);
        if (r < 0)
            return r;
        std::vector<int32_t> unknown;
        for (size_t i = 0; i < size / sizeof(int32_t); ++i) {
            int32_t id = 0;
            std::memcpy(&id, static_cast<const char*>(data) + i * sizeof id, sizeof id);
            if (id != 0 && !desktop::FindMenuEntry(self->menu_, id))
                unknown.push_back(id);
        }
        sd_bus_message* raw = nullptr;
        r = sd_bus_message_new_method_return(m, &raw);
        MessagePtr reply(raw);
        if (r >= 0)
            r = sd_bus_message_append(reply.get(), "ai", 0);
        if (r >= 0)
            r = sd_bus_message_append_array(reply.get(), 'i', unknown.data(),
                                            unknown.size() * sizeof(int32_t));
        if (r >= 0)
            r = sd_bus_send(nullptr, reply.get(), nullptr);
        return r;
    }

    static int GetMenuProperty(sd_bus*, const char*, const char*, const char* property,
                               sd_bus_message* reply, void*, sd_bus_error*) {
        const std::string_view name(property);
        if (name == "Version")
            return sd_bus_message_append(reply, "u", 3u);
        if (name == "Status")
            return sd_bus_message_append(reply, "s", "normal");
        if (name == "TextDirection")
            return sd_bus_message_append(reply, "s", "ltr");
        return sd_bus_message_append(reply, "as", 0);  // IconThemePath
    }

    // Defined after the class, since they name its static handlers.
    static const sd_bus_vtable kItemVtable[];
    static const sd_bus_vtable kMenuVtable[];

    // Owned by the icon from the constructor on; CloseBus closes and releases it.
    sd_bus* bus_ = nullptr;
    sd_bus_slot* itemSlot_ = nullptr;
    sd_bus_slot* menuSlot_ = nullptr;
    sd_bus_slot* closedSlot_ = nullptr;
    sd_bus_slot* actionSlot_ = nullptr;
    // -1 until Publish makes it; Wake, Run and Wait all use it.
    int wakeFd_ = -1;
    std::thread thread_;
    // Invoked on the bus thread only.
    const TrayIconCallbacks callbacks_;

    // The bus thread's own (and Publish's, before the thread starts).
    const std::string id_;
    const std::string title_;
    // The per-process name RequestName took; hosts reach the item through it.
    std::string busName_;
    const std::vector<uint8_t> pixmap_;
    const int pixmapWidth_;
    const int pixmapHeight_;
    std::string tipTitle_;
    std::string tipText_;
    std::vector<MenuEntry> menu_;
    // Raised by SetMenuNow on each new menu and returned by GetLayout.
    uint32_t menuRevision_ = 1;
    // Set false when dispatching fails and never set back; every bus action after that is skipped.
    bool busAlive_ = true;
    bool balloonOpen_ = false;
    uint32_t balloonId_ = 0;      // 0 until Notify answered
    std::string balloonService_;  // the unique name of the connection that answered it
    // Absolute CLOCK_MONOTONIC microseconds at which Run gives up on the open balloon.
    uint64_t balloonDeadline_ = 0;
    // Non-null while a Notify reply is outstanding.
    sd_bus_slot* notifySlot_ = nullptr;
    // Set when the balloon was hidden before its id came; OnNotifyReply then closes it.
    bool closeOnReply_ = false;

    // Held for a whole ShowBalloon call, including its wait.
    std::mutex balloonCallMutex_;
    // Guards pending_, threadEnded_ and every request's done and shown.
    std::mutex mutex_;
    // Notified when a balloon request is done and when the thread ends.
    std::condition_variable cv_;
    Pending pending_;
    // Set once the loop has left; after it ShowBalloon fails at once.
    bool threadEnded_ = false;
};

// All values are marked constant except ToolTip, which SetTooltipNow changes; of the declared
// signals the code here emits NewToolTip.
const sd_bus_vtable DbusTrayIcon::kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", GetItemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", GetItemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", GetItemProperty, 0, 0),
    SD_BUS_PROPERTY("ItemIsMenu", "b", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", GetItemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", OnActivate, 0),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", OnIgnoredInput, 0),
    SD_BUS_METHOD("ContextMenu", "ii", "", OnIgnoredInput, 0),
    SD_BUS_METHOD("Scroll", "is", "", OnIgnoredInput, 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

// Version 3 menu; SetMenuNow emits LayoutUpdated with the new revision.
const sd_bus_vtable DbusTrayIcon::kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", GetMenuProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", OnGetLayout, 0),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", OnGetGroupProperties, 0),
    SD_BUS_METHOD("Event", "isvu", "", OnEvent, 0),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", OnEventGroup, 0),
    SD_BUS_METHOD("AboutToShow", "i", "b", OnAboutToShow, 0),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", OnAboutToShowGroup, 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

}  // namespace

std::unique_ptr<TrayIcon> TrayIcon::Show(const std::string& id, const std::wstring& title,
                                         const TrayIconImage& image, TrayIconCallbacks callbacks,
                                         std::string* whyNot) {
    // Stores the reason when asked for and returns no icon.
    auto fail = [&](std::string reason) -> std::unique_ptr<TrayIcon> {
        if (whyNot)
            *whyNot = std::move(reason);
        return nullptr;
    };
    // Every step below shares one time limit.
    const uint64_t deadline = NowUsec() + kBusWaitUsec;
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0)
        return fail(std::string("no session bus: ") + std::strerror(-r));
    // The default for calls that give no time-out of their own, such as CloseNotification.
    sd_bus_set_method_call_timeout(bus, kBusWaitUsec);
    std::string why;
    // No watcher means no host would show the icon, so that fails too.
    r = NameHasOwner(bus, kWatcherName, deadline, &why);
    if (r <= 0) {
        // Nothing owns the connection yet, so it is closed and released here.
        sd_bus_close(bus);
        sd_bus_unref(bus);
        return fail(r < 0 ? "no session bus: " + why
                          : std::string("no status notifier watcher on the session bus"));
    }
    // From here the icon owns the connection and closes it on every way out.
    auto icon = std::make_unique<DbusTrayIcon>(bus, id, title, image, std::move(callbacks));
    // On failure the icon is destroyed here: no thread to join, and CloseBus drops the connection.
    if (!icon->Publish(deadline, &why))
        return fail(why);
    // Only now do the owner's calls take effect; before this nothing would read the requests.
    icon->Start();
    return icon;
}

}  // namespace plat
