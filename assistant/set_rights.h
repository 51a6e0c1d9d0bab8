#pragma once
// The rights of a standard installation: owned by root, group the machine's install group (the
// value "InstallGroup" of HKEY_LOCAL_MACHINE\<registry path>, "users" when unset), folders 755,
// programs 755 and other files 644. What root and every user run from it can be changed by root
// alone; its users update it through root (see common/elevated_update.h).
#include <optional>
#include <string>

#include "assistant/assistant_context.h"
#include "common/installation_record.h"
#include "platform/files/file.h"

constexpr uint32_t kInstallFolderMode = 0755;
constexpr uint32_t kInstallFileMode = 0644;
constexpr uint32_t kInstallProgramMode = 0755;

// Gives the folder and everything below it to root and the install group (links are never
// followed nor changed; a file with other hard links is left as it is and logged). Failures:
// kResultCntMakeSD (no such group), kResultCntSetRights (the folder itself). With progress, each
// file is a tree step.
bool SetRights(AssistantContext& context, const plat::FolderHandle& folder,
               const std::wstring& regPath, bool withProgress);

// Makes a registered installation root's alone: SetRights, the launcher that asks (the one the
// administrator approved) written in place of the installation's, and the update action. Asked for
// by a launcher of an installation made when installations belonged to their user; only an
// installation this assistant registered is changed. Otherwise kResultCntFoundDir.
bool SetRightsOfInstallation(AssistantContext& context);

// The launcher the administrator approved written into the installation, and the update action
// when the folder is root's alone (only then can root run it for users without asking).
bool MakeUpdatableByRoot(AssistantContext& context, const plat::FolderHandle& folder,
                         const InstallationRecord& record);
