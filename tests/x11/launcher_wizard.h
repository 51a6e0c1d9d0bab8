#pragma once
// The built launcher's wizard on a private X server, driven as a player would: a published sample
// game served by nginx, the launcher started in a folder of its own, its log read while it runs,
// its controls found through the theme of the build (never by pixel positions written here),
// and xdotool moving the pointer, clicking and typing. Every wait is bounded.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gfx/bitmap.h"
#include "platform/process/process.h"
#include "skin/png_image.h"
#include "skin/texture_slices.h"
#include "tests/support/nginx_server.h"
#include "tests/support/test_env.h"
#include "tests/support/tool_run.h"
#include "tests/support/xvfb_server.h"

namespace testenv {

namespace wizard_detail {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

inline std::optional<std::pair<int, int>> Pair(const char* text) {
    int a = 0;
    int b = 0;
    if (!text || std::sscanf(text, "%d,%d", &a, &b) != 2)
        return std::nullopt;
    return std::make_pair(a, b);
}

// Polls `done` every 50 ms until it holds or `timeoutMs` passed.
inline bool PollUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace wizard_detail

// A control's rectangle on its page, in page pixels.
struct ControlBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int MidX() const { return left + width / 2; }
    int MidY() const { return top + height / 2; }
};

// The embedded configuration and default theme as the build staged them for the launcher.
class BuiltResources {
public:
    BuiltResources() {
        namespace fs = std::filesystem;
        archive_ = BinaryDir() / "resources" / "archive";
        if (config_.LoadFile((archive_ / "config.xml").c_str()) != tinyxml2::XML_SUCCESS) {
            why_ = "cannot read " + (archive_ / "config.xml").string();
            return;
        }
        const tinyxml2::XMLElement* theme =
            config_.RootElement() ? config_.RootElement()->FirstChildElement("themes") : nullptr;
        theme = theme ? theme->FirstChildElement("theme") : nullptr;
        const char* path = theme ? theme->Attribute("path") : nullptr;
        if (!path) {
            why_ = "no theme in the built config.xml";
            return;
        }
        themeFolder_ = archive_ / wizard_detail::Slashes(path);
        if (theme_.LoadFile((themeFolder_ / "config.xml").c_str()) != tinyxml2::XML_SUCCESS)
            why_ = "cannot read " + (themeFolder_ / "config.xml").string();
    }
    bool Loaded() const { return why_.empty(); }
    const std::string& Why() const { return why_; }

    // The text of an element below <launcher><common>, such as "regPath" or "fullName".
    std::string Common(const char* name) const {
        const tinyxml2::XMLElement* common = config_.RootElement()->FirstChildElement("common");
        const tinyxml2::XMLElement* element = common ? common->FirstChildElement(name) : nullptr;
        return element && element->GetText() ? element->GetText() : "";
    }
    // The languages in the order the combo box lists them (long names).
    std::vector<std::string> LanguageNames() const {
        std::vector<std::string> names;
        const tinyxml2::XMLElement* common = config_.RootElement()->FirstChildElement("common");
        const tinyxml2::XMLElement* list =
            common ? common->FirstChildElement("languages") : nullptr;
        for (const tinyxml2::XMLElement* e = list ? list->FirstChildElement("enable") : nullptr; e;
             e = e->NextSiblingElement("enable"))
            names.push_back(e->Attribute("long") ? e->Attribute("long") : "");
        return names;
    }

