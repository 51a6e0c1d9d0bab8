// The tray icon against a real dbus-daemon of its own and a panel and notification service played
// by TrayHost, read and driven over the bus the way a desktop does.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/desktop/tray_icon.h"
#include "tests/desktop/session_bus_fixture.h"
#include "tests/desktop/tray_host_fixture.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using trayhost::BalloonAnswer;
using trayhost::TrayHostOptions;

// The object paths and interfaces the panel uses to reach the icon's item and its menu.
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

// What the icon's callbacks reported; they run on the icon's thread.
struct Recorder {
    // Guards the three records below; tests that read them directly take this lock.
    std::mutex mutex;
    std::condition_variable cv;
    int activated = 0;
    std::vector<uint32_t> commands;
    std::vector<bool> balloons;

    // Each callback changes its record through Note, under the lock, and wakes every waiter.
    plat::TrayIconCallbacks Callbacks() {
        plat::TrayIconCallbacks callbacks;
        callbacks.activated = [this] { Note([&] { ++activated; }); };
        callbacks.menuCommand = [this](uint32_t c) { Note([&] { commands.push_back(c); }); };
        callbacks.balloonEnded = [this](bool clicked) {
            Note([&] { balloons.push_back(clicked); });
        };
        return callbacks;
    }
    void Note(const std::function<void()>& change) {
        std::lock_guard lock(mutex);
        change();
        cv.notify_all();
    }
    // The predicate runs with the lock held. The result is false if the predicate still fails when
    // limit runs out.
    bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, pred);
    }
    // A copy taken under the lock, so later comparisons do not race the icon's thread.
    std::vector<bool> Balloons() {
        std::lock_guard lock(mutex);
        return balloons;
    }
};

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

// The panel's side of the bus: reads properties, calls methods and hears signals.
class Client {
public:
    // Connects to the session bus that sd-bus finds through DBUS_SESSION_BUS_ADDRESS, which is the
    // fixture's daemon. The timeout is in microseconds, 2 s here, and applies to each call that
    // passes 0 as its own timeout.
    Client() {
        if (sd_bus_open_user(&bus_) >= 0)
            sd_bus_set_method_call_timeout(bus_, 2'000'000);
    }
    ~Client() { sd_bus_flush_close_unref(bus_); }

    // The reply, or null with the error's name in *error.
    MessagePtr Call(const std::string& destination, const char* path, const char* interface,
                    const char* member, const std::function<int(sd_bus_message*)>& append,
                    std::string* error = nullptr) {
        sd_bus_message* raw = nullptr;
        int r = sd_bus_message_new_method_call(bus_, &raw, destination.c_str(), path, interface,
                                               member);
        // From here the call message belongs to call and is freed on every return path.
        MessagePtr call(raw);
        // A null append sends the call without arguments.
        if (r >= 0 && append)
            r = append(call.get());
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (r >= 0)
            r = sd_bus_call(bus_, call.get(), 0, &e, &reply);
        // When there is no error name, as when building the message failed, the negative errno is
        // reported instead.
        if (error)
            *error = r < 0 ? (e.name ? e.name : "errno " + std::to_string(-r)) : "";
        sd_bus_error_free(&e);
        return MessagePtr(r >= 0 ? reply : nullptr);
    }

    // The property's value, the reply positioned on it.
    MessagePtr Property(const std::string& destination, const char* path, const char* interface,
                        const char* name, const char* type) {
        sd_bus_error e = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        const int r =
            sd_bus_get_property(bus_, destination.c_str(), path, interface, name, &e, &reply, type);
        // A failed read is recorded as a test failure here; the caller receives null.
        EXPECT_GE(r, 0) << name << ": " << (e.message ? e.message : "");
        sd_bus_error_free(&e);
        return MessagePtr(r >= 0 ? reply : nullptr);
    }

    std::string StringProperty(const std::string& destination, const char* name) {
        MessagePtr reply = Property(destination, kItemPath, kItemInterface, name, "s");
        const char* value = nullptr;
        // A placeholder, so an unreadable property cannot compare equal to an expected value.
        if (!reply || sd_bus_message_read(reply.get(), "s", &value) < 0)
            return "<unreadable>";
        return value;
    }

