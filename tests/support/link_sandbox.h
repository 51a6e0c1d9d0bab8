#pragma once
// Keeps the special folders that links go to below a test's folder, with the menu cache refresh
// switched off, for the life of the object. Header only: the programs that use it link the
// shortcut code themselves.
#include <filesystem>

#include "common/shortcuts.h"
#include "platform/files/folders.h"

namespace testenv {

class LinkSandbox {
public:
    explicit LinkSandbox(const std::filesystem::path& root) {
        plat::SetFolderRootForTests(root);
        SetMenuRefreshProgram({});
    }
    ~LinkSandbox() {
        SetMenuRefreshProgram("update-desktop-database");
        plat::SetFolderRootForTests({});
    }
    LinkSandbox(const LinkSandbox&) = delete;
    LinkSandbox& operator=(const LinkSandbox&) = delete;
};

}  // namespace testenv
