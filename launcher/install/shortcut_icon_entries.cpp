#include <algorithm>

#include "launcher/install/shortcut_links.h"

namespace {

constexpr size_t kMaxEntryName = 64;
constexpr size_t kMaxEntryProgram = 260;

}  // namespace

std::vector<AssistantIconEntry> AppListIconEntries(
    const std::vector<std::pair<std::wstring, std::wstring>>& previous,
    const std::vector<std::pair<std::wstring, std::wstring>>& current) {
    std::vector<AssistantIconEntry> entries;
    for (const auto& [name, program] : previous) {
        const std::wstring& file = program;  // a lambda may not capture a structured binding
        const bool listed = std::any_of(current.begin(), current.end(),
                                        [&file](const auto& app) { return app.second == file; });
        if (!listed && !name.empty())
            entries.push_back(
                {name.substr(0, kMaxEntryName), program.substr(0, kMaxEntryProgram), false});
    }
    for (const auto& [name, program] : current)
        entries.push_back(
            {name.substr(0, kMaxEntryName), program.substr(0, kMaxEntryProgram), true});
    return entries;
}