    // Asks the bus daemon itself whether any connection owns name.
    bool NameHasOwner(const std::string& name) {
        MessagePtr reply = Call(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", name.c_str()); });
        int has = 0;
        return reply && sd_bus_message_read(reply.get(), "b", &has) > 0 && has;
    }

    // The notification service's signals, sent by this connection, which is not the service.
    void EmitNotificationSignals(uint32_t id) {
        // An ActionInvoked with default and a NotificationClosed with reason 1, both carrying the
        // real id and sent from this client's own connection.
        EXPECT_GE(sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "ActionInvoked", "us", id,
                                     "default"),
                  0);
        EXPECT_GE(
            sd_bus_emit_signal(bus_, "/org/freedesktop/Notifications",
                               "org.freedesktop.Notifications", "NotificationClosed", "uu", id, 1u),
            0);
        // Both signals go out before a temporary Client is destroyed.
        sd_bus_flush(bus_);
    }

    void Listen(const char* path, const char* interface, const char* member) {
        // Matches any sender. Counts only grow while WaitForSignal drives sd_bus_process.
        ASSERT_GE(sd_bus_match_signal(bus_, nullptr, nullptr, path, interface, member,
                                      &Client::OnSignal, this),
                  0);
    }
    // Waits until the signal has been heard count times in all.
    bool WaitForSignal(const std::string& member, int count, std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        // The counts are totals since Listen, so a caller waiting for the second signal passes 2.
        while (signals_[member] < count) {
            const auto left = deadline - Clock::now();
            if (left <= 0s)
                return false;
            // A positive result means a message was handled, so the loop processes again before
            // sleeping.
            if (sd_bus_process(bus_, nullptr) > 0)
                continue;
            // Sleeps until input arrives or the remaining time runs out.
            sd_bus_wait(
                bus_,
                uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
        }
        return true;
    }

private:
    // Returning 0 lets other handlers see the signal as well.
    static int OnSignal(sd_bus_message* m, void* userdata, sd_bus_error*) {
        static_cast<Client*>(userdata)->signals_[sd_bus_message_get_member(m)]++;
        return 0;
    }

    sd_bus* bus_ = nullptr;
    std::map<std::string, int> signals_;
};

struct MenuNode {
    int32_t id = 0;
    std::map<std::string, std::string> properties;  // booleans as "true"/"false"
};

// Reads an a{sv} dictionary into out. String and boolean values are kept as text; any other type
// is skipped and recorded as ?. Entering an entry returns 0 at the end of the array, which ends
// the loop. A negative result reports the first failure.
int ReadProperties(sd_bus_message* m, std::map<std::string, std::string>* out) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        char type = 0;
        r = sd_bus_message_read(m, "s", &key);
        if (r >= 0)
            r = sd_bus_message_peek_type(m, &type, &contents);
        if (r >= 0 && std::string(contents) == "s") {
            const char* value = nullptr;
            r = sd_bus_message_read(m, "v", "s", &value);
            (*out)[key] = value ? value : "";
        } else if (r >= 0 && std::string(contents) == "b") {
            int value = 0;
            r = sd_bus_message_read(m, "v", "b", &value);
            (*out)[key] = value ? "true" : "false";
        } else if (r >= 0) {
            r = sd_bus_message_skip(m, "v");
            (*out)[key] = "?";
        }
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
    }
    if (r >= 0)
        r = sd_bus_message_exit_container(m);
    return r;
}

// GetLayout(0, -1, []): the revision, the root's properties and its items.
struct Layout {
    uint32_t revision = 0;
    MenuNode root;
    std::vector<MenuNode> items;
};

// The reply is a revision followed by the root (id, properties, children). Each child is a variant
// wrapping the same structure, and its own children are skipped, so only one level is read.
bool ReadLayout(sd_bus_message* m, Layout* layout) {
    int r = sd_bus_message_read(m, "u", &layout->revision);
    if (r >= 0)
        r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r >= 0)
        r = sd_bus_message_read(m, "i", &layout->root.id);
    if (r >= 0)
        r = ReadProperties(m, &layout->root.properties);
    if (r >= 0)
        r = sd_bus_message_enter_container(m, 'a', "v");
    while (r >= 0 && (r = sd_bus_message_enter_container(m, 'v', "(ia{sv}av)")) > 0) {
        MenuNode node;
        r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
        if (r >= 0)
            r = sd_bus_message_read(m, "i", &node.id);
        if (r >= 0)
            r = ReadProperties(m, &node.properties);
        if (r >= 0)
            r = sd_bus_message_skip(m, "av");
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
        if (r >= 0)
            r = sd_bus_message_exit_container(m);
        layout->items.push_back(node);
    }
    return r >= 0;
}