    // Where the control named `func` sits on page `page`: its "pt", and as its size the first
    // frame of its profile's texture (a button's or check box's picture), else its "size".
    std::optional<ControlBox> Control(int page, const std::string& func, std::string* why) const {
        const tinyxml2::XMLElement* forms = theme_.RootElement()->FirstChildElement("forms");
        for (const tinyxml2::XMLElement* step = forms ? forms->FirstChildElement("step") : nullptr;
             step; step = step->NextSiblingElement("step")) {
            if (step->IntAttribute("num", -1) != page)
                continue;
            for (const tinyxml2::XMLElement* c = step->FirstChildElement(); c;
                 c = c->NextSiblingElement()) {
                if (!c->Attribute("func") || func != c->Attribute("func"))
                    continue;
                const auto pt = wizard_detail::Pair(c->Attribute("pt"));
                if (!pt) {
                    *why = func + " has no pt";
                    return std::nullopt;
                }
                ControlBox box{pt->first, pt->second, 0, 0};
                if (const auto frame = FrameSize(*c)) {
                    box.width = frame->first;
                    box.height = frame->second;
                } else if (const auto size = wizard_detail::Pair(c->Attribute("size"))) {
                    box.width = size->first;
                    box.height = size->second;
                }
                if (box.width <= 0 || box.height <= 0) {
                    *why = func + " has neither a texture nor a size";
                    return std::nullopt;
                }
                return box;
            }
        }
        *why = "no control " + func + " on page " + std::to_string(page) + " of " +
               (themeFolder_ / "config.xml").string();
        return std::nullopt;
    }

private:
    // The first frame of the texture of the control's profile (buttons and check boxes only: a
    // combo box's texture holds its field and its rows together).
    std::optional<std::pair<int, int>> FrameSize(const tinyxml2::XMLElement& control) const {
        const std::string kind = control.Name();
        if (kind != "buttontext" && kind != "checkbox")
            return std::nullopt;
        const char* profile = control.Attribute("profile");
        const tinyxml2::XMLElement* profiles = theme_.RootElement()->FirstChildElement("profiles");
        const tinyxml2::XMLElement* entry =
            profile && profiles ? profiles->FirstChildElement(profile) : nullptr;
        const char* texture = entry ? entry->Attribute("texture") : nullptr;
        if (!texture)
            return std::nullopt;
        const std::filesystem::path file = themeFolder_ / wizard_detail::Slashes(texture);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec))
            return std::nullopt;
        const std::vector<unsigned char> bytes = ReadFileBytes(file);
        PngImage png;
        if (!png.Decode(bytes.data(), bytes.size()))
            return std::nullopt;
        BitmapPtr bitmap = CBitmap::Adopt(png.width, png.height, std::move(png.pixels));
        if (!bitmap)
            return std::nullopt;
        const std::vector<BitmapPtr> frames = SliceTexture(*bitmap);
        if (frames.empty())
            return std::nullopt;
        return std::make_pair(frames[0]->Width(), frames[0]->Height());
    }

    std::filesystem::path archive_;
    std::filesystem::path themeFolder_;
    tinyxml2::XMLDocument config_;
    tinyxml2::XMLDocument theme_;
    std::string why_;
};

// A launcher's log, read while it runs: the first log file that appears in `folder` after the
// watch was made and whose name ends with `suffix`. Each wait looks past what earlier waits found,
// so a sequence of waits checks the order of the lines.
class LogWatch {
public:
    LogWatch(std::filesystem::path folder, std::string suffix)
        : folder_(std::move(folder)), suffix_(std::move(suffix)) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec))
            before_.push_back(entry.path());
    }

    // True once `text` shows after the lines found so far (within timeoutMs).
    bool WaitFor(const std::string& text, int timeoutMs) {
        return wizard_detail::PollUntil(
            [&] {
                const std::string log = Text();
                const size_t at = log.find(text, cursor_);
                if (at == std::string::npos)
                    return false;
                cursor_ = at + text.size();
                return true;
            },
            timeoutMs);
    }
    // Waits for a whole line that starts with `prefix` (after the lines found so far) and gives
    // the rest of that line.
    std::optional<std::string> WaitForLine(const std::string& prefix, int timeoutMs) {
        std::optional<std::string> rest;
        wizard_detail::PollUntil(
            [&] {
                const std::string log = Text();
                size_t at = cursor_;
                while ((at = log.find(prefix, at)) != std::string::npos) {
                    const size_t end = log.find('\n', at);
                    if (end == std::string::npos)
                        return false;  // the line is still being written
                    if (at == 0 || log[at - 1] == '\n') {
                        rest = log.substr(at + prefix.size(), end - at - prefix.size());
                        cursor_ = end;
                        return true;
                    }
                    at = end;
                }
                return false;
            },
            timeoutMs);
        return rest;
    }
    // The whole log so far (empty before it appears).
    std::string Text() {
        if (file_.empty()) {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
                const std::string name = entry.path().filename().string();
                if (name.size() >= suffix_.size() &&
                    name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0 &&
                    std::find(before_.begin(), before_.end(), entry.path()) == before_.end())
                    file_ = entry.path();
            }
            if (file_.empty())
                return {};
        }
        std::error_code ec;
        std::string text = std::filesystem::exists(file_, ec) ? ReadFileText(file_) : "";
        // The log ends its lines with CR LF.
        std::erase(text, '\r');
        return text;
    }
    // What follows the lines found so far.
    std::string Rest() {
        const std::string log = Text();
        return cursor_ < log.size() ? log.substr(cursor_) : std::string();
    }
    const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path folder_;
    std::string suffix_;
    std::vector<std::filesystem::path> before_;
    std::filesystem::path file_;
    size_t cursor_ = 0;
};

