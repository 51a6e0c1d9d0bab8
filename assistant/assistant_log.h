#pragma once
// The assistant's own log: the executable's path with ".log" appended, beside it in the private
// folder the launcher made (the installed copy's log goes to "game-launcher" in the system's log
// folder). The assistant runs as root in a folder of the user, so the name is
// removed first and created afresh: nothing the user put there (a link, another name of a system
// file) is ever written through.
#include <string>

#include "common/log.h"

// Opens the log for the executable and writes its title line; false (no log) when the name cannot
// be claimed.
bool OpenAssistantLog(CLogImplW& log, const std::string& executablePath);