class TrayIconTest : public ::testing::Test {
protected:
    // Every test gets a daemon of its own; if it fails to start, the test stops before anything
    // touches the bus.
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(bus_.Start(&why)) << why;
    }
    void TearDown() override {
        // The icon goes first, while the host and the daemon it talks to still run. bus_.Stop
        // comes last and restores the earlier bus address.
        icon_.reset();
        host_.Stop();
        bus_.Stop();
    }

    void StartHost(TrayHostOptions options = {}) {
        std::string why;
        ASSERT_TRUE(host_.Start("", options, &why)) << why;
    }

    // Four pixels with four different alpha values, zero among them, so a wrong byte order shows
    // in the pixmap bytes.
    static plat::TrayIconImage Image() {
        plat::TrayIconImage image;
        image.width = 2;
        image.height = 2;
        image.argb = {0xFF102030, 0x80405060, 0x00000000, 0x12345678};
        return image;
    }

    void ShowIcon(const std::wstring& title = L"Game Launcher") {
        std::string why;
        icon_ = plat::TrayIcon::Show("game-launcher", title, Image(), recorder_.Callbacks(), &why);
        ASSERT_NE(icon_, nullptr) << why;
        ASSERT_FALSE(host_.Registered().empty());
        // The host's latest registration is this icon's item name.
        itemName_ = host_.Registered().back();
    }

    // The notification's id as the service gave it, once Notify number n arrived.
    uint32_t WaitForNotify(size_t n) {
        // n counts from 1 over every Notify since the host started; 0 comes back, after a failed
        // expectation, if fewer have arrived.
        EXPECT_TRUE(host_.WaitForNotifies(n, 3000ms));
        auto notifies = host_.Notifies();
        return notifies.size() >= n ? notifies[n - 1].id : 0;
    }

    // A balloon's Notify as ShowBalloon(100 x 'T', 300 x 'b', 4000) must send it.
    static void NotifyCheck(const trayhost::NotifyCall& call) {
        // The summary is cut from 100 to 63 characters and the body from 300 to 255. The one
        // action is default with an empty label, and the app name is the icon's title.
        EXPECT_EQ(call.appName, "Game Launcher");
        EXPECT_EQ(call.summary, std::string(63, 'T'));
        EXPECT_EQ(call.body, std::string(255, 'b'));
        EXPECT_EQ(call.actions, (std::vector<std::string>{"default", ""}));
        EXPECT_EQ(call.expireTimeout, 4000);
    }

    trayhost::PrivateSessionBus bus_;
    trayhost::TrayHost host_;
    Recorder recorder_;
    std::unique_ptr<plat::TrayIcon> icon_;
    std::string itemName_;
};

TEST_F(TrayIconTest, ShowRegistersTheItemWhosePropertiesSayWhatWasGiven) {
    StartHost();
    // Long enough to be cut.
    ShowIcon(L"Game Launcher " + std::wstring(186, L'x'));
    // The name must start with the item interface, a dash, the process id and another dash.
    EXPECT_EQ(itemName_.rfind("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-", 0),
              0u)
        << itemName_;
    Client client;
    EXPECT_TRUE(client.NameHasOwner(itemName_));
    // A 200-character title comes back as its first 127 characters: the 14-character prefix and
    // 113 x.
    const std::string title = "Game Launcher " + std::string(113, 'x');
    EXPECT_EQ(client.StringProperty(itemName_, "Title"), title);
    EXPECT_EQ(client.StringProperty(itemName_, "Id"), "game-launcher");
    EXPECT_EQ(client.StringProperty(itemName_, "Category"), "ApplicationStatus");
    EXPECT_EQ(client.StringProperty(itemName_, "Status"), "Active");

    MessagePtr menu = client.Property(itemName_, kItemPath, kItemInterface, "Menu", "o");
    const char* menuPath = nullptr;
    ASSERT_TRUE(menu && sd_bus_message_read(menu.get(), "o", &menuPath) > 0);
    EXPECT_STREQ(menuPath, kMenuPath);

    // ARGB32, network byte order, row by row.
    MessagePtr pixmap =
        client.Property(itemName_, kItemPath, kItemInterface, "IconPixmap", "a(iiay)");
    ASSERT_TRUE(pixmap);
    int32_t width = 0, height = 0;
    const void* bytes = nullptr;
    size_t size = 0;
    // The list holds (width, height, bytes) structures; only the first is read.
    ASSERT_GT(sd_bus_message_enter_container(pixmap.get(), 'a', "(iiay)"), 0);
    ASSERT_GT(sd_bus_message_enter_container(pixmap.get(), 'r', "iiay"), 0);
    ASSERT_GT(sd_bus_message_read(pixmap.get(), "ii", &width, &height), 0);
    ASSERT_GE(sd_bus_message_read_array(pixmap.get(), 'y', &bytes, &size), 0);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    const std::vector<uint8_t> expected = {0xFF, 0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60,
                                           0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(bytes),
                                   static_cast<const uint8_t*>(bytes) + size),
              expected);

    // The watcher's list names the item too.
    MessagePtr items =
        client.Property("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                        "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems", "as");
    // read_strv returns a NULL-terminated array of copies that the caller frees one by one, hence
    // the loop below.
    char** names = nullptr;
    ASSERT_TRUE(items && sd_bus_message_read_strv(items.get(), &names) >= 0);
    ASSERT_TRUE(names && names[0]);
    // The item must be the first name the watcher lists.
    EXPECT_EQ(names[0], itemName_);
    for (char** name = names; *name; ++name)
        free(*name);
    free(names);
}

