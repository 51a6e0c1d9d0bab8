#pragma once
// The uninstall command: removes an installation this assistant registered (its files, then its
// launcher and folder, then its links for all users, slot, record and uninstall entry), never
// anything through a link. What stays after a failure keeps the installation registered, so the
// uninstall can be run again.
#include "assistant/assistant_context.h"
#include "common/installation_record.h"

bool Uninstall(AssistantContext& context);

// Deletes the links for all users made for the recorded installation: under the names it was
// registered with, and only those that still start a program of its recorded folder.
void RemoveRecordedLinks(AssistantContext& context, const InstallationRecord& own);
