#pragma once
// The tool's commands; each returns the process exit code and prints its own messages.
#include <string>

int RunCreateRar(const std::string& outPath, const std::string& folder);
