// A tiny game client for the tests and the demo. It shows a top-level window of the client's class,
// answers the launcher's identity question for its short name, sets the start event by name and
// prints "sample client running" with its arguments.
//
// Arguments it does not know (those the launcher passes: -server, -appID, ...) are only printed.
// With --order-packages it plays a client that orders extra packages instead (see kHelp).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/client/client_start.h"
#include "launcher/core/client/client_window.h"
#include "platform/process/command_line.h"
#include "platform/text/text.h"
#include "platform/threads/named_event.h"
#include "tools/sample-client/package_requester.h"
#include "window_system/message.h"
#include "window_system/window.h"

namespace {

// What the default resources name (launch/WindowClassName, common/shortName).
constexpr const char* kDefaultClass = "DemoQuestClientWindow";
constexpr const char* kDefaultShortName = "DemoQuest";

// Printed only when "--help" is the sole argument.
const char kHelp[] =
    "usage: sample-client [--class NAME] [--short-name NAME] [--exit-after SECONDS] [--hidden]\n"
    "                     [--no-start-event] [--report FILE] [client arguments...]\n"
    "       sample-client --order-packages LAUNCHER --task TASK [--task TASK...]\n"
    "                     [--launcher-arg ARG...] [--answer-wait SECONDS]\n"
    "\n"
    "A tiny game client: shows a window of the client class (default DemoQuestClientWindow),\n"
    "answers the launcher's identity question for its short name (default DemoQuest), sets the\n"
    "launcher's start event and prints \"sample client running:\" with its arguments.\n"
    "\n"
    "  --exit-after SECONDS  close the window after this time (default: when it is closed)\n"
    "  --hidden              do not show the window\n"
    "  --no-start-event      do not set the launcher's start event\n"
    "  --report FILE         write every argument, each ended by a zero byte, to FILE\n"
    "\n"
    "Ordering extra packages (the client side of \"/download\"):\n"
    "  --order-packages LAUNCHER  open the pipe \"launcher_<window>\", start LAUNCHER with\n"
    "                        \"/download <window>\" and order the tasks one after another\n"
    "  --task TASK           package file names as the manifest names them, separated by \"|\"\n"
    "                        (sent as UTF-16LE); \"hex:\" and hex digits send those bytes as\n"
    "                        they are\n"
    "  --launcher-arg ARG    one more argument for the launcher\n"
    "  --answer-wait SECONDS how long to wait for each answer and for the launcher's end\n"
    "                        (default 120)\n"
    "  It prints \"pipe: ready\", \"task N: answer L\" (3 done, 1 unreadable) and \"launcher exit\n"
    "  code C\". Exit status: 0 every task done, 1 a task answered otherwise, 2 wrong\n"
    "  arguments, 3 no launcher, no pipe or no answer in time.\n";

// Defaults match the help text. Once `requester` is set, main hands over to RunPackageRequester
// and ignores the other fields.
struct Options {
    std::string className = kDefaultClass;
    std::string shortName = kDefaultShortName;
    std::optional<unsigned> exitAfterSeconds;
    bool hidden = false;
    bool setStartEvent = true;
    std::string reportFile;
    std::optional<RequesterOptions> requester;
};

// Accepts only a non-empty decimal that strtoul reads to the end, from 0 to 86400. "90" gives 90,
// while "", "12s", "-1" and "90000" print the message and leave `seconds` unchanged.
bool ParseSeconds(const std::string& option, const std::string& value, unsigned& seconds) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || value[0] == '-' || number > 86400) {
        std::fprintf(stderr, "sample-client: %s needs whole seconds (0-86400)\n", option.c_str());
        return false;
    }
    seconds = static_cast<unsigned>(number);
    return true;
}

// Reads the options it knows; false with a message for a value that is missing or not a number.
bool ParseOptions(const std::vector<std::string>& args, Options& options) {
    // Options that take a value consume the next argument whatever it looks like, so "--class
    // --hidden" names the class "--hidden". A repeated single-value option keeps its last value,
    // while --task and --launcher-arg collect every value. Unknown arguments match no branch and
    // are ignored.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--class" || arg == "--short-name" ||
                                arg == "--exit-after" || arg == "--report" ||
                                arg == "--order-packages" || arg == "--task" ||
                                arg == "--launcher-arg" || arg == "--answer-wait";
        // Checked before args[++i], so that read never goes past the end. "--report" given as the
        // last argument therefore fails here.
        if (takesValue && i + 1 >= args.size()) {
            std::fprintf(stderr, "sample-client: %s needs a value\n", arg.c_str());
            return false;
        }
        if (arg == "--class") {
            options.className = args[++i];
        } else if (arg == "--short-name") {
            options.shortName = args[++i];
        } else if (arg == "--exit-after") {
            unsigned seconds = 0;
            if (!ParseSeconds(arg, args[++i], seconds))
                return false;
            options.exitAfterSeconds = seconds;
        } else if (arg == "--order-packages" || arg == "--task" || arg == "--launcher-arg" ||
                   arg == "--answer-wait") {
            // The first of the four ordering options creates the requester settings with their
            // defaults. So "--answer-wait 30" alone still switches to ordering mode and then fails
            // the check below.
            if (!options.requester)
                options.requester.emplace();
            const std::string& value = args[++i];
            if (arg == "--order-packages")
                options.requester->launcher = value;
            else if (arg == "--task")
                options.requester->tasks.push_back(value);
            else if (arg == "--launcher-arg")
                options.requester->launcherArgs.push_back(value);
            else if (!ParseSeconds(arg, value, options.requester->answerWaitSeconds))
                return false;
        } else if (arg == "--report") {
            options.reportFile = args[++i];
        } else if (arg == "--hidden") {
            options.hidden = true;
        } else if (arg == "--no-start-event") {
            options.setStartEvent = false;
        }
    }
    if (options.requester &&
        (options.requester->launcher.empty() || options.requester->tasks.empty())) {
        std::fprintf(stderr,
                     "sample-client: ordering packages needs --order-packages LAUNCHER "
                     "and at least one --task\n");
        return false;
    }
    return true;
}

