// Launcher entry: hands the command line to the launcher's entry sequence, with start-up
// failures also shown in a message box on the desktop.
#include "launcher/core/entry.h"
#include "platform/desktop_message_box.h"
#include "platform/desktop_windows.h"
#include "platform/standard_streams.h"
#include "platform/text.h"

int main(int argc, char** argv) {
    plat::PrepareStandardStreams();
    // A game written for another launcher is seen coming up by its window on the display.
    plat::UseX11DesktopWindowFinder();
    EntryHooks hooks = DefaultEntryHooks();
    hooks.showDesktopBox = [](const std::string& text, const std::string& caption) {
        // Without a display the line on standard error is all there is.
        (void)plat::ShowDesktopMessageBox({plat::FromUtf8(caption), plat::FromUtf8(text),
                                           plat::MessageBoxIcon::kError,
                                           plat::MessageBoxButtons::kOk});
    };
    return LauncherMain(argc, argv, hooks);
}
