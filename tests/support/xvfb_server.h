#pragma once
// A private X server (Xvfb) for one test: a free display number, no TCP, gone with the object.
// Programs that act on it (xdotool) run with its DISPLAY.
#include <optional>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "tests/support/tool_run.h"

namespace testenv {

class XvfbServer {
public:
    // Starts the server and waits (up to 10 s) until it takes connections.
    explicit XvfbServer(const std::string& screen = "1024x768x24");
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Empty when the server could not start (why in Error()).
    bool Running() const { return process_.has_value(); }
    const std::string& Error() const { return error_; }
    // ":N"
    const std::string& Name() const { return name_; }

    // Runs a program against this server, bounded to 10 seconds (every argument quoted).
    ToolRun RunClient(const std::vector<std::string>& argv) const;

private:
    std::optional<plat::ProcessHandle> process_;
    std::string name_;
    std::string error_;
};

// Whether a program can be found on PATH.
bool ProgramOnPath(const std::string& name);

}  // namespace testenv