// A top-level window on the test's X server.
struct XWindowInfo {
    Window id = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string name;
};

// Looks at the X server's windows (no window manager: the top-level windows are the root's
// children, at their own positions).
class XWindows {
public:
    explicit XWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~XWindows() {
        if (display_)
            XCloseDisplay(display_);
    }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;
    bool Connected() const { return display_ != nullptr; }

    // The mapped top-level windows.
    std::vector<XWindowInfo> Shown() const {
        std::vector<XWindowInfo> shown;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return shown;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            XWindowInfo info{children[i],      attributes.x,      attributes.y,
                             attributes.width, attributes.height, ""};
            char* name = nullptr;
            if (XFetchName(display_, children[i], &name) && name) {
                info.name = name;
                XFree(name);
            }
            shown.push_back(info);
        }
        if (children)
            XFree(children);
        return shown;
    }
    // Waits (up to timeoutMs) for a shown window titled `name`.
    std::optional<XWindowInfo> WaitShown(const std::string& name, int timeoutMs) const {
        std::optional<XWindowInfo> found;
        wizard_detail::PollUntil(
            [&] {
                for (const XWindowInfo& w : Shown()) {
                    if (w.name == name) {
                        found = w;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Waits (up to timeoutMs) until no window titled `name` shows.
    bool WaitGone(const std::string& name, int timeoutMs) const {
        return wizard_detail::PollUntil(
            [&] {
                for (const XWindowInfo& w : Shown()) {
                    if (w.name == name)
                        return false;
                }
                return true;
            },
            timeoutMs);
    }

private:
    Display* display_;
};

// A launcher process started with a display, a sandbox and a language of the test's choosing;
// standard output and error go to a file beside it.
class LauncherProcess {
public:
    struct Options {
        std::filesystem::path program;
        std::vector<std::string> args;
        std::string display;
        std::filesystem::path sandbox;
        std::string path = "/usr/local/bin:/usr/bin:/bin";
    };

    // The command line that starts it (through the shell, for its environment and output).
    static std::string Command(const Options& o, const std::filesystem::path& output) {
        std::string command = "cd " + ShellQuote(o.program.parent_path().string()) +
                              " && exec env -u WAYLAND_DISPLAY -u XDG_DATA_HOME -u XDG_CONFIG_HOME"
                              " -u GDK_SCALE DISPLAY=" +
                              ShellQuote(o.display) +
                              " LAUNCHER_SANDBOX_ROOT=" + ShellQuote(o.sandbox.string()) +
                              " LANG=en_US.UTF-8 LAUNCHER_SCALE=1 PATH=" + ShellQuote(o.path) +
                              " " + ShellQuote(o.program.string());
        for (const std::string& arg : o.args)
            command += " " + ShellQuote(arg);
        return command + " >" + ShellQuote(output.string()) + " 2>&1";
    }

    LauncherProcess(const Options& options, const std::filesystem::path& output) : output_(output) {
        process_ =
            plat::SpawnProcess(std::vector<std::string>{"/bin/sh", "-c", Command(options, output)});
    }
    ~LauncherProcess() {
        if (process_ && !process_->Wait(0)) {
            process_->Kill();
            process_->Wait(5000);
        }
    }
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    bool Started() const { return process_.has_value(); }
    // Still running (looked at without waiting).
    bool Running() { return process_ && !process_->Wait(0); }
    int Pid() const { return process_ ? process_->Pid() : 0; }
    // The exit code once it ended within timeoutMs; nullopt while it runs (it is then ended).
    std::optional<int> WaitExit(int timeoutMs) {
        if (!process_)
            return std::nullopt;
        if (!process_->Wait(uint32_t(timeoutMs))) {
            process_->Kill();
            process_->Wait(5000);
            return std::nullopt;
        }
        return process_->ExitCode();
    }
    std::string Output() const {
        std::error_code ec;
        return std::filesystem::exists(output_, ec) ? ReadFileText(output_) : std::string();
    }

private:
    std::filesystem::path output_;
    std::optional<plat::ProcessHandle> process_;
};

// A sample game published into a web folder and served by nginx, the license the wizard shows,
// and a copy of the built launcher whose server slot names that nginx.
class PublishedGame {
public:
    static constexpr const char* kClientName = "demo_client";

    // `publisherArgs` go before the folders (application packages and their descriptions);
    // `extraFiles` are written into the game's source before it is published.
    explicit PublishedGame(const std::vector<std::string>& publisherArgs = {},
                           const std::map<std::string, std::string>& extraFiles = {}) {
        namespace fs = std::filesystem;
        // The launcher may run as another user: every folder on the way must be open to it.
        ::chmod(root_.path().c_str(), 0755);
        fs::create_directories(Source() / "data");
        fs::create_directories(Www() / "client");
        WriteFileText(Source() / "readme.txt", "Demo Quest\n");
        std::string data;
        for (int i = 0; i < 40000; ++i)
            data += std::to_string(i * 7919 % 100003) + (i % 13 ? "," : "\n");
        WriteFileText(Source() / "data" / "levels.txt", data);
        for (const auto& [name, text] : extraFiles) {
            fs::create_directories((Source() / name).parent_path());
            WriteFileText(Source() / name, text);
        }
        fs::copy_file(BuiltProgram("sample-client"), Source() / kClientName);
        fs::permissions(Source() / kClientName, fs::perms(0755));
        std::vector<std::string> args{"--client-version", "1.0.0"};
        args.insert(args.end(), publisherArgs.begin(), publisherArgs.end());
        args.push_back(Source().string());
        args.push_back((Www() / "demoquest").string());
        const ToolRun published = RunBuiltTool("publisher", args);
        if (published.exitCode != 0) {
            why_ = "publisher: " + published.output;
            return;
        }
        WriteFileText(Www() / "client" / "license",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LICENSE>Demo Quest terms of "
                      "use.&lt;br/&gt;Play nicely.</LICENSE>\n");
        nginx_.emplace(Www());
        if (!nginx_->Started()) {
            why_ = nginx_->Why();
            return;
        }
        why_ = MakeLauncher(root_ / "dl", nginx_->Url("/"));
    }

    bool Ready() const { return why_.empty(); }
    const std::string& Why() const { return why_; }
    std::filesystem::path Root() const { return root_.path(); }
    std::filesystem::path Source() const { return root_ / "source"; }
    std::filesystem::path Www() const { return root_ / "www"; }
    // The downloaded launcher, alone in its folder: its run is a first installation.
    std::filesystem::path Launcher() const { return root_ / "dl" / "Launcher"; }

    // A copy of the built launcher at folder/Launcher whose server slot holds `url`; empty, or
    // why not.
    static std::string MakeLauncher(const std::filesystem::path& folder, const std::string& url) {
        namespace fs = std::filesystem;
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
        fs::copy_file(BuiltProgram("Launcher"), folder / "Launcher",
                      fs::copy_options::overwrite_existing);
        const ToolRun filled = RunBuiltTool(
            "resource-tool", {"fill", (folder / "Launcher").string(), "SERVER_URL", url});
        return filled.exitCode == 0 ? std::string() : "resource-tool: " + filled.output;
    }

    // The relative paths of the game's files, each with its bytes.
    std::map<std::string, std::vector<unsigned char>> SourceFiles() const {
        std::map<std::string, std::vector<unsigned char>> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Source())) {
            if (entry.is_regular_file())
                files[std::filesystem::relative(entry.path(), Source()).string()] =
                    ReadFileBytes(entry.path());
        }
        return files;
    }

private:
    TempDir root_;
    std::optional<NginxServer> nginx_;
    std::string why_;
};

// The processes whose program lies below `folder` (the launchers and clients a test started).
inline std::vector<int> ProcessesBelow(const std::filesystem::path& folder) {
    std::vector<int> pids;
    const std::string prefix = folder.string() + "/";
    for (const plat::ProcessInfo& p : plat::EnumerateProcesses()) {
        if (p.executable.string().rfind(prefix, 0) == 0)
            pids.push_back(p.pid);
    }
    return pids;
}

// Ends, by their ids, the processes below `folder`: a client the launcher started outlives it.
inline void EndProcessesBelow(const std::filesystem::path& folder) {
    for (int pid : ProcessesBelow(folder)) {
        if (auto process = plat::OpenProcess(pid))
            process->Kill();
    }
}

// The player at the X server: clicks on theme controls of the launcher's window, keys into the
// window under the pointer, pictures of windows.
class WizardPlayer {
public:
    WizardPlayer(const XvfbServer& server, const BuiltResources& resources)
        : server_(server), resources_(resources), windows_(server.Name()) {}

    XWindows& Windows() { return windows_; }
    // The launcher's dialog, titled by its taskbar caption.
    std::optional<XWindowInfo> WaitDialog(int timeoutMs) {
        dialog_ = windows_.WaitShown(resources_.Common("taskbarCaption"), timeoutMs);
        return dialog_;
    }

    // Clicks the middle of the control `func` of page `page`; empty, or why not.
    std::string Click(int page, const std::string& func) {
        if (!dialog_)
            return "no dialog";
        std::string why;
        const std::optional<ControlBox> box = resources_.Control(page, func, &why);
        if (!box)
            return why;
        if (box->MidX() >= dialog_->width || box->MidY() >= dialog_->height)
            return func + " lies outside the window";
        return ClickAt(dialog_->x + box->MidX(), dialog_->y + box->MidY());
    }
    std::string ClickAt(int x, int y) {
        const ToolRun run = server_.RunClient(
            {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        return run.exitCode == 0 ? std::string() : "xdotool: " + run.output;
    }
    // Moves the pointer into `window` (keys go to the window under it) and sends `keys`.
    std::string Keys(const XWindowInfo& window, const std::vector<std::string>& keys) {
        std::vector<std::string> argv{"xdotool",
                                      "mousemove",
                                      std::to_string(window.x + 20),
                                      std::to_string(window.y + 10),
                                      "key",
                                      "--delay",
                                      "20"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        const ToolRun run = server_.RunClient(argv);
        return run.exitCode == 0 ? std::string() : "xdotool: " + run.output;
    }
    std::string Type(const std::string& text) {
        const ToolRun run = server_.RunClient({"xdotool", "type", "--delay", "10", text});
        return run.exitCode == 0 ? std::string() : "xdotool: " + run.output;
    }
    // The pixels X shows of the dialog (BGRA rows); empty when the capture failed.
    std::vector<uint8_t> CaptureDialog(const std::filesystem::path& png) {
        if (!dialog_)
            return {};
        const ToolRun run = server_.RunClient(
            {BuiltProgram("window-capture").string(), std::to_string(dialog_->id), png.string()});
        if (run.exitCode != 0)
            return {};
        const std::vector<unsigned char> bytes = ReadFileBytes(png);
        PngImage image;
        if (!image.Decode(bytes.data(), bytes.size()))
            return {};
        return image.pixels;
    }

private:
    const XvfbServer& server_;
    const BuiltResources& resources_;
    XWindows windows_;
    std::optional<XWindowInfo> dialog_;
};

}  // namespace testenv