TEST_F(TrayIconTest, SetTooltipAnnouncesTheNewTooltipCutToWholeCharacters) {
    StartHost();
    ShowIcon();
    Client client;
    // Listening starts before the first SetTooltip, so no announcement is missed.
    client.Listen(kItemPath, kItemInterface, "NewToolTip");
    const std::wstring a126(126, L'a');
    struct Case {
        const char* what;
        std::wstring text;
        std::string expected;
    };
    // Texts are cut to 127 characters and sent as UTF-8, so 200 x become 127. When the 127th
    // character lies beyond the basic plane it is kept whole, whether it comes as a surrogate pair
    // of two wchar_t or as one value, and both inputs give the same four bytes after 126 a.
    const Case cases[] = {
        {"short text unchanged", L"Ready \u2013 3 games", "Ready \xE2\x80\x93 3 games"},
        {"long text cut", std::wstring(200, L'x'), std::string(127, 'x')},
        {"surrogate pair at the cut kept whole", a126 + L"\xD83D\xDE00" + L"bbb",
         std::string(126, 'a') + "\xF0\x9F\x98\x80"},
        {"character beyond the basic plane at the cut", a126 + L"\U0001F600" + L"zz",
         std::string(126, 'a') + "\xF0\x9F\x98\x80"},
    };
    int announced = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Title and text get the same string, and both fields must come back cut the same way.
        icon_->SetTooltip(c.text, c.text);
        // announced grows by one per case, because WaitForSignal counts every signal since Listen.
        ASSERT_TRUE(client.WaitForSignal("NewToolTip", ++announced, 3000ms));
        MessagePtr tip =
            client.Property(itemName_, kItemPath, kItemInterface, "ToolTip", "(sa(iiay)ss)");
        ASSERT_TRUE(tip);
        const char *icon = nullptr, *title = nullptr, *text = nullptr;
        // The structure is icon name, pixmaps, title and text; the pixmaps are skipped.
        ASSERT_GT(sd_bus_message_enter_container(tip.get(), 'r', "sa(iiay)ss"), 0);
        ASSERT_GT(sd_bus_message_read(tip.get(), "s", &icon), 0);
        ASSERT_GE(sd_bus_message_skip(tip.get(), "a(iiay)"), 0);
        ASSERT_GT(sd_bus_message_read(tip.get(), "ss", &title, &text), 0);
        EXPECT_EQ(title, c.expected);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(TrayIconTest, ActivationAndTheMenuReachTheCallbacks) {
    StartHost();
    ShowIcon();
    Client client;
    client.Listen(kMenuPath, kMenuInterface, "LayoutUpdated");

    // Activate takes x and y. The callback runs on the icon's thread, hence the wait.
    ASSERT_TRUE(
        client.Call(itemName_, kItemPath, kItemInterface, "Activate",
                    [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, 0); }));
    EXPECT_TRUE(recorder_.WaitUntil([&] { return recorder_.activated == 1; }, 3000ms));

    // GetLayout from the root (id 0), at every depth (-1), with an empty list of property names.
    auto getLayout = [&](Layout* layout) {
        MessagePtr reply = client.Call(
            itemName_, kMenuPath, kMenuInterface, "GetLayout",
            [](sd_bus_message* m) { return sd_bus_message_append(m, "iias", 0, -1, 0); });
        return reply && ReadLayout(reply.get(), layout);
    };
    // Each entry is id, label and separator flag. The separator is given id 0, and the icon must
    // give it a non-zero id of its own.
    icon_->SetMenu({{10, L"Open the library", false}, {0, L"", true}, {20, L"Quit_now", false}});
    // The menu reaches the bus asynchronously, and LayoutUpdated shows that it has arrived.
    ASSERT_TRUE(client.WaitForSignal("LayoutUpdated", 1, 3000ms));
    Layout first;
    ASSERT_TRUE(getLayout(&first));
    EXPECT_EQ(first.root.id, 0);
    ASSERT_EQ(first.items.size(), 3u);
    EXPECT_EQ(first.items[0].id, 10);
    EXPECT_EQ(first.items[0].properties["label"], "Open the library");
    EXPECT_EQ(first.items[1].properties["type"], "separator");
    EXPECT_NE(first.items[1].id, 0);
    EXPECT_EQ(first.items[2].id, 20);
    // A single underscore would mark an access key.
    EXPECT_EQ(first.items[2].properties["label"], "Quit__now");

    // Event arguments: item id, event name, a variant holding an empty string, and timestamp 0.
    auto click = [&](int32_t id, std::string* error) {
        return client.Call(
            itemName_, kMenuPath, kMenuInterface, "Event",
            [&](sd_bus_message* m) {
                return sd_bus_message_append(m, "isvu", id, "clicked", "s", "", 0u);
            },
            error);
    };
    std::string error;
    ASSERT_TRUE(click(20, &error)) << error;
    EXPECT_TRUE(recorder_.WaitUntil([&] { return !recorder_.commands.empty(); }, 3000ms));

    icon_->SetMenu({{30, L"Settings", false}});
    ASSERT_TRUE(client.WaitForSignal("LayoutUpdated", 2, 3000ms));
    Layout second;
    ASSERT_TRUE(getLayout(&second));
    // Replacing the menu must raise the revision that GetLayout reports.
    EXPECT_GT(second.revision, first.revision);
    ASSERT_EQ(second.items.size(), 1u);
    EXPECT_EQ(second.items[0].id, 30);
    EXPECT_EQ(second.items[0].properties["label"], "Settings");
    // An item of the old menu is gone.
    EXPECT_FALSE(click(10, &error));
    ASSERT_TRUE(click(30, &error)) << error;
    EXPECT_TRUE(recorder_.WaitUntil([&] { return recorder_.commands.size() == 2; }, 3000ms));
    // Reading commands under the lock keeps the read ordered with the icon thread's writes.
    std::lock_guard lock(recorder_.mutex);
    EXPECT_EQ(recorder_.commands, (std::vector<uint32_t>{20, 30}));
}

