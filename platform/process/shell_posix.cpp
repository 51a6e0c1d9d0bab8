#include <mutex>

#include "platform/process/process.h"
#include "platform/process/shell.h"

namespace plat {

namespace {
std::mutex g_openerLock;
std::filesystem::path g_opener;
}  // namespace

void SetShellOpenProgram(const std::filesystem::path& program) {
    std::lock_guard<std::mutex> lock(g_openerLock);
    g_opener = program;
}

bool ShellOpen(const std::string& target) {
    std::filesystem::path opener;
    {
        std::lock_guard<std::mutex> lock(g_openerLock);
        opener = g_opener.empty() ? std::filesystem::path("xdg-open") : g_opener;
    }
    // A target that starts with "-" would be read as an option of the opener.
    if (target.empty() || target[0] == '-')
        return false;
    return SpawnProcess(std::vector<std::string>{opener.string(), target}).has_value();
}

}  // namespace plat
