#pragma once
// Whether the folder a record names is an installation of ours, so that its rights and processes
// may be changed.
#include "common/assistant_record.h"

// True when the folder is listed among the machine's install folders, or holds the launcher the
// record names as a regular file (reached without links).
bool IsInstallationOfOurs(const AssistantRecord& record);