TEST_F(TrayIconTest, CallsThatDoNotFitGetAnErrorAndTheIconGoesOn) {
    StartHost();
    ShowIcon();
    Client client;
    client.Listen(kMenuPath, kMenuInterface, "LayoutUpdated");
    // The menu holds only item 10, so the cases naming 999 name a missing item.
    icon_->SetMenu({{10, L"Open", false}});
    ASSERT_TRUE(client.WaitForSignal("LayoutUpdated", 1, 3000ms));
    struct Case {
        const char* what;
        const char* path;
        const char* interface;
        const char* member;
        std::function<int(sd_bus_message*)> append;
    };
    // Each call breaks the expected arguments or names a missing item or method. Activate wants
    // two ints, Event wants id, name, variant and timestamp, and each EventGroup entry needs those
    // same four fields but gets only two.
    const Case cases[] = {
        {"Activate with a string", kItemPath, kItemInterface, "Activate",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "s", "x"); }},
        {"Event without its arguments", kMenuPath, kMenuInterface, "Event",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "i", 10); }},
        {"Event for an item the menu lacks", kMenuPath, kMenuInterface, "Event",
         [](sd_bus_message* m) {
             return sd_bus_message_append(m, "isvu", 999, "clicked", "i", 1, 0u);
         }},
        {"GetLayout below an item the menu lacks", kMenuPath, kMenuInterface, "GetLayout",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "iias", 999, -1, 0); }},
        {"EventGroup with a truncated entry", kMenuPath, kMenuInterface, "EventGroup",
         [](sd_bus_message* m) { return sd_bus_message_append(m, "a(is)", 1, 10, "clicked"); }},
        {"a method the item does not have", kItemPath, kItemInterface, "Explode", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        // A null reply with a non-empty error name means the call was turned down.
        EXPECT_FALSE(client.Call(itemName_, c.path, c.interface, c.member, c.append, &error));
        EXPECT_FALSE(error.empty());
    }
    {
        // None of the rejected Event calls may reach menuCommand.
        std::lock_guard lock(recorder_.mutex);
        EXPECT_TRUE(recorder_.commands.empty());
    }
    // The icon still serves a valid Activate afterwards.
    EXPECT_TRUE(
        client.Call(itemName_, kItemPath, kItemInterface, "Activate",
                    [](sd_bus_message* m) { return sd_bus_message_append(m, "ii", 0, 0); }));
    EXPECT_TRUE(recorder_.WaitUntil([&] { return recorder_.activated == 1; }, 3000ms));
}

