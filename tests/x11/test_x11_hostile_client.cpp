// The X11 display among hostile neighbours on the same X server: clipboard owners that never
// answer or answer wrongly, forged events, a window destroyed by someone else, and the server
// itself going away. The program must neither crash, nor hang, nor end on Xlib's say-so.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gfx/painter.h"
#include "tests/support/xvfb_test.h"
#include "tests/x11/raw_x_client.h"
#include "window_system/message.h"
#include "window_system/window_tree.h"
#include "window_system/x11/x11_display.h"

namespace {

using testenv::RawXClient;

// Each test gets a display on the private server and one shown top-level window that fills itself
// blue, and keeps the window's X id in xid_ so that other clients can aim at it.
class X11HostileClient : public testenv::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        // When the base set-up skipped the test or failed fatally, nothing else is built and
        // TearDown finds display_ empty.
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string error;
        display_ = plat::CX11Display::Open(&error, server_->Name().c_str());
        ASSERT_TRUE(display_) << error;
        plat::WindowOptions options;
        options.className = L"HostilePage";
        options.topLevel = false;
        top_ =
            display_->CreateTopLevel(options,
                                     [](plat::WindowHandle w, uint32_t m, uintptr_t wp,
                                        intptr_t lp) { return plat::DefWindowProc(w, m, wp, lp); },
                                     {10, 10, 110, 60});
        ASSERT_NE(top_, plat::kNoWindow);
        plat::SetWindowPaintHandler(top_, [](gfx::CPainter& p) {
            p.Fill({0, 0, 100, 50}, gfx::Color{0, 0, 255, 255});
        });
        plat::ShowWindow(top_, true);
        xid_ = display_->NativeWindow(top_);
    }
    void TearDown() override {
        // Some tests destroy the window themselves or have it destroyed from outside, so it is
        // destroyed here only while the handle still names a window; the display goes last.
        if (display_ && plat::IsWindow(top_))
            plat::DestroyWindow(top_);
        display_.reset();
    }

    // Pumps until `done` holds or 5 s passed.
    bool PumpUntil(const std::function<bool()>& done) {
        // `done` is checked before each pump, so a condition that already holds costs no Pump at
        // all.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // A false Pump means the display's loop has ended, so nothing more will arrive and one
            // last look at `done` decides.
            if (!display_->Pump(20))
                return done();
        }
        return true;
    }

    // Null after the server-gone test resets it, which TearDown checks before touching the window.
    std::unique_ptr<plat::CX11Display> display_;
    plat::WindowHandle top_ = plat::kNoWindow;
    Window xid_ = 0;
};

// How a clipboard owner answers a request for the clipboard's text.
enum class Answer {
    kText,          // UTF8_STRING, as asked
    kSilence,       // never answers
    kRefusal,       // answers that there is nothing
    kIncremental,   // INCR: the text would come in pieces
    kAtoms,         // a list of atoms instead of text
    kWideFormat,    // text typed as UTF8_STRING but in 16-bit units
    kOversized,     // more text than a paste may hold
    kLatin1,        // STRING, which is Latin-1
    kVanishes,      // destroys its window instead of answering
    kEmptyPromise,  // says the text is in the property but never wrote it
};