// Non-zero only for the identity question that carries exactly our short name and its zero.
intptr_t AnswerIdentity(const plat::CopyDataStruct& block, const std::string& shortName) {
    // For "DemoQuest" (9 characters) cbData must be 10, text[9] zero and the first 9 bytes equal.
    // A longer name sharing that prefix gets 0.
    if (block.dwData != kClientIdentityQuestion || block.lpData == nullptr ||
        block.cbData != shortName.size() + 1)
        return 0;
    const char* text = static_cast<const char*>(block.lpData);
    return text[shortName.size()] == '\0' &&
                   std::memcmp(text, shortName.data(), shortName.size()) == 0
               ? 1
               : 0;
}

// Truncates FILE, then writes each argument with its zero (size + 1 bytes from c_str), so "a" and
// "bc" make five bytes. No arguments make an empty file. The stream state after close is what gets
// returned, so a failed open, write or close all give false.
bool WriteReport(const std::string& file, const std::vector<std::string>& args) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const std::string& arg : args)
        out.write(arg.c_str(), static_cast<std::streamsize>(arg.size() + 1));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    Options options;
    // Exit statuses: 2 for bad options, 4 for an unwritable report, 3 when no window is created
    // and 0 otherwise.
    if (!ParseOptions(args, options))
        return 2;
    // Ordering mode returns before the report, the window and the start event.
    if (options.requester)
        return RunPackageRequester(*options.requester);

    // The report is whole before anything shows that the client is up: a launcher may take the
    // window for the start.
    if (!options.reportFile.empty() && !WriteReport(options.reportFile, args)) {
        std::fprintf(stderr, "sample-client: cannot write %s\n", options.reportFile.c_str());
        return 4;
    }

    plat::WindowOptions windowOptions;
    windowOptions.className = plat::FromUtf8(options.className);
    windowOptions.title = L"Sample client";
    windowOptions.visible = !options.hidden;
    // The window procedure captures this copy by reference, so it must outlive every message sent
    // to the window. It lives until main returns.
    const std::string shortName = options.shortName;
    const plat::WindowHandle window = plat::CreateWindow(
        windowOptions,
        [&shortName](plat::WindowHandle self, uint32_t message, uintptr_t wParam, intptr_t lParam) {
            if (message == plat::WM_COPYDATA)
                return AnswerIdentity(*reinterpret_cast<const plat::CopyDataStruct*>(lParam),
                                      shortName);
            // Posting quit makes GetMessage return false, which ends the untimed loop once the
            // window is closed.
            if (message == plat::WM_DESTROY) {
                plat::PostQuitMessage(0);
                return intptr_t{0};
            }
            return plat::DefWindowProc(self, message, wParam, lParam);
        });
    if (window == plat::kNoWindow) {
        std::fprintf(stderr, "sample-client: cannot create the client window\n");
        return 3;
    }

    // Each argument goes to wide, then into one line by plat::BuildArguments, then back to UTF-8.
    // The flush makes the line visible before the client blocks in its message loop.
    std::vector<std::wstring> wide;
    for (const std::string& arg : args)
        wide.push_back(plat::FromUtf8(arg));
    std::printf("sample client running: %s\n", plat::ToUtf8(plat::BuildArguments(wide)).c_str());
    std::fflush(stdout);

    if (options.setStartEvent) {
        std::optional<plat::NamedEvent> event = plat::NamedEvent::Open(kClientStartEventName);
        // A missing event or a failed Set only prints a warning, and the client keeps running.
        if (!event || !event->Set())
            std::fprintf(stderr, "sample-client: no launcher waits for this client\n");
    }

    plat::Message message;
    if (!options.exitAfterSeconds) {
        while (plat::GetMessage(message))
            plat::DispatchMessage(message);
        return 0;
    }
    // The deadline is fixed once, and each round waits only for what is left. With --exit-after 5
    // and 1.2 s gone, the wait is at most 3800 ms. With 0, `left` is not positive in the first
    // round and the loop ends at once.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(*options.exitAfterSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            !plat::GetMessageTimeout(message, static_cast<uint32_t>(left.count())))
            break;
        plat::DispatchMessage(message);
    }
    // The timed loop can end with the window still open, so it is destroyed here.
    plat::DestroyWindow(window);
    return 0;
}