// A caller that names one item a million times gets it once: the reply grows with the menu, not
// with what the caller sends.
TEST_F(TrayIconTest, GroupCallsAnswerEachItemOnce) {
    StartHost();
    ShowIcon();
    Client client;
    client.Listen(kMenuPath, kMenuInterface, "LayoutUpdated");
    // The menu reaches the bus thread on its own time: ask only once it is in effect.
    icon_->SetMenu({{10, L"Open", false}, {11, L"Exit", false}});
    ASSERT_TRUE(client.WaitForSignal("LayoutUpdated", 1, 3000ms));
    // 4,000,000 bytes of ids, all naming item 10.
    const std::vector<int32_t> ids(1'000'000, 10);
    MessagePtr reply = client.Call(
        itemName_, kMenuPath, kMenuInterface, "GetGroupProperties", [&](sd_bus_message* m) {
            // append_array takes a byte count, not an element count; an empty list of property
            // names follows.
            int r = sd_bus_message_append_array(m, 'i', ids.data(), ids.size() * sizeof(int32_t));
            return r < 0 ? r : sd_bus_message_append(m, "as", 0);
        });
    ASSERT_TRUE(reply);
    int entries = 0;
    // Counts the (id, properties) structures by skipping each one; skip returns 0 once the array
    // is used up.
    int r = sd_bus_message_enter_container(reply.get(), 'a', "(ia{sv})");
    while (r >= 0 && sd_bus_message_skip(reply.get(), "(ia{sv})") > 0)
        ++entries;
    EXPECT_GE(r, 0);
    // Item 10 appears once, however often it was asked for.
    EXPECT_EQ(entries, 1);
}

TEST_F(TrayIconTest, WithoutAWatcherOrABusShowGivesNoIconAndSaysWhy) {
    // Order matters: the last three settings share one branch through the >= comparison below.
    enum class Setting { NoWatcher, RefusingWatcher, NoBus, SilentSocket, PlainFile, Fifo };
    struct Case {
        const char* what;
        Setting setting;
        const char* reason;  // a word of the reason
    };
    // The two cases that need the real bus come first, before any case changes
    // DBUS_SESSION_BUS_ADDRESS. The variable stays changed until bus_.Stop in TearDown.
    const Case cases[] = {
        {"no watcher on the bus", Setting::NoWatcher, "no status notifier watcher"},
        {"a watcher that refuses the icon", Setting::RefusingWatcher, "refused"},
        {"no bus at all", Setting::NoBus, "no session bus"},
        {"a socket that takes the connection and never speaks", Setting::SilentSocket,
         "no session bus"},
        {"a plain file at the bus address", Setting::PlainFile, "no session bus"},
        {"a fifo at the bus address", Setting::Fifo, "no session bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only this case starts a host; NoWatcher needs none to be running.
        if (c.setting == Setting::RefusingWatcher) {
            TrayHostOptions options;
            options.refuseItems = true;
            StartHost(options);
        }
        const std::string odd = bus_.folder() + "/odd";
        // Clears what the previous case left at the path; if nothing is there, the failure is
        // ignored.
        unlink(odd.c_str());
        int silent = -1;
        if (c.setting == Setting::SilentSocket) {
            // Listens, so that connecting succeeds, but never accepts nor answers.
            silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // snprintf keeps the path inside sun_path and terminated.
            std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", odd.c_str());
            ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            // With a backlog, the kernel completes connections without accept, so the client
            // connects and then waits for an answer that never comes.
            ASSERT_EQ(listen(silent, 8), 0);
        } else if (c.setting == Setting::PlainFile) {
            std::FILE* file = std::fopen(odd.c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        } else if (c.setting == Setting::Fifo) {
            ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0);
        }
        // NoBus points at a path where nothing exists; the last three settings point at the odd
        // path made above.
        if (c.setting == Setting::NoBus)
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus_.folder() + "/none").c_str(), 1);
        else if (c.setting >= Setting::SilentSocket)
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + odd).c_str(), 1);
        std::string why;
        const auto start = Clock::now();
        auto icon = plat::TrayIcon::Show("game-launcher", L"Game Launcher", Image(),
                                         recorder_.Callbacks(), &why);
        // Show must give up within 3 s, even when the socket never answers.
        EXPECT_LT(Clock::now() - start, 3s);
        EXPECT_EQ(icon, nullptr);
        // The reason only has to contain the case's phrase.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        if (silent >= 0)
            close(silent);
        // Stops the host, if one runs, so the next case begins without a watcher.
        host_.Stop();
    }
}

