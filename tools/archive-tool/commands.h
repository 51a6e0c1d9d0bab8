#pragma once
// The tool's commands; each returns the process exit code and prints its own messages.
#include <string>

enum : int { kExitOk = 0, kExitError = 1, kExitUsage = 2, kExitRefused = 3 };

int RunList(const std::string& path);
int RunTest(const std::string& path);
int RunExtract(const std::string& path, const std::string& destination);
int RunCreateRar(const std::string& outPath, const std::string& folder);
