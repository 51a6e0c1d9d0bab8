#pragma once
// The rights of an installation: owned by the user who installs, group the machine's install group
// (the value "InstallGroup" of HKEY_LOCAL_MACHINE\<registry path>, "users" when unset), folders
// 2775, programs 775 and other files 664. So the user and the group's members update the game
// without elevation, and nobody else can write anything in it.
#include <optional>
#include <string>

#include "assistant/assistant_context.h"
#include "platform/file.h"

constexpr uint32_t kInstallFolderMode = 02775;
constexpr uint32_t kInstallFileMode = 0664;
constexpr uint32_t kInstallProgramMode = 0775;

// The group the installation is given; empty when the named group does not exist.
std::optional<uint32_t> InstallGroupId(const std::wstring& regPath);

// Gives the folder and everything below it to the owner and the install group (links are never
// followed nor changed). Failures: kResultCntMakeSD (no such group), kResultCntSetRights (the
// folder itself). With progress, each file is a tree step.
bool SetRights(AssistantContext& context, const plat::FolderHandle& folder, uint32_t owner,
               const std::wstring& regPath, bool withProgress);

// The rights step asked for by a launcher of an installation: only an installation this assistant
// registered is changed, and it goes to the user it was registered for. Otherwise
// kResultCntFoundDir.
bool SetRightsOfInstallation(AssistantContext& context);