// Replies to one SelectionRequest on the owner's connection: it writes the requestor's property
// the way `answer` says, then sends a SelectionNotify that echoes the request, so the requestor
// reads whatever was written; kSilence and kVanishes return before any notify goes out.
void AnswerRequest(RawXClient& owner, const XSelectionRequestEvent& request, Answer answer) {
    Display* d = owner.Get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property;
    // With format 32 Xlib takes the data as an array of long, and with 16 as short, which is why
    // the cases hand over long, Atom and short arrays; `count` is in items, not bytes.
    const auto put = [&](Atom type, int format, const void* data, int count) {
        XChangeProperty(d, request.requestor, request.property, type, format, PropModeReplace,
                        static_cast<const unsigned char*>(data), count);
    };
    switch (answer) {
        case Answer::kText:
            // Seven bytes of UTF-8, the one case whose paste must come through as the expected
            // wide text.
            put(owner.Intern("UTF8_STRING"), 8, "Demo \xc3\xa9", 7);
            break;
        case Answer::kSilence:
            return;
        case Answer::kRefusal:
            // A None property in the notify is the X way of saying the conversion failed.
            reply.property = None;
            break;
        case Answer::kIncremental: {
            // 1 << 22 announces 4194304 bytes to come in pieces, and no piece ever follows.
            const long size = 1 << 22;
            put(owner.Intern("INCR"), 32, &size, 1);
            break;
        }
        case Answer::kAtoms: {
            const Atom atoms[] = {XA_STRING, XA_ATOM};
            put(XA_ATOM, 32, atoms, 2);
            break;
        }
        case Answer::kWideFormat: {
            const short units[] = {'D', 'e'};
            put(owner.Intern("UTF8_STRING"), 16, units, 2);
            break;
        }
        case Answer::kOversized: {
            // size_t(3) << 20 is 3145728 bytes of 'a'.
            const std::string text(size_t(3) << 20, 'a');
            put(owner.Intern("UTF8_STRING"), 8, text.data(), int(text.size()));
            break;
        }
        case Answer::kLatin1:
            // Three bytes, one character each, which STRING's convention reads as Latin-1.
            put(XA_STRING, 8, "\xe9t\xe9", 3);
            break;
        case Answer::kVanishes:
            // Destroying the owner window also ends its ownership of the clipboard on the server,
            // and no notify is ever sent.
            XDestroyWindow(d, owner.Own());
            XFlush(d);
            return;
        case Answer::kEmptyPromise:
            // The notify below still names this property, which now does not exist.
            XDeleteProperty(d, request.requestor, request.property);
            break;
    }
    // With an empty event mask the server delivers the notify to the client that created the
    // requestor window.
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(d);
}

TEST_F(X11HostileClient, APasteTakesOnlyPlainTextWithinLimitsFromWhateverOwnsTheClipboard) {
    struct Case {
        Answer answer;
        std::wstring pasted;
    };
    // Only kText and kLatin1 paste anything; every other answer, a text too large included, must
    // paste an empty string and let ClipboardText return.
    const std::vector<Case> cases{
        {Answer::kText, L"Demo \u00e9"}, {Answer::kSilence, L""},
        {Answer::kRefusal, L""},         {Answer::kIncremental, L""},
        {Answer::kAtoms, L""},           {Answer::kWideFormat, L""},
        {Answer::kOversized, L""},       {Answer::kLatin1, L"\u00e9t\u00e9"},
        {Answer::kVanishes, L""},        {Answer::kEmptyPromise, L""},
    };
    for (const Case& c : cases) {
        // The trace prints the enumerator's index, so a failure names its case.
        SCOPED_TRACE(int(c.answer));
        // Each case takes the clipboard with a fresh client, so a destroyed window from kVanishes
        // does not carry over into the next case.
        RawXClient owner(server_->Name());
        ASSERT_TRUE(owner.Connected());
        XSetSelectionOwner(owner.Get(), owner.Intern("CLIPBOARD"), owner.Own(), CurrentTime);
        // XSync makes the server record the new owner before the paste asks for it.
        XSync(owner.Get(), False);
        std::atomic<bool> pasted{false};
        // The owner answers on its own thread while this thread blocks in ClipboardText; the
        // serving loop stops once `pasted` is set.
        std::thread serving([&] {
            owner.Serve(
                [&](XEvent& event) {
                    if (event.type == SelectionRequest)
                        AnswerRequest(owner, event.xselectionrequest, c.answer);
                },
                [&] { return pasted.load(); });
        });
        const std::wstring text = display_->ClipboardText();
        // Set only after ClipboardText has returned, so the owner keeps answering for the whole
        // paste.
        pasted = true;
        serving.join();
        EXPECT_EQ(text, c.pasted);
    }
}

// Sends `event` to our window as another client could.
void Forge(RawXClient& client, Window target, XEvent event) {
    // Every forged event names our window, whatever the case put there.
    event.xany.window = target;
    XSendEvent(client.Get(), target, False, NoEventMask, &event);
    XFlush(client.Get());
}

