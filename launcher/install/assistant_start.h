#pragma once
// How the launcher starts its assistant: the file and pipe names, the one-time secret, the
// command line (elevated or plain) and the peer the pipe accepts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/message_pipe.h"

// The test setting that starts the assistant without elevation ("1" only).
inline constexpr const char* kAssistantDirectStartSetting = "LAUNCHER_ASSISTANT_DIRECT_START";
inline constexpr const char* kElevationProgram = "pkexec";
// Its exit codes when the user refused, or nobody could be asked.
inline constexpr int kElevationDismissed = 126;
inline constexpr int kElevationNotAuthorized = 127;
inline constexpr size_t kAssistantSecretChars = 64;

// "Corvane." and six random characters [A-Za-z0-9]; empty when the system gives no randomness.
std::string NewAssistantFileName();
// 64 lowercase hexadecimal characters of 32 random bytes; empty when the system gives none.
std::string NewAssistantSecret();

// "launcher_" and the file name of the extracted assistant.
std::string AssistantPipeName(const std::string& assistantPath);

// Elevation is asked for unless the launcher is root already or the test setting is "1".
bool AssistantNeedsElevation(uint32_t ownUid, const char* directStartSetting);

// The program, the assistant's path and the launcher's window in decimal, with the elevation
// program in front when asked for.
std::vector<std::string> AssistantArguments(const std::string& assistantPath, uint32_t window,
                                            bool elevate);

// Who may connect: root for an elevated start, else this user; always the started process.
plat::PipePeer AssistantPeer(bool elevated, uint32_t ownUid, uint32_t startedPid);
