// Launcher entry: hands the command line to the launcher's entry sequence, with start-up
// failures also shown in a message box on the desktop.
#include "launcher/core/entry.h"
#include "plain_controls/dialogs/desktop_message_box.h"
#include "platform/process/freed_memory.h"
#include "platform/process/standard_streams.h"
#include "platform/text/text.h"
#include "window_system/desktop_session.h"
#include "window_system/desktop_windows.h"

namespace {

// Above the pieces of a megabyte that files are read, checked and downloaded in, which come and
// go by the thousand and are best reused from the heap.
constexpr size_t kLargeBlockBytes = 128 * 1024;

}  // namespace

int main(int argc, char** argv) {
    // The update's large tables and texts come and go one after another: each freed one should
    // not stay counted under the next.
    plat::GiveLargeBlocksTheirOwnPages(kLargeBlockBytes);
    plat::PrepareStandardStreams();
    // A game written for another launcher is seen coming up by its window on the display.
    plat::UseX11DesktopWindowFinder();
    // The wizard shows on the desktop when there is one.
    plat::UseX11DesktopSession();
    EntryHooks hooks = DefaultEntryHooks();
    hooks.showDesktopBox = [](const std::string& text, const std::string& caption) {
        // Without a display the line on standard error is all there is.
        (void)plat::ShowDesktopMessageBox({plat::FromUtf8(caption), plat::FromUtf8(text),
                                           plat::MessageBoxIcon::kError,
                                           plat::MessageBoxButtons::kOk});
    };
    return LauncherMain(argc, argv, hooks);
}