TEST_F(TrayIconTest, ABalloonEndsOnceWithWhatTheServiceReports) {
    StartHost();
    ShowIcon();
    struct Case {
        const char* what;
        std::function<void(uint32_t id)> answer;
        bool clicked;
    };
    // Only the default action counts as a click; a close or any other action ends the balloon
    // unclicked.
    const Case cases[] = {
        {"clicked", [&](uint32_t id) { host_.EmitAction(id, "default"); }, true},
        {"closed", [&](uint32_t id) { host_.EmitClosed(id, 1); }, false},
        {"another action", [&](uint32_t id) { host_.EmitAction(id, "other"); }, false},
    };
    size_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Over-long texts, so NotifyCheck can check the cuts as well.
        ASSERT_TRUE(icon_->ShowBalloon(std::wstring(100, L'T'), std::wstring(300, L'b'), 4000));
        // n counts the balloons shown so far. Once this case's answer arrives, it equals the
        // number of ends expected.
        const uint32_t id = WaitForNotify(++n);
        NotifyCheck(host_.Notifies().back());
        // Another notification's end is not ours, nor is our id's end told by another peer.
        host_.EmitClosed(id + 1000, 1);
        host_.EmitAction(id + 1000, "default");
        Client().EmitNotificationSignals(id);
        // Gives the decoy signals time to arrive before the check that none of them ended the
        // balloon.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(recorder_.Balloons().size(), n - 1);
        c.answer(id);
        // The count must reach exactly n, one end per case.
        ASSERT_TRUE(recorder_.WaitUntil([&] { return recorder_.balloons.size() == n; }, 3000ms));
        EXPECT_EQ(recorder_.Balloons().back(), c.clicked);
        // The close a click brings is not a second end.
        host_.EmitClosed(id, 2);
    }
    // No end may arrive late after the last case's extra close.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder_.Balloons().size(), n);
}

TEST_F(TrayIconTest, WithoutANotificationServiceNoBalloonIsShown) {
    TrayHostOptions options;
    options.notifications = false;
    StartHost(options);
    ShowIcon();
    const auto start = Clock::now();
    // With no notification service, ShowBalloon returns false within 3 s.
    EXPECT_FALSE(icon_->ShowBalloon(L"Update", L"A new version is ready", 200));
    EXPECT_LT(Clock::now() - start, 3s);
    // A balloon that was never shown reports no end.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(recorder_.Balloons().empty());
}

// A service that never reports the balloon's end, or never answers at all, must not leave the
// launcher waiting: the balloon ends unclicked after its time and a grace, or when the call times
// out, and is taken off the screen where it has an id.
TEST_F(TrayIconTest, ABalloonTheServiceNeverEndsEndsUnclickedAfterItsTime) {
    StartHost();
    ShowIcon();
    const auto start = Clock::now();
    // A 200 ms timeout, yet the end is expected no sooner than 5 s and before 6.5 s after the
    // show.
    ASSERT_TRUE(icon_->ShowBalloon(L"Update", L"A new version is ready", 200));
    const uint32_t id = WaitForNotify(1);
    ASSERT_TRUE(recorder_.WaitUntil([&] { return !recorder_.balloons.empty(); }, 7000ms));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 5000ms);
    EXPECT_LT(elapsed, 6500ms);
    EXPECT_EQ(recorder_.Balloons(), std::vector<bool>{false});
    // The service's late close (which the close request brings) is not a second end.
    EXPECT_TRUE(host_.WaitForCloseRequests(1, 2000ms));
    // The close request names the id the service returned.
    EXPECT_EQ(host_.CloseRequests(), std::vector<uint32_t>{id});
    // Time for the service's answering NotificationClosed to arrive and be ignored.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder_.Balloons().size(), 1u);
}

