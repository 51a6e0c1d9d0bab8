#pragma once
// The assistant's link step for all users (the install and the icon update commands): the
// machine-wide menu links and the program group of the installation the record names.
#include <cstdint>
#include <vector>

#include "common/assistant_record.h"

// For each entry, named after the entry with the installation's slot number: a menu link when
// the record asks for menu links, a link in the group named after the full name when it asks for
// program links (with the group's icon when it asks for that). Add entries create, Del entries
// delete. An entry whose name or program would leave its folder is skipped. false when any entry
// was skipped or failed; the others are carried out all the same.
bool ApplyAllUsersIconEntries(const AssistantRecord& record,
                              const std::vector<AssistantIconEntry>& entries, int32_t slot);