TEST_F(X11HostileClient, ForgedEventsAndRequestsForWindowsThatDoNotExistLeaveTheProgramRunning) {
    // The clipboard holds a character beyond Latin-1, so the STRING answer at the end shows how it
    // is replaced.
    display_->SetClipboardText(L"\u00e9dition \u4e2d");
    RawXClient hostile(server_->Name());
    ASSERT_TRUE(hostile.Connected());
    const Window nowhere = 0x7ffffff0;  // no window has this id
    const Atom clipboard = hostile.Intern("CLIPBOARD");
    std::vector<XEvent> forged;
    {
        // Requests that our window, as owner, answer into a window that does not exist; writing
        // the property there would draw a BadWindow error from the server.
        XEvent e{};
        e.xselectionrequest.type = SelectionRequest;
        e.xselectionrequest.owner = xid_;
        e.xselectionrequest.requestor = nowhere;
        e.xselectionrequest.selection = clipboard;
        e.xselectionrequest.target = hostile.Intern("UTF8_STRING");
        e.xselectionrequest.property = hostile.Intern("GRAB");
        forged.push_back(e);
        e.xselectionrequest.target = hostile.Intern("TARGETS");
        forged.push_back(e);
    }
    {
        // WM_PROTOCOLS carrying a value that names no atom, then the same message with format 8
        // and no type.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.message_type = hostile.Intern("WM_PROTOCOLS");
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(nowhere);
        forged.push_back(e);
        e.xclient.format = 8;
        e.xclient.message_type = 0;
        forged.push_back(e);
    }
    {
        XEvent e{};
        // Position and size at the ends of the 16-bit ranges the protocol carries them in.
        e.xexpose.type = Expose;
        e.xexpose.x = -32768;
        e.xexpose.y = 32767;
        e.xexpose.width = 65535;
        e.xexpose.height = 65535;
        forged.push_back(e);
    }
    {
        XEvent e{};
        e.xkey.type = KeyPress;
        // 255 is the highest keycode X has, and every modifier bit is set.
        e.xkey.keycode = 255;
        e.xkey.state = ~0u;
        forged.push_back(e);
    }
    {
        // Our window is still there: the notice is a lie.
        XEvent e{};
        e.xdestroywindow.type = DestroyNotify;
        e.xdestroywindow.event = xid_;
        e.xdestroywindow.window = xid_;
        forged.push_back(e);
    }
    // All go out on the same connection as the genuine request below, so the server delivers them
    // to our window before it.
    for (const XEvent& e : forged)
        Forge(hostile, xid_, e);

    // A genuine request after the forged ones is answered, so those were survived; STRING is
    // Latin-1 by the X conventions.
    XConvertSelection(hostile.Get(), clipboard, XA_STRING, hostile.Intern("GOT"), hostile.Own(),
                      CurrentTime);
    XFlush(hostile.Get());
    std::atomic<bool> answered{false};
    std::string received;
    // The answer arrives on hostile's connection, so it is read on a thread while this thread
    // pumps our display, which has to run to answer at all.
    std::thread asking([&] {
        hostile.Serve(
            [&](XEvent& event) {
                if (event.type != SelectionNotify || event.xselection.property == None) {
                    return;
                }
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                // Reads up to 1024 32-bit units, deletes the property (True) and keeps only 8-bit
                // STRING data; anything else leaves `received` empty and fails the check below.
                if (XGetWindowProperty(hostile.Get(), hostile.Own(), event.xselection.property, 0,
                                       1024, True, AnyPropertyType, &type, &format, &count, &after,
                                       &data) == Success &&
                    data && type == XA_STRING && format == 8)
                    received.assign(reinterpret_cast<char*>(data), count);
                if (data)
                    XFree(data);
                // Set even when the type is wrong, so the wait ends and the comparison reports the
                // mismatch.
                answered = true;
            },
            [&] { return answered.load(); });
    });
    const bool done = PumpUntil([&] { return answered.load(); });
    // Set here too in case PumpUntil timed out, so the serving thread stops and join cannot hang.
    answered = true;
    asking.join();
    ASSERT_TRUE(done);
    // The literal is split because a hex escape takes every hex digit after it and 'd' is one; the
    // final '?' is what the character STRING cannot carry becomes.
    EXPECT_EQ(received,
              "\xe9"
              "dition ?");
    // The forged DestroyNotify cost neither the window nor its X id.
    EXPECT_TRUE(plat::IsWindow(top_));
    EXPECT_EQ(display_->NativeWindow(top_), xid_);
}

