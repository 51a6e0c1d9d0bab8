#pragma once
// Steps through every entry of an archive with the launcher's own readers. Data that starts with
// "Rar!" is RAR and anything else that opens as ZIP is ZIP, as for the launcher's packages; data
// that is neither is looked at once more for a RAR marker further in (a self-extracting or
// otherwise prefixed RAR archive), as the resource reader does.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

struct ToolEntry {
    std::string name;  // the archive's own name ("\\" separators; folders end with one)
    bool isFolder = false;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

enum class WalkResult { kOk, kRefused, kDamaged };

// Calls `visit` for every entry whose data passed its checks, in archive order. `visit` returns
// false to stop with kDamaged and its own `error`. The archive's bytes are used in place.
WalkResult WalkArchive(std::span<const uint8_t> archive,
                       const std::function<bool(const ToolEntry&, std::string&)>& visit,
                       std::string& error);
