#pragma once
// Steps through every entry of an archive with the launcher's own readers: RAR when the data
// starts with "Rar!", ZIP otherwise (the content decides, never the file name).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ToolEntry {
    std::string name;  // the archive's own name ("\\" separators; folders end with one)
    bool isFolder = false;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

enum class WalkResult { kOk, kRefused, kDamaged };

// Calls `visit` for every entry whose data passed its checks, in archive order. `visit` returns
// false to stop with kDamaged and its own `error`.
WalkResult WalkArchive(const std::vector<uint8_t>& archive,
                       const std::function<bool(const ToolEntry&, std::string&)>& visit,
                       std::string& error);
