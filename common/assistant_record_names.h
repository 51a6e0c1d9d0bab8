#pragma once
// Whether a decoded command message names only what lies inside the installation it is about:
// the install folder passes its checks (on disk too), the names the root side joins to folders are
// single names, and the programs it looks for lie below the install folder.
#include <string>

#include "common/assistant_record.h"
#include "common/install_folder_check.h"

// An empty text when the message may be carried out, else what is wrong, naming the field.
std::string CheckAssistantRecordNames(const AssistantMessage& message,
                                      const InstallFolderLimits& limits);
