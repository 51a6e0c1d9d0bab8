#pragma once
// The rename command: gives an installation this assistant registered the folder name of its new
// long name, beside the old one in the same parent folder, and registers it again under its new
// names (list slot, record, uninstall entry, links for all users).
#include <optional>
#include <string>

#include "assistant/assistant_context.h"

// The texts the launcher sends beside the record, in their order.
struct RenameRequest {
    std::wstring destination;  // the new install folder
    std::wstring oldShortName;
    std::wstring oldLongName;
    std::wstring oldRegPath;
    std::wstring oldIconName;
};

// Reads the request text: five texts in double quotes and a decimal number, each after a single
// blank. Nothing, with the reason in *why, for any other form, a control character in a text, a
// text too long for what it names, or a registry path that is empty.
std::optional<RenameRequest> ParseRenameRequest(const std::wstring& text, std::string* why);

// Carries out the command of the context; its outcome is the context's last error.
bool SetLongName(AssistantContext& context);