TEST_F(X11HostileClient, AWindowDestroyedByAnotherClientTakesItsPageWithIt) {
    RawXClient hostile(server_->Name());
    ASSERT_TRUE(hostile.Connected());
    // Any client may destroy any window on the X server, so the display learns of the loss only
    // through its events.
    XDestroyWindow(hostile.Get(), xid_);
    XSync(hostile.Get(), False);
    // Drawing into the lost window must not end the program either.
    plat::InvalidateRect(top_, nullptr);
    // The handle dies with its X window, NativeWindow then reports 0, and the last Pump shows the
    // loop still runs.
    EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(top_); }));
    EXPECT_EQ(display_->NativeWindow(top_), 0u);
    EXPECT_TRUE(display_->Pump(0));
}

TEST_F(X11HostileClient, TheLoopEndsWhenTheServerGoesAway) {
    // Waits until the window has painted and can be captured, so the display is fully up before
    // the server is stopped.
    ASSERT_TRUE(PumpUntil([&] { return display_->Capture(top_) != nullptr; }));
    server_.reset();
    int exitCode = 0;
    bool running = true;
    // At most 250 rounds of Pump(20); the loop must report its end, with the connection-lost exit
    // code, within them.
    for (int round = 0; round < 250 && running; ++round)
        running = display_->Pump(20, &exitCode);
    EXPECT_FALSE(running);
    EXPECT_EQ(exitCode, plat::CX11Display::kConnectionLostExitCode);
    // The clipboard does not wait on a connection that is gone, and closing is clean.
    EXPECT_EQ(display_->ClipboardText(), L"");
    // Destroying the window and the display after the loss must also pass with no server.
    plat::DestroyWindow(top_);
    display_.reset();
}

TEST_F(X11HostileClient, TheWorkAreaAnyClientCanSetIsHeldToTheScreen) {
    RawXClient hostile(server_->Name());
    ASSERT_TRUE(hostile.Connected());
    // The screen is 1024 by 768; an area that cannot be held to it falls back to the whole screen.
    const RegionRect screen{0, 0, 1024, 768};
    struct Case {
        std::vector<long> values;  // x, y, width, height
        // area is left, top, right, bottom: {0, 30, 1024, 708} gives right 1024 and bottom 30 +
        // 708 = 738.
        RegionRect area;
    };
    // The second case is cut to the screen's edges; the rest have x plus width past 32 bits,
    // negative or empty sizes, or every bit set, and each falls back to the screen.
    const std::vector<Case> cases{
        {{0, 30, 1024, 708}, {0, 30, 1024, 738}},
        {{100, 0, 5000, 5000}, {100, 0, 1024, 768}},
        {{2147483647, -2147483647 - 1L, 2147483647, 2147483647}, screen},
        {{-2147483647 - 1L, 0, -1, -1}, screen},
        {{0xFFFFFFFFL, 0xFFFFFFFFL, 0xFFFFFFFFL, 0xFFFFFFFFL}, screen},
        {{500, 500, 0, 0}, screen},
    };
    for (const Case& c : cases) {
        // Any client may write this property on the root window; with format 32 the four longs go
        // out as four 32-bit values.
        XChangeProperty(hostile.Get(), DefaultRootWindow(hostile.Get()),
                        hostile.Intern("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.values.data()), 4);
        // XSync puts the property on the server before WorkArea reads it.
        XSync(hostile.Get(), False);
        EXPECT_EQ(display_->WorkArea(), c.area) << c.values[0] << "," << c.values[1];
    }
}

// Each name fails before any connection: no colon, a display number beyond any integer, and a
// display that is not a number.
TEST(X11DisplayName, AnUnusableDisplayNameIsAClearError) {
    // Local forms only: a host name would be looked up on the network.
    for (const char* name : {"garbage", ":99999999999999999999", ":abc"}) {
        std::string error;
        EXPECT_EQ(plat::CX11Display::Open(&error, name), nullptr) << name;
        EXPECT_NE(error.find("cannot open the X display"), std::string::npos) << error;
    }
}

}  // namespace