TEST_F(TrayIconTest, ABalloonWhoseServiceNeverAnswersEndsUnclicked) {
    TrayHostOptions options;
    options.answer = BalloonAnswer::NoReply;
    StartHost(options);
    ShowIcon();
    const auto start = Clock::now();
    // A 60 s timeout, yet the end must come within 4 s, so the missing reply ends it, not the
    // timeout.
    ASSERT_TRUE(icon_->ShowBalloon(L"Update", L"A new version is ready", 60000));
    ASSERT_TRUE(recorder_.WaitUntil([&] { return !recorder_.balloons.empty(); }, 5000ms));
    EXPECT_LT(Clock::now() - start, 4s);
    EXPECT_EQ(recorder_.Balloons(), std::vector<bool>{false});
}

TEST_F(TrayIconTest, AHiddenBalloonIsClosedAndReportsNothing) {
    StartHost();
    ShowIcon();
    ASSERT_TRUE(icon_->ShowBalloon(L"Update", L"A new version is ready", 4000));
    const uint32_t id = WaitForNotify(1);
    // Hiding asks the service to close the balloon and reports no end, unlike a close that comes
    // from the service.
    icon_->HideBalloon();
    // The service answers the close request with NotificationClosed, which must not count.
    EXPECT_TRUE(host_.WaitForCloseRequests(1, 3000ms));
    EXPECT_EQ(host_.CloseRequests(), std::vector<uint32_t>{id});
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(recorder_.Balloons().empty());

    // The next balloon is a new one and ends as reported.
    ASSERT_TRUE(icon_->ShowBalloon(L"Update", L"Installed", 4000));
    const uint32_t next = WaitForNotify(2);
    // replacesId 0 asks for a new notification instead of updating the hidden one.
    EXPECT_EQ(host_.Notifies().back().replacesId, 0u);
    host_.EmitAction(next, "default");
    ASSERT_TRUE(recorder_.WaitUntil([&] { return !recorder_.balloons.empty(); }, 3000ms));
    EXPECT_EQ(recorder_.Balloons(), std::vector<bool>{true});
}

TEST_F(TrayIconTest, DestroyingTheIconTakesItsNameAndItsBalloonOffTheBus) {
    StartHost();
    ShowIcon();
    Client client;
    ASSERT_TRUE(client.NameHasOwner(itemName_));
    ASSERT_TRUE(icon_->ShowBalloon(L"Update", L"A new version is ready", 60000));
    const uint32_t id = WaitForNotify(1);
    // The icon learns the id from the answer, which is on its way.
    std::this_thread::sleep_for(200ms);
    const auto start = Clock::now();
    // Destruction must finish within 2.5 s, even with a balloon still open.
    icon_.reset();
    EXPECT_LT(Clock::now() - start, 2500ms);
    const auto deadline = Clock::now() + 2s;
    // The name goes away asynchronously, so it is polled for up to 2 s.
    while (client.NameHasOwner(itemName_) && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(client.NameHasOwner(itemName_));
    EXPECT_TRUE(host_.WaitForCloseRequests(1, 2000ms));
    // The destructor asks the service to close the open balloon.
    EXPECT_EQ(host_.CloseRequests(), std::vector<uint32_t>{id});
}

TEST_F(TrayIconTest, WhenTheBusGoesTheIconAnswersWithoutItAndEndsInTime) {
    StartHost();
    ShowIcon();
    ASSERT_TRUE(icon_->ShowBalloon(L"Update", L"A new version is ready", 60000));
    WaitForNotify(1);
    // Stopping both takes the connection away from under the open balloon.
    host_.Stop();
    bus_.Stop();
    // The open balloon ends with its bus, unclicked.
    ASSERT_TRUE(recorder_.WaitUntil([&] { return !recorder_.balloons.empty(); }, 3000ms));
    EXPECT_EQ(recorder_.Balloons(), std::vector<bool>{false});
    // The icon's thread waits for requests, not in a loop over the dead connection.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(500ms);
    getrusage(RUSAGE_SELF, &after);
    // User plus system time, in milliseconds.
    const auto cpuMs = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
    };
    // The bound covers the whole process, so the test's own threads count toward it too.
    EXPECT_LT(cpuMs(after) - cpuMs(before), 250);
    // Without a bus these updates must return, not block; only ShowBalloon reports failure.
    icon_->SetTooltip(L"Game Launcher", L"offline");
    icon_->SetMenu({{10, L"Open", false}});
    EXPECT_FALSE(icon_->ShowBalloon(L"Update", L"again", 200));
    const auto start = Clock::now();
    icon_.reset();
    EXPECT_LT(Clock::now() - start, 2500ms);
    // The failed ShowBalloon and the destruction add no end.
    EXPECT_EQ(recorder_.Balloons().size(), 1u);
}

}  // namespace
